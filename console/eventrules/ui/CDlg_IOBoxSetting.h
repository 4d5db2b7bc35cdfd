#pragma once

#include "console/eventrules/CIOBoxDoc.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QString>

class CEnvObj;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

// The console's I/O-module set-up: the module list and the fields of one module record,
// Add, Update and Delete on the dialog's own copies of "iobox.xml" and "event.xml", the
// connection test, the point names and the save. The documents' rules (numbering, staging,
// checks, saving) are CIOBoxDoc's; this dialog shows and drives them.
class CDlg_IOBoxSetting : public QDialog
{
    Q_OBJECT
public:
    // Control ids (also the controls' object names).
    static constexpr int vs_nIdList = 1309;
    static constexpr int vs_nIdRS485 = 1465;
    static constexpr int vs_nIdTCP = 1466;
    static constexpr int vs_nIdName = 1490;
    static constexpr int vs_nIdDINum = 1491;
    static constexpr int vs_nIdDONum = 1492;
    static constexpr int vs_nIdCOMPort = 1449;
    static constexpr int vs_nIdBaudRate = 1480;
    static constexpr int vs_nIdParity = 1481;
    static constexpr int vs_nIdDataBits = 1482;
    static constexpr int vs_nIdStop = 1500;
    static constexpr int vs_nIdIP = 1485;
    static constexpr int vs_nIdPort = 1486;
    static constexpr int vs_nIdAdd = 1487;
    static constexpr int vs_nIdUpdate = 1489;
    static constexpr int vs_nIdDelete = 1357;
    static constexpr int vs_nIdDetect = 1474;
    static constexpr int vs_nIdSetting = 1501;
    static constexpr int vs_nIdOk = 1493;
    static constexpr int vs_nIdCancel = 1074;
    static constexpr int vs_nIdGroupProtocol = 1467;
    static constexpr int vs_nIdGroupPins = 1472;
    static constexpr int vs_nIdGroupRS485 = 1473;
    static constexpr int vs_nIdGroupTCP = 1475;
    static constexpr int vs_nIdNameLabel = 1488;

    // Opens both documents of the environment's configuration folder.
    explicit CDlg_IOBoxSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CDlg_IOBoxSetting() override;

    // The console's I/O-module menu command: runs the set-up modally over pl_pParent. On OK
    // the files are saved and the event and external-I/O stamps written (by the dialog's OK),
    // and the environment's I/O-module and event documents are open again from the new files.
    // The result is QDialog::Accepted or QDialog::Rejected; on both the caller re-captions and
    // reloads its tool box so that new module and point names show.
    static int s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent);

    // Cancel and the window's close: the staging element goes, nothing is written. Ignored
    // while a connection test runs (its answer comes to this dialog).
    void reject() override;

    CIOBoxDoc &m_F_r_Doc() { return vm_doc; }
    const stDef_IOBoxRecord &m_F_st_Record() const { return vm_stRecord; }
    int m_F_n_SelectedModule() const { return vm_nSelModule; }
    int m_F_n_SelectedRow() const { return vm_nSelRow; }
    int m_F_n_HighestModule() const { return vm_nHighest; }
    bool m_F_b_Detecting() const { return vm_detect.isRunning(); }

    QListWidget *m_F_p_List() const { return vm_pList; }
    QRadioButton *m_F_p_RS485() const { return vm_pRS485; }
    QRadioButton *m_F_p_TCP() const { return vm_pTCP; }
    QLineEdit *m_F_p_NameEdit() const { return vm_pName; }
    QComboBox *m_F_p_DINum() const { return vm_pDINum; }
    QComboBox *m_F_p_DONum() const { return vm_pDONum; }
    QComboBox *m_F_p_COMPort() const { return vm_pCOMPort; }
    QComboBox *m_F_p_BaudRate() const { return vm_pBaudRate; }
    QComboBox *m_F_p_Parity() const { return vm_pParity; }
    QComboBox *m_F_p_DataBits() const { return vm_pDataBits; }
    QComboBox *m_F_p_Stop() const { return vm_pStop; }
    QLineEdit *m_F_p_IPEdit() const { return vm_pIP; }
    QLineEdit *m_F_p_PortEdit() const { return vm_pPort; }
    QPushButton *m_F_p_AddButton() const { return vm_pAdd; }
    QPushButton *m_F_p_UpdateButton() const { return vm_pUpdate; }
    QPushButton *m_F_p_DeleteButton() const { return vm_pDelete; }
    QPushButton *m_F_p_DetectButton() const { return vm_pDetect; }
    QPushButton *m_F_p_SettingButton() const { return vm_pSetting; }
    QPushButton *m_F_p_OkButton() const { return vm_pOk; }
    QPushButton *m_F_p_CancelButton() const { return vm_pCancel; }

