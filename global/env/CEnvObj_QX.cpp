/*
 * Builds the recorder's environment and hands out its lazily made parts. The constructor fixes the
 * program folder, host name, unit id and time zone; documents, the other folders, the language
 * table and the block objects follow on first request, under vm_csLazy. Language loading reads the
 * system document, which in turn needs the configuration folder, so locked methods call one
 * another and the mutex has to be recursive. Returned pointers stay in use after the lock is
 * released, so closing a block must wait until its users are done.
 */
#include "global/env/CEnvObj.h"

#include "global/device/CDevice_Base.h"
#include "global/env/CGFunc.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/env/CPreDef_QX.h"
#include "base/CSFunc.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <QFile>
#include <QImage>

namespace
{
    // Static initialisation order across source files is not fixed, so the constructor of the
    // global environment may run before these strings exist and must not use them.
    const QString vs_sEmptyDoc = QStringLiteral("<root></root>");
    const QString vs_sDefaultLang = QStringLiteral("lang_english.xml");

    // An empty directory would come back as "/", so a caller that can get an empty one has to test
    // for it first.
    QString WithSlash(const std::string &vl_sDir)
    {
        QString dir = QString::fromStdString(vl_sDir);
        if (!dir.endsWith(u'/'))
            dir += u'/';
        return dir;
    }
}

CEnvObj::CEnvObj()
{
    // The getters load a document only when it is not open, so all four start out closed.
    vm_objSystemXml.m_F_b_Close();
    vm_objEventXml.m_F_b_Close();
    vm_objDivisionXml.m_F_b_Close();
    vm_objExternalIOXml.m_F_b_Close();
    s_S_ReadSystemTimeZone(vm_stTimeZone);
    vm_sApFolder = WithSlash(QxInstance::ProgramDir());
    vm_sHostName = CSFunc::s_F_s_GetHostName();
    // The named byte array keeps the text alive while constData() is being read.
    const QByteArray mac = CSFunc::s_F_s_GetMacAddress().toLatin1();
    vm_nQorvID = CGFunc::s_F_n_MacToQorv(mac.constData());
}

// Mappings are closed explicitly here, ahead of the unique_ptr members, which destroy the block
// objects only after this body ends. Drivers, pictures and playback buffers are raw pointers and
// have to be released by hand.
CEnvObj::~CEnvObj()
{
    if (vm_pShmSystem)
        vm_pShmSystem->m_S_CloseSM();
    if (vm_pShmDevChIndex)
        vm_pShmDevChIndex->m_S_CloseSM();
    for (auto &io : vm_pShmExternalIO)
        if (io)
            io->m_S_CloseSM();
    for (auto &dev : vm_pShmDev)
        if (dev)
            dev->m_S_CloseSM();
    for (auto &obj : vm_pObjDevice)
        CDevice_Base::s_S_DeleteSelf(&obj);
    for (auto &img : vm_pStatusImage)
    {
        delete img;
        img = nullptr;
    }
    delete vm_pBlackImage;
    vm_pBlackImage = nullptr;
    for (unsigned i = 0; i < unsigned(vs_nPlaybackBufs); ++i)
        m_S_ClosePlaybackDecVideo(i);
}

// -- documents --

CXmlObj *CEnvObj::m_F_p_GetDocument(CXmlObj &vl_objDoc, const char *pl_szFile)
{
    std::lock_guard lock(vm_csLazy);
    // An open document is returned as it is, so a change to the file on disk shows only after the
    // document has been closed.
    if (vl_objDoc.m_F_b_IsOpen())
        return &vl_objDoc;
    const QString path = m_F_s_ConfigFolderLocked() + QLatin1String(pl_szFile);
    if (!vl_objDoc.m_F_b_LoadXMLFile(path))
    {
        // A file that exists but does not parse is kept aside as "<name>.bad" before the
        // empty document stands in for it, so a later save cannot lose the only copy.
        if (QFile::exists(path))
        {
            const QString keep = path + QStringLiteral(".bad");
            // QFile::copy refuses to overwrite, so an earlier ".bad" has to go first; only the
            // latest unreadable file is kept.
            QFile::remove(keep);
            const bool kept = QFile::copy(path, keep);
            CSFunc::s_S_Debug("CEnvObj: %s does not parse; %s", pl_szFile,
                              kept ? "kept as .bad" : "could not keep a copy");
        }
        vl_objDoc.m_F_b_LoadXML(vs_sEmptyDoc);
    }
    return &vl_objDoc;
}

