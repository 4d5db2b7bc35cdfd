#pragma once

// The console's recording schedule editor: a weekly schedule and special-date schedules
// per camera, edited one day at a time in a block list and on time bars, with copying of
// a day to other days and cameras and a live preview of the selected camera's sub stream.
// It edits its own copy of "schedule.xml" and writes the file only at OK.

#include "console/setup/CScheduleDoc.h"
#include "platform/WinTypes.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CEnvObj;
class CDateTimeCtrlMouseWheel;
class CDlg_ScheduleSettingDetail;
class CDrawSurface;
class CRender;
class CListCtrlEx;
class CPngBtn;
class CSchTimeListCtrl;
class CShmDecVideo_QX;
class CShmEncVideo_QX;
class CXmlObj;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

class CDlg_ScheduleSetting : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerPreview = 1000;
    static constexpr int vs_nPreviewMs = 100;
    static constexpr int vs_nLastCameraDate = 19700100; // tree data at or below: a camera
    enum : int
    {
        vs_nCmdPaste = 1124,
        vs_nCmdPasteMonToFri = 1125,
        vs_nCmdPasteSatSun = 1126,
        vs_nCmdPasteAllCam = 1127
    };

    explicit CDlg_ScheduleSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CDlg_ScheduleSetting() override;

    // Runs the dialog modally; QDialog::Accepted after a saved OK.
    static int s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent);

    // The warning box (caption, text); tests replace it.
    static std::function<void(QWidget *, const QString &, const QString &)> vs_fnWarning;
    // Runs the block dialog; true for OK. Tests replace it to drive the dialog.
    static std::function<bool(CDlg_ScheduleSettingDetail &)> vs_fnRunDetail;
    // Today's date as yyyymmdd; tests give their own.
    static std::function<int()> vs_fnToday;

    // -- operations of the selection and the lists --
    void m_S_OnTabChange(int vl_nTab);
    void m_S_OnWeekTreeSel();
    void m_S_OnSpecialTreeSel();
    void m_S_LoadWeekSchedule();
    void m_S_SaveWeekSchedule();
    void m_S_ShowWeekBars();
    void m_S_LoadSpecialDaySchedule();
    void m_S_SaveSpecialDaySchedule();
    void m_S_ShowSpecialDayBar();
    void m_S_BuildSpecialDayTree();
    void m_S_ShowDayBlocks(int vl_nDay);
    void m_S_OnBlockListClick();
    void m_S_UpdateBlockButtons();

    // -- block editing and copying --
    bool m_S_ApplyBlock(const CScheduleDoc::stDef_SchInfo &vl_b, int vl_nTarget);
    void m_S_OnAdd();
    void m_S_OnSetting();
    void m_S_OnDelete();
    void m_S_OnCopy();
    void m_S_OnPaste();
    void m_S_OnPasteCommand(int vl_nCmd);
    void m_S_OnApplyAll();
    void m_S_PasteToDay(int vl_nDay);
    void m_S_PasteToAllCameras(int vl_nDay);
    void m_S_OnTimeSelect(qint64 vl_nBlock, qint64 vl_nRow);
    void m_S_OnNewRange();
    void m_S_OnAddSpecialDate();
    void m_S_OnDeleteSpecialDate();
    // The paste menu of the weekly mode (the caller owns it).
    QMenu *m_F_p_BuildPasteMenu();

    // -- preview --
    void m_S_SetPreviewCamera();
    void m_S_DrawPreview();
    // The camera's channel number from its device block, -1 when unknown.
    int m_F_n_CameraChannel(int vl_nCamera) const;
    // The DI count of the camera's channel record, -1 when unknown.
    int m_F_n_CameraDICount(int vl_nCamera) const;

    void OnOK();
    void OnCancel();

    // -- state and controls --
    int m_F_n_Mode() const { return vm_nMode; }
    int m_F_n_Camera() const { return vm_nCamera; }
    int m_F_n_Day() const { return vm_nDay; }
    int m_F_n_BlockRow() const { return vm_nBlockRow; }
    int m_F_n_SpecialDate() const { return vm_nSpecialDate; }
    int m_F_n_PreviewCamera() const { return vm_nPreviewCamera; }
    int m_F_n_PreviewStatus() const { return vm_nPreviewStatus; }
    const CScheduleDoc::DayList &m_F_list_Day(int vl_nIndex) const { return vm_lists[vl_nIndex]; }
    bool m_F_b_HasCopy() const { return vm_copied.has_value(); }
    const QList<int> &m_F_list_SpecialDates() const { return vm_listSpecialDates; }
    CScheduleDoc &m_F_r_Doc() { return vm_doc; }
    QTabBar *m_F_p_Tab() const { return vm_pTab; }
    QTreeWidget *m_F_p_WeekTree() const { return vm_pWeekTree; }
    QTreeWidget *m_F_p_SpecialTree() const { return vm_pSpecialTree; }
    CSchTimeListCtrl *m_F_p_TimeList() const { return vm_pTimeList; }
    CListCtrlEx *m_F_p_BlockList() const { return vm_pBlockList; }
    CPngBtn *m_F_p_Btn(int vl_nId) const;
    CDateTimeCtrlMouseWheel *m_F_p_DatePicker() const { return vm_pDatePicker; }
    QWidget *m_F_p_Preview() const { return vm_pPreview; }
    // The status picture file last drawn (empty: video or none).
    const QString &m_F_s_StatusFile() const { return vm_sStatusFile; }
    QPushButton *m_F_p_OK() const { return vm_pBtnOK; }
    QPushButton *m_F_p_Cancel() const { return vm_pBtnCancel; }

