#include "services/rtsp/CRtspMounts.h"

// Before any Qt header: GLib's headers use the word that Qt defines as "signals".
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "services/rtsp/CShmSource.h"
#include "services/rtsp/CStreamName.h"
#include "services/rtsp/JpegFrameParser.h"

#include <gst/sdp/gstsdpmessage.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <regex>
#include <thread>
#include <vector>

// The mount points with our path rule: the query stays part of the path, and every path
// is looked up (and its factory made or dropped) before it is matched.
struct QxRtspMounts
{
    GstRTSPMountPoints parent;
    CRtspMounts::stDef_Impl *pOwner;
};
struct QxRtspMountsClass
{
    GstRTSPMountPointsClass parent_class;
};
G_DEFINE_TYPE(QxRtspMounts, qx_rtsp_mounts, GST_TYPE_RTSP_MOUNT_POINTS)

std::recursive_mutex &CRtspMounts::s_F_r_Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

namespace
{
    // A media's preparation: 0 preparing, 1 prepared, 2 given up.
    struct stDef_Prep
    {
        std::atomic<int> nState{0};
    };

    void OnPrepared(GstRTSPMedia *, gpointer data) { static_cast<stDef_Prep *>(data)->nState.store(1); }

    // The deadline of a media's preparation: still preparing, the media fails with an error,
    // which ends the client's wait with an error answer.
    gboolean OnDeadline(gpointer data)
    {
        auto *media = static_cast<GstRTSPMedia *>(g_weak_ref_get(static_cast<GWeakRef *>(data)));
        if (!media)
            return G_SOURCE_REMOVE; // gone already
        auto *prep = static_cast<stDef_Prep *>(g_object_get_data(G_OBJECT(media), "qx-prep"));
        int expected = 0;
        if (prep && prep->nState.compare_exchange_strong(expected, 2))
        {
            if (GstElement *el = gst_rtsp_media_get_element(media))
            {
                GError *err = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "no frame from the camera in time");
                gst_element_post_message(el, gst_message_new_error(GST_OBJECT(el), err, "media preparation timed out"));
                g_error_free(err);
                gst_object_unref(el);
            }
        }
        g_object_unref(media);
        return G_SOURCE_REMOVE;
    }

    void FreeWeak(gpointer data)
    {
        g_weak_ref_clear(static_cast<GWeakRef *>(data));
        delete static_cast<GWeakRef *>(data);
    }
}

struct CRtspMounts::stDef_Impl
{
    CEnvObj *pEnv = nullptr;
    GMainContext *pContext = nullptr;
    QxRtspMounts *pMounts = nullptr;
    std::map<std::string, GstRTSPMediaFactory *> mapFactory; // by exact name (not owned)

    // What each client's media needs to start its source.
    struct stDef_Feed
    {
        int nChannel = 0, nRingCh = 0, nStream = 0;
        bool bJpeg = false;
        bool bPlayback = false;
        bool bParamSets = false; // H.264/H.265: the SDP's fmtp names the first frame's time
        CShmSource::stDef_Playback stPlay;
        std::string sName;
        stDef_Impl *pOwner = nullptr;
    };

