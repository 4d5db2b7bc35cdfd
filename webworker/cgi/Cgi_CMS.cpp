// CMS: the camera list or the I/O-module list for a central management program.
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <QStringList>

using namespace CgiCommon;

namespace
{
    // Answers with one XML document made by copying chosen values from a stored document into a
    // new one under "/root". The action picks the source: the system document for cameras or the
    // external I/O document for modules; another action gives no answer. Both builders write a
    // Count first and then walk a fixed index range, so entries come out in index order and keep
    // their stored number. ElementCount serves both steps: its result, which leaves out keys
    // starting with '#', becomes Count, and the names it collects tell the walk which indexes
    // exist.
    int ElementCount(CXmlObj *doc, const QString &path, QStringList *names = nullptr)
    {
        QStringList keys;
        doc->m_F_n_GetChildKey(path, keys);
        int n = 0;
        for (const QString &k : keys)
            if (!k.startsWith(QLatin1Char('#')))
            {
                ++n;
                if (names)
                    names->append(k);
            }
        return n;
    }

    void CameraDocument(CXmlObj *sys, CXmlObj &doc)
    {
        QStringList devices;
        doc.m_F_b_SetValue(QStringLiteral("/root/Camera"), QStringLiteral("Count"),
                           QString::number(ElementCount(sys, QStringLiteral("/root/Device"), &devices)));
        // Walking the index instead of the name list keeps the numbers: D000 and D005 become
        // Cam000 and Cam005, not Cam001.
        for (int i = 0; i < 64; ++i)
        {
            const QString name = QString::asprintf("D%03d", i);
            if (!devices.contains(name))
                continue;
            const QString devPath = QStringLiteral("/root/Device/") + name;
            QStringList channels;
            // Only the names matter here. A device without child elements gets no pass below and
            // so no Cam element.
            ElementCount(sys, devPath, &channels);
            const QString out = QString::asprintf("/root/Cam%03d", i);
            for (const QString &c : channels)
            {
                // Channel element names begin with a letter and so read as channel 0.
                const QString ch = devPath + QString::asprintf("/C%03d", int(s_F_n_Atoi(c.toStdString())));
                // Each row maps one value of the answer to its source. Capability, for example, is
                // read as CamCapability from the channel element, while IP comes from the device
                // element.
                const struct
                {
                    const char *attr;
                    // True reads from the device element, false from its channel element.
                    bool device;
                    // Name in the system document; it differs from attr only for Capability.
                    const char *from;
                    const char *def;
                } rows[] = {
                    {"VendorID", false, "VendorID", "0"}, {"Name", false, "Name", ""},
                    {"Capability", false, "CamCapability", ""}, {"DINum", false, "DINum", "0"},
                    {"DONum", false, "DONum", "0"}, {"IP", true, "IP", ""}, {"HttpPort", true, "HttpPort", "0"},
                    {"RtspPort", true, "RtspPort", "0"}, {"Protocol", false, "Protocol", "0"},
                    {"Model", true, "Model", ""}, {"UID", true, "UID", ""},
                };
                // No stored password leaves the recorder, not even encrypted.
                for (const auto &r : rows)
                    doc.m_F_b_SetValue(out, QString::fromLatin1(r.attr),
                                       sys->m_F_s_GetValue(r.device ? devPath : ch, QString::fromLatin1(r.from),
                                                           QString::fromLatin1(r.def)));
            }
        }
    }

    void IODocument(CXmlObj *io, CXmlObj &doc)
    {
        CEnvObj *env = s_F_p_Env();
        QStringList modules;
        doc.m_F_b_SetValue(QStringLiteral("/root/ExternalIO"), QStringLiteral("Count"),
                           QString::number(ElementCount(io, QStringLiteral("/root/IOBox"), &modules)));
        // Module numbers run from I000 to I099 and are kept, so I012 becomes ExternalIO012.
        for (int i = 0; i < 100; ++i)
        {
            const QString name = QString::asprintf("I%03d", i);
            if (!modules.contains(name))
                continue;
            const QString src = QStringLiteral("/root/IOBox/") + name, out = QString::asprintf("/root/ExternalIO%03d", i);
            // Attribute name, the same in source and answer, and the default passed along when it
            // is read.
            const char *const rows[][2] = {{"Protocol", "RS485"}, {"Name", ""},     {"DINum", ""},   {"DONum", "0"},
                                           {"COMPort", "0"},      {"BaudRate", ""}, {"Pariy", "0"},  {"DataBits", "0"},
                                           {"IP", "0"},           {"Port", ""},     {"Used", ""}};
            for (const auto &r : rows)
                doc.m_F_b_SetValue(out, QString::fromLatin1(r[0]),
                                   io->m_F_s_GetValue(src, QString::fromLatin1(r[0]), QString::fromLatin1(r[1])));
            // The first pass copies the input names, the second the output names.
            for (int kind = 0; kind < 2; ++kind)
            {
                const QString key = kind == 0 ? QStringLiteral("DI") : QStringLiteral("DO");
                // The cap of 1000 ends the numbering at DI999 or DO999, so three digits are
                // enough. A zero or negative number gives no names.
                const long count = std::min<long>(io->m_F_n_GetValueInt(src, key + QStringLiteral("Num"), 0), 1000);
                QString def;
                env->m_F_n_LoadString(key, def, kind == 0 ? QStringLiteral("Digital Input") : QStringLiteral("Digital Output"));
                for (long j = 0; j < count; ++j)
                {
                    const QString attr = key + QString::asprintf("%03ld", j);
                    const QString v = io->m_F_s_GetValue(src, attr);
                    // A point without a stored name gets the general label, so each counted point
                    // has an attribute in the answer.
                    doc.m_F_b_SetValue(out, attr, v.isEmpty() ? def : v);
                }
            }
        }
    }
}

int g_F_n_Cgi_CMS(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string action = s_F_s_Query(pl_pCtx, "action");
    CXmlObj doc;
    doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    if (action == "CamXml")
        CameraDocument(s_F_p_System(pl_pCtx), doc);
    else if (action == "ExternalIOXml")
        IODocument(s_F_p_Env()->m_F_p_GetExternalIOXML(), doc);
    else
        return vs_nNothing;
    return pl_pCtx->m_F_b_XmlAnswer(s_F_s_Envelope("CMS", doc, true)) ? vs_nDone : vs_nNothing;
}