CXmlObj *CEnvObj::m_F_p_GetSystemXML()
{
    return m_F_p_GetDocument(vm_objSystemXml, "system.xml");
}

CXmlObj *CEnvObj::m_F_p_GetEventXML()
{
    return m_F_p_GetDocument(vm_objEventXml, "event.xml");
}

CXmlObj *CEnvObj::m_F_p_GetDivisionXML()
{
    return m_F_p_GetDocument(vm_objDivisionXml, "division.xml");
}

CXmlObj *CEnvObj::m_F_p_GetExternalIOXML()
{
    return m_F_p_GetDocument(vm_objExternalIOXml, "iobox.xml");
}

// -- folders --

QString CEnvObj::m_F_s_ConfigFolderLocked()
{
    if (vm_sConfigFolder.isEmpty())
        vm_sConfigFolder = WithSlash(QxInstance::ConfigDir()); // made owner-only with its parents
    return vm_sConfigFolder;
}

QString CEnvObj::m_F_sz_GetConfigFolder()
{
    std::lock_guard lock(vm_csLazy);
    return m_F_s_ConfigFolderLocked();
}

QString CEnvObj::m_F_sz_GetInstalledFolder()
{
    std::lock_guard lock(vm_csLazy);
    if (vm_sInstalledFolder.isEmpty())
        vm_sInstalledFolder = WithSlash(QxInstance::ProgramDir());
    return vm_sInstalledFolder;
}

// For a runtime folder "/run/x" the result is "/run/x/QX_Tmp/". An empty result has to be checked
// by the caller; it is not remembered as final, so the next call asks for the runtime folder
// again.
QString CEnvObj::m_F_s_GetTmpFolder()
{
    std::lock_guard lock(vm_csLazy);
    // Never a shared /tmp: other users could plant or read files there.
    // A refused runtime folder gives no folder at all, so nothing lands at the root.
    if (vm_sTmpFolder.isEmpty() && !QxInstance::RuntimeDir().empty())
        vm_sTmpFolder = WithSlash(QxInstance::RuntimeDir()) + QStringLiteral("QX_Tmp/");
    return vm_sTmpFolder;
}

QString CEnvObj::m_F_s_GetFolderFTPNew()
{
    return m_F_sz_GetConfigFolder() + QStringLiteral("FTPNew");
}

QString CEnvObj::m_F_s_GetFolderFTPUpload()
{
    return m_F_sz_GetConfigFolder() + QStringLiteral("FTPUpload");
}

QString CEnvObj::m_F_s_GetFolderFTPError()
{
    return m_F_sz_GetConfigFolder() + QStringLiteral("FTPError");
}

// -- language --

bool CEnvObj::s_F_b_IsPlainFileName(const QString &vl_sName)
{
    // The name comes from a configuration file and is appended to the language folder, so
    // separators of both kinds, ".." anywhere and embedded zero characters are refused.
    // "lang_french.xml" passes; "../a.xml" and even "a..b.xml" do not.
    return !vl_sName.isEmpty() && vl_sName != u"." && !vl_sName.contains(u'/') && !vl_sName.contains(u'\\') &&
           !vl_sName.contains(QStringLiteral("..")) && !vl_sName.contains(QChar(0));
}

bool CEnvObj::m_F_b_LoadDefaultLanguage()
{
    // Called with vm_csLazy held; fetching the system document locks it again on the same thread.
    QString name = m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("/root/System"),
                                                       QStringLiteral("CurrentLanguage"), vs_sDefaultLang);
    if (!s_F_b_IsPlainFileName(name))
    {
        CSFunc::s_S_Debug("CEnvObj: CurrentLanguage is not a plain file name, using %s",
                          vs_sDefaultLang.toUtf8().constData());
        name = vs_sDefaultLang;
    }
    return vm_objLang.vm_objXml.m_F_b_LoadXMLFile(vm_sApFolder + QStringLiteral("language/") + name);
}

CLangXML *CEnvObj::m_F_p_GetLangXml(const QString &vl_sPath)
{
    std::lock_guard lock(vm_csLazy);
    // There is one language table for the whole object. A given path loads into it on every call
    // and so changes the texts for all users, while an empty path leaves an already open table
    // alone.
    if (!vl_sPath.isEmpty())
        vm_objLang.vm_objXml.m_F_b_LoadXMLFile(vl_sPath);
    else if (!vm_objLang.vm_objXml.m_F_b_IsOpen())
        m_F_b_LoadDefaultLanguage();
    return &vm_objLang;
}