    // Playback names keep their factory only while a media of theirs lives, and for a while
    // after the last request that named them: a request looks its name up before it matches
    // the factory and makes its media, and the last media of an earlier client may go in
    // between.
    static constexpr auto vs_tHold = std::chrono::seconds(5);
    std::map<std::string, int> mapPlayMedia;
    std::map<std::string, std::chrono::steady_clock::time_point> mapLastAsked;
    std::set<GSource *> setDropTimers;
    static std::set<stDef_Impl *> &s_F_r_Alive()
    {
        static std::set<stDef_Impl *> alive;
        return alive;
    }
    struct stDef_PlayRef
    {
        stDef_Impl *pOwner;
        std::string sName;
    };
    static void s_S_OnMediaGone(gpointer data, GObject *)
    {
        std::unique_ptr<stDef_PlayRef> ref(static_cast<stDef_PlayRef *>(data));
        std::lock_guard<std::recursive_mutex> lock(s_F_r_Lock());
        if (!s_F_r_Alive().count(ref->pOwner))
            return;
        stDef_Impl *self = ref->pOwner;
        auto it = self->mapPlayMedia.find(ref->sName);
        if (it == self->mapPlayMedia.end() || --it->second > 0)
            return;
        self->mapPlayMedia.erase(it);
        self->DropWhenIdle(ref->sName);
    }
    struct stDef_DropTimer
    {
        stDef_Impl *pOwner;
        std::string sName;
        GSource *pSource = nullptr;
    };
    // Drops a playback name's factory once it has no media and was not asked for within the
    // hold; asked for lately, it looks again when the hold has passed.
    void DropWhenIdle(const std::string &name)
    {
        const auto asked = mapLastAsked.find(name);
        const auto now = std::chrono::steady_clock::now();
        if (asked == mapLastAsked.end() || now - asked->second >= vs_tHold)
        {
            mapLastAsked.erase(name);
            Drop(name);
            return;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(vs_tHold - (now - asked->second));
        auto *timer = new stDef_DropTimer{this, name};
        timer->pSource = g_timeout_source_new(guint(wait.count()) + 1);
        g_source_set_callback(timer->pSource, s_F_b_OnDropTimer, timer, [](gpointer p) { delete static_cast<stDef_DropTimer *>(p); });
        setDropTimers.insert(timer->pSource);
        g_source_attach(timer->pSource, pContext);
        g_source_unref(timer->pSource);
    }
    static gboolean s_F_b_OnDropTimer(gpointer data)
    {
        auto *timer = static_cast<stDef_DropTimer *>(data);
        std::lock_guard<std::recursive_mutex> lock(s_F_r_Lock());
        if (!s_F_r_Alive().count(timer->pOwner))
            return G_SOURCE_REMOVE;
        stDef_Impl *self = timer->pOwner;
        self->setDropTimers.erase(timer->pSource);
        if (!self->mapPlayMedia.count(timer->sName))
            self->DropWhenIdle(timer->sName);
        return G_SOURCE_REMOVE;
    }
    void Drop(const std::string &name)
    {
        auto f = mapFactory.find(name);
        if (f == mapFactory.end())
            return;
        gst_rtsp_mount_points_remove_factory(&pMounts->parent, ("/" + name).c_str());
        mapFactory.erase(f);
        CSFunc::s_S_Debug("RtspService: %d sessions", int(mapFactory.size()));
    }

    static void s_S_DropSource(gpointer p) { delete static_cast<CShmSource *>(p); }
    static void s_S_OnUnprepared(GstRTSPMedia *media, gpointer)
    {
        for (const char *key : {"qx-source", "qx-audio"})
            if (auto *src = static_cast<CShmSource *>(g_object_get_data(G_OBJECT(media), key)))
                src->m_S_Stop();
    }
    struct stDef_Configure
    {
        stDef_Feed stFeed;
        GMainContext *pContext;
    };
    static void s_S_DropPrep(gpointer p) { delete static_cast<stDef_Prep *>(p); }
    static void s_S_OnConfigure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
    {
        const auto *conf = static_cast<const stDef_Configure *>(data);
        const stDef_Feed *feed = &conf->stFeed;
        // The preparation deadline runs on the server loop, never in the client's thread.
        auto *prep = new stDef_Prep;
        g_object_set_data_full(G_OBJECT(media), "qx-prep", prep, s_S_DropPrep);
        g_signal_connect(media, "prepared", G_CALLBACK(OnPrepared), prep);
        GSource *deadline = g_timeout_source_new_seconds(guint(vs_nPrepareSec));
        auto *weak = new GWeakRef;
        g_weak_ref_init(weak, media);
        g_source_set_callback(deadline, OnDeadline, weak, FreeWeak);
        g_source_attach(deadline, conf->pContext);
        g_source_unref(deadline);
        GstElement *bin = gst_rtsp_media_get_element(media);
        GstElement *src = gst_bin_get_by_name(GST_BIN(bin), "src");
        if (src && feed->bPlayback)
        {
            auto *source = new CShmSource(feed->nChannel, feed->nStream, feed->stPlay, GST_APP_SRC(src));
            g_object_set_data_full(G_OBJECT(media), "qx-source", source, s_S_DropSource);
            g_object_set_data_full(G_OBJECT(media), "qx-play", new stDef_Feed(*feed),
                                   [](gpointer p) { delete static_cast<stDef_Feed *>(p); });
            g_signal_connect(media, "unprepared", G_CALLBACK(s_S_OnUnprepared), nullptr);
            gst_object_unref(src);
            src = nullptr;
            std::lock_guard<std::recursive_mutex> lock(s_F_r_Lock());
            if (s_F_r_Alive().count(feed->pOwner))
            {
                ++feed->pOwner->mapPlayMedia[feed->sName];
                g_object_weak_ref(G_OBJECT(media), s_S_OnMediaGone, new stDef_PlayRef{feed->pOwner, feed->sName});
            }
        }
        if (src)
        {
            auto *source = new CShmSource(feed->nChannel, feed->nRingCh, feed->nStream, GST_APP_SRC(src), feed->bJpeg);
            g_object_set_data_full(G_OBJECT(media), "qx-source", source, s_S_DropSource);
            g_signal_connect(media, "unprepared", G_CALLBACK(s_S_OnUnprepared), nullptr);
            gst_object_unref(src);
        }
        if (GstElement *asrc = gst_bin_get_by_name(GST_BIN(bin), "asrc"))
        {
            CShmSource *audio = feed->bPlayback
                                    ? CShmSource::s_F_p_NewAudioPlayback(feed->nChannel, feed->stPlay, GST_APP_SRC(asrc))
                                    : CShmSource::s_F_p_NewAudio(feed->nChannel, feed->nRingCh, GST_APP_SRC(asrc));
            // Recorded audio keeps the pace of its source (recorded time over scale) in its
            // RTP times, as the video does, not the count of its samples.
            if (feed->bPlayback)
                if (GstElement *pay = gst_bin_get_by_name(GST_BIN(bin), "pay1"))
                {
                    g_object_set(pay, "perfect-rtptime", FALSE, nullptr);
                    gst_object_unref(pay);
                }
            g_object_set_data_full(G_OBJECT(media), "qx-audio", audio, s_S_DropSource);
            gst_object_unref(asrc);
        }
        gst_object_unref(bin);
        if (feed->bJpeg)
            g_object_set_data_full(G_OBJECT(media), "qx-jpeg", new stDef_Feed(*feed),
                                   [](gpointer p) { delete static_cast<stDef_Feed *>(p); });
    }
    static void s_S_FreeFeed(gpointer p, GClosure *) { delete static_cast<stDef_Configure *>(p); }

    // Makes, keeps or drops the factory of one path.
    void Lookup(const std::string &path)
    {
        if (path.size() < 2 || path[0] != '/')
            return;
        // A SETUP names a track below the session's path.
        static const std::regex track("/stream=[0-9]+$");
        const std::string mount = std::regex_replace(path, track, "");
        const std::string name = mount.substr(1);
        stDef_Served served;
        const bool ok = s_F_b_Lookup(pEnv, name, served);
        auto it = mapFactory.find(name);
        if (ok && !CStreamName::s_F_o_Parse(name).m_F_b_Live())
            mapLastAsked[name] = std::chrono::steady_clock::now();
        if (!ok)
        {
            // Kept sessions are not handed out while their name is not served.
            mapLastAsked.erase(name);
            if (it != mapFactory.end())
                Drop(name);
            return;
        }
        if (it != mapFactory.end())
            return;
        const std::string launch = s_F_s_Launch(served.sCodec, served.nFps, served.sAudioCodec);
        if (launch.empty())
            return;
        const CStreamName n = CStreamName::s_F_o_Parse(name);
        GstRTSPMediaFactory *f = gst_rtsp_media_factory_new();
        std::string desc = launch;
        if (!served.sSprop.empty() && (served.sCodec == "H264"))
            desc.replace(desc.find("name=pay0"), 9, "name=pay0 sprop-parameter-sets=\"" + served.sSprop + "\"");
        gst_rtsp_media_factory_set_launch(f, desc.c_str());
        gst_rtsp_media_factory_set_shared(f, FALSE);
        auto *feed = new stDef_Configure{{n.nChannel, served.nRingCh, n.nStream, served.sCodec == "JPEG"}, pContext};
        if (!n.m_F_b_Live())
        {
            stDef_Feed &fd = feed->stFeed;
            fd.bPlayback = true;
            fd.bParamSets = served.sCodec == "H264" || served.sCodec == "H265";
            fd.stPlay.nStart = n.nStart;
            fd.stPlay.nEnd = n.nEnd;
            fd.stPlay.dScale = n.dScale;
            fd.stPlay.dSpeed = n.dSpeed;
            if (fd.bParamSets)
                fd.stPlay.sParamSets = served.sSprop;
            fd.stPlay.sAudioCodec = served.sAudioCodec;
            fd.sName = name;
            fd.pOwner = this;
        }
        g_signal_connect_data(f, "media-configure", G_CALLBACK(s_S_OnConfigure), feed, s_S_FreeFeed, GConnectFlags(0));
        gst_rtsp_mount_points_add_factory(&pMounts->parent, mount.c_str(), f); // takes f
        mapFactory[name] = f;
        CSFunc::s_S_Debug("RtspService: %d sessions", int(mapFactory.size()));
        // A playback name whose request never makes a media (refused, client gone) goes too.
        if (!n.m_F_b_Live())
            DropWhenIdle(name);
    }
};

bool CRtspMounts::s_F_b_ProbeJpeg(int vl_nChannel, int vl_nRingCh, int vl_nStream, int &vl_nWidth, int &vl_nHeight)
{
    vl_nWidth = vl_nHeight = 0;
    if (vl_nChannel < 0)
        return false;
    CEnvObj env;
    CShmEncVideo_QX *ring = env.m_F_p_NewShmEncVideo(vl_nChannel, vl_nRingCh, vl_nStream, false);
    if (!ring)
        return false;
    // The newest key frame that is a usable image; one that is not (junk from the camera,
    // overwritten while copied) is passed over and the ring looked at again.
    JpegFrameParser parser;
    bool found = false;
    for (int i = 0; i < 10 && !found && ring->m_F_p_GetData(); ++i)
    {
        CShmEncVideo::stDef_FrameInfo info;
        if (ring->m_F_n_GetFrameNewestFromI(info, true) == 1 && info.pFrame && info.nSize > 0 &&
            info.nSize <= uint32_t(CShmSource::vs_nMaxFrame))
        {
            const auto *p = reinterpret_cast<const uint8_t *>(info.pFrame + 1);
            std::vector<uint8_t> image(p, p + info.nSize);
            found = ring->m_F_b_FrameIntact(info) && parser.m_F_n_Parse(image.data(), int(image.size())) > 0 &&
                    parser.nWidth && parser.nHeight;
        }
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ring->m_S_DeleteSelf(&ring);
    if (!found)
        return false;
    vl_nWidth = parser.nWidth;
    vl_nHeight = parser.nHeight;
    return true;
}

namespace
{
    // The session description of a JPEG track names the image size, probed from the ring.
    GstSDPMessage *(*g_pfnCreateSdp)(GstRTSPClient *, GstRTSPMedia *) = nullptr;
    GstSDPMessage *CreateSdp(GstRTSPClient *client, GstRTSPMedia *media)
    {
        GstSDPMessage *sdp = g_pfnCreateSdp(client, media);
        using Feed = CRtspMounts::stDef_Impl::stDef_Feed;
        if (const auto *play = static_cast<const Feed *>(g_object_get_data(G_OBJECT(media), "qx-play")); sdp && play && play->bParamSets)
        {
            CEnvObj env;
            const int64_t pbft = CShmSource::s_F_n_FirstFrameTime(CShmSource::s_F_lst_RecordFolders(env.m_F_p_GetSystemXML()),
                                                                  play->nChannel, play->nStream, play->stPlay.nStart,
                                                                  play->stPlay.nEnd);
            for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i)
            {
                auto *m = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, i));
                if (g_strcmp0(gst_sdp_media_get_media(m), "video") != 0)
                    continue; // the audio track's line stays as it is
                for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a)
                {
                    const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, a);
                    if (g_strcmp0(attr->key, "fmtp") != 0 || !attr->value)
                        continue;
                    GstSDPAttribute repl;
                    const std::string value = std::string(attr->value) + ";pbft=" + std::to_string(pbft);
                    gst_sdp_attribute_set(&repl, "fmtp", value.c_str());
                    gst_sdp_media_replace_attribute(m, a, &repl);
                    break;
                }
            }
        }
        const auto *feed = static_cast<const Feed *>(g_object_get_data(G_OBJECT(media), "qx-jpeg"));
        if (!sdp || !feed)
            return sdp;
        int w = 0, h = 0;
        if (!CRtspMounts::s_F_b_ProbeJpeg(feed->nChannel, feed->nRingCh, feed->nStream, w, h))
            return sdp;
        for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i)
        {
            auto *m = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, i));
            if (g_strcmp0(gst_sdp_media_get_media(m), "video") != 0)
                continue;
            for (guint a = gst_sdp_media_attributes_len(m); a-- > 0;)
            {
                const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, a);
                if (g_strcmp0(attr->key, "framesize") == 0 || g_strcmp0(attr->key, "x-dimensions") == 0)
                    gst_sdp_media_remove_attribute(m, a);
            }
            const std::string size = std::to_string(w) + "-" + std::to_string(h);
            const std::string dims = std::to_string(w) + "," + std::to_string(h);
            gst_sdp_media_add_attribute(m, "framesize", ("26 " + size).c_str());
            gst_sdp_media_add_attribute(m, "x-dimensions", dims.c_str());
        }
        return sdp;
    }
}

