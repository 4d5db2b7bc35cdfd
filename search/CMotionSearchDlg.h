#pragma once

#include "base/CMemManage.h"
#include "gui/render/CRender.h"
#include "platform/WinTypes.h"
#include "search/Kvl_SmartSearch.h"

#include <QBasicTimer>
#include <QDialog>
#include <QRegion>
#include <QWidget>

#include <map>
#include <memory>
#include <atomic>
#include <functional>
#include <mutex>

class CDrawSurface;
class CEnvObj;
class CMotionEngine;
class CMotionSearchDlg;
class QCheckBox;
class QLabel;
class QSlider;

// A 320 x 240 view of the motion search: a picture, the detection region drawn over it
// while it holds the search image, and the detector's changed blocks. Pictures may be set
// from another thread; header and picture are guarded by the view's lock.
class CSSView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nRedrawMs = 200;

    explicit CSSView(QWidget *pl_pParent = nullptr);
    ~CSSView() override;
    virtual bool m_F_b_Create(const QRect &vl_rc, CMotionSearchDlg *pl_pParent, UINT vl_nID);

    // Copies the picture (any thread); the redraw follows on the view's timer.
    void m_S_SetPicture(const BITMAPINFOHEADER &vl_bmi, const unsigned char *pl_pPic, bool vl_bEditable);
    void m_S_ClearPicture();
    BITMAPINFOHEADER m_F_st_Header() const;
    // The picture bytes under the lock, for the detector's base picture.
    void m_S_WithPicture(const std::function<void(const BITMAPINFOHEADER &, const unsigned char *)> &vl_fn) const;

    QRegion &m_F_GetRegion() { return vm_rgn; }
    void m_S_SetAddMode(bool vl_bAdd) { vm_byAdd = vl_bAdd ? 1 : 0; }
    bool m_F_b_AddMode() const { return vm_byAdd != 0; }
    bool m_F_b_Editable() const { return vm_byEditable != 0; }
    void m_S_SetShowMarks(bool vl_bShow);
    bool m_F_b_RedrawPending() const { return vm_byRedraw.load() != 0; }
    const int *m_F_p_RubberBand() const { return vm_arrBand; }
    void m_S_Redraw();
    // The region as rectangle data of the detector's layout (header, then rectangles).
    QByteArray m_F_ba_RegionData() const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void timerEvent(QTimerEvent *pl_pEvent) override;

private:
    mutable std::mutex vm_cs; // header and picture
    BITMAPINFOHEADER vm_bmi{};
    CMemManage vm_pic;
    CRender vm_render;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    int vm_arrBand[4] = {-1, -1, -1, -1};
    QRegion vm_rgn;
    BYTE vm_byAdd = 1;
    std::atomic<BYTE> vm_byEditable{0};
    BYTE vm_byShowMarks = 0;
    std::atomic<BYTE> vm_byRedraw{0};
    CMotionSearchDlg *vm_pOwner = nullptr;
    QBasicTimer vm_timer;
};

// The motion search: the user draws the region on a search image and starts; the caller
// feeds pictures and the dialog reports those with motion in the region.
class CMotionSearchDlg : public QDialog
{
    Q_OBJECT
public:
    enum : int
    {
        vs_nIDStart = 10024,
        vs_nIDStop = 10025,
        vs_nIDSensText = 10026,
        vs_nIDIntervalText = 10027,
        vs_nIDSensitivity = 10028,
        vs_nIDInterval = 10029,
        vs_nIDLevel = 10030,
        vs_nIDIntervalMs = 10031,
        vs_nIDDefault = 10032,
        vs_nIDAdd = 10033,
        vs_nIDDelete = 10034,
        vs_nIDShowSearch = 10035,
        vs_nIDShowMark = 10036,
        vs_nIDGroup = 10037,
        vs_nIDPause = 10038,
    };
    static constexpr int vs_nTimerMs = 200;

    CMotionSearchDlg(CEnvObj *pl_pEnv, void *pl_pContext, PFN_SearchCallback pl_fn, TIME_ZONE_INFORMATION *pl_pZone,
                     QWidget *pl_pParent = nullptr);
    ~CMotionSearchDlg() override;

    void m_S_SetImage(const BITMAPINFOHEADER &vl_bmi, const unsigned char *pl_pPic, uint64_t vl_nTime, bool vl_bSearch);
    bool m_F_b_Detect(const unsigned char *pl_pPic, const BITMAPINFOHEADER &vl_bmi, uint64_t vl_nTime);
    // Posts the command to the dialog's thread (any thread).
    void m_S_Post(int vl_nID);
    int m_F_n_IntervalTime() const;
    bool m_F_b_Find() const { return vm_byFound.load() != 0; }
    const BYTE *m_F_p_HitArray() const { return vm_pHit; }
    void m_S_OnCommand(int vl_nID);

    CSSView *m_F_p_SearchView() const { return vm_pSearchView; }
    CSSView *m_F_p_DetectView() const { return vm_pDetectView; }
    QWidget *m_F_p_Control(int vl_nID) const;
    CMotionEngine *m_F_p_Engine() const { return vm_pEngine.get(); }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
    void timerEvent(QTimerEvent *pl_pEvent) override;
    void accept() override;
    void reject() override;

private:
    void m_S_InitDialog();
    void m_S_EnableControls(bool vl_bIdle);
    void m_S_Start();
    void m_S_CallBack(int vl_nCode);
    QString m_F_s_Text(const char *pl_pKey, const char *pl_pDefault) const;

    CEnvObj *vm_pEnv = nullptr;
    void *vm_pContext = nullptr;
    PFN_SearchCallback vm_fnCallback = nullptr;
    TIME_ZONE_INFORMATION *vm_pZone = nullptr;
    std::unique_ptr<CMotionEngine> vm_pEngine;
    const BYTE *vm_pHit = nullptr;
    int vm_nIntervalPos = 3;
    CSSView *vm_pSearchView = nullptr;
    CSSView *vm_pDetectView = nullptr;
    std::atomic<BYTE> vm_byFound{0};
    BYTE vm_byShowEvery = 0;
    uint64_t vm_nSearchTime = 0;
    std::atomic<uint64_t> vm_nDetectTime{0};
    QLabel *vm_pSearchTime = nullptr;
    QLabel *vm_pDetectTime = nullptr;
    std::map<int, QWidget *> vm_mapCtrl;
    QBasicTimer vm_timer;
    bool vm_bInit = false;
};
