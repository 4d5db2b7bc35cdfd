/*
 * Copies recordings that backup servers hold for this recorder into the local record path, with
 * one thread per server. Each pass of a thread refreshes a local XML copy of the server's list
 * when its period has run out, then walks that list by camera, path, day and file, downloads what
 * is not here yet and marks it in the XML. The list copy is therefore both the work queue and the
 * record of progress. The threads share only the stop signal, which is checked between passes,
 * cameras, days and files and is handed to the downloads. Stopping needs the signal first and the
 * wait for the threads after it.
 */
#include "services/backup/CRecordRecovery.h"

#include "base/CSFunc.h"
#include "base/net/CObjWinHttp.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "services/backup/CBackupSignal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <pugixml.hpp>

#include <chrono>
#include <ctime>

namespace
{
// The limits follow the number formats: three digits name elements 0 to 999, four digits name
// files 0 to 9999. A larger count in a list is cut to them, which also bounds the loops.
constexpr int kMaxElements = 1000;  // "D%03d", "Path%03d", "Day%03d"
constexpr int kMaxFiles = 10000;    // "File%04d"

int64_t NowSec() { return int64_t(std::time(nullptr)); }

// A whole decimal number; vl_nDefault when the attribute is missing, and ok false when
// its text is not a number.
int64_t Num(const pugi::xml_node &n, const char *attr, int64_t vl_nDefault, bool *ok = nullptr)
{
    if (ok)
        *ok = true;
    const pugi::xml_attribute a = n.attribute(attr);
    if (!a)
        return vl_nDefault;
    bool good = false;
    const int64_t v = QString::fromUtf8(a.value()).trimmed().toLongLong(&good);
    if (ok)
        *ok = good;
    return good ? v : vl_nDefault;
}

QString Text(const pugi::xml_node &n, const char *attr) { return QString::fromUtf8(n.attribute(attr).value()); }

// A pugixml node is a handle, so the document itself changes although the node is passed by value.
void SetAttr(pugi::xml_node n, const char *attr, const char *value)
{
    pugi::xml_attribute a = n.attribute(attr);
    if (!a)
        a = n.append_attribute(attr);
    a.set_value(value);
}

QString Name(const char *fmt, int n) { return QString::asprintf(fmt, n); }

// Checks the form and not the calendar, so 99999999 passes. The text becomes part of a folder
// name, which is why other characters are refused.
bool IsDay(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{8}$"));
    return re.match(s).hasMatch();
}

// The file elements of a day by number, found in one walk over its children.
std::vector<pugi::xml_node> Files(const pugi::xml_node &day, int count)
{
    // Looking up each file by name would search the day's children from the start every time, so
    // the nodes are put in a table once. Numbers without an element stay null nodes, which the
    // caller has to skip.
    std::vector<pugi::xml_node> out(size_t(std::max(0, count)));
    for (pugi::xml_node f = day.first_child(); f; f = f.next_sibling())
    {
        const char *name = f.name();
        // Exactly four characters must follow "File": "File0012" gives index 12, "File12" is
        // passed over. Of two elements with the same number the first one counts.
        if (std::strncmp(name, "File", 4) != 0 || std::strlen(name) != 8)
            continue;
        bool ok = false;
        const int i = QString::fromLatin1(name + 4).toInt(&ok);
        if (ok && i >= 0 && i < count && !out[size_t(i)])
            out[size_t(i)] = f;
    }
    return out;
}
} // namespace

CRecoveryServer::CRecoveryServer(const stDef_BackupServer &vl_stServer, std::shared_ptr<CBackupSignal> pl_pSignal,
                                 const QString &vl_sConfigFolder, const QString &vl_sRecordPath,
                                 const QString &vl_sOwnIP, const stDef_Timing &vl_stTiming)
    : vm_stServer(vl_stServer), vm_pSignal(std::move(pl_pSignal)), vm_sConfigFolder(vl_sConfigFolder),
      vm_sRecordPath(vl_sRecordPath), vm_sOwnIP(vl_sOwnIP), vm_stTiming(vl_stTiming)
{
}

