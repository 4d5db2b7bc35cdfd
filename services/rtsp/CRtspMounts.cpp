#include "services/rtsp/CRtspMounts.h"

// Before any Qt header: GLib's headers use the word that Qt defines as "signals".
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "services/rtsp/CShmSource.h"
#include "services/rtsp/CStreamName.h"

#include <QString>

#include <cctype>
#include <cstring>
#include <map>
#include <regex>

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

struct CRtspMounts::stDef_Impl
{
    CEnvObj *pEnv = nullptr;
    QxRtspMounts *pMounts = nullptr;
    std::map<std::string, GstRTSPMediaFactory *> mapFactory; // by exact name (not owned)

    // What each client's media needs to start its source.
    struct stDef_Feed
    {
        int nChannel = 0, nRingCh = 0, nStream = 0;
    };

    static void s_S_DropSource(gpointer p) { delete static_cast<CShmSource *>(p); }
    static void s_S_OnUnprepared(GstRTSPMedia *media, gpointer)
    {
        for (const char *key : {"qx-source", "qx-audio"})
            if (auto *src = static_cast<CShmSource *>(g_object_get_data(G_OBJECT(media), key)))
                src->m_S_Stop();
    }
    static void s_S_OnConfigure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
    {
        const auto *feed = static_cast<const stDef_Feed *>(data);
        GstElement *bin = gst_rtsp_media_get_element(media);
        GstElement *src = gst_bin_get_by_name(GST_BIN(bin), "src");
        if (src)
        {
            auto *source = new CShmSource(feed->nChannel, feed->nRingCh, feed->nStream, GST_APP_SRC(src));
            g_object_set_data_full(G_OBJECT(media), "qx-source", source, s_S_DropSource);
            g_signal_connect(media, "unprepared", G_CALLBACK(s_S_OnUnprepared), nullptr);
            gst_object_unref(src);
        }
        if (GstElement *asrc = gst_bin_get_by_name(GST_BIN(bin), "asrc"))
        {
            CShmSource *audio = CShmSource::s_F_p_NewAudio(feed->nChannel, feed->nRingCh, GST_APP_SRC(asrc));
            g_object_set_data_full(G_OBJECT(media), "qx-audio", audio, s_S_DropSource);
            gst_object_unref(asrc);
        }
        gst_object_unref(bin);
    }
    static void s_S_FreeFeed(gpointer p, GClosure *) { delete static_cast<stDef_Feed *>(p); }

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
        if (!ok)
        {
            // Kept sessions are not handed out while their channel does not stream.
            if (it != mapFactory.end())
            {
                gst_rtsp_mount_points_remove_factory(&pMounts->parent, mount.c_str());
                mapFactory.erase(it);
            }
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
        auto *feed = new stDef_Feed{n.nChannel, served.nRingCh, n.nStream};
        g_signal_connect_data(f, "media-configure", G_CALLBACK(s_S_OnConfigure), feed, s_S_FreeFeed, GConnectFlags(0));
        gst_rtsp_mount_points_add_factory(&pMounts->parent, mount.c_str(), f); // takes f
        mapFactory[name] = f;
    }
};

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
    if (self->pOwner)
        self->pOwner->Lookup(path);
    return g_strdup(path.c_str());
}

static void qx_rtsp_mounts_class_init(QxRtspMountsClass *klass)
{
    GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = qx_rtsp_mounts_make_path;
}

static void qx_rtsp_mounts_init(QxRtspMounts *self) { self->pOwner = nullptr; }

CRtspMounts::CRtspMounts(CEnvObj *pl_pEnv) : vm_p(std::make_unique<stDef_Impl>())
{
    vm_p->pEnv = pl_pEnv;
    vm_p->pMounts = static_cast<QxRtspMounts *>(g_object_new(qx_rtsp_mounts_get_type(), nullptr));
    vm_p->pMounts->pOwner = vm_p.get();
}

CRtspMounts::~CRtspMounts()
{
    vm_p->pMounts->pOwner = nullptr;
    g_object_unref(vm_p->pMounts);
}

GstRTSPMountPoints *CRtspMounts::m_F_p_Mounts() const { return &vm_p->pMounts->parent; }

int CRtspMounts::m_F_n_Factories() const { return int(vm_p->mapFactory.size()); }

