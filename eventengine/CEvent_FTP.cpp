/*
 * Moves event files from a local folder to an FTP server, with the file name as the only lasting
 * record of failed tries. A scan pass queues paths, an upload pass takes one, strips its count,
 * sends it, and then deletes it, renames it with a higher count or sets it aside for the error
 * scan. Queue, in-flight set and stop flag share one mutex, while each thread also holds a pass
 * lock of its own so that a stop can wait for running work. Init has to succeed before Run does
 * anything.
 */
#include "eventengine/CEvent_FTP.h"

#include "base/CSFunc.h"
#include "base/net/CFTPClient.h"
#include "eventengine/CEventEngineEnvObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <thread>

namespace
{
    CEventUploader *NewUploader() { return new CEvent_FTP(); }
    // The engine environment makes the uploader through this.
    const bool g_bRegistered = (CEventEngineEnvObj::s_F_p_SetUploaderFactory(&NewUploader), true);

    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    QString NameOf(const QString &vl_sPath) { return vl_sPath.mid(vl_sPath.lastIndexOf(QLatin1Char('/')) + 1); }

    // Each upload thread takes its own pass lock, by the slot it drew at its first pass.
    thread_local int t_nSlot = -1;
}

CEvent_FTP::CEvent_FTP()
    : vm_pLog(std::make_unique<CDatabaseClient_System>(CPreDef_QX::vs_sPipeNameSystem.toString()))
{
    (void)g_bRegistered;
}

CEvent_FTP::~CEvent_FTP()
{
    // The threads have to be finished before the queue and the set are cleared, because their
    // passes use both.
    m_F_bStop();
    m_S_CloseAll();
    std::lock_guard lock(vm_csQueue);
    vm_lstQueue.clear();
    vm_setInFlight.clear();
}

void CEvent_FTP::m_S_CloseAll()
{
    for (CStdThread *th : {vm_pThScanNew.get(), vm_pThScanError.get()})
        if (th)
            th->m_F_n_CloseThread(3000);
    for (auto &th : vm_pThUpload)
        if (th)
            th->m_F_n_CloseThread(3000);
    // A pass that outlasted its close uses this object: wait for each to end.
    for (auto &m : vm_mtxPass)
        std::lock_guard pass(m);
}

bool CEvent_FTP::m_F_b_Init(CEnvObj *pl_pEnv)
{
    // A second call is refused, so the thread objects that may already be running are not
    // replaced.
    if (vm_bInit || !pl_pEnv)
        return false;
    vm_pEnv = pl_pEnv;
    vm_pThScanNew = std::make_unique<CStdThread>();
    for (auto &th : vm_pThUpload)
        th = std::make_unique<CStdThread>();
    vm_pThScanError = std::make_unique<CStdThread>();
    m_S_CreateFTPFolder();
    vm_bInit = true;
    return true;
}

void CEvent_FTP::m_S_CreateFTPFolder()
{
    if (!vm_pEnv)
        return;
    for (const QString &folder :
         {vm_pEnv->m_F_s_GetFolderFTPNew(), vm_pEnv->m_F_s_GetFolderFTPUpload(), vm_pEnv->m_F_s_GetFolderFTPError()})
        if (CSFunc::s_F_n_CreateDirectorys(folder) == 0 && !QFileInfo(folder).isDir())
            CSFunc::s_S_Debug("Kvl_EventEngine: cannot create %s", folder.toUtf8().constData());
}

bool CEvent_FTP::m_F_b_Run()
{
    if (!vm_bInit || vm_bRunning)
        return false;
    vm_pThScanNew->m_F_n_CreaetThread(&CEvent_FTP::s_F_n_ThreadScanNew, this);
    vm_nNextSlot = 0;
    {
        // Cleared before the upload threads start; a flag left from an earlier stop would end
        // their idle wait at once and make them spin.
        std::lock_guard lock(vm_csQueue);
        vm_bStopping = false;
    }
    for (auto &th : vm_pThUpload)
        th->m_F_n_CreaetThread(&CEvent_FTP::s_F_n_ThreadUpload, this);
    vm_pThScanError->m_F_n_CreaetThread(&CEvent_FTP::s_F_n_ThreadScanError, this);
    vm_bRunning = true;
    return true;
}

bool CEvent_FTP::m_F_bStop()
{
    if (!vm_bInit || !vm_bRunning)
        return false;
    {
        // The flag changes under the queue mutex, so a thread that has just tested it and is about
        // to wait cannot miss the wake-up.
        std::lock_guard lock(vm_csQueue);
        vm_bStopping = true;
        vm_cvQueue.notify_all();
    }
    for (auto &th : vm_pThUpload)
    {
        th->m_S_SetStopFlag();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        th->m_F_n_CloseThread(100);
    }
    // Taking each upload lock once waits for a pass that is still running after its close timed
    // out. The scan threads are left to m_S_CloseAll.
    for (int i = 0; i < vs_nUploadThreads; ++i)
        std::lock_guard pass(vm_mtxPass[i]);
    vm_bRunning = false;
    return true;
}