void CRtspMounts::s_S_InstallSdpRule()
{
    static const bool done = [] {
        auto *klass = static_cast<GstRTSPClientClass *>(g_type_class_ref(GST_TYPE_RTSP_CLIENT));
        g_pfnCreateSdp = klass->create_sdp;
        klass->create_sdp = CreateSdp;
        return true;
    }();
    (void)done;
}

static gchar *qx_rtsp_mounts_make_path(GstRTSPMountPoints *mounts, const GstRTSPUrl *url)
{
    if (!url || !url->abspath)
        return nullptr;
    std::string path = url->abspath;
    if (url->query)
        path += std::string("?") + url->query;
    // The aggregate URL is the content base, which ends in "/" (inside the query when there is one).
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto *self = reinterpret_cast<QxRtspMounts *>(mounts);
    {
        std::lock_guard<std::recursive_mutex> lock(CRtspMounts::s_F_r_Lock());
        if (self->pOwner)
            self->pOwner->Lookup(path);
    }
    return g_strdup(path.c_str());
}

static void qx_rtsp_mounts_class_init(QxRtspMountsClass *klass)
{
    GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = qx_rtsp_mounts_make_path;
}

static void qx_rtsp_mounts_init(QxRtspMounts *self) { self->pOwner = nullptr; }

