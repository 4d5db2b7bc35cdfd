#include "console/setup/CSetupSave.h"

#include "base/xml/CXmlObj.h"
#include "setupcore/CSetupJournal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

QString CSetupSave::s_F_s_SystemFile(const QString &vl_sConfigFolder)
{
    QString dir = vl_sConfigFolder;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("system.xml");
}

bool CSetupSave::s_F_b_KeepUnparsableAside(const QString &vl_sFile, QString *pl_sAside)
{
    const QFileInfo info(vl_sFile);
    if (!info.exists())
        return true;
    // Only a plain file is ever moved; anything else in its place is left for a person.
    if (!info.isFile())
        return false;
    CXmlObj probe;
    if (probe.m_F_b_LoadXMLFile(vl_sFile))
        return true;
    // Unreadable for lack of rights is not "unparsable": leave it where it is.
    QFile f(vl_sFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    f.close();
    const QString aside = vl_sFile + QStringLiteral(".bad-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (!QFile::rename(vl_sFile, aside))
        return false;
    if (pl_sAside)
        *pl_sAside = aside;
    return true;
}

bool CSetupSave::s_F_b_Save(CSetupJournal &vl_objJournal, const QString &vl_sFile)
{
    if (!s_F_b_KeepUnparsableAside(vl_sFile))
        return false;
    return vl_objJournal.m_F_b_Save(vl_sFile);
}
