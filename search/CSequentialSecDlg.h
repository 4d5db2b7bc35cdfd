#pragma once

#include "base/CMemManage.h"
#include "base/CRect.h"
#include "gui/core/TileScrollMath.h"
#include "gui/render/CRender.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QWidget>

#include <list>
#include <memory>
#include <vector>

class CDrawSurface;
class CEnvObj;
class CPngBtn;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QScrollBar;

// One tile of the detail pictures: a tick box with the number and time, the picture below.
class CSequentialSecView : public QWidget
{
    Q_OBJECT
public:
    explicit CSequentialSecView(QWidget *pl_pParent = nullptr);
    ~CSequentialSecView() override;
    virtual bool m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, const CMemManage *pl_pRec, int vl_nIndex,
                              const TIME_ZONE_INFORMATION *pl_pZone);
    bool m_F_b_Ticked() const;
    QCheckBox *m_F_p_Tick() const { return vm_pTick; }
    const CMemManage *m_F_p_Record() const { return vm_pRec; }
    void m_S_Redraw();

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;

private:
    QCheckBox *vm_pTick = nullptr;
    const CMemManage *vm_pRec = nullptr;
    CRender vm_render;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    int vm_nIndex = 0;
};

// The scrolling two-column list of detail tiles; one step is one row.
class CSequentialSecScroll : public QWidget
{
    Q_OBJECT
public:
    explicit CSequentialSecScroll(QWidget *pl_pParent = nullptr);
    ~CSequentialSecScroll() override;
    virtual bool m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, UINT vl_nID,
                              const std::list<std::unique_ptr<CMemManage>> *pl_pList);
    void m_S_SetZone(const TIME_ZONE_INFORMATION *pl_pZone) { vm_pZone = pl_pZone; }
    const std::vector<CSequentialSecView *> &m_F_GetTiles() const { return vm_arrTile; }
    const TileScrollMath::stDef_Layout &m_F_GetLayout() const { return vm_layout; }
    int m_F_n_GetPos() const { return vm_nPos; }
    QScrollBar *m_F_p_ScrollBar() const { return vm_pBar; }
    void m_S_ScrollTo(int vl_nWanted);

protected:
    void wheelEvent(QWheelEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

private:
    TileScrollMath::stDef_Layout vm_layout;
    int vm_nPos = 0;
    BYTE vm_byTracking = 0;
    const std::list<std::unique_ptr<CMemManage>> *vm_pList = nullptr;
    std::vector<CSequentialSecView *> vm_arrTile;
    const TIME_ZONE_INFORMATION *vm_pZone = nullptr;
    QWidget *vm_pClient = nullptr;
    QScrollBar *vm_pBar = nullptr;
};

// The detail pictures between two close times, saved as image files into a chosen folder.
class CSequentialSecDlg : public QDialog
{
    Q_OBJECT
public:
    enum : int
    {
        vs_nIDScroll = 1000,
        vs_nIDSaveTo = 10004,
        vs_nIDFolder = 10005,
        vs_nIDType = 10006,
    };
    CSequentialSecDlg(CEnvObj *pl_pEnv, const TIME_ZONE_INFORMATION *pl_pZone, QWidget *pl_pParent = nullptr);
    ~CSequentialSecDlg() override;

    // Appends a picture; a call without a usable picture is ignored.
    void m_S_AddPicture(uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi, const unsigned char *pl_pPic);
    const std::list<std::unique_ptr<CMemManage>> &m_F_GetList() const { return vm_list; }
    CSequentialSecScroll *m_F_p_Scroll() const { return vm_pScroll; }
    QLineEdit *m_F_p_Folder() const { return vm_pFolder; }
    QComboBox *m_F_p_Type() const { return vm_pType; }
    void m_S_OnCommand(int vl_nID);
    // The file name of a picture: local time with milliseconds, "%04d%02d%02d%02d%02d%02d%03d".
    static QString s_F_s_FileName(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone);

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    void m_S_InitDialog();
    void m_S_OnOK();
    QString m_F_s_Text(const char *pl_pKey, const char *pl_pDefault) const;

    std::list<std::unique_ptr<CMemManage>> vm_list;
    CSequentialSecScroll *vm_pScroll = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    const TIME_ZONE_INFORMATION *vm_pZone = nullptr;
    QLineEdit *vm_pFolder = nullptr;
    QComboBox *vm_pType = nullptr;
    bool vm_bInit = false;
};