void CEvent_FTP::m_S_SendFtp(const QString &vl_sPath) { m_F_b_Enqueue(vl_sPath); }

int CEvent_FTP::m_F_n_AddSystemLog(int vl_nType, const QString &vl_sText)
{
    stDef_DatabaseIdx_System idx;
    idx.u64Time = CSFunc::s_F_n_GetCurTm();
    idx.nLogType = vl_nType;
    return vm_pLog->m_F_n_AddRecord(idx, vl_sText) != 0 ? 1 : 0;
}

int CEvent_FTP::s_F_n_SplitCount(const QString &vl_sName, QString &vl_sRest)
{
    // "07_a.jpg" gives 7 and "a.jpg", while "07_" has nothing after the prefix and stays whole
    // with count 0. isDigit also accepts digits of other scripts, for which subtracting '0' would
    // give nonsense, hence the limit of 128.
    if (vl_sName.size() > 3 && vl_sName.at(0).isDigit() && vl_sName.at(1).isDigit() && vl_sName.at(2) == QLatin1Char('_') &&
        vl_sName.at(0).unicode() < 128 && vl_sName.at(1).unicode() < 128)
    {
        vl_sRest = vl_sName.mid(3);
        return (vl_sName.at(0).unicode() - '0') * 10 + (vl_sName.at(1).unicode() - '0');
    }
    vl_sRest = vl_sName;
    return 0;
}

bool CEvent_FTP::m_F_b_Enqueue(const QString &vl_sPath)
{
    std::lock_guard lock(vm_csQueue);
    // The test and the insert are one step under the lock, so repeated scans of a file that is
    // waiting or being sent add no second entry.
    if (!vm_setInFlight.insert(vl_sPath).second)
        return false;
    vm_lstQueue.push_back({0, vl_sPath});
    vm_cvQueue.notify_one();
    return true;
}

void CEvent_FTP::m_S_Done(const QString &vl_sPath)
{
    std::lock_guard lock(vm_csQueue);
    vm_setInFlight.erase(vl_sPath);
}

void CEvent_FTP::m_S_ScanNewFolder()
{
    if (!vm_pEnv)
        return;
    QStringList files;
    CSFunc::s_S_EnumerateFiles(vm_pEnv->m_F_s_GetFolderFTPNew(), QStringLiteral("*.*"), files, true);
    for (const QString &file : files)
        if (!NameOf(file).startsWith(QLatin1Char('.'))) // still being written
            m_F_b_Enqueue(file);
}

void CEvent_FTP::m_S_ScanErrorFolder()
{
    if (!vm_pEnv)
        return;
    QStringList files;
    CSFunc::s_S_EnumerateFiles(vm_pEnv->m_F_s_GetFolderFTPError(), QStringLiteral("*.*"), files, true);
    for (const QString &file : files)
    {
        const QString name = NameOf(file);
        // The fields are cut from fixed positions in the file name; where a name is too short, mid
        // gives an empty or shorter text.
        m_F_n_AddSystemLog(vs_nLogTypeSystem, QStringLiteral("FTP Error Dev=%1 CH=%2 EventID=%3 alarm time=%4")
                                                  .arg(name.mid(0, 3), name.mid(3, 3), name.mid(6, 3), name.mid(21, 12)));
        QFile::remove(file);
    }
}

CEvent_FTP::stDef_Settings CEvent_FTP::m_F_st_ReadSettings()
{
    stDef_Settings s;
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    const QString node = QStringLiteral("/root/Notification/FTP");
    s.sServer = xml->m_F_s_GetValue(node, QStringLiteral("FTPServer"));
    s.nPort = int(xml->m_F_n_GetValueInt(node, QStringLiteral("FTPPort"), 21));
    s.sUser = xml->m_F_s_GetValue(node, QStringLiteral("FTPUID"));
    s.sPassword = CWinAES_QX::s_F_sz_Decrypt(xml->m_F_s_GetValue(node, QStringLiteral("FTPPWD")));
    s.sPath = xml->m_F_s_GetValue(node, QStringLiteral("FTPPath"));
    s.nRetry = int(xml->m_F_n_GetValueInt(node, QStringLiteral("FTPRetry"), 5));
    s.sCAFile = xml->m_F_s_GetValue(node, QStringLiteral("FTPCAFile"));
    return s;
}

