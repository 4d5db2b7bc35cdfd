#pragma once

#include <QDialog>

#include <cstdint>

class CEnvObj;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The live control's channel selection (dialog 103): which devices to show, whether to take
// their sub streams, and how to reach the recorder's RTSP server. OK writes the caller's two
// arrays and the environment's RTSP port and connect type; Cancel changes nothing.
class CDlg_SelViewCh : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nDevices = 64;
    static constexpr int vs_nLowBitrateLimit = 5; // checked rows from which sub streams are forced

    explicit CDlg_SelViewCh(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);

    uint8_t *vm_pSelect = nullptr;    // 64 bytes, 1 show the device
    uint8_t *vm_pLowBitrate = nullptr; // 64 bytes, 1 take the sub stream

    int exec() override;
    // Fills the controls from the environment and the arrays (exec does it first).
    void m_S_InitDialog();
    void m_S_OnOK();

    QListWidget *m_F_p_List() const { return vm_pList; }
    QCheckBox *m_F_p_LowBitrate() const { return vm_pLowBox; }
    QLineEdit *m_F_p_Port() const { return vm_pPort; }
    QComboBox *m_F_p_Type() const { return vm_pType; }
    QPushButton *m_F_p_OK() const { return vm_pOK; }
    QPushButton *m_F_p_Cancel() const { return vm_pCancel; }
    QPushButton *m_F_p_SelectAll() const { return vm_pSelectAll; }
    QPushButton *m_F_p_CancelAll() const { return vm_pCancelAll; }

private:
    void m_S_OnRowChanged();
    void m_S_OnTypeChanged();
    void m_S_CheckAll(bool vl_bCheck);
    QString m_F_s_Lang(const char *pl_pKey, const QString &vl_sDefault) const;

    CEnvObj *vm_pEnv = nullptr;
    QListWidget *vm_pList = nullptr;
    QCheckBox *vm_pLowBox = nullptr;
    QLineEdit *vm_pPort = nullptr;
    QComboBox *vm_pType = nullptr;
    QPushButton *vm_pOK = nullptr, *vm_pCancel = nullptr, *vm_pSelectAll = nullptr, *vm_pCancelAll = nullptr;
    QLabel *vm_pPortLabel = nullptr, *vm_pTypeLabel = nullptr;
    QGroupBox *vm_pChannel = nullptr, *vm_pConnect = nullptr;
    bool vm_bInited = false;
};
