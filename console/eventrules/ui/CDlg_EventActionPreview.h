#pragma once

#include "console/eventrules/ui/CDlg_EventActionBase.h"

#include <QWidget>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;

// One cell of the preview layout picture: its index, the camera entry it shows (0 none,
// 1-64 camera number) and whether it is the selected one.
class CWndQuadView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb vs_clrHighlight = qRgb(255, 128, 0);
    static constexpr QRgb vs_clrFrame = qRgb(128, 128, 128);

    CWndQuadView(int vl_nIndex, QWidget *pl_pParent);

    int vm_nIndex = -1;
    int vm_nCamera = 0;
    bool vm_bHighlight = false;

signals:
    void sig_Clicked(int vl_nIndex);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
};

// The cameras the console shows in a chosen division when the event fires (Type 11).
class CDlg_EventActionPreview : public CDlg_EventActionBase
{
    Q_OBJECT
public:
    static constexpr int vs_nIdDivision = 1449;
    static constexpr int vs_nIdCamera = 1455;
    static constexpr int vs_nIdArea = 1459;
    static constexpr int vs_nCells = 64;
    static constexpr int vs_nDivisions = 9;

    explicit CDlg_EventActionPreview(QWidget *pl_pParent = nullptr);

    QComboBox *m_F_p_Divisions() const { return vm_pDivision; }
    QComboBox *m_F_p_Cameras() const { return vm_pCamera; }
    CWndQuadView *m_F_p_Cell(int vl_nIndex) const;
    int m_F_n_Division() const { return vm_nDiv; }
    int m_F_n_SelectedCell() const { return vm_nSelCell; }
    void m_S_SelectCell(int vl_nIndex);

protected:
    void m_S_Fill() override;
    void m_S_OnOK() override;

private:
    void m_S_Layout(int vl_nDiv);

    QGroupBox *vm_pGroup = nullptr;
    QLabel *vm_pDivLabel = nullptr;
    QLabel *vm_pCamLabel = nullptr;
    QComboBox *vm_pDivision = nullptr;
    QComboBox *vm_pCamera = nullptr;
    QWidget *vm_pArea = nullptr;
    std::array<CWndQuadView *, vs_nCells> vm_pCells{};
    std::array<std::vector<int>, vs_nDivisions> vm_arrCams;
    int vm_nDiv = 0;
    int vm_nSelCell = -1;
};