bool CRtspMounts::s_F_b_Lookup(CEnvObj *pl_pEnv, const std::string &vl_sName, stDef_Served &vl_stOut)
{
    const CStreamName n = CStreamName::s_F_o_Parse(vl_sName);
    // Recorded video is not served here: a playback name is not found rather than live.
    if (!n.m_F_b_Served() || !n.m_F_b_Live() || !pl_pEnv)
        return false;
    CShmDev_QX *dev = pl_pEnv->m_F_p_GetShmDevInfo(n.nChannel, false);
    if (!dev || !dev->m_F_p_GetData())
        return false;
    const int ringCh = dev->m_F_p_GetData()->nEnabledCh.Load();
    CShmEncVideo_QX *ring = pl_pEnv->m_F_p_NewShmEncVideo(n.nChannel, ringCh, n.nStream, false);
    if (!ring)
        return false;
    bool ok = false;
    if (const CShmEncVideo::st_VideoInfo *info = ring->m_F_p_GetData())
    {
        if (info->nStatus.Load() == 2)
        {
            char16_t codec[9] = {};
            std::memcpy(codec, info->szCodec, sizeof info->szCodec);
            vl_stOut.sCodec = QString::fromUtf16(codec).toStdString();
            vl_stOut.nRingCh = ringCh;
            char sprop[257] = {};
            std::memcpy(sprop, info->szSprop, sizeof info->szSprop);
            vl_stOut.sSprop = sprop;
            // Only base64 and commas reach the launch description.
            for (char c : vl_stOut.sSprop)
                if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' || c == ','))
                {
                    vl_stOut.sSprop.clear();
                    break;
                }
            // A ring without a frame yet is not served: the media could not be prepared.
            ok = !s_F_s_Launch(vl_stOut.sCodec).empty() && info->nNewestTm.Load() != 0;
        }
    }
    ring->m_S_DeleteSelf(&ring);
    if (!ok)
        return false;
    CXmlObj *xml = pl_pEnv->m_F_p_GetSystemXML();
    vl_stOut.nFps = s_F_n_FrameRate(xml, n.nChannel, n.nStream);
    // The audio track: asked for, allowed for the channel, and a ring with a known codec.
    vl_stOut.sAudioCodec.clear();
    const QString chPath = QStringLiteral("/root/Device/D%1/C%2").arg(n.nChannel, 3, 10, QLatin1Char('0')).arg(ringCh, 3, 10, QLatin1Char('0'));
    if (n.m_F_b_AudioWanted() && xml &&
        (xml->m_F_n_GetValueInt(chPath, QStringLiteral("EnableAudio"), 0) == 1 ||
         xml->m_F_n_GetValueInt(chPath, QStringLiteral("EnableAudioRecord"), 0) == 1))
    {
        CShmEncAudio_QX *audio = pl_pEnv->m_F_p_NewShmEncAudio(n.nChannel, ringCh, n.nStream, false);
        if (audio)
        {
            if (const CShmEncAudio::st_AudioInfo *a = audio->m_F_p_GetData())
            {
                char codec[17] = {};
                std::memcpy(codec, a->szCodec, sizeof a->szCodec);
                const std::string c = codec;
                if (c == "PCMU" || c == "G726-32" || c == "L16")
                    vl_stOut.sAudioCodec = c;
            }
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
        if (codec == "G726-32")
            return std::string(head) +
                   "caps=audio/x-adpcm,layout=g726,bitrate=32000,rate=8000,channels=1 ! rtpg726pay name=pay1 pt=97";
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
               "caps=video/x-h264,stream-format=byte-stream" + rate + " ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
    if (vl_sCodec == "H265")
        return std::string(head) +
               "caps=video/x-h265,stream-format=byte-stream" + rate + " ! h265parse ! rtph265pay name=pay0 pt=96 config-interval=-1 )";
    if (vl_sCodec == "MP4V-ES")
        return std::string(head) +
               "caps=video/mpeg,mpegversion=4,systemstream=false" + rate + " ! mpeg4videoparse ! rtpmp4vpay name=pay0 pt=96 "
               "config-interval=-1 )";
    if (vl_sCodec == "JPEG")
        return std::string(head) + "caps=image/jpeg" + rate + " ! jpegparse ! rtpjpegpay name=pay0 pt=26 )";
    return {};
}