CRecoveryServer::~CRecoveryServer() = default;

QString CRecoveryServer::m_F_s_ListPath() const
{
    return vm_sConfigFolder + QStringLiteral("backup") + Name("%03d", vm_stServer.nIndex) + QStringLiteral(".xml");
}

// The title comes from the server's list and ends up in a local path and in a request, so only
// known forms pass. The digits after "CH" are three plus at least one more: "VCH0011.img" matches,
// "VCH001.img" does not. The other accepted names are the index files, such as "v_fileindex" or
// "Sv_fileindex".
bool CRecoveryServer::s_F_b_IsRecordFileName(const QString &vl_sTitle)
{
    if (!CEnvObj::s_F_b_IsPlainFileName(vl_sTitle))
        return false;
    static const QRegularExpression re(
        QStringLiteral("^(([A-Za-z]{1,3}CH[0-9]{3}[0-9]+\\.(img|dat))|S?[vat]_fileindex)$"));
    return re.match(vl_sTitle).hasMatch();
}

// Passes repeat over the same list, so a key is logged once and then stays silent until a newly
// fetched list clears the set.
void CRecoveryServer::m_S_Report(const QString &vl_sKey, const QString &vl_sText)
{
    if (vm_setReported.insert(vl_sKey).second)
        CSFunc::s_S_Debug("Backup: server %03d: %s", vm_stServer.nIndex, vl_sText.toUtf8().constData());
}

void CRecoveryServer::m_S_Pass()
{
    const int64_t now = NowSec();
    if (now - vm_nLastFetch >= vm_stServer.nListPeriodSec)
    {
        // A failed fetch leaves vm_nLastFetch alone, so the next pass asks again instead of
        // waiting a whole period. The list is not processed in such a pass.
        if (!m_F_b_FetchList())
            return;
        vm_nLastFetch = now;
        vm_bFetched = true;
    }
    // A list copy left on disk by an earlier run is not worked on until a fetch has succeeded in
    // this one.
    if (vm_bFetched)
        m_S_ProcessList();
}

// Takes two requests: the first answers with the size and server path of the list, the second
// downloads that path to the local copy.
bool CRecoveryServer::m_F_b_FetchList()
{
    const stDef_BackupServer &s = vm_stServer;
    CObjWinHttp http;
    QString answer;
    if (http.m_F_n_HTTPGetData(s.sIP, s.sUser, s.sPass, s.nPort,
                               QStringLiteral("Backup.cgi?action=GetRecordXmlInfo&IP=") + vm_sOwnIP, answer, 0,
                               QString(), 5, unsigned(vm_stTiming.nListTimeOutMs)) != 1)
        return false;
    int64_t size = 0;
    QString path;
    if (!s_F_b_ParseListInfo(answer, size, path))
        return false;
    http.m_F_n_HTTPGetBackupFile(s.sIP, s.sUser, s.sPass, s.nPort,
                                 QStringLiteral("cgi-bin/Backup.cgi?action=GetBackupFile&IP=") + vm_sOwnIP +
                                     QStringLiteral("&Path=") + path,
                                 m_F_s_ListPath(), uint64_t(size), vm_pSignal->m_F_r_Flag(), 0, QString(), 5);
    vm_nLastWrite = NowSec();
    vm_setReported.clear();
    return true;
}

