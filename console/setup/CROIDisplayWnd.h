#pragma once

// The counting page's picture: the set-up preview of slot 64, with the page's zone and line
// dragged over it.

#include "console/setup/CSetupPreview.h"

class CAISetup_PeopleCount_ROI;

class CROIDisplayWnd : public CSetupPreview
{
    Q_OBJECT
public:
    CROIDisplayWnd(CEnvObj *pl_pEnv, QWidget *pl_pParent);
    ~CROIDisplayWnd() override;

    void m_S_SetPage(CAISetup_PeopleCount_ROI *pl_pPage) { vm_pPage = pl_pPage; }
    CAISetup_PeopleCount_ROI *m_F_p_Page() const { return vm_pPage; }

    // The mouse handling both windows share: press picks a point, move drags it, release ends
    // the drag; the hand cursor over a point.
    static void s_S_MousePress(CAISetup_PeopleCount_ROI *pl_pPage, QWidget *pl_pWnd, QMouseEvent *pl_pEvent);
    static void s_S_MouseMove(CAISetup_PeopleCount_ROI *pl_pPage, QWidget *pl_pWnd, QMouseEvent *pl_pEvent);
    static void s_S_MouseRelease(CAISetup_PeopleCount_ROI *pl_pPage, QWidget *pl_pWnd, QMouseEvent *pl_pEvent);

protected:
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    CAISetup_PeopleCount_ROI *vm_pPage = nullptr;
};