// Takes one entry through a whole try. True means an entry was taken, not that it was sent; the
// caller uses it to decide whether to look again at once or wait.
bool CEvent_FTP::m_F_b_UploadOne()
{
    stDef_Entry entry;
    {
        std::lock_guard lock(vm_csQueue);
        if (vm_lstQueue.empty())
            return false;
        entry = vm_lstQueue.front();
        vm_lstQueue.pop_front();
    }
    // The lock is already released here, so a slow transfer does not hold up the scan or the other
    // uploaders.
    const QString found = entry.sPath;
    // 2. Gone meanwhile.
    if (!QFileInfo::exists(found))
    {
        CSFunc::s_S_Debug("no ftp data : %s", found.toUtf8().constData());
        m_S_Done(found);
        return true;
    }
    // 3. Without its count prefix, under the new-files folder.
    QString name;
    const int count = s_F_n_SplitCount(NameOf(found), name);
    const QString newFolder = vm_pEnv->m_F_s_GetFolderFTPNew();
    const QString path = newFolder + QLatin1Char('/') + name;
    if (path != found)
    {
        {
            std::lock_guard lock(vm_csQueue);
            // Both names have to be in flight. After the rename a scan would see the stripped name
            // as a new file, and two uploaders could otherwise meet on it, for example from
            // "a.jpg" and "01_a.jpg".
            if (!vm_setInFlight.insert(path).second)
            {
                // Another thread works on that name: leave this one to a later scan.
                vm_setInFlight.erase(found);
                return true;
            }
        }
        // QFile::rename does not overwrite, so an older file of that name has to go first.
        QFile::remove(path);
        if (!QFile::rename(found, path))
        {
            CSFunc::s_S_Debug("Kvl_EventEngine: cannot move %s", found.toUtf8().constData());
            m_S_Done(path);
            m_S_Done(found);
            return true;
        }
    }
    // 4. Settings, read for every file.
    const stDef_Settings set = m_F_st_ReadSettings();
    // With no server or user configured the file is dropped, not kept for a later try.
    if (set.sServer.isEmpty() || set.sUser.isEmpty())
        QFile::remove(path);
    else
    {
        // 5, 6.
        CFTPClient ftp;
        ftp.m_S_SetCAFile(set.sCAFile);
        // The results of connecting and creating the directory are not used; the try succeeds only
        // if the client is connected and the upload returns 1.
        ftp.m_F_n_Connect(set.sServer, set.sUser, set.sPassword, set.nPort);
        ftp.m_F_n_CreateRemoteDirectory(set.sPath);
        const bool ok = ftp.m_F_b_IsConnected() && ftp.m_F_n_UploadSingleFile(path, set.sPath + QLatin1Char('/') + name) == 1;
        ftp.m_S_Disconnect();
        if (ok)
            QFile::remove(path);
        else
        {
            // 7. Aside after the last retry, else back with its count.
            const QString target = count > set.nRetry
                                       ? vm_pEnv->m_F_s_GetFolderFTPError() + QLatin1Char('/') + name
                                       : newFolder + QLatin1Char('/') + QString::asprintf("%02d_", count + 1) + name;
            QFile::remove(target);
            if (!QFile::rename(path, target))
            {
                CSFunc::s_S_Debug("Kvl_EventEngine: cannot move %s aside", path.toUtf8().constData());
                // Left in place, the file would carry no prefix, so the next scan would start it
                // again from count 0 without end.
                QFile::remove(path);
            }
        }
    }
    // 8.
    m_S_Done(path);
    m_S_Done(found);
    return true;
}

unsigned long CEvent_FTP::s_F_n_ThreadScanNew(void *pl_pSelf)
{
    auto *self = static_cast<CEvent_FTP *>(pl_pSelf);
    // The locks after the upload slots belong to the scans: index 5 here and 6 for the error scan.
    std::lock_guard pass(self->vm_mtxPass[vs_nUploadThreads]);
    self->m_S_ScanNewFolder();
    return vs_nScanMs;
}

unsigned long CEvent_FTP::s_F_n_ThreadScanError(void *pl_pSelf)
{
    auto *self = static_cast<CEvent_FTP *>(pl_pSelf);
    std::lock_guard pass(self->vm_mtxPass[vs_nUploadThreads + 1]);
    self->m_S_ScanErrorFolder();
    return vs_nScanMs;
}

unsigned long CEvent_FTP::s_F_n_ThreadUpload(void *pl_pSelf)
{
    auto *self = static_cast<CEvent_FTP *>(pl_pSelf);
    // The slot is drawn once per thread and kept; the five threads of a run get 0 to 4, so they do
    // not block each other.
    if (t_nSlot < 0)
        t_nSlot = self->vm_nNextSlot++ % vs_nUploadThreads;
    std::lock_guard pass(self->vm_mtxPass[t_nSlot]);
    if (self->m_F_b_UploadOne())
        return CStdThread::vs_nNoSleep;
    // Idle: sleep until a file is queued (or the uploaders stop) rather than looking again.
    std::unique_lock lock(self->vm_csQueue);
    // The wait releases the queue mutex but not the pass lock, so a stop has to wake this thread
    // to get past it. The limit of one second bounds the wait in any case.
    self->vm_cvQueue.wait_for(lock, std::chrono::milliseconds(1000),
                              [self] { return !self->vm_lstQueue.empty() || self->vm_bStopping; });
    return CStdThread::vs_nNoSleep;
}