// The outputs are written only on success. The size must lie between 1 and vs_nMaxListSize, and
// the path must not be empty.
bool CRecoveryServer::s_F_b_ParseListInfo(const QString &vl_sAnswer, int64_t &vl_nSize, QString &vl_sPath)
{
    CXmlObj info;
    if (!info.m_F_b_LoadXML(vl_sAnswer))
    {
        CSFunc::s_S_Debug("CBackupServiceDlg m_F_b_GetFileListXml Error");
        return false;
    }
    bool ok = false;
    const int64_t size = info.m_F_s_GetValue(QStringLiteral("XmlInfo"), QStringLiteral("Size")).toLongLong(&ok);
    const QString path = info.m_F_s_GetValue(QStringLiteral("XmlInfo"), QStringLiteral("Path"));
    if (!ok || size < 1 || size > vs_nMaxListSize || path.isEmpty())
        return false;
    vl_nSize = size;
    vl_sPath = path;
    return true;
}

// True means the file is settled and may be marked: it was here already, was downloaded, or was
// given up after the last try. False leaves it unmarked for a later pass. Only downloaded bytes
// are added to vl_nTotal.
bool CRecoveryServer::m_F_b_File(const QString &vl_sFolder, const QString &vl_sServerPath, const QString &vl_sTitle,
                                 int64_t vl_nSize, uint64_t &vl_nTotal)
{
    const QString local = vl_sFolder + u'/' + vl_sTitle;
    // Name and size decide whether a file is here, not its content. A list that lacks the marks
    // thus causes no second download of files that are complete.
    const QFileInfo fi(local);
    if (fi.exists() && fi.isFile() && fi.size() == vl_nSize)
        return true;
    const stDef_BackupServer &s = vm_stServer;
    CObjWinHttp http;
    const int rc = http.m_F_n_HTTPGetBackupFile(s.sIP, s.sUser, s.sPass, s.nPort,
                                                QStringLiteral("cgi-bin/Backup.cgi?action=GetBackupFile&IP=") +
                                                    vm_sOwnIP + QStringLiteral("&Path=") + vl_sServerPath + vl_sTitle,
                                                local, uint64_t(vl_nSize), vm_pSignal->m_F_r_Flag(), 0, QString(), 5);
    if (rc == 1)
    {
        vl_nTotal += uint64_t(vl_nSize);
        vm_mapFailed.erase(local);
        return true;
    }
    if (vm_pSignal->m_F_b_Stopped())
        return false; // aborted, not failed: the next start tries again
    // A path without an entry starts at 0. With nTries of 3, the first two failures return false
    // and the third gives the file up.
    int &tries = vm_mapFailed[local];
    if (++tries < vm_stTiming.nTries)
        return false;
    // tries refers to the erased entry and must not be used after this line.
    vm_mapFailed.erase(local);
    CSFunc::s_S_Debug("Backup: server %03d: %s could not be downloaded in %d tries; it is left out",
                      s.nIndex, local.toUtf8().constData(), vm_stTiming.nTries);
    return true;
}

