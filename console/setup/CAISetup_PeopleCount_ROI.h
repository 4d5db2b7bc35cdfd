#pragma once

// The counting line and zone page of the people-count sheet: one camera's live picture with
// its counting zone and direction line dragged over it, and its people-counting settings
// (on/off, zone, line, in/out exchange, weekdays) read from and written to the camera.

#include "console/setup/PeopleCountMath.h"

#include "base/xml/CXmlObj.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CEnvObj;
class CROIDisplayWnd;
class CROIOverlayWnd;
class QCheckBox;
class QComboBox;
class QPainter;
class QPushButton;

class CAISetup_PeopleCount_ROI : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nTimeOutMs = 2000;
    static constexpr int vs_nNoDevice = -1;
    // Weekday boxes, Sunday first.
    static constexpr int vs_nWeekIds[7] = {1042, 1046, 1049, 1052, 1056, 1059, 1062};

    // The message boxes of the page (text); the default shows a box with OK. Tests read them.
    static std::function<void(QWidget *, const QString &)> vs_fnMessage;

    explicit CAISetup_PeopleCount_ROI(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CAISetup_PeopleCount_ROI() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    void OnSetActive();
    void OnKillActive();

    void m_S_OnDeviceSelChange();
    void m_S_LoadCameraSetting();
    void m_S_OnUpdateROI();
    void m_S_OnUpdateWeek();
    void m_S_OnCountingOnOff();
    void m_S_OnSwapInOut();
    int m_F_n_ShowMessage(const QString &vl_sText);
    void m_S_StopPreview();

    int m_F_n_HitTest(QPoint vl_pt) const;
    void m_S_DragTo(QPoint vl_pt);
    void m_S_DrawROI(QPainter *pl_pDC);

    CROIDisplayWnd *m_F_p_Display() const { return vm_pDisplay; }
    CROIOverlayWnd *m_F_p_Overlay() const { return vm_pOverlay; }
    QComboBox *m_F_p_Camera() const { return vm_pCamera; }
    QComboBox *m_F_p_Counter() const { return vm_pCounter; }
    QCheckBox *m_F_p_Week(int vl_nDay) const { return vm_pWeek[vl_nDay]; }
    QCheckBox *m_F_p_Swap() const { return vm_pSwap; }
    QCheckBox *m_F_p_On() const { return vm_pOn; }
    QPushButton *m_F_p_UpdateRoi() const { return vm_pBtnRoi; }
    QPushButton *m_F_p_UpdateWeek() const { return vm_pBtnWeek; }
    PeopleCountRoi::stDef_Geometry &m_F_r_Geometry() { return vm_geo; }
    int m_F_n_Device() const { return vm_nDevice; }
    QColor m_F_clr_Zone() const { return vm_clrZone; }
    QColor m_F_clr_Line() const { return vm_clrLine; }
    QColor m_F_clr_Mark() const { return vm_clrMark; }

    // The drag state the mouse handlers of both windows share.
    int vm_nDragIndex = -1;
    bool vm_bDragging = false;

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
    void hideEvent(QHideEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    // A camera GET; the length of the answer, or -1 for a failed connection.
    long m_F_n_Get(const QString &vl_sPath, std::string &vl_sAnswer) const;
    void m_S_SetColours(bool vl_bBright);
    void m_S_RedrawOverlay();

    CEnvObj *vm_pEnv = nullptr;
    bool vm_bCreated = false;
    int vm_nDevice = vs_nNoDevice;
    QString vm_sName, vm_sModel;
    std::string vm_sUser, vm_sPass, vm_sIp;
    int vm_nPort = 80;
    int vm_nCounter = 0;
    // The page's own copy of the system document: the working element of slot 64 lives here
    // and is never saved.
    CXmlObj vm_objDoc;
    PeopleCountRoi::stDef_Geometry vm_geo;
    QColor vm_clrZone{255, 255, 0};
    QColor vm_clrLine{255, 0, 0};
    QColor vm_clrMark{0, 0, 255};

    CROIDisplayWnd *vm_pDisplay = nullptr;
    CROIOverlayWnd *vm_pOverlay = nullptr;
    QWidget *vm_pArea = nullptr;
    QComboBox *vm_pCamera = nullptr;
    QComboBox *vm_pCounter = nullptr;
    QCheckBox *vm_pWeek[7] = {};
    QCheckBox *vm_pSwap = nullptr;
    QCheckBox *vm_pOn = nullptr;
    QPushButton *vm_pBtnRoi = nullptr;
    QPushButton *vm_pBtnWeek = nullptr;
};