CRtspMounts::CRtspMounts(CEnvObj *pl_pEnv, GMainContext *pl_pContext) : vm_p(std::make_unique<stDef_Impl>())
{
    vm_p->pEnv = pl_pEnv;
    vm_p->pContext = pl_pContext;
    vm_p->pMounts = static_cast<QxRtspMounts *>(g_object_new(qx_rtsp_mounts_get_type(), nullptr));
    vm_p->pMounts->pOwner = vm_p.get();
    {
        std::lock_guard<std::recursive_mutex> lock(s_F_r_Lock());
        stDef_Impl::s_F_r_Alive().insert(vm_p.get());
    }
    s_S_InstallSdpRule();
}

CRtspMounts::~CRtspMounts()
{
    {
        std::lock_guard<std::recursive_mutex> lock(s_F_r_Lock());
        vm_p->pMounts->pOwner = nullptr;
        stDef_Impl::s_F_r_Alive().erase(vm_p.get());
        for (GSource *timer : vm_p->setDropTimers)
            g_source_destroy(timer);
        vm_p->setDropTimers.clear();
    }
    g_object_unref(vm_p->pMounts);
}

GstRTSPMountPoints *CRtspMounts::m_F_p_Mounts() const { return &vm_p->pMounts->parent; }

int CRtspMounts::m_F_n_Factories() const
{
    std::lock_guard<std::recursive_mutex> lock(s_F_r_Lock());
    return int(vm_p->mapFactory.size());
}

