#pragma once

// The set-up channel's request processor: answers the WebSocket handshake, then on each
// poll takes what arrived, answers every complete frame in order and runs the set-up
// commands of the binary frames on the process's system document.

#include "webworker/CWebUsers.h"
#include "webworker/websetup/CRequestProcBase.h"
#include "setupcore/CSetupHost.h"
#include "setupcore/CSetupJournal.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDevice;
class CEnvObj;
class CStdSocket;
class CXmlObj;

class CRequestProcWS : public CRequestProcBase
{
public:
    // Makes a driver for a device type; null for a type it does not know.
    using pfnDef_CreateDriver = std::function<CDevice *(int vl_nType)>;

    struct stDef_Options
    {
        pfnDef_CreateDriver fnCreateDriver; // the driver library's factory when empty
        int nConsoleWaitMs = 5000;          // longest wait for the console's answer to 12000
        int nSearchSeconds = 8;             // LAN search time
        int nSearchMarginMs = 4000;         // longest wait for the searches' ends beyond it
        int nMailWaitMs = 30000;            // longest wait for the mail service's answer
        // The machine as the pages see it; CSetupHost's by default.
        std::function<std::vector<CSetupHost::stDef_Display>()> fnDisplays;
        std::function<CSetupHost::stDef_Joystick()> fnJoystick;
        std::function<QStringList()> fnRoots;
        // The user who opened the channel; the commands run as far as this user's rights go
        // (none without a user).
        CWebUsers::stDef_User stUser;
    };

    // Largest client frame (header, key and payload) and the most bytes kept between polls.
    static constexpr size_t vs_nMaxFrame = 120000;
    static constexpr size_t vs_nMaxBuffered = 2 * vs_nMaxFrame;
    static constexpr unsigned vs_nConsoleMsg = 12000;

    CRequestProcWS(CStdSocket *pl_pSocket, CEnvObj *pl_pEnv, const char *pl_szKey);
    CRequestProcWS(CStdSocket *pl_pSocket, CEnvObj *pl_pEnv, const char *pl_szKey, stDef_Options vl_stOptions);
    ~CRequestProcWS() override;
    CRequestProcWS(const CRequestProcWS &) = delete;
    CRequestProcWS &operator=(const CRequestProcWS &) = delete;

    void m_S_Poll() override;
    void m_S_DeleteSelf(CRequestProcBase **pl_ppSelf) override;

    bool m_F_b_IsAlive() const { return vm_bAlive; }
    // Whether a binary or pong frame arrived since the last call.
    bool m_F_b_TakeActivity()
    {
        const bool was = vm_bActivity;
        vm_bActivity = false;
        return was;
    }

    // Appends received bytes and answers every complete frame: the bytes to send, in order.
    // A frame beyond the limit, one that breaks the base framing a client must keep (unmasked,
    // reserved bits, a longer length form than needed) or with an opcode of no meaning ends
    // the channel with close 1002.
    std::string m_F_s_Feed(const char *pl_data, size_t vl_nSize);
    // One set-up message (the unmasked payload of a binary frame): the reply message, the
    // echo or the error message.
    std::string m_F_s_HandleMessage(const std::string &vl_sPayload);
    // Runs the command of a code: false when the command failed or the user may not run it;
    // the reply is empty for the echo.
    bool m_F_b_Dispatch(int32_t vl_nCode, const QString &vl_sText, QString &pl_sReply);
    // Whether the user may run the command of a code: what a viewer reads (the documents,
    // tour and preset lists) needs Preview, Playback or System Setting, the device command
    // PTZ Control or System Setting, everything else (and every code without a command)
    // System Setting.
    static bool s_F_b_MayRun(int32_t vl_nCode, const CWebUsers::stDef_User &vl_stUser);

    CSetupJournal &m_F_o_Journal() { return vm_objDoc; }

private:
    enum emDef_Save
    {
        emVal_SaveOnly = 0,
        emVal_SaveStamp = 1,   // and the system stamp
        emVal_SaveConsole = 2, // and message 12000 to the console
    };

    void m_S_Handshake();
    void m_S_RegisterDrivers();
    // Status codes a peer may put into its close frame (RFC 6455 7.4).
    static bool s_F_b_CloseCodeValid(uint16_t vl_nCode);
    std::string m_F_s_Frame(const char *pl_data, size_t vl_nSize, size_t &pl_nUsed, bool &pl_bDone);
    // Writes the document; the stamp or the console message as asked.
    void m_S_Save(int vl_nHow, unsigned vl_nWParam = 0);
    QString m_F_s_Text(const QString &vl_sKey, const QString &vl_sDefault);

