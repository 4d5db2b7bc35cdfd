/*
 * Declares the dialog that offers a grid of search pictures and gives back one chosen time. The
 * caller sets camera, range, zone and callback, runs the dialog and reads m_F_n_Result. In
 * between, the callback can use m_F_b_Detail and m_F_p_TimeArray to learn what is wanted and
 * m_S_SetPicture to deliver it.
 */
#pragma once

#include "base/CRect.h"
#include "platform/WinTypes.h"
#include "search/Kvl_SmartSearch.h"

#include <QBasicTimer>
#include <QDialog>

#include <map>
#include <memory>

class CEnvObj;
class CPngBtn;
class CSequentialDetailView;
class CSequentialSecDlg;
class CSequentialViewCtrl;
class CTimeBar;
class QCheckBox;
class QComboBox;
class QLabel;

// The modal sequential search: a grid of pictures at equally spaced times of one camera's
// range, a time bar above it and a floating window that enlarges the picture under the
// mouse. Pictures come from the caller's callback, called synchronously on this thread.
class CSequentialSearchDlg : public QDialog
{
    Q_OBJECT
public:
    // Keys of the controls in vm_mapCtrl and, for the buttons and the two combo boxes, the
    // commands of m_S_OnCommand. OK and Cancel use the plain values 1 and 2.
    enum : int
    {
        vs_nIDDivision = 10008,
        vs_nIDSplit = 10009,
        vs_nIDShowDetail = 10010,
        vs_nIDSearch = 10011,
        vs_nIDPreSearch = 10012,
        vs_nIDDetailPicture = 10013,
        vs_nIDFirstPage = 10014,
        vs_nIDPrePage = 10015,
        vs_nIDNextPage = 10016,
        vs_nIDLastPage = 10017,
        vs_nIDStartTime = 10018,
        vs_nIDEndTime = 10019,
        vs_nIDDivisionText = 10020,
        vs_nIDSplitText = 10021,
        vs_nIDSelText = 10022,
        vs_nIDTimeBar = 1000,
    };
    static constexpr int vs_nFirstSearchMs = 50;
    static constexpr int vs_nGridW = 800;
    // m_F_rc_GridArea gets this height from its own offsets, 630 - 30 = 600, so the two must
    // change together.
    static constexpr int vs_nGridH = 600;

    CSequentialSearchDlg(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CSequentialSearchDlg() override;

    void m_S_SetCamID(int vl_nCamID) { vm_nCamID = vl_nCamID; }
    void m_S_SetRange(uint64_t vl_nStart, uint64_t vl_nEnd);
    void m_S_SetCallback(void *pl_pContext, PFN_SearchCallback pl_fn);
    void m_S_SetZone(TIME_ZONE_INFORMATION *pl_pZone);

    int m_F_n_CamID() const { return vm_nCamID; }
    // True from just before the detail callback until the detail dialog has closed.
    bool m_F_b_Detail() const { return vm_pSecDlg != nullptr; }
    // The times of the grid search, or the earlier and later selected time while m_F_b_Detail is
    // true. Ask for the pointer anew in each callback, as its target changes.
    CSearchTimeArray *m_F_p_TimeArray();
    // The slot counts just for the grid; detail pictures are appended in the order they come.
    void m_S_SetPicture(int vl_nSlot, uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi, const unsigned char *pl_pPic);
    // The later of the two selected times after OK, else 0.
    uint64_t m_F_n_Result() const { return vm_nResult; }

    // Notices from the grid and the time bar.
    void m_S_OnSelectionChanged();
    void m_S_OnPageChanged();
    void m_S_OnHoverChanged();
    void m_S_OnCommand(int vl_nID);

    CSequentialViewCtrl *m_F_p_Ctrl() const { return vm_pCtrl.get(); }
    // Null before the first show, like the floating window.
    CTimeBar *m_F_p_TimeBar() const { return vm_pTimeBar; }
    CSequentialDetailView *m_F_p_DetailView() const { return vm_pDetailView; }
    QWidget *m_F_p_Control(int vl_nID) const;
    CSequentialSecDlg *m_F_p_SecDlg() const { return vm_pSecDlg; }
    CRect m_F_rc_GridArea() const;

protected:
    void timerEvent(QTimerEvent *pl_pEvent) override;
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void showEvent(QShowEvent *pl_pEvent) override;
    void accept() override;
    void reject() override;

private:
    void m_S_InitDialog();
    QRect m_F_rc_Dlu(int vl_nX, int vl_nY, int vl_nW, int vl_nH) const;
    void m_S_CallBack();
    void m_S_SplitSearch();
    void m_S_Search();
    void m_S_PreSearch();
    void m_S_DetailPicture();
    QString m_F_s_Text(const char *pl_pKey, const char *pl_pDefault) const;

    CEnvObj *vm_pEnv = nullptr;
    int vm_nCamID = -1;
    uint64_t vm_nStart = 0;
    uint64_t vm_nEnd = 0;
    int vm_nSplit = 16;
    // Not copied, so it has to outlive the dialog.
    TIME_ZONE_INFORMATION *vm_pZone = nullptr;
    void *vm_pContext = nullptr;
    PFN_SearchCallback vm_fnCallback = nullptr;
    // The time bar and the floating window are given its raw address.
    std::unique_ptr<CSequentialViewCtrl> vm_pCtrl;
    CSequentialDetailView *vm_pDetailView = nullptr; // owned
    CTimeBar *vm_pTimeBar = nullptr;                 // child
    CSequentialSecDlg *vm_pSecDlg = nullptr;         // only while detail pictures are shown
    CSearchTimeArray vm_arrDetailTime;
    // The widgets belong to Qt as children; the map just finds them by ID.
    std::map<int, QWidget *> vm_mapCtrl;
    QComboBox *vm_pDivision = nullptr;
    QComboBox *vm_pSplit = nullptr;
    QCheckBox *vm_pShowDetail = nullptr;
    QLabel *vm_pSelText = nullptr;
    QBasicTimer vm_timerFirst;
    bool vm_bInit = false;
    uint64_t vm_nResult = 0;
};