namespace
{
    // The channel's audio is on for live viewing or recording.
    bool AudioAllowed(CXmlObj *xml, int channel, int ringCh)
    {
        const QString chPath = QStringLiteral("/root/Device/D%1/C%2").arg(channel, 3, 10, QLatin1Char('0')).arg(ringCh, 3, 10, QLatin1Char('0'));
        return xml && (xml->m_F_n_GetValueInt(chPath, QStringLiteral("EnableAudio"), 0) == 1 ||
                       xml->m_F_n_GetValueInt(chPath, QStringLiteral("EnableAudioRecord"), 0) == 1);
    }

    // A playback name of a channel whose camera does not stream: the codecs and parameter
    // sets come from the range's recordings; not served when it holds no video.
    bool LookupRecorded(CEnvObj *env, const CStreamName &n, int ringCh, CRtspMounts::stDef_Served &out)
    {
        if (n.m_F_b_Live())
            return false;
        CXmlObj *xml = env->m_F_p_GetSystemXML();
        CShmSource::stDef_Recorded rec;
        if (!CShmSource::s_F_b_Recorded(CShmSource::s_F_lst_RecordFolders(xml), n.nChannel, n.nStream, n.nStart, n.nEnd,
                                        n.m_F_b_AudioWanted() && AudioAllowed(xml, n.nChannel, ringCh), rec) ||
            CRtspMounts::s_F_s_Launch(rec.sCodec).empty())
            return false;
        out = {};
        out.sCodec = rec.sCodec;
        out.nRingCh = ringCh;
        out.sSprop = rec.sParamSets;
        out.nFps = CRtspMounts::s_F_n_FrameRate(xml, n.nChannel, n.nStream);
        out.sAudioCodec = rec.sAudioCodec;
        return true;
    }
}