int CEnvObj::m_F_n_LoadString(const QString &vl_sKey, QString &vl_sText, const QString &vl_sDefault)
{
    // The lock covers only fetching the table; the lookup itself runs after it has been released.
    return m_F_p_GetLangXml()->m_F_n_GetLangStr(vl_sKey, vl_sText, vl_sDefault);
}

// -- shared blocks --

namespace
{
    // Makes the block object on first use and opens it; nullptr when either fails.
    template <class T, class... Args>
    T *OpenBlock(std::unique_ptr<T> &entry, Args... vl_init)
    {
        if (!entry)
            entry.reset(new (std::nothrow) T);
        if (!entry)
            return nullptr;
        // The arguments reach m_F_n_Init only while the block is not open, so the create flag has
        // no effect on an open one. After a failed init the object stays in its slot, and the next
        // call tries again with its own arguments: a failed (3, false) can be followed by (3,
        // true).
        if (!entry->m_F_n_IsOpen() && !entry->m_F_n_Init(vl_init...))
            return nullptr;
        return entry.get();
    }

    template <class T>
    int CloseBlock(std::unique_ptr<T> &entry, bool vl_bUnmap)
    {
        if (!entry)
            return 0;
        // The object's own destructor releases the mapping in any case; unmap asks for it now.
        if (vl_bUnmap)
            entry->m_S_CloseSM();
        // This destroys the object, so pointers handed out earlier for this block become invalid;
        // a later get makes a new object.
        entry.reset();
        return 1;
    }
}

CShmSystem *CEnvObj::m_F_p_GetShmSystem(bool vl_bCreate)
{
    std::lock_guard lock(vm_csLazy);
    return OpenBlock(vm_pShmSystem, vl_bCreate);
}

CShmDevChIndex *CEnvObj::m_F_p_GetShmDevChIndex(bool vl_bCreate)
{
    std::lock_guard lock(vm_csLazy);
    return OpenBlock(vm_pShmDevChIndex, vl_bCreate);
}

CShmDev_QX *CEnvObj::m_F_p_GetShmDevInfo(int vl_nDev, bool vl_bCreate)
{
    // The check comes before the array access below: with 66 slots, 65 is the last valid number
    // and 66 gives null.
    if (vl_nDev < 0 || vl_nDev >= vs_nDevSlots)
        return nullptr;
    std::lock_guard lock(vm_csLazy);
    return OpenBlock(vm_pShmDev[vl_nDev], vl_nDev, vl_bCreate);
}

CShmExternalIO *CEnvObj::m_F_p_GetShmExternalIOInfo(int vl_nModule, bool vl_bCreate)
{
    if (vl_nModule < 0 || vl_nModule >= vs_nIOModules)
        return nullptr;
    std::lock_guard lock(vm_csLazy);
    return OpenBlock(vm_pShmExternalIO[vl_nModule], vl_nModule, vl_bCreate);
}

int CEnvObj::m_F_n_CloseShmDevInfo(int vl_nDev, bool vl_bUnmap)
{
    if (vl_nDev < 0 || vl_nDev >= vs_nDevSlots)
        return 0;
    std::lock_guard lock(vm_csLazy);
    return CloseBlock(vm_pShmDev[vl_nDev], vl_bUnmap);
}

int CEnvObj::m_F_n_CloseShmExternalIOInfo(int vl_nModule, bool vl_bUnmap)
{
    if (vl_nModule < 0 || vl_nModule >= vs_nIOModules)
        return 0;
    std::lock_guard lock(vm_csLazy);
    return CloseBlock(vm_pShmExternalIO[vl_nModule], vl_bUnmap);
}

CShmEncVideo_QX *CEnvObj::m_F_p_NewShmEncVideo(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate)
{
    // Nothing is stored in the environment, so no lock is needed and each call yields a separate
    // object, even for the same device, channel and stream.
    return new (std::nothrow) CShmEncVideo_QX(vl_nDev, vl_nCh, vl_nStream, vl_bCreate);
}

CShmEncAudio_QX *CEnvObj::m_F_p_NewShmEncAudio(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate)
{
    return new (std::nothrow) CShmEncAudio_QX(vl_nDev, vl_nCh, vl_nStream, vl_bCreate);
}

CShmDecVideo_QX *CEnvObj::m_F_p_NewShmDecVideo(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate)
{
    return new (std::nothrow) CShmDecVideo_QX(vl_nDev, vl_nCh, vl_nStream, vl_bCreate);
}
