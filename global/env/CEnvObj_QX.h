#pragma once

// Included through global/env/CEnvObj.h, which holds what both builds declare alike.

class CShmSystem;
class CShmDevChIndex;
class CShmDev_QX;
class CShmExternalIO;
class CShmEncVideo_QX;
class CShmEncAudio_QX;
class CShmDecVideo_QX;

// The environment of one process: its configuration documents, language table, folders
// and the objects of every shared block, so that a process maps each block once. The
// process-wide instance is CAppEnv::vs_objEnv; tests may make their own.
//
// Callers use disjoint entries from their threads; the lazily made members (folders,
// documents, block objects) are created under one lock so that two first uses never race.
class CEnvObj
{
public:
    static constexpr int vs_nDevSlots = 66;       // device blocks and drivers 0..65
    static constexpr int vs_nIOModules = 101;     // I/O-module blocks 0..100
    static constexpr int vs_nPlaybackBufs = 16;
    static constexpr int vs_nStatusImages = 8;

    CEnvObj();
    ~CEnvObj();
    CEnvObj(const CEnvObj &) = delete;
    CEnvObj &operator=(const CEnvObj &) = delete;

    // -- configuration documents: never null; an empty "<root></root>" when the file is
    // missing (nothing is written). A caller that saved a document closes it so the next
    // call loads it again.
    CXmlObj *m_F_p_GetSystemXML();
    CXmlObj *m_F_p_GetEventXML();
    CXmlObj *m_F_p_GetDivisionXML();
    CXmlObj *m_F_p_GetExternalIOXML();

    // -- folders, each ending in "/" (the FTP work folders excepted) --
    QString m_F_sz_GetConfigFolder();
    QString m_F_sz_GetInstalledFolder();
    QString m_F_s_GetApFolder() const { return vm_sApFolder; }
    // In the instance's owner-only runtime folder; not created.
    QString m_F_s_GetTmpFolder();
    QString m_F_s_GetFolderFTPNew();
    QString m_F_s_GetFolderFTPUpload();
    QString m_F_s_GetFolderFTPError();

    // -- language --
    // An empty path loads, once, "<program>/language/<CurrentLanguage of system.xml>".
    CLangXML *m_F_p_GetLangXml(const QString &vl_sPath = QString());
    int m_F_n_LoadString(const QString &vl_sKey, QString &vl_sText, const QString &vl_sDefault);

    // -- shared blocks: the object, opened on demand; null when the block cannot be
    // mapped (without create: when no program made it) or the number is out of range.
    CShmSystem *m_F_p_GetShmSystem(bool vl_bCreate);
    CShmDevChIndex *m_F_p_GetShmDevChIndex(bool vl_bCreate);
    CShmDev_QX *m_F_p_GetShmDevInfo(int vl_nDev, bool vl_bCreate);
    CShmExternalIO *m_F_p_GetShmExternalIOInfo(int vl_nModule, bool vl_bCreate);
    // 1 when an object was released, else 0.
    int m_F_n_CloseShmDevInfo(int vl_nDev, bool vl_bUnmap);
    int m_F_n_CloseShmExternalIOInfo(int vl_nModule, bool vl_bUnmap);
    // New ring and picture-block objects owned by the caller (released with their
    // m_S_DeleteSelf); null when memory runs out. Device -1 gives an unopened object.
    CShmEncVideo_QX *m_F_p_NewShmEncVideo(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate);
    CShmEncAudio_QX *m_F_p_NewShmEncAudio(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate);
    CShmDecVideo_QX *m_F_p_NewShmDecVideo(int vl_nDev, int vl_nCh, int vl_nStream, bool vl_bCreate);

    // -- camera driver registry; the registry owns what it holds --
    bool m_F_b_SetObjDevice(int vl_nDev, CDevice_Base *pl_pDev);
    CDevice_Base *m_F_p_GetObjDevice(int vl_nDev) const;

    // -- playback picture buffers 0..15 --
    CPlaybackDecVideo *m_F_p_GetPlaybackDecVideo(unsigned vl_nIndex, bool vl_bCreate);
    void m_S_ClosePlaybackDecVideo(unsigned vl_nIndex);

    // -- other --
    void m_S_SetFocus(int vl_nDivision, int vl_nCh);
    void m_S_GettFocus(int &vl_nDivision, int &vl_nCh) const;
    // Playback permission: one character per channel 0..63, '1' lets the channel be played
    // back. The host fills it from the logged-in user's rights; a missing character permits
    // nothing.
    void m_S_SetPlaybackPermission(const QString &vl_sText) { vm_sPlaybackPermission = vl_sText; }
    QString m_F_s_GetPlaybackPermission() const { return vm_sPlaybackPermission; }
    TIME_ZONE_INFORMATION *m_F_p_GetTimeZoneInfo() { return &vm_stTimeZone; }
    void m_S_SetTimeZoneInfo(const TIME_ZONE_INFORMATION *pl_pZone);
    QString m_F_s_GetsHostName() const { return vm_sHostName; }
    uint64_t m_F_n_GetQorvID() const { return vm_nQorvID; }
    // Loads the connection-status pictures of "skin/" and the black picture of "skin_player/".
    void m_S_PrepareImages();
    // A connection-status picture 0..7, or null (not prepared, index out of range).
    QImage *m_S_GetConnectStatusBmp(int vl_nIndex) const;
    QImage *m_F_p_GetBlackImage() const { return vm_pBlackImage; }

    // The system's current zone: the IANA id in StandardName, biases in minutes.
    static void s_S_ReadSystemTimeZone(TIME_ZONE_INFORMATION &vl_stZone);
    // True for a plain file name that stays inside its folder.
    static bool s_F_b_IsPlainFileName(const QString &vl_sName);

private:
    CXmlObj *m_F_p_GetDocument(CXmlObj &vl_objDoc, const char *pl_szFile);
    QString m_F_s_ConfigFolderLocked();
    bool m_F_b_LoadDefaultLanguage();

    CXmlObj vm_objSystemXml;
    CXmlObj vm_objEventXml;
    CXmlObj vm_objDivisionXml;
    CXmlObj vm_objExternalIOXml;
    QString vm_sConfigFolder;
    QString vm_sInstalledFolder;
    std::unique_ptr<CShmSystem> vm_pShmSystem;
    std::unique_ptr<CShmDevChIndex> vm_pShmDevChIndex;
    std::unique_ptr<CShmExternalIO> vm_pShmExternalIO[vs_nIOModules];
    std::unique_ptr<CShmDev_QX> vm_pShmDev[vs_nDevSlots];
    CDevice_Base *vm_pObjDevice[vs_nDevSlots] = {};
    CLangXML vm_objLang;
    CPlaybackDecVideo *vm_pPlayback[vs_nPlaybackBufs] = {};
    int vm_nFocusDivision = 0;
    int vm_nFocusCh = 0;
    QString vm_sPlaybackPermission;
    QString vm_sApFolder;
    TIME_ZONE_INFORMATION vm_stTimeZone{};
    QString vm_sHostName;
    uint64_t vm_nQorvID = 0;
    QString vm_sTmpFolder;
    QImage *vm_pStatusImage[vs_nStatusImages] = {};
    QImage *vm_pBlackImage = nullptr;
    int vm_nReserved = 0;
    mutable std::recursive_mutex vm_csLazy;
};