bool CRtspMounts::s_F_b_Lookup(CEnvObj *pl_pEnv, const std::string &vl_sName, stDef_Served &vl_stOut)
{
    const CStreamName n = CStreamName::s_F_o_Parse(vl_sName);
    // A playback name takes the codec of the channel's live ring while that streams, else
    // the codec of its recordings.
    if (!n.m_F_b_Served() || !pl_pEnv)
        return false;
    CShmDev_QX *dev = pl_pEnv->m_F_p_GetShmDevInfo(n.nChannel, false);
    if (!dev || !dev->m_F_p_GetData())
        return LookupRecorded(pl_pEnv, n, 0, vl_stOut);
    const int ringCh = dev->m_F_p_GetData()->nEnabledCh.Load();
    CShmEncVideo_QX *ring = pl_pEnv->m_F_p_NewShmEncVideo(n.nChannel, ringCh, n.nStream, false);
    if (!ring)
        return LookupRecorded(pl_pEnv, n, ringCh, vl_stOut);
    bool ok = false;
    if (const CShmEncVideo::st_VideoInfo *info = ring->m_F_p_GetData())
    {
        if (info->nStatus.Load() == 2)
        {
            vl_stOut.sCodec = ring->m_F_s_Codec();
            vl_stOut.nRingCh = ringCh;
            // A copy first: the writer may change the text meanwhile. Only the list (base64 and
            // commas) reaches the launch description; a tail after it is left out.
            char sprop[sizeof info->szSprop + 1] = {};
            std::memcpy(sprop, info->szSprop, sizeof info->szSprop);
            vl_stOut.sSprop = CShmEncVideo::s_F_s_ParamSetList(sprop, sizeof info->szSprop);
            // A ring without a frame yet is not served: the media could not be prepared.
            ok = !s_F_s_Launch(vl_stOut.sCodec).empty() && info->nNewestTm.Load() != 0;
        }
    }
    ring->m_S_DeleteSelf(&ring);
    if (!ok)
        return LookupRecorded(pl_pEnv, n, ringCh, vl_stOut);
    CXmlObj *xml = pl_pEnv->m_F_p_GetSystemXML();
    vl_stOut.nFps = s_F_n_FrameRate(xml, n.nChannel, n.nStream);
    // The audio track, live or recorded: asked for, allowed for the channel, and a ring with
    // a known codec (the track's codec is the live ring's, as the video's is).
    vl_stOut.sAudioCodec.clear();
    if (n.m_F_b_AudioWanted() && AudioAllowed(xml, n.nChannel, ringCh))
    {
        CShmEncAudio_QX *audio = pl_pEnv->m_F_p_NewShmEncAudio(n.nChannel, ringCh, n.nStream, false);
        if (audio)
        {
            const std::string c = audio->m_F_s_Codec();
            if (c == "PCMU" || c == "G726-32" || c == "L16")
                vl_stOut.sAudioCodec = c;
            audio->m_S_DeleteSelf(&audio);
        }
    }
    return true;
}

