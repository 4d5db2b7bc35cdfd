#pragma once

#include <QString>

#include <cstdint>

class CEnvObj;
class QWidget;

// The live control main window's device connections: the per-recorder channel selection
// kept in the user's settings, and the connect sequence that gives every viewed device its
// connection object. The main window derives from it and supplies the login and the reset
// of its division layout.
class CLiveConnect
{
public:
    static constexpr int vs_nDevices = 64;
    static constexpr int vs_nWaitMs = 3000;

    explicit CLiveConnect(CEnvObj *pl_pEnv);
    virtual ~CLiveConnect() = default;
    CLiveConnect(const CLiveConnect &) = delete;
    CLiveConnect &operator=(const CLiveConnect &) = delete;

    // The channel selection: with force the dialog at once (and a reconnect after OK);
    // without, the stored selection with a short chance to change it.
    void m_S_SelectViewChannel(bool vl_bForce);
    // Connects every viewed device.
    void m_S_ConnectDevices();

    // "software\TOLQVEX\<host>_<HTTP port>"
    static QString s_F_s_RegKey(const QString &vl_sHost, int vl_nHttpPort);
    // A stored flag text into 64 flags: '1' sets, anything else and the missing tail clear.
    static void s_S_ParseFlags(const QString &vl_sText, uint8_t pl_flags[vs_nDevices]);
    static QString s_F_s_Flags(const uint8_t pl_flags[vs_nDevices]);
    // Reads one text value of the user's settings; empty when missing or unreadable.
    static QString s_F_s_ReadText(const QString &vl_sKey, const QString &vl_sName);
    static void s_S_WriteText(const QString &vl_sKey, const QString &vl_sName, const QString &vl_sText);

    uint8_t vm_byViewCh[vs_nDevices] = {};
    uint8_t vm_bySecondStream[vs_nDevices] = {};
    // The login of the control (ANSI on the wire) and the recorder's HTTP port.
    QString vm_sUser;
    QString vm_sPassword;
    int vm_nHttpPort = 80;
    int vm_nWaitMs = vs_nWaitMs;

protected:
    // The dialogs, modal; QDialog::Accepted for OK.
    virtual int m_F_n_RunSelViewCh();
    virtual int m_F_n_RunWaitDlg();
    // The division layout back to all cameras after a forced selection.
    virtual void m_S_ResetDivision() {}
    // Talk stops before the wait dialog.
    virtual void m_S_StopTalk() {}
    virtual QWidget *m_F_p_DialogParent() { return nullptr; }

    CEnvObj *vm_pEnv = nullptr;
};