    // Tool box and division groups.
    void m_S_AddGroup(const QString &vl_sText);
    bool m_F_b_RemoveGroup(const QString &vl_sText);
    bool m_F_b_SwitchOutput(const QString &vl_sText);
    bool m_F_b_SaveToolBox(const QString &vl_sText);
    bool m_F_b_IsFisheye(long vl_nDev) const;
    // Page texts.
    QString m_F_s_ToolBoxTexts();
    QString m_F_s_MenuTexts();
    // The set-up menu titles with their English defaults, each followed by "&".
    QString m_F_s_MenuGroup();
    QStringList m_F_v_MenuItems();

    // Devices, search, templates, advanced pages and their page texts.
    struct stDef_Search;
    // A driver of the type initialised for the setting pages of a device; null for a type
    // without one.
    CDevice *m_F_p_TempDriver(long vl_nType, long vl_nDev);
    static void s_S_Release(CDevice *&pl_pDev);
    QString m_F_s_DefaultName(const QString &vl_sEntry) const;
    // Writes a device entry from the fields of codes 13 and 15 (device number excluded).
    void m_S_WriteEntry(const QString &vl_sEntry, const QStringList &vl_listFields, int vl_nFirst, bool vl_bKeepPwd);
    QString m_F_s_ReadDevice(const QString &vl_sText);
    void m_S_WriteDevice(const QString &vl_sText);
    void m_S_RemoveDevice(const QString &vl_sText);
    QString m_F_s_WriteUpdateDevice(const QString &vl_sText);
    QString m_F_s_DetectDevice(const QString &vl_sText);
    QString m_F_s_ListDevices();
    void m_S_CopyDevice(const QString &vl_sText);
    QString m_F_s_ReadAdvanced(const QString &vl_sText, bool vl_bPicture);
    void m_S_WriteAdvanced(const QString &vl_sText, bool vl_bPicture);
    QString m_F_s_SearchCameras();
    QString m_F_s_AddFoundCameras(const QString &vl_sText);
    QString m_F_s_TemplateTexts();
    void m_S_WriteTemplate(const QString &vl_sText);
    void m_S_SaveTemplate(const QString &vl_sText);
    QString m_F_s_CameraTexts();
    QString m_F_s_AccountTexts();
    int m_F_n_DeviceChildren() const;

    // Folders, system options, users, address book, notification, displays, joystick,
    // device control, documents and their page texts.
    QString m_F_s_RegisterQorv();
    QString m_F_s_Folder(const QString &vl_sText);
    // A path under one of the fixed roots, cleaned; empty when it is not.
    QString m_F_s_UnderRoot(const QString &vl_sPath, bool vl_bMustExist) const;
    QString m_F_s_SaveSystem(const QString &vl_sText);
    bool m_F_b_SaveUsers(const QString &vl_sText);
    QString m_F_s_AddressBookTexts();
    void m_S_SaveAddressBook(const QString &vl_sText);
    QString m_F_s_TestMail(const QString &vl_sText);
    QString m_F_s_SaveNotification(const QString &vl_sText);
    QString m_F_s_SaveDisplays(const QString &vl_sText);
    QString m_F_s_SaveJoystick(const QString &vl_sText);
    void m_S_DeviceCommand(const QString &vl_sText);
    QString m_F_s_CamList(const QString &vl_sText, int vl_nKind);
    QString m_F_s_SystemDocument();
    QString m_F_s_ExternalIODocument();
    QString m_F_s_SystemTexts();
    QString m_F_s_LanguageTexts(const QString &vl_sText);
    QString m_F_s_NotificationTexts();
    QString m_F_s_DisplayTexts();
    QString m_F_s_JoystickTexts();
    // Groups 1 to 4 of the system page, texts from the table given.
    QString m_F_s_SystemGroups(const std::function<QString(const QString &, const QString &)> &vl_fnText);
    // Sets an encrypted password attribute; an empty one keeps what is stored.
    void m_S_SetPassword(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sPlain);

    bool vm_bAlive = false;
    bool vm_bActivity = false;
    CStdSocket *vm_pSocket;
    CEnvObj *vm_pEnv;
    CXmlObj *vm_pSystem;
    bool vm_bHandshake = false;
    std::string vm_sKey;
    bool vm_bReply = true;
    stDef_Options vm_stOptions;
    std::vector<char> vm_vBuffer; // bytes of frames not yet complete
    int vm_nFragmentOp = 0;       // the kind of a fragmented message under way, 0 for none
    std::string vm_sFragment;     // its payload so far
    CSetupJournal vm_objDoc;
    // Searches whose drivers did not report their end in time: kept with their drivers for
    // the life of the process, since their threads may still report into them.
    std::vector<stDef_Search *> vm_listAbandoned;
};