int CRtspMounts::s_F_n_FrameRate(CXmlObj *pl_pSystem, int vl_nChannel, int vl_nStream)
{
    if (!pl_pSystem)
        return 30;
    const QString path = QStringLiteral("/root/Device/D%1/C000").arg(vl_nChannel, 3, 10, QLatin1Char('0'));
    long fps = pl_pSystem->m_F_n_GetValueInt(path, vl_nStream ? QStringLiteral("ProfileSecondFPS") : QStringLiteral("ProfileMainFPS"), 30);
    const long cap = pl_pSystem->m_F_n_GetValueInt(path, QStringLiteral("MaxFPS"), -1);
    if (cap != -1 && cap < fps)
        fps = cap;
    return int(fps);
}

namespace
{
    // The audio branch of a launch description (8000 Hz mono), empty for an unknown codec.
    std::string AudioBranch(const std::string &codec)
    {
        const char *head = " appsrc name=asrc is-live=true do-timestamp=true format=time max-bytes=262144 ";
        if (codec == "PCMU")
            return std::string(head) + "caps=audio/x-mulaw,rate=8000,channels=1 ! rtppcmupay name=pay1 pt=0";
        // The ring holds the bytes as a G726-32 camera sends them; force-aal2 keeps the
        // payloader from repacking the two samples of each byte (its name stays G726-32).
        if (codec == "G726-32")
            return std::string(head) + "caps=audio/x-adpcm,layout=g726,bitrate=32000,rate=8000,channels=1 ! "
                                       "rtpg726pay name=pay1 pt=97 force-aal2=true";
        if (codec == "L16")
            return std::string(head) +
                   "caps=audio/x-raw,format=S16BE,layout=interleaved,rate=8000,channels=1 ! rtpL16pay name=pay1 pt=98";
        return {};
    }
}

std::string CRtspMounts::s_F_s_Launch(const std::string &vl_sCodec, int vl_nFps, const std::string &vl_sAudio)
{
    std::string video = s_F_s_LaunchVideo(vl_sCodec, vl_nFps);
    const std::string audio = AudioBranch(vl_sAudio);
    if (!video.empty() && !audio.empty())
        video.insert(video.size() - 1, audio + " ");
    return video;
}

std::string CRtspMounts::s_F_s_LaunchVideo(const std::string &vl_sCodec, int vl_nFps)
{
    // The video source stamps its frames from their recorded times (CShmSource).
    const char *head = "( appsrc name=src is-live=true format=time max-bytes=4194304 ";
    // The frame rate goes with the caps; 0 or less leaves the parser's own default.
    const std::string rate = (vl_nFps > 0 && vl_nFps <= 240) ? ",framerate=" + std::to_string(vl_nFps) + "/1" : "";
    if (vl_sCodec == "H264")
        return std::string(head) +
               "caps=video/x-h264,stream-format=byte-stream,alignment=au" + rate + " ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
    if (vl_sCodec == "H265")
        return std::string(head) +
               "caps=video/x-h265,stream-format=byte-stream,alignment=au" + rate + " ! h265parse ! rtph265pay name=pay0 pt=96 config-interval=-1 )";
    if (vl_sCodec == "MP4V-ES")
        return std::string(head) +
               "caps=video/mpeg,mpegversion=4,systemstream=false" + rate + " ! mpeg4videoparse ! rtpmp4vpay name=pay0 pt=96 "
               "config-interval=-1 )";
    if (vl_sCodec == "JPEG")
        return std::string(head) + "caps=image/jpeg" + rate + " ! jpegparse ! rtpjpegpay name=pay0 pt=26 )";
    return {};
}
