#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QString>
#include <QWidget>

class CPngBtn;
class CTabToolWnd;

// Caption bar of a tool pane: a centred title button and the minimise, restore and set-up
// image buttons.
class CTabToolCaptionWnd : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nBtnWidth = 19;
    static constexpr int vs_nBtnHight = 19;
    static constexpr int vs_nBtnCaptionSpacing = 3;
    static constexpr int vs_nBtnTitleWidth = 200;
    static constexpr int vs_nIdStartBtn = 3000;
    static constexpr COLORREF vs_rgbCaptionBackground = RGB(55, 55, 55);
    static constexpr COLORREF vs_rgbText = RGB(255, 255, 255);

    explicit CTabToolCaptionWnd(QWidget *pl_pParent = nullptr);
    ~CTabToolCaptionWnd() override;

    void m_S_Create(CTabToolWnd *pl_pPane, const CRect &vl_rc, const QString &vl_sTitle, int vl_nSetupBtn);
    // Normal images of the minimise, restore, set-up and title buttons; empty paths are skipped.
    void m_S_SetBtnPng(const QString &vl_sMin, const QString &vl_sRestore, const QString &vl_sSetup,
                       const QString &vl_sTitle);
    // 0 minimise, 1 restore, 2 set-up, 3 title; null otherwise.
    CPngBtn *m_F_p_GetCaptionSysFuncBtn(int vl_nIndex) const;
    bool m_F_b_Created() const { return m_bCreated; }

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;

private:
    void m_S_CreateSysFuncBtn();
    void m_S_OnClickSysFuncBtn(unsigned vl_nID);

    CTabToolWnd *m_pPane = nullptr;
    QString m_sTitle;
    CRect m_rcCreate;
    CPngBtn *m_pBtn[4] = {}; // owned as children: minimise, restore, set-up, title
    int m_nSetupBtn = 0;
    bool m_bCreated = false;
};
