#pragma once

#include "global/env/CLangXML.h"

#include <QString>

namespace SnapshotLang
{
    // The text for the key, or the default when the request gave no language.
    inline QString s_F_s_Text(const CLangXML *pl_pLang, const QString &vl_sKey, const QString &vl_sDefault)
    {
        QString s = vl_sDefault;
        if (pl_pLang)
            pl_pLang->m_F_n_GetLangStr(vl_sKey, s, vl_sDefault);
        return s;
    }

    // The dialogs' window sizes are outer sizes of a framed window: the client area is this
    // much smaller (a 3-pixel frame and a 24-pixel caption).
    inline constexpr int vs_nFrameW = 6;
    inline constexpr int vs_nFrameH = 30;

    // The module whose resources the dialogs' images are.
    inline const QString &s_F_s_Module()
    {
        static const QString s = QStringLiteral(":/Kvl_Snapshot");
        return s;
    }
}
