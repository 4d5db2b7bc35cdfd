/*
 * Deletes sent attachments by resolving both the file and the permitted folders to real paths and
 * comparing them as text. The folder list is built anew from the environment for each delete, so
 * no state is kept between calls. A file that matches no folder stays on disk and the reason is
 * logged.
 */
#include "services/smtp/CMailAttachFolders.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "platform/QxPath.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Empty when realpath fails, for instance on a path that does not exist; both callers then
    // skip the path.
    std::string Resolved(const std::string &path)
    {
        char buf[PATH_MAX];
        return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
    }
}

CMailAttachFolders::CMailAttachFolders(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv) {}

std::vector<std::string> CMailAttachFolders::m_F_lst_Folders() const
{
    std::vector<QString> wanted;
    const QString tmp = vm_pEnv->m_F_s_GetTmpFolder();
    if (!tmp.isEmpty())
        wanted.push_back(tmp);
    // Read afresh for every mail: the record paths may change while the service runs.
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    if (xml)
    {
        const LONG count = xml->m_F_n_GetValueInt(QStringLiteral("/root/RecordPath"), QStringLiteral("Count"), 0);
        // Reads at most Path0 to Path25, however large Count is; a zero or negative Count reads
        // none.
        for (LONG i = 0; i < count && i < 26; ++i)
        {
            const QString path = xml->m_F_s_GetValue(QStringLiteral("/root/RecordPath"), QStringLiteral("Path%1").arg(i));
            if (!path.isEmpty())
                wanted.push_back(QxPath::Norm(path) + QStringLiteral("/EventAction/Snapshot"));
        }
        xml->m_F_b_Close();
    }
    std::vector<std::string> out;
    for (const QString &w : wanted)
    {
        std::string r = Resolved(QxPath::Local(w).toStdString());
        if (!r.empty() && r != "/")
            out.push_back(std::move(r));
    }
    return out;
}

bool CMailAttachFolders::m_F_b_Delete(const std::string &vl_sPath) const
{
    const std::string file = Resolved(vl_sPath);
    struct stat st;
    if (file.empty() || lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        CSFunc::s_S_Debug("SmtpService keeps %s: not a file", vl_sPath.c_str());
        return false;
    }
    for (const std::string &folder : m_F_lst_Folders())
    {
        // The slash after the prefix keeps sibling folders out: for "/tmp/qx" (7 characters),
        // "/tmp/qx/a.jpg" matches, but "/tmp/qx2/a.jpg" has '2' at index 7 and does not.
        if (file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 && file[folder.size()] == '/')
        {
            // Removes the resolved file; if the given path was a link, the link itself stays.
            if (unlink(file.c_str()) == 0)
                return true;
            CSFunc::s_S_Debug("SmtpService cannot delete %s", vl_sPath.c_str());
            return false;
        }
    }
    CSFunc::s_S_Debug("SmtpService keeps %s: outside the temporary and snapshot folders", vl_sPath.c_str());
    return false;
}