protected:
    void timerEvent(QTimerEvent *pl_pEvent) override;
    void reject() override;

private:
    QString m_F_s_Text(const QString &vl_sKey, const QString &vl_sDefault) const;
    QString m_F_s_TypeText(const CScheduleDoc::stDef_SchInfo &vl_st) const;
    void m_S_AddCameraItems(QTreeWidget *pl_pTree, QTreeWidgetItem *pl_pParent, bool vl_bWeekDays);
    void m_S_ClearTrees();
    void m_S_ConnectBars();
    void m_S_ClearTimeList();
    void m_S_RefreshCurrent();
    bool m_F_b_RunDetail(CScheduleDoc::stDef_SchInfo &vl_st);
    void m_S_LoadPreviewRight();
    void m_S_SetViewerBit(int vl_nCamera, bool vl_bSet);
    void m_S_ReleasePreview();
    void m_S_ShowStatusPicture(int vl_nStatus);
    CScheduleDoc::DayList &m_F_r_CurrentDay();

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CScheduleDoc vm_doc;
    int vm_nMode = 0;
    int vm_nCamera = -1;
    int vm_nDay = -1;
    int vm_nBlockRow = -1;
    int vm_nSpecialDate = -1;
    CScheduleDoc::WeekLists vm_lists;
    std::optional<CScheduleDoc::DayList> vm_copied;
    QList<int> vm_listSpecialDates;
    QList<int> vm_listCameras;
    QString vm_sPreviewRight;
    bool vm_bPreviewRightFailed = false;
    int vm_nPreviewCamera = -1;
    int vm_nPreviewChannel = -1;
    int vm_nPreviewStatus = 0;
    CShmEncVideo_QX *pm_pEncVideo = nullptr;
    CShmDecVideo_QX *pm_pDecVideo = nullptr;
    int vm_nTimer = 0;
    bool vm_bClosing = false;

    QTabBar *vm_pTab = nullptr;
    QTreeWidget *vm_pWeekTree = nullptr;
    QTreeWidget *vm_pSpecialTree = nullptr;
    CSchTimeListCtrl *vm_pTimeList = nullptr;
    CListCtrlEx *vm_pBlockList = nullptr;
    CPngBtn *vm_pBtnAdd = nullptr;
    CPngBtn *vm_pBtnSetting = nullptr;
    CPngBtn *vm_pBtnDelete = nullptr;
    CPngBtn *vm_pBtnCopy = nullptr;
    CPngBtn *vm_pBtnPaste = nullptr;
    CPngBtn *vm_pBtnApplyAll = nullptr;
    CPngBtn *vm_pBtnDateAdd = nullptr;
    CPngBtn *vm_pBtnDateDelete = nullptr;
    QGroupBox *vm_pGroup = nullptr;
    CDateTimeCtrlMouseWheel *vm_pDatePicker = nullptr;
    QWidget *vm_pPreview = nullptr;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    std::unique_ptr<CRender> vm_pRender;
    std::vector<BYTE> vm_vPicBuf;
    QString vm_sStatusFile;
    QPushButton *vm_pBtnOK = nullptr;
    QPushButton *vm_pBtnCancel = nullptr;
};