void CRecoveryServer::m_S_ProcessList()
{
    if (vm_sRecordPath.isEmpty())
        return;
    const QString listPath = m_F_s_ListPath();
    if (!QFileInfo::exists(listPath))
        return;
    // The document is parsed anew in each pass, so marks reach the next pass only through the
    // saved file.
    CXmlObj xml;
    std::shared_ptr<pugi::xml_document> doc;
    if (!xml.m_F_b_LoadXMLFile(listPath) || !(doc = xml.m_F_p_GetDOC()))
    {
        m_S_Report(QStringLiteral("list"), QStringLiteral("the list copy does not parse"));
        return;
    }
    const pugi::xml_node root = doc->document_element();
    // A missing element or attribute gives -1 and ends the pass here.
    const int64_t camNum = std::min<int64_t>(Num(root.child("ServerInfo"), "CamNum", -1), kMaxElements);
    if (camNum <= 0)
        return;
    bool changed = false;
    for (int c = 0; c < camNum && !vm_pSignal->m_F_b_Stopped(); ++c)
    {
        const pugi::xml_node cam = root.child(Name("D%03d", c).toLatin1().constData());
        const int64_t pathCount = std::min<int64_t>(Num(cam, "PathCount", -1), kMaxElements);
        const int64_t camId = Num(cam, "CamId", -1);
        if (!cam || pathCount <= 0 || camId < 0)
            continue;
        // The id names the local CH folder, so it has to be a device number of this recorder.
        // Negative or missing ids were skipped above without a report.
        if (camId >= vs_nMaxDevice)
        {
            m_S_Report(Name("cam%d", c), QStringLiteral("camera D%1: CamId %2 is no device of this recorder")
                                             .arg(c, 3, 10, QLatin1Char('0'))
                                             .arg(camId));
            continue;
        }
        for (int p = 0; p < pathCount; ++p)
        {
            const pugi::xml_node path = cam.child(Name("Path%03d", p).toLatin1().constData());
            const int64_t dayCount = std::min<int64_t>(Num(path, "DayCount", -1), kMaxElements);
            for (int d = 0; d < dayCount && !vm_pSignal->m_F_b_Stopped(); ++d)
            {
                pugi::xml_node day = path.child(Name("Day%03d", d).toLatin1().constData());
                const int64_t fileCount = Num(day, "FileCount", -1);
                const QString dayText = Text(day, "Day");
                const QString serverPath = Text(day, "Path");
                // A day is finished when both counts agree, for example 12 of 12. A missing
                // RecoverCount reads as -2, which no usable FileCount equals.
                if (!day || fileCount == Num(day, "RecoverCount", -2) || fileCount < 1 || dayText.isEmpty() ||
                    serverPath.isEmpty())
                    continue;
                const QString where = QStringLiteral("D%1/Path%2/Day%3")
                                          .arg(c, 3, 10, QLatin1Char('0'))
                                          .arg(p, 3, 10, QLatin1Char('0'))
                                          .arg(d, 3, 10, QLatin1Char('0'));
                if (m_F_b_WalkDay(day, where, p, int(camId), dayText, serverPath, fileCount))
                    changed = true;
            }
        }
    }
    const int64_t now = NowSec();
    if (changed || now - vm_nLastWrite > vm_stTiming.nSaveAgeSec)
    {
        if (!xml.m_F_b_Save(listPath))
            CSFunc::s_S_Debug("vl_xmlFile.m_F_b_Save(vl_sXmlPath) Error");
        vm_nLastWrite = now;
    }
}

// One day of the list: its files downloaded (or found here) and marked, at most the pass's
// byte cap of them; true when a mark counts as a change of the list.
bool CRecoveryServer::m_F_b_WalkDay(pugi::xml_node vl_day, const QString &vl_sWhere, int vl_nPath, int vl_nCamId,
                                    const QString &vl_sDay, const QString &vl_sServerPath, int64_t vl_nFileCount)
{
    if (!IsDay(vl_sDay))
    {
        m_S_Report(vl_sWhere, vl_sWhere + QStringLiteral(": Day is not eight digits"));
        return false;
    }
    // Path 2 and camera id 7 give "BackupData002/<day>UTC/CH007" below the record path.
    const QString base = vm_sRecordPath + u'/' + Name("BackupData%03d", vl_nPath);
    const QString dayDir = base + u'/' + vl_sDay + QStringLiteral("UTC");
    const QString folder = dayDir + u'/' + Name("CH%03d", vl_nCamId);
    const QDir dir;
    if (!dir.mkpath(base) || !dir.mkpath(dayDir) || !dir.mkpath(folder))
    {
        m_S_Report(vl_sWhere + QStringLiteral("mkdir"), folder + QStringLiteral(" cannot be made"));
        return false;
    }
    const uint64_t cap = vm_stTiming.nPassCap;
    const int count = int(std::min<int64_t>(vl_nFileCount, kMaxFiles));
    const std::vector<pugi::xml_node> files = Files(vl_day, count);
    bool changed = false;
    uint64_t total = 0;
    int marks = 0;
    // The cap is tested before each file, so the last one may pass it: with a cap of 100 and files
    // of 60, two are downloaded and the loop ends at 120. The total starts at 0 for each day.
    for (int i = 0; total < cap && !vm_pSignal->m_F_b_Stopped() && i < count; ++i)
    {
        const pugi::xml_node f = files[size_t(i)];
        if (!f || std::strcmp(f.attribute("Recover").value(), "1") == 0)
            continue;
        const QString title = Text(f, "Title");
        bool ok = true;
        const int64_t size = Num(f, "Size", 0, &ok);
        // A missing Size reads as 0 with ok true and is skipped silently, while text that is no
        // number clears ok and is reported below.
        if (title.isEmpty() || (ok && size == 0))
            continue;
        if (!ok || size < 0 || size > vs_nMaxFileSize || !s_F_b_IsRecordFileName(title))
        {
            m_S_Report(vl_sWhere + Name("/File%04d", i),
                       vl_sWhere + Name("/File%04d", i) + QStringLiteral(": Title or Size refused"));
            continue;
        }
        if (!m_F_b_File(folder, vl_sServerPath, title, size, total))
            continue;
        SetAttr(f, "Recover", "1");
        ++marks;
        SetAttr(vl_day, "RecoverCount", QByteArray::number(marks).constData());
        if (total <= cap)
            changed = true;
    }
    return changed;
}

