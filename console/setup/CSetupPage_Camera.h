#pragma once

// The camera page of the set-up sheet: the cameras of "/root/Device" in a list, the fields
// of the loaded camera, add, update, detect, copy, paste, apply to all and delete, the
// template quick-set and the live preview of the camera being edited on device slot 64.
// The page edits the sheet's copy of system.xml; the schedule and e-map clean-up of a
// deleted camera reach their files only once the sheet's OK has saved system.xml.

#include "setupcore/CSetupDevice.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class CSetupPage_Sheet;
class CSetupPreview;
class CStdThread;
class CXmlObj;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;

class CSetupPage_Camera : public QWidget
{
    Q_OBJECT
public:
    // Control ids of the page, as the buttons' "ctrlId" property.
    enum emDef_Ctrl
    {
        emVal_List = 1001,
        emVal_Delete = 1002,
        emVal_Copy = 1003,
        emVal_Apply = 1004,
        emVal_Add = 1006,
        emVal_Search = 1010,
        emVal_Advanced = 1011,
        emVal_Resolution = 1012,
        emVal_FPS = 1015,
        emVal_Vendor = 1029,
        emVal_Model = 1030,
        emVal_Name = 1031,
        emVal_HttpPort = 1032,
        emVal_IP = 1034,
        emVal_RtspPort = 1035,
        emVal_ShowPW = 1037,
        emVal_Account = 1043,
        emVal_Password = 1047,
        emVal_Detect = 1050,
        emVal_CamParam = 1053,
        emVal_Update = 1060,
        emVal_Clear = 1063,
        emVal_Remote = 1065,
        emVal_QORV = 1069,
        emVal_Paste = 1400,
        emVal_ApplyAll = 1401,
    };
    static constexpr int vs_nTimerFirstRow = 18000;
    static constexpr int vs_nTimerKeeper = 1501;
    static constexpr int vs_nDevices = CSetupDevice::vs_nDevices;

    // Vendor names by device type.
    static const char *const vs_szVendor[4];

    // Opens a camera's web page; QDesktopServices::openUrl unless a test replaces it.
    static std::function<bool(const QUrl &)> vs_fnOpenUrl;

    CSetupPage_Camera(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc);
    ~CSetupPage_Camera() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    void m_S_ReloadLanguage();
    // The page's part of the sheet's OK (into the sheet's document only).
    bool m_F_b_SaveSetting();
    // Takes the working and clipboard nodes out of the document; the sheet calls it when
    // every page has accepted OK, just before it writes system.xml.
    void m_S_DropScratchNodes();
    // After system.xml was written: the deleted cameras leave schedule.xml and emap.xml.
    void m_S_AfterSave();

    void m_S_LoadDeviceList();
    void m_S_SelectDevice(int vl_nRow);
    void m_S_StopPreview();
    // False with the first fault in a warning box captioned vl_sCaption.
    bool m_F_b_CheckInput(const QString &vl_sCaption);
    // Detection of the working node in mode 0 (read), 1 (update) or 2 (add).
    bool m_F_b_DetectDevice(int vl_nMode);

    // Handlers.
    void m_S_OnListClick(const QPoint &vl_pt);
    void m_S_OnClear();
    void m_S_OnShowPassword();
    void m_S_OnVendorChange();
    void m_S_OnCopy();
    void m_S_OnApplyMenu();
    void m_S_OnPaste();
    void m_S_OnApplyAll();
    void m_S_OnDelete();
    void m_S_OnRemoteSetting();
    void m_S_OnResolutionChange();
    void m_S_OnFPSChange();
    void m_S_OnTemplate();
    void m_S_OnAdd();
    void m_S_OnUpdate();
    void m_S_OnDetect();
    void m_S_OnCamParam();
    void m_S_OnSearch();
    void OnTimer(int vl_nId);

    // State open to the sheet, the search dialog and tests.
    int m_F_n_LoadedDevice() const { return vm_nLoadedDevice; }
    bool m_F_b_SlotUsed(int vl_nDev) const { return vl_nDev >= 0 && vl_nDev < vs_nDevices && vm_bSlotUsed[vl_nDev]; }
    const bool (&m_F_p_SlotUsed() const)[vs_nDevices] { return vm_bSlotUsed; }
    CSetupPreview *m_F_p_Preview() const { return vm_pPreview; }
    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    CPngBtn *m_F_p_Button(int vl_nId) const;
    QLineEdit *m_F_p_Edit(int vl_nId) const;
    QComboBox *m_F_p_Combo(int vl_nId) const;
    QCheckBox *m_F_p_ShowPW() const { return vm_pChkShowPW; }
    QMenu *m_F_p_ApplyMenu() const { return vm_pMenu; }
    // Runs the search dialog; replaced by tests that drive it themselves.
    std::function<int(CSetupPage_Camera *, bool (&)[vs_nDevices])> vm_fnRunSearch;

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
    void hideEvent(QHideEvent *pl_pEvent) override;
    void timerEvent(QTimerEvent *pl_pEvent) override;
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;
    void m_S_Warn(const QString &vl_sCaption, const QString &vl_sText);
    int m_F_n_SelectedRow() const;
    int m_F_n_VendorType() const;
    void m_S_SelectVendor(int vl_nType);
    void m_S_ShowStopped();
    void m_S_StartDriver(int vl_nDev);
    void m_S_SelectTemplateCombos();
    void m_S_RemoveEMapCamera(CXmlObj &vl_objDoc, const QString &vl_sPath, int vl_nDev);
    void m_S_CleanSchedule();
    void m_S_CleanEMap();
    void m_S_OnShow();

    CSetupPage_Sheet *vm_pSheet = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    QString vm_sConfigFolder;
    bool vm_bCreated = false;
    int vm_nLoadedDevice = -1;
    bool vm_bClipboard = false;
    bool vm_bSlotUsed[vs_nDevices] = {};
    // Numbers deleted since the sheet opened: their schedules and e-map places go at OK.
    QSet<int> vm_setDeleted;
    int vm_nTimerFirstRow = 0;
    int vm_nTimerKeeper = 0;
    std::unique_ptr<CStdThread> vm_pDetectThread;

    CSetupPreview *vm_pPreview = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    QMenu *vm_pMenu = nullptr;
    QComboBox *vm_pCbResolution = nullptr;
    QComboBox *vm_pCbFPS = nullptr;
    QComboBox *vm_pCbVendor = nullptr;
    QLineEdit *vm_pEdModel = nullptr;
    QLineEdit *vm_pEdName = nullptr;
    QLineEdit *vm_pEdQORV = nullptr;
    QLineEdit *vm_pEdIP = nullptr;
    QLineEdit *vm_pEdHttp = nullptr;
    QLineEdit *vm_pEdRtsp = nullptr;
    QLineEdit *vm_pEdUID = nullptr;
    QLineEdit *vm_pEdPwd = nullptr;
    QCheckBox *vm_pChkShowPW = nullptr;
    QGroupBox *vm_pGrpTemplate = nullptr;
    QGroupBox *vm_pGrpCamera = nullptr;
    QLabel *vm_pLbl[10] = {};
    struct stDef_Button
    {
        int nId;
        CPngBtn *pBtn;
    };
    std::vector<stDef_Button> vm_vButtons;
};