protected:
    // Row clicks of the module list (a click beside every row counts too).
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;

signals:
    // A connection test has answered (after its message box was closed).
    void sig_DetectDone(int vl_nResult);

private:
    QString m_F_s_Text(const QString &vl_sKey, const QString &vl_sDefault) const;
    // The key's text, the key itself by default.
    QString m_F_s_Key(const char *pl_szKey) const;
    void m_S_Message(const QString &vl_sText, const QString &vl_sCaption, int vl_nIcon);
    void m_S_CreateControls();
    void m_S_SetTexts();
    void m_S_FillList();
    void m_S_ClearRecord();
    void m_S_TakeFields();
    void m_S_ApplyKind(bool vl_bRS485);
    void m_S_ApplyButtons();
    void m_S_SelectText(QComboBox *pl_pBox, const QString &vl_sText);

    void m_S_OnRowClicked(QListWidgetItem *pl_pItem);
    void m_S_OnListChoice(QComboBox *pl_pBox, int vl_nIndex);
    void m_S_OnAdd();
    void m_S_OnUpdate();
    void m_S_OnDelete();
    void m_S_OnDetect();
    void m_S_OnDetectDone();
    void m_S_OnSetting();
    void m_S_OnOK();

    CEnvObj *vm_pEnv = nullptr;
    CIOBoxDoc vm_doc;
    stDef_IOBoxRecord vm_stRecord;
    int vm_nHighest = -1;
    int vm_nSelModule = -1;
    int vm_nSelRow = -1;
    bool vm_bRowButtons = false; // Update and Delete (and Detect) after a row click
    bool vm_bDetectButton = false;
    QFutureWatcher<int> vm_detect;

    QListWidget *vm_pList = nullptr;
    QGroupBox *vm_pGroupProtocol = nullptr;
    QGroupBox *vm_pGroupPins = nullptr;
    QGroupBox *vm_pGroupRS485 = nullptr;
    QGroupBox *vm_pGroupTCP = nullptr;
    QRadioButton *vm_pRS485 = nullptr;
    QRadioButton *vm_pTCP = nullptr;
    QLabel *vm_pNameLabel = nullptr;
    QLineEdit *vm_pName = nullptr;
    QComboBox *vm_pDINum = nullptr;
    QComboBox *vm_pDONum = nullptr;
    QComboBox *vm_pCOMPort = nullptr;
    QComboBox *vm_pBaudRate = nullptr;
    QComboBox *vm_pParity = nullptr;
    QComboBox *vm_pDataBits = nullptr;
    QComboBox *vm_pStop = nullptr;
    QLineEdit *vm_pIP = nullptr;
    QLineEdit *vm_pPort = nullptr;
    QPushButton *vm_pAdd = nullptr;
    QPushButton *vm_pUpdate = nullptr;
    QPushButton *vm_pDelete = nullptr;
    QPushButton *vm_pDetect = nullptr;
    QPushButton *vm_pSetting = nullptr;
    QPushButton *vm_pOk = nullptr;
    QPushButton *vm_pCancel = nullptr;
};
