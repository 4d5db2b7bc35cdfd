// simcam: a simulated RTSP camera for tests.
//
//   simcam --port N [--path /stream] --video FILE --codec h264|h265|mjpeg [--fps 25]
//          [--audio FILE.ul] [--auth none|basic|digest --user U --pass P] [--log FILE]
//          [--replay-from MS [--replay-to MS]] [--hold-first-ms MS]
//
// Serves the elementary video stream FILE (Annex B H.264/H.265 without B-frames, or
// concatenated JPEG pictures) in a loop at the given rate on 127.0.0.1:N, with optional
// G.711 mu-law audio (raw 8 kHz mono bytes, also looped). Accepts RTP over UDP, RTP over
// the RTSP connection and RTSP tunnelled over HTTP on the same port. Prints "READY <port>"
// on standard output once it listens (port 0: a free port, the one printed); ends on
// SIGTERM or SIGINT.
//
// With --replay-from the path serves a recording instead, as a device's replay service does:
// the clip, looped, was recorded from that time (ms since 1970 UTC) on, up to --replay-to
// when given. Requests may require "onvif-replay" (any other requirement is refused); PLAY
// starts at the key frame at or before the start of its "Range: clock=" (the recording's
// start without one) and ends the stream after the first picture past the range's end or
// at the recording's end. Every RTP packet sent after PLAY carries its picture's recording
// time in the replay header extension (profile 0xABAC: NTP time, then flags, C set on key
// pictures).
//
// With --hold-first-ms, a live camera that is slow off the mark: each client's pictures of
// the first MS milliseconds are held back and then sent at once, in a burst, before the
// pictures go on at their real pace. The RTP clock still says when each was taken.
//
// With --log, the path and query of every DESCRIBE are appended to FILE, a line each.
//
// Every client gets a flow of its own (its own pipeline, from the clip's first picture, and
// its own connection thread), so a client that stops reading holds up nobody else.

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <glib-unix.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    struct Options
    {
        int port = 0;
        std::string path = "/stream";
        std::string video;
        std::string codec = "h264";
        int fps = 25;
        std::string audio;
        std::string auth = "none";
        std::string user = "admin";
        std::string pass;
        std::string log;
        uint64_t replayFrom = 0; // ms since 1970 UTC; 0: live camera
        uint64_t replayTo = 0;   // 0: open ended
        int holdFirstMs = 0;     // live: the first pictures held back this long, then a burst
    };

    Options g_opt;

    // The request log: one line per DESCRIBE, "<path>[?<query>]".
    FILE *g_pLog = nullptr;
    GMutex g_logLock;

    void OnDescribe(GstRTSPClient *, GstRTSPContext *ctx, gpointer)
    {
        if (!g_pLog || !ctx || !ctx->uri)
            return;
        g_mutex_lock(&g_logLock);
        std::fprintf(g_pLog, "%s%s%s\n", ctx->uri->abspath ? ctx->uri->abspath : "", ctx->uri->query ? "?" : "",
                     ctx->uri->query ? ctx->uri->query : "");
        std::fflush(g_pLog);
        g_mutex_unlock(&g_logLock);
    }

    gchar *CheckRequirements(GstRTSPClient *, GstRTSPContext *, gchar **reqs, gpointer);
    GstRTSPStatusCode PrePlay(GstRTSPClient *, GstRTSPContext *ctx, gpointer data);

    void OnClientConnected(GstRTSPServer *, GstRTSPClient *client, gpointer clip)
    {
        if (g_pLog)
            g_signal_connect(client, "describe-request", G_CALLBACK(OnDescribe), nullptr);
        // After the class handler: this answer is the one taken.
        g_signal_connect_after(client, "check-requirements", G_CALLBACK(CheckRequirements), nullptr);
        if (g_opt.replayFrom)
            g_signal_connect(client, "pre-play-request", G_CALLBACK(PrePlay), clip);
    }

    struct Unit
    {
        size_t offset;
        size_t length;
        bool key = true;
    };

    // The clip cut into pictures, read by every client's media.
    struct Clip
    {
        std::vector<uint8_t> video;
        std::vector<Unit> units;
        std::vector<uint8_t> audio;
        int fps = 25;
    };

    // Where a replay stands: set by PLAY, read by the feeder and by the packet stamper.
    struct Replay
    {
        std::mutex cs;
        bool jump = false;     // PLAY asked for a start: the next picture is jumpIndex
        size_t jumpIndex = 0;
        uint64_t jumpMs = 0;   // recording time of that picture
        uint64_t endMs = 0;    // the range's end, 0 open
        bool anchored = false; // pictures from anchorCount on carry recording times
        guint64 anchorCount = 0;
        GstClockTime anchorPts = 0;
        uint64_t anchorMs = 0;
    };

    struct Feeder
    {
        const Clip *clip = nullptr;
        size_t next = 0;
        guint64 count = 0;
        Replay *replay = nullptr; // owned by the media
    };

    std::vector<uint8_t> ReadFile(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

    // Start codes of an Annex B stream: (start of the code, start of the NAL unit).
    std::vector<std::pair<size_t, size_t>> StartCodes(const std::vector<uint8_t> &d)
    {
        std::vector<std::pair<size_t, size_t>> out;
        for (size_t i = 0; i + 3 <= d.size(); ++i)
        {
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            {
                size_t s = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
                out.emplace_back(s, i + 3);
                i += 2;
            }
        }
        return out;
    }

    // Access units: a new one starts at a header NAL or at the first slice of a picture
    // once the current unit holds a picture.
    std::vector<Unit> SplitNal(const std::vector<uint8_t> &d, bool hevc)
    {
        std::vector<Unit> units;
        auto codes = StartCodes(d);
        size_t cur = std::string::npos;
        bool havePic = false, key = false;
        for (size_t k = 0; k < codes.size(); ++k)
        {
            size_t p = codes[k].second;
            if (p >= d.size())
                break;
            bool vcl, header, first = false;
            if (hevc)
            {
                int t = (d[p] >> 1) & 0x3F;
                vcl = t < 32;
                header = (t >= 32 && t <= 35) || t == 39;
                if (vcl && p + 2 < d.size())
                    first = (d[p + 2] & 0x80) != 0;
            }
            else
            {
                int t = d[p] & 0x1F;
                vcl = t >= 1 && t <= 5;
                header = t == 6 || t == 7 || t == 8 || t == 9;
                if (vcl && p + 1 < d.size())
                    first = (d[p + 1] & 0x80) != 0; // first_mb_in_slice == 0
            }
            const bool idr = hevc ? ((d[p] >> 1) & 0x3F) >= 16 && ((d[p] >> 1) & 0x3F) <= 21 : (d[p] & 0x1F) == 5;
            bool boundary = havePic && (header || (vcl && first));
            if (cur == std::string::npos)
                cur = codes[k].first;
            else if (boundary)
            {
                units.push_back({cur, codes[k].first - cur, key});
                cur = codes[k].first;
                havePic = false;
                key = false;
            }
            if (vcl)
                havePic = true;
            key = key || idr;
        }
        if (cur != std::string::npos && havePic)
            units.push_back({cur, d.size() - cur, key});
        return units;
    }

    std::vector<Unit> SplitJpeg(const std::vector<uint8_t> &d)
    {
        std::vector<size_t> starts;
        for (size_t i = 0; i + 2 < d.size(); ++i)
            if (d[i] == 0xFF && d[i + 1] == 0xD8 && d[i + 2] == 0xFF)
                starts.push_back(i);
        std::vector<Unit> units;
        for (size_t k = 0; k < starts.size(); ++k)
        {
            size_t end = k + 1 < starts.size() ? starts[k + 1] : d.size();
            units.push_back({starts[k], end - starts[k]});
        }
        return units;
    }

    void NeedVideo(GstAppSrc *src, guint, gpointer data)
    {
        auto *f = static_cast<Feeder *>(data);
        if (Replay *r = f->replay)
        {
            std::lock_guard<std::mutex> lock(r->cs);
            if (r->jump)
            {
                r->jump = false;
                f->next = r->jumpIndex;
                r->anchored = true;
                r->anchorCount = f->count;
                r->anchorPts = gst_util_uint64_scale_int(GST_SECOND, int(f->count), f->clip->fps);
                r->anchorMs = r->jumpMs;
            }
            if (r->anchored)
            {
                const uint64_t t = r->anchorMs + (f->count - r->anchorCount) * 1000 / guint64(f->clip->fps);
                const uint64_t frame = 1000 / uint64_t(f->clip->fps);
                // One picture past the range's end tells the client it is over.
                if ((r->endMs && t > r->endMs + frame) || (g_opt.replayTo && t > g_opt.replayTo))
                {
                    gst_app_src_end_of_stream(src);
                    return;
                }
            }
        }
        const Unit &u = f->clip->units[f->next];
        f->next = (f->next + 1) % f->clip->units.size();
        GstBuffer *buf = gst_buffer_new_allocate(nullptr, u.length, nullptr);
        gst_buffer_fill(buf, 0, f->clip->video.data() + u.offset, u.length);
        GstClockTime dur = gst_util_uint64_scale_int(GST_SECOND, 1, f->clip->fps);
        GST_BUFFER_PTS(buf) = GST_BUFFER_DTS(buf) = f->count * dur;
        GST_BUFFER_DURATION(buf) = dur;
        ++f->count;
        gst_app_src_push_buffer(src, buf);
    }

    constexpr size_t kAudioChunk = 160; // 20 ms of 8 kHz G.711

    void NeedAudio(GstAppSrc *src, guint, gpointer data)
    {
        auto *f = static_cast<Feeder *>(data);
        const std::vector<uint8_t> &a = f->clip->audio;
        GstBuffer *buf = gst_buffer_new_allocate(nullptr, kAudioChunk, nullptr);
        GstMapInfo map;
        gst_buffer_map(buf, &map, GST_MAP_WRITE);
        for (size_t i = 0; i < kAudioChunk; ++i)
        {
            map.data[i] = a[f->next];
            f->next = (f->next + 1) % a.size();
        }
        gst_buffer_unmap(buf, &map);
        GstClockTime dur = 20 * GST_MSECOND;
        GST_BUFFER_PTS(buf) = GST_BUFFER_DTS(buf) = f->count * dur;
        GST_BUFFER_DURATION(buf) = dur;
        ++f->count;
        gst_app_src_push_buffer(src, buf);
    }

    void Attach(GstElement *bin, const char *name, const Clip *clip, void (*fn)(GstAppSrc *, guint, gpointer),
                Replay *replay = nullptr)
    {
        GstElement *src = gst_bin_get_by_name_recurse_up(GST_BIN(bin), name);
        if (!src)
            return;
        auto *f = new Feeder;
        f->clip = clip;
        f->replay = replay;
        // The feeder lives as long as the source element.
        g_object_set_data_full(G_OBJECT(src), "simcam-feeder", f, [](gpointer p) { delete static_cast<Feeder *>(p); });
        g_signal_connect(src, "need-data", G_CALLBACK(fn), f);
        gst_object_unref(src);
    }

    // The recording time of an RTP packet into the replay header extension.
    bool Stamp(GstBuffer **buf, Replay *r)
    {
        uint64_t ms;
        {
            std::lock_guard<std::mutex> lock(r->cs);
            const GstClockTime pts = GST_BUFFER_PTS(*buf);
            if (!r->anchored || !GST_CLOCK_TIME_IS_VALID(pts) || pts < r->anchorPts)
                return true; // sent before PLAY: its time is not known yet
            ms = r->anchorMs + (pts - r->anchorPts) / GST_MSECOND;
        }
        *buf = gst_buffer_make_writable(*buf);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!gst_rtp_buffer_map(*buf, GST_MAP_READWRITE, &rtp))
            return true;
        const bool key = !GST_BUFFER_FLAG_IS_SET(*buf, GST_BUFFER_FLAG_DELTA_UNIT);
        if (gst_rtp_buffer_set_extension_data(&rtp, 0xABAC, 3))
        {
            guint16 bits = 0;
            gpointer data = nullptr;
            guint words = 0;
            if (gst_rtp_buffer_get_extension_data(&rtp, &bits, &data, &words) && words >= 3)
            {
                auto *p = static_cast<guint8 *>(data);
                const uint64_t secs = ms / 1000 + 2208988800ULL;
                const uint64_t frac = (((ms % 1000) << 32) + 999) / 1000; // read back as the same ms
                for (int i = 0; i < 4; ++i)
                {
                    p[i] = guint8(secs >> (24 - 8 * i));
                    p[4 + i] = guint8(frac >> (24 - 8 * i));
                }
                p[8] = key ? 0x80 : 0x00; // C: a clean point
                p[9] = p[10] = p[11] = 0;
            }
        }
        gst_rtp_buffer_unmap(&rtp);
        return true;
    }

    GstPadProbeReturn StampProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *r = static_cast<Replay *>(data);
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        {
            GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
            Stamp(&buf, r);
            info->data = buf;
        }
        else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        {
            GstBufferList *list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
            gst_buffer_list_foreach(
                list,
                [](GstBuffer **buf, guint, gpointer d) -> gboolean { return Stamp(buf, static_cast<Replay *>(d)); }, r);
            info->data = list;
        }
        return GST_PAD_PROBE_OK;
    }

    // Holds the stream's first picture (and so all that queue behind it) back once.
    GstPadProbeReturn HoldProbe(GstPad *, GstPadProbeInfo *, gpointer)
    {
        g_usleep(gulong(g_opt.holdFirstMs) * 1000);
        return GST_PAD_PROBE_REMOVE;
    }

    void MediaConfigure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
    {
        const Clip *clip = static_cast<const Clip *>(data);
        GstElement *bin = gst_rtsp_media_get_element(media);
        Replay *replay = nullptr;
        if (g_opt.replayFrom)
        {
            replay = new Replay;
            g_object_set_data_full(G_OBJECT(media), "simcam-replay", replay,
                                   [](gpointer p) { delete static_cast<Replay *>(p); });
            if (GstElement *pay = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "pay0"))
            {
                GstPad *pad = gst_element_get_static_pad(pay, "src");
                gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                  StampProbe, replay, nullptr);
                gst_object_unref(pad);
                gst_object_unref(pay);
            }
        }
        if (g_opt.holdFirstMs > 0)
            if (GstElement *src = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "vsrc"))
            {
                GstPad *pad = gst_element_get_static_pad(src, "src");
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, HoldProbe, nullptr, nullptr);
                gst_object_unref(pad);
                gst_object_unref(src);
            }
        Attach(bin, "vsrc", clip, NeedVideo, replay);
        if (!clip->audio.empty())
            Attach(bin, "asrc", clip, NeedAudio);
        gst_object_unref(bin);
    }

    // "YYYYMMDDTHHMMSS[.fff]Z" as ms since 1970 UTC; false when it is not one.
    bool ClockTime(const std::string &s, uint64_t &ms)
    {
        int y, mo, d, h, mi;
        double sec;
        char z = 0;
        if (std::sscanf(s.c_str(), "%4d%2d%2dT%2d%2d%lf%c", &y, &mo, &d, &h, &mi, &sec, &z) != 7 || z != 'Z' ||
            mo < 1 || mo > 12 || d < 1 || d > 31 || sec < 0 || sec >= 61)
            return false;
        // Days from 1970-01-01 of a civil date.
        const int yy = y - (mo <= 2);
        const int era = (yy >= 0 ? yy : yy - 399) / 400;
        const int yoe = yy - era * 400;
        const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        const int64_t days = int64_t(era) * 146097 + doe - 719468;
        const int64_t t = ((days * 24 + h) * 60 + mi) * 60000 + int64_t(sec * 1000 + 0.5);
        if (t < 0)
            return false;
        ms = uint64_t(t);
        return true;
    }

    // PLAY of a replay: the range picks the first picture; the server itself plays on from
    // where the media stands.
    GstRTSPStatusCode PrePlay(GstRTSPClient *, GstRTSPContext *ctx, gpointer data)
    {
        const Clip *clip = static_cast<const Clip *>(data);
        auto *r = ctx->media ? static_cast<Replay *>(g_object_get_data(G_OBJECT(ctx->media), "simcam-replay")) : nullptr;
        if (!r)
            return GST_RTSP_STS_OK;
        uint64_t start = g_opt.replayFrom, end = 0;
        gchar *range = nullptr;
        if (gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_RANGE, &range, 0) == GST_RTSP_OK && range)
        {
            const std::string text = range;
            if (text.rfind("clock=", 0) == 0)
            {
                const size_t dash = text.find('-', 6);
                if (!ClockTime(text.substr(6, dash == std::string::npos ? std::string::npos : dash - 6), start))
                    return GST_RTSP_STS_INVALID_RANGE;
                if (dash != std::string::npos && dash + 1 < text.size() && !ClockTime(text.substr(dash + 1), end))
                    return GST_RTSP_STS_INVALID_RANGE;
            }
            gst_rtsp_message_remove_header(ctx->request, GST_RTSP_HDR_RANGE, -1);
        }
        if (start < g_opt.replayFrom)
            start = g_opt.replayFrom;
        if ((g_opt.replayTo && start > g_opt.replayTo) || (end && end < start))
            return GST_RTSP_STS_INVALID_RANGE;
        const size_t n = clip->units.size();
        const uint64_t frameNo = (start - g_opt.replayFrom) * uint64_t(clip->fps) / 1000;
        size_t pos = size_t(frameNo % n), key = pos;
        while (key > 0 && !clip->units[key].key)
            --key;
        const uint64_t keyNo = frameNo - (pos - key);
        std::lock_guard<std::mutex> lock(r->cs);
        r->jump = true;
        r->jumpIndex = key;
        r->jumpMs = g_opt.replayFrom + keyNo * 1000 / uint64_t(clip->fps);
        r->endMs = end;
        return GST_RTSP_STS_OK;
    }

    // The replay requirement is met by a replay path; nothing else is.
    gchar *CheckRequirements(GstRTSPClient *, GstRTSPContext *, gchar **reqs, gpointer)
    {
        std::string unsupported;
        for (gchar **r = reqs; r && *r; ++r)
            if (!(g_opt.replayFrom && std::strcmp(*r, "onvif-replay") == 0))
                unsupported += (unsupported.empty() ? "" : ", ") + std::string(*r);
        return g_strdup(unsupported.c_str());
    }

    bool Parse(int argc, char **argv, Options &o)
    {
        for (int i = 1; i + 1 < argc; i += 2)
        {
            std::string k = argv[i], v = argv[i + 1];
            if (k == "--port") o.port = std::atoi(v.c_str());
            else if (k == "--path") o.path = v;
            else if (k == "--video") o.video = v;
            else if (k == "--codec") o.codec = v;
            else if (k == "--fps") o.fps = std::atoi(v.c_str());
            else if (k == "--audio") o.audio = v;
            else if (k == "--auth") o.auth = v;
            else if (k == "--user") o.user = v;
            else if (k == "--pass") o.pass = v;
            else if (k == "--log") o.log = v;
            else if (k == "--replay-from") o.replayFrom = std::strtoull(v.c_str(), nullptr, 10);
            else if (k == "--replay-to") o.replayTo = std::strtoull(v.c_str(), nullptr, 10);
            else if (k == "--hold-first-ms") o.holdFirstMs = std::atoi(v.c_str());
            else return false;
        }
        if (argc % 2 == 0)
            return false;
        if (o.replayTo && (!o.replayFrom || o.replayTo < o.replayFrom))
            return false;
        if (o.holdFirstMs < 0 || o.holdFirstMs > 60000 || (o.holdFirstMs && o.replayFrom))
            return false;
        return o.port >= 0 && o.port < 65536 && !o.video.empty() && o.fps > 0 && !o.path.empty() && o.path[0] == '/' &&
               (o.codec == "h264" || o.codec == "h265" || o.codec == "mjpeg") && (!o.replayFrom || o.codec != "mjpeg") &&
               (o.auth == "none" || o.auth == "basic" || o.auth == "digest");
    }

    gboolean Quit(gpointer loop)
    {
        g_main_loop_quit(static_cast<GMainLoop *>(loop));
        return G_SOURCE_REMOVE;
    }
}

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    Options &o = g_opt;
    if (!Parse(argc, argv, o))
    {
        std::fprintf(stderr, "usage: simcam --port N --video FILE --codec h264|h265|mjpeg [--path /p] [--fps N] "
                             "[--audio FILE.ul] [--auth none|basic|digest --user U --pass P] [--log FILE] "
                             "[--replay-from MS [--replay-to MS]] (replay: h264 or h265) [--hold-first-ms MS]\n");
        return 2;
    }

    Clip clip;
    clip.fps = o.fps;
    clip.video = ReadFile(o.video);
    clip.units = o.codec == "mjpeg" ? SplitJpeg(clip.video) : SplitNal(clip.video, o.codec == "h265");
    if (clip.units.empty())
    {
        std::fprintf(stderr, "simcam: no pictures in %s\n", o.video.c_str());
        return 1;
    }
    if (!o.audio.empty())
    {
        clip.audio = ReadFile(o.audio);
        if (clip.audio.empty())
        {
            std::fprintf(stderr, "simcam: no audio in %s\n", o.audio.c_str());
            return 1;
        }
    }

    // A replay queues no picture ahead: the one after PLAY is the range's first.
    // A held-back start needs a live source: its pictures are due from PLAY on, not from
    // the preroll, so the ones held back are late when they go.
    std::string launch = std::string("( appsrc name=vsrc format=time ") + (o.replayFrom ? "max-bytes=1 " : "") +
                         (o.holdFirstMs ? "is-live=true " : "");
    if (o.codec == "h264")
        launch += "caps=video/x-h264,stream-format=byte-stream,alignment=au ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 ";
    else if (o.codec == "h265")
        launch += "caps=video/x-h265,stream-format=byte-stream,alignment=au ! h265parse ! rtph265pay name=pay0 pt=96 config-interval=-1 ";
    else
        launch += "caps=image/jpeg,framerate=" + std::to_string(o.fps) + "/1 ! jpegparse ! rtpjpegpay name=pay0 pt=26 ";
    if (!clip.audio.empty())
        launch += "appsrc name=asrc format=time caps=audio/x-mulaw,rate=8000,channels=1 ! rtppcmupay name=pay1 pt=0 ";
    launch += ")";

    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer *server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, std::to_string(o.port).c_str());
    gst_rtsp_server_set_backlog(server, 64);
    // A thread per client connection: a client whose socket is full waits alone.
    GstRTSPThreadPool *pool = gst_rtsp_server_get_thread_pool(server);
    gst_rtsp_thread_pool_set_max_threads(pool, -1);
    g_object_unref(pool);

    if (!o.log.empty())
        g_pLog = std::fopen(o.log.c_str(), "a");
    g_signal_connect(server, "client-connected", G_CALLBACK(OnClientConnected), &clip);

    GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    // A replay starts its media afresh at PLAY: nothing made before the range is known is sent.
    if (o.replayFrom)
        gst_rtsp_media_factory_set_suspend_mode(factory, GST_RTSP_SUSPEND_MODE_RESET);
    g_signal_connect(factory, "media-configure", G_CALLBACK(MediaConfigure), &clip);

    if (o.auth != "none")
    {
        GstRTSPAuth *auth = gst_rtsp_auth_new();
        GstRTSPToken *token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", NULL);
        if (o.auth == "basic")
        {
            gchar *basic = gst_rtsp_auth_make_basic(o.user.c_str(), o.pass.c_str());
            gst_rtsp_auth_add_basic(auth, basic, token);
            g_free(basic);
            gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_BASIC);
        }
        else
        {
            gst_rtsp_auth_add_digest(auth, o.user.c_str(), o.pass.c_str(), token);
            gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        }
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server, auth);
        g_object_unref(auth);
        gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                        GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, NULL);
    }

    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, o.path.c_str(), factory);
    g_object_unref(mounts);

    if (gst_rtsp_server_attach(server, nullptr) == 0)
    {
        std::fprintf(stderr, "simcam: cannot listen on port %d\n", o.port);
        return 1;
    }
    g_unix_signal_add(SIGTERM, Quit, loop);
    g_unix_signal_add(SIGINT, Quit, loop);
    std::printf("READY %d\n", gst_rtsp_server_get_bound_port(server));
    std::fflush(stdout);
    g_main_loop_run(loop);
    // The clients' connection and streaming threads still run against the clip, the options
    // and the server: tearing those down under them, or running the exit handlers, crashes.
    // The process ends here at once; the system closes the clients' connections.
    if (g_pLog)
        std::fflush(g_pLog);
    std::fflush(nullptr);
    _exit(0);
}
