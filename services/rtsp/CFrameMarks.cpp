#include "services/rtsp/CFrameMarks.h"

#include <gst/gst.h>

namespace
{
    struct QxFrameMarkMeta
    {
        GstMeta meta;
        CFrameMarks stMarks;
    };

    gboolean MetaInit(GstMeta *meta, gpointer, GstBuffer *)
    {
        reinterpret_cast<QxFrameMarkMeta *>(meta)->stMarks = CFrameMarks{};
        return TRUE;
    }

    // Copies go with the buffer's copies (a parser may hand on a new buffer of the frame).
    gboolean MetaTransform(GstBuffer *dest, GstMeta *meta, GstBuffer *, GQuark type, gpointer)
    {
        if (!GST_META_TRANSFORM_IS_COPY(type))
            return FALSE;
        CFrameMarks::s_S_Attach(dest, reinterpret_cast<QxFrameMarkMeta *>(meta)->stMarks);
        return TRUE;
    }

    GType MetaApi()
    {
        // A tag of its own: elements that copy untagged metas onto everything they make
        // (a payloader onto each of its packets) leave these on the frames.
        static GType type = [] {
            static const gchar *tags[] = {"qx-frame-marks", nullptr};
            return gst_meta_api_type_register("QxFrameMarkMetaAPI", tags);
        }();
        return type;
    }

    const GstMetaInfo *MetaInfo()
    {
        static const GstMetaInfo *info = gst_meta_register(MetaApi(), "QxFrameMarkMeta", sizeof(QxFrameMarkMeta),
                                                           MetaInit, nullptr, MetaTransform);
        return info;
    }
}

void CFrameMarks::s_S_Attach(GstBuffer *pl_pBuf, const CFrameMarks &vl_stMarks)
{
    auto *m = reinterpret_cast<QxFrameMarkMeta *>(gst_buffer_get_meta(pl_pBuf, MetaApi()));
    if (!m)
        m = reinterpret_cast<QxFrameMarkMeta *>(gst_buffer_add_meta(pl_pBuf, MetaInfo(), nullptr));
    if (m)
        m->stMarks = vl_stMarks;
}

bool CFrameMarks::s_F_b_Get(GstBuffer *pl_pBuf, CFrameMarks &vl_stOut)
{
    const auto *m = reinterpret_cast<const QxFrameMarkMeta *>(gst_buffer_get_meta(pl_pBuf, MetaApi()));
    if (!m)
        return false;
    vl_stOut = m->stMarks;
    return true;
}