CRecordRecovery::CRecordRecovery(std::shared_ptr<CBackupSignal> pl_pSignal,
                                 const CRecoveryServer::stDef_Timing &vl_stTiming)
    : vm_pSignal(std::move(pl_pSignal)), vm_stTiming(vl_stTiming)
{
}

CRecordRecovery::~CRecordRecovery()
{
    // The signal has to come first: without it the threads would keep running passes and the wait
    // below would only run into its deadline.
    vm_pSignal->m_S_Stop();
    m_S_Stop();
}

void CRecordRecovery::m_S_Start(const std::vector<stDef_BackupServer> &vl_lst, const QString &vl_sConfigFolder,
                                const QString &vl_sRecordPath, const QString &vl_sOwnIP)
{
    if (vl_lst.empty())
        return;
    if (vl_sRecordPath.isEmpty())
    {
        CSFunc::s_S_Debug("Backup: no record path; recordings are not recovered");
        return;
    }
    for (const stDef_BackupServer &s : vl_lst)
    {
        auto srv = std::make_shared<CRecoveryServer>(s, vm_pSignal, vl_sConfigFolder, vl_sRecordPath, vl_sOwnIP,
                                                     vm_stTiming);
        // Set before the thread exists. Otherwise a stop right after the start could take a thread
        // that has not begun for a finished one and join it without a time limit.
        srv->m_S_SetRunning(true);
        // The thread holds its own references to the server and the signal and does not use this
        // object, so it can outlive it when it is detached.
        std::thread th([srv, sig = vm_pSignal, period = vm_stTiming.nPassMs] {
            while (!sig->m_F_b_Stopped())
            {
                srv->m_S_Pass();
                if (!sig->m_F_b_Wait(period))
                    break;
            }
            srv->m_S_SetRunning(false);
        });
        vm_lst.emplace_back(std::move(srv), std::move(th));
    }
}

// Does not raise the signal itself. The deadline is common to all threads, so several slow servers
// together wait vl_nWaitMs and not a multiple of it.
void CRecordRecovery::m_S_Stop(int64_t vl_nWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vl_nWaitMs);
    for (auto &[srv, th] : vm_lst)
    {
        while (srv->m_F_b_Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (srv->m_F_b_Running())
        {
            CSFunc::s_S_Debug("Backup: recovery thread of server %03d still runs after the stop", srv->m_F_n_Index());
            // A join would block until the pass ends, perhaps in a long network call, so the
            // thread is left to finish alone.
            th.detach();
        }
        else if (th.joinable())
            th.join();
    }
    // Destroying a std::thread that is still joinable ends the program, so each one must be joined
    // or detached before this.
    vm_lst.clear();
}
