// Debug: devices, recording state and record folders at a glance.
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/shm/stDef_SystemInfo.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <QStringList>

using namespace CgiCommon;

// Builds an XML snapshot from the system document, the live state of each configured camera and
// the shared system block with its disk folders. The cameras come first, then the schedule flag,
// then one Path element per disk entry that has a folder, with the names found there. The system
// block may be missing: Schedule is then "0" and no folder is listed. The result is vs_nDone even
// when the XML text is empty and nothing is sent.
int g_F_n_Cgi_Debug(CWebContext *pl_pCtx)
{
    CXmlObj *sys = s_F_p_System(pl_pCtx);
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    doc.m_F_b_SetValue(QStringLiteral("/root/System"), QStringLiteral("Version"), QStringLiteral("7,0,0,4229"));
    for (int i = 0; i < 64; ++i)
    {
        const QString ip = sys->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d", i), QStringLiteral("IP"));
        // A slot without an address counts as not configured, so its streams and recording state
        // are not queried.
        if (ip.isEmpty())
            continue;
        const QString path = QString::asprintf("/root/Cam/D%02d", i);
        doc.m_F_b_SetValue(path, QStringLiteral("IP"), ip);
        doc.m_F_b_SetValue(path, QStringLiteral("Main"), s_F_b_Streaming(i, 0) ? QStringLiteral("1") : QStringLiteral("0"));
        doc.m_F_b_SetValue(path, QStringLiteral("Sec"), s_F_b_Streaming(i, 1) ? QStringLiteral("1") : QStringLiteral("0"));
        doc.m_F_b_SetValue(path, QStringLiteral("Record"), QString::fromStdString(s_F_s_RecordState(i)));
        s_S_CloseDevice(i);
        // Written again for each configured camera, so it ends as the highest index plus one: D000
        // and D005 give 6.
        doc.m_F_b_SetValue(QStringLiteral("/root/Cam"), QStringLiteral("Count"), QString::number(i + 1));
    }
    const stDef_SystemInfo *shm = s_F_p_SystemBlock();
    doc.m_F_b_SetValue(QStringLiteral("/root/Rec"), QStringLiteral("Schedule"),
                       shm && shm->byScheduleMonitor == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    // The test of shm in the loop condition keeps a missing block from being read.
    for (int d = 0; shm && d < 26; ++d)
    {
        const QString folder = s_F_s_Wide(shm->disk[d].szPath, 260);
        if (folder.isEmpty())
            continue;
        QStringList names;
        CSFunc::s_S_EnumerateFolder(folder, names, false);
        const QString path = QString::asprintf("/root/Rec/Path%03d", d);
        doc.m_F_b_SetValue(path, QStringLiteral("Count"), QString::number(names.size()));
        for (int k = 0; k < names.size(); ++k)
            doc.m_F_b_SetValue(path + QString::asprintf("/P%03d", k), QStringLiteral("Name"), names[k]);
    }
    const std::string xml = s_F_s_Narrow(doc.m_F_s_GetXML());
    if (!xml.empty())
        pl_pCtx->m_F_b_XmlAnswer(xml);
    return vs_nDone;
}
