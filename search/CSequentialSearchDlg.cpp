/*
 * Runs the dialog around one controller, vm_pCtrl, which keeps the times, pictures, selection and
 * history. A search, started by the first timer or by a command, has the controller set up the
 * times; then m_S_CallBack lets the caller fill in the pictures and refreshes tiles and buttons.
 * While detail pictures are collected, vm_pSecDlg is set and the same callback is served with
 * other times and another destination. Range and zone must be set before the first show, since
 * m_S_InitDialog builds the controls from them.
 */
#include "search/CSequentialSearchDlg.h"

#include "base/CSFunc.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CDlgUnit.h"
#include "gui/core/CFitText.h"
#include "search/CSequentialDetailView.h"
#include "search/CSequentialSecDlg.h"
#include "search/CSequentialView.h"
#include "search/CSequentialViewCtrl.h"
#include "search/CTimeBar.h"
#include "search/SearchLang.h"
#include "search/SearchMath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QTimerEvent>

namespace
{
// One button: place and size in dialog units, text key with its fallback, and the image number
// given to m_S_SetPng. The ID is both the key in vm_mapCtrl and the command passed to
// m_S_OnCommand; 1 is OK and 2 is Cancel.
struct stDef_Btn
{
    int vm_nID;
    int x, y, w, h;
    const char *vm_pKey;
    const char *vm_pDefault;
    int vm_nImage;
};
// The dialog's buttons in dialog units.
constexpr stDef_Btn vs_arrBtn[] = {
    {CSequentialSearchDlg::vs_nIDDetailPicture, 304, 7, 50, 14, "DetailPicture", "Detail Picture", 10039},
    {CSequentialSearchDlg::vs_nIDPreSearch, 359, 6, 50, 15, "PreSearch", "Pre Search", 10041},
    {CSequentialSearchDlg::vs_nIDSearch, 414, 6, 50, 15, "Search", "Search", 10045},
    {CSequentialSearchDlg::vs_nIDFirstPage, 7, 383, 50, 14, "FirstPage", "First Page", 10040},
    {CSequentialSearchDlg::vs_nIDPrePage, 58, 383, 50, 14, "PrePage", "Pre Page", 10044},
    {CSequentialSearchDlg::vs_nIDNextPage, 109, 383, 50, 14, "NextPage", "Next Page", 10043},
    {CSequentialSearchDlg::vs_nIDLastPage, 160, 383, 50, 14, "LastPage", "Last Page", 10042},
    {1, 360, 383, 50, 14, "OK", "OK", 10050},
    {2, 414, 383, 50, 14, "Cancel", "Cancel", 10047},
};
}

// No controls exist yet; they are made on the first show, so m_F_p_Control returns null until
// then.
CSequentialSearchDlg::CSequentialSearchDlg(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv), vm_pCtrl(std::make_unique<CSequentialViewCtrl>())
{
    setObjectName(QStringLiteral("SequentialSearchDlg"));
    setModal(true);
    vm_pCtrl->m_S_SetOwnerDlg(this);
    setFixedSize(m_F_rc_Dlu(0, 0, 471, 404).size());
}

// The floating window keeps a raw pointer to the controller, so it goes before vm_pCtrl is reset.
// Left to Qt, it would be deleted as a child after the members of this class are gone.
CSequentialSearchDlg::~CSequentialSearchDlg()
{
    delete vm_pDetailView;
    delete vm_pSecDlg;
    vm_pSecDlg = nullptr;
    vm_pCtrl.reset();
}

void CSequentialSearchDlg::m_S_SetRange(uint64_t vl_nStart, uint64_t vl_nEnd)
{
    vm_nStart = vl_nStart;
    vm_nEnd = vl_nEnd;
}

void CSequentialSearchDlg::m_S_SetCallback(void *pl_pContext, PFN_SearchCallback pl_fn)
{
    vm_pContext = pl_pContext;
    vm_fnCallback = pl_fn;
}

// The grid gets a new zone at once, the time bar just when it is made.
void CSequentialSearchDlg::m_S_SetZone(TIME_ZONE_INFORMATION *pl_pZone)
{
    vm_pZone = pl_pZone;
    vm_pCtrl->m_S_SetZone(pl_pZone);
}

QString CSequentialSearchDlg::m_F_s_Text(const char *pl_pKey, const char *pl_pDefault) const
{
    return SearchLang::s_F_s_Text(vm_pEnv, QString::fromLatin1(pl_pKey), QString::fromLatin1(pl_pDefault));
}

QRect CSequentialSearchDlg::m_F_rc_Dlu(int vl_nX, int vl_nY, int vl_nW, int vl_nH) const
{
    const QSize base = CDlgUnit::s_F_sz_BaseUnits(font());
    return QRect(CDlgUnit::s_F_n_ToPixelX(base, vl_nX), CDlgUnit::s_F_n_ToPixelY(base, vl_nY),
                 CDlgUnit::s_F_n_ToPixelX(base, vl_nW), CDlgUnit::s_F_n_ToPixelY(base, vl_nH));
}

QWidget *CSequentialSearchDlg::m_F_p_Control(int vl_nID) const
{
    const auto it = vm_mapCtrl.find(vl_nID);
    return it == vm_mapCtrl.end() ? nullptr : it->second;
}

// The grid has equal margins left and right and leaves room for the bottom row. For a dialog 820
// wide and 700 high, m is 10 and the area runs from 10,60 to 810,660, which is 800 x 600.
CRect CSequentialSearchDlg::m_F_rc_GridArea() const
{
    const int m = (width() - vs_nGridW) / 2;
    const int bottom = height();
    return CRect(m, bottom - m - 630, m + vs_nGridW, bottom - m - 30);
}

void CSequentialSearchDlg::showEvent(QShowEvent *pl_pEvent)
{
    if (!vm_bInit)
    {
        // Set before the build, because m_S_OnSelectionChanged and m_S_OnPageChanged, called near
        // its end, return at once while it is false.
        vm_bInit = true;
        m_S_InitDialog();
    }
    QDialog::showEvent(pl_pEvent);
}

void CSequentialSearchDlg::m_S_InitDialog()
{
    setWindowTitle(m_F_s_Text("SequentialSearch", "Sequential Search"));
    auto label = [this](int id, int x, int y, int w, int h, const QString &text) {
        auto *p = new QLabel(text, this);
        p->setGeometry(m_F_rc_Dlu(x, y, w, h));
        vm_mapCtrl[id] = p;
        return p;
    };
    vm_pSelText = label(vs_nIDSelText, 7, 13, 152, 8, QString());
    vm_pShowDetail = new QCheckBox(m_F_s_Text("ShowDetailWindow", "Show Detail Window"), this);
    vm_pShowDetail->setGeometry(m_F_rc_Dlu(213, 9, 86, 10));
    vm_mapCtrl[vs_nIDShowDetail] = vm_pShowDetail;
    for (const stDef_Btn &b : vs_arrBtn)
    {
        auto *pBtn = new CPngBtn(this);
        pBtn->setGeometry(m_F_rc_Dlu(b.x, b.y, b.w, b.h));
        pBtn->m_S_SetPng(SearchLang::s_F_s_Module(), QStringLiteral("PNG"), DWORD(b.vm_nImage), 0, 0, 0);
        pBtn->setText(m_F_s_Text(b.vm_pKey, b.vm_pDefault));
        pBtn->setAutoDefault(false);
        const int id = b.vm_nID;
        connect(pBtn, &QPushButton::clicked, this, [this, id] { m_S_OnCommand(id); });
        vm_mapCtrl[id] = pBtn;
    }
    // Captions longer than their buttons: the top row grows to the left from its last button,
    // each control ending 4 pixels before the next (the check box makes way last); the
    // dialog's Cancel grows to the right.
    {
        // The limit for the next control to the left; -1 means no button is placed yet. With right
        // at 696, a button 90 wide at x 620 would end at 710, so it moves to 606 before it grows.
        int right = -1;
        for (int id : {int(vs_nIDSearch), int(vs_nIDPreSearch), int(vs_nIDDetailPicture)})
        {
            QWidget *btn = m_F_p_Control(id);
            if (!btn)
                continue;
            if (right >= 0 && btn->x() + btn->width() > right)
                btn->move(right - btn->width(), btn->y());
            CFitText::s_F_n_GrowLeft(btn);
            right = btn->x() - 4;
        }
        if (right >= 0 && vm_pShowDetail->x() + vm_pShowDetail->width() > right)
        {
            // The check box is cut at the limit and moved left when its text needs more. At x 350,
            // 150 wide, with right at 450, w is 100; a need of 120 puts it at 330 with width 120,
            // a need of 90 leaves it at 350 with width 100.
            const int w = std::min(vm_pShowDetail->width(), right - vm_pShowDetail->x());
            const int need = CFitText::s_F_n_Need(vm_pShowDetail);
            vm_pShowDetail->setGeometry(need > w ? right - need : vm_pShowDetail->x(), vm_pShowDetail->y(),
                                        std::max(w, need), vm_pShowDetail->height());
        }
    }
    CFitText::s_F_n_Grow(m_F_p_Control(2));
    // Wide enough for "23:59:59" in the dialog font.
    label(vs_nIDStartTime, 7, 26, 33, 8, SearchMath::s_F_s_Clock(vm_nStart, vm_pZone));
    label(vs_nIDEndTime, 431, 26, 33, 8, SearchMath::s_F_s_Clock(vm_nEnd, vm_pZone));
    label(vs_nIDDivisionText, 212, 386, 30, 8, m_F_s_Text("Division", "Division"));
    label(vs_nIDSplitText, 280, 386, 40, 8, m_F_s_Text("TimeSplit", "Time Split"));

    // 1. Division 1x1 .. 6x6, 4 x 4 first.
    vm_pDivision = new QComboBox(this);
    vm_pDivision->setGeometry(m_F_rc_Dlu(242, 384, 30, 12));
    for (int i = 1; i <= SearchMath::vs_nMaxDivision; ++i)
        vm_pDivision->addItem(QString::asprintf("%dx%d", i, i), i);
    // Index 3 is the entry with data 4 and has to match the division given to the controller
    // below.
    vm_pDivision->setCurrentIndex(3);
    vm_mapCtrl[vs_nIDDivision] = vm_pDivision;
    vm_pCtrl->m_S_SetDivision(4, m_F_rc_GridArea(), this);
    // 2. Time split 4 .. 36, 16 first.
    vm_pSplit = new QComboBox(this);
    vm_pSplit->setGeometry(m_F_rc_Dlu(320, 384, 30, 12));
    for (int i = SearchMath::vs_nMinSplit; i <= SearchMath::vs_nMaxSplit; ++i)
        vm_pSplit->addItem(QString::number(i), i);
    // The list starts at vs_nMinSplit, so the index is the split less that: 16 - 4 = 12.
    vm_pSplit->setCurrentIndex(16 - SearchMath::vs_nMinSplit);
    vm_mapCtrl[vs_nIDSplit] = vm_pSplit;
    // activated comes from a choice by the user, so setting an index in code starts no search,
    // while choosing the same split again repeats it.
    connect(vm_pDivision, &QComboBox::activated, this, [this] { m_S_OnCommand(vs_nIDDivision); });
    connect(vm_pSplit, &QComboBox::activated, this, [this] { m_S_OnCommand(vs_nIDSplit); });

    // 4. The floating window, centred over the dialog.
    vm_pDetailView = new CSequentialDetailView(vm_pCtrl.get(), this);
    vm_pDetailView->m_S_PlaceOver(this);
    // Shown once the dialog itself is on the screen, where the window system put it: a window
    // mapped before its owner would end up under it.
    QTimer::singleShot(0, vm_pDetailView, [this] {
        // The user may have cleared the box before this ran.
        if (!vm_pShowDetail->isChecked())
            return;
        vm_pDetailView->m_S_PlaceOver(this);
        vm_pDetailView->show();
        vm_pDetailView->raise();
    });
    // Checked before toggled is connected, so this does not show the window early.
    vm_pShowDetail->setChecked(true);
    connect(vm_pShowDetail, &QCheckBox::toggled, this,
            [this](bool on) { vm_pDetailView->setVisible(on); });

    // 5. The time bar between the two time texts.
    const QRect rc18 = m_F_p_Control(vs_nIDStartTime)->geometry();
    const QRect rc19 = m_F_p_Control(vs_nIDEndTime)->geometry();
    vm_pTimeBar = new CTimeBar(this);
    vm_pTimeBar->m_F_b_Create(CRect(rc18.x() + rc18.width(), rc18.y(), rc19.x() - 8, rc18.y() + rc18.height()), this,
                              vs_nIDTimeBar);
    vm_pTimeBar->m_S_SetOwner(this, vm_pCtrl.get(), vm_pZone);
    vm_pTimeBar->m_S_SetWholeRange(vm_nStart, vm_nEnd);
    // The search range is put in ascending order here, since m_S_SplitSearch passes it on as it
    // stands.
    vm_pTimeBar->m_S_SetSearchRange(std::min(vm_nStart, vm_nEnd), std::max(vm_nStart, vm_nEnd));
    vm_mapCtrl[vs_nIDTimeBar] = vm_pTimeBar;

    // 6. Texts, then the first search a moment after the dialog shows.
    m_S_OnSelectionChanged();
    m_S_OnPageChanged();
    vm_timerFirst.start(vs_nFirstSearchMs, this);
    // Controls made while the dialog is being shown are shown with it.
    for (QWidget *pChild : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!pChild->isWindow())
            pChild->show();
}

void CSequentialSearchDlg::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() == vm_timerFirst.timerId())
    {
        // A QBasicTimer repeats, so it is stopped to run the first search once.
        vm_timerFirst.stop();
        m_S_SplitSearch();
        return;
    }
    QDialog::timerEvent(pl_pEvent);
}

void CSequentialSearchDlg::paintEvent(QPaintEvent *pl_pEvent)
{
    QDialog::paintEvent(pl_pEvent);
    if (vm_pCtrl)
        vm_pCtrl->m_S_RedrawTiles();
}

// Shared end of the three grid searches. The caller is handed this dialog, from which it can read
// m_F_p_TimeArray and fill slots through m_S_SetPicture before it returns; without a callback the
// tiles are just redrawn.
void CSequentialSearchDlg::m_S_CallBack()
{
    if (vm_fnCallback)
        vm_fnCallback(vm_pContext, 0, this, 0);
    // The caller filled the records: the tiles show them now.
    for (CSequentialView *pTile : vm_pCtrl->m_F_GetTiles())
        pTile->m_S_Redraw();
    if (vm_pDetailView)
        vm_pDetailView->m_S_Redraw();
    m_S_OnSelectionChanged();
}

void CSequentialSearchDlg::m_S_SplitSearch()
{
    // The box is disabled while the callback runs, so another split cannot be chosen in the middle
    // of this one.
    vm_pSplit->setEnabled(false);
    vm_nSplit = vm_pSplit->currentData().toInt();
    // Entries 0 and 1 are the bar's whole range, 2 and 3 the part to be split.
    const uint64_t *t = vm_pTimeBar->m_F_p_Times();
    vm_pCtrl->m_S_Search(vm_nCamID, t[2], t[3], vm_nSplit);
    m_S_CallBack();
    vm_pSplit->setEnabled(true);
    vm_pTimeBar->m_S_ClearSelection();
}

// Splits the selection instead of the bar's range. A time of 0 means not selected, and the two
// times may be in either order.
void CSequentialSearchDlg::m_S_Search()
{
    const SearchMath::stDef_Selection sel = vm_pCtrl->m_F_GetSelection();
    if (!sel.vm_nA || !sel.vm_nB)
    {
        QMessageBox::warning(this, windowTitle(), m_F_s_Text("ErrStartEndTm", "Error Start Time or End Time!"));
        return;
    }
    vm_nSplit = vm_pSplit->currentData().toInt();
    vm_pCtrl->m_S_Search(vm_nCamID, std::min(sel.vm_nA, sel.vm_nB), std::max(sel.vm_nA, sel.vm_nB), vm_nSplit);
    m_S_CallBack();
    // Read after the callback, which can get a writable pointer to these times, so the bar shows
    // the range as the caller left it. An empty array leaves the bar's range as it was.
    const CSearchTimeArray &arr = vm_pCtrl->m_F_GetTimes();
    if (!arr.empty())
        vm_pTimeBar->m_S_SetSearchRange(uint64_t(arr.front()), uint64_t(arr.back()));
    vm_pTimeBar->m_S_ClearSelection();
}

void CSequentialSearchDlg::m_S_PreSearch()
{
    // The controller gives the range of the search it returns to in a and b. If both stay 0, the
    // bar keeps its range.
    uint64_t a = 0, b = 0;
    vm_pCtrl->m_S_PreSearch(a, b);
    m_S_CallBack();
    vm_pTimeBar->m_S_ClearSelection();
    if (a || b)
        vm_pTimeBar->m_S_SetSearchRange(a, b);
}

void CSequentialSearchDlg::m_S_DetailPicture()
{
    const SearchMath::stDef_Selection sel = vm_pCtrl->m_F_GetSelection();
    if (!sel.vm_nA || !sel.vm_nB)
        return;
    auto *pSec = new CSequentialSecDlg(vm_pEnv, vm_pZone, this);
    vm_arrDetailTime = {int64_t(std::min(sel.vm_nA, sel.vm_nB)), int64_t(std::max(sel.vm_nA, sel.vm_nB))};
    // From here m_F_p_TimeArray and m_S_SetPicture serve the detail dialog. The callback has to
    // run before exec, as the detail dialog builds its tiles from the pictures it holds when first
    // shown. Selected times 2000 and 1000 reach the caller as 1000, 2000.
    vm_pSecDlg = pSec;
    if (vm_fnCallback)
        vm_fnCallback(vm_pContext, 0, this, 0);
    pSec->exec();
    vm_arrDetailTime.clear();
    vm_pSecDlg = nullptr;
    delete pSec;
}

CSearchTimeArray *CSequentialSearchDlg::m_F_p_TimeArray()
{
    return vm_pSecDlg ? &vm_arrDetailTime : &vm_pCtrl->m_F_GetTimes();
}

void CSequentialSearchDlg::m_S_SetPicture(int vl_nSlot, uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi,
                                          const unsigned char *pl_pPic)
{
    if (vm_pSecDlg)
        vm_pSecDlg->m_S_AddPicture(vl_nTime, pl_pBmi, pl_pPic);
    else
        vm_pCtrl->m_S_SetPicture(vl_nSlot, vl_nTime, pl_pBmi, pl_pPic);
}

void CSequentialSearchDlg::m_S_OnCommand(int vl_nID)
{
    switch (vl_nID)
    {
    case 1:
        accept();
        break;
    case 2:
        reject();
        break;
    case vs_nIDDivision:
        // A new division changes how many pictures fit on a page, so the view goes back to page 0.
        // No new search is started here.
        vm_pCtrl->m_S_SetDivision(vm_pDivision->currentData().toInt(), m_F_rc_GridArea(), this);
        vm_pCtrl->m_S_ShowPage(0);
        break;
    case vs_nIDSplit:
        m_S_SplitSearch();
        break;
    case vs_nIDSearch:
        m_S_Search();
        break;
    case vs_nIDPreSearch:
        m_S_PreSearch();
        break;
    case vs_nIDDetailPicture:
        m_S_DetailPicture();
        break;
    case vs_nIDFirstPage:
        vm_pCtrl->m_S_TurnPage(SearchMath::emDef_Page::First);
        break;
    case vs_nIDPrePage:
        vm_pCtrl->m_S_TurnPage(SearchMath::emDef_Page::Prev);
        break;
    case vs_nIDNextPage:
        vm_pCtrl->m_S_TurnPage(SearchMath::emDef_Page::Next);
        break;
    case vs_nIDLastPage:
        vm_pCtrl->m_S_TurnPage(SearchMath::emDef_Page::Last);
        break;
    default:
        break;
    }
}

void CSequentialSearchDlg::m_S_OnSelectionChanged()
{
    // Before the first show there are no controls to update, so a notice that early is dropped.
    if (!vm_bInit)
        return;
    const SearchMath::stDef_Selection &sel = vm_pCtrl->m_F_GetSelection();
    vm_pSelText->setText(SearchMath::s_F_s_SelectionText(m_F_s_Text("SelectTime", "Select Time"), sel, vm_pZone));
    const SearchMath::stDef_SelButtons b = SearchMath::s_F_st_SelButtons(sel, vm_pCtrl->m_F_b_FineStep());
    m_F_p_Control(1)->setEnabled(b.vm_bOK);
    m_F_p_Control(vs_nIDSearch)->setEnabled(b.vm_bSearch);
    m_F_p_Control(vs_nIDDetailPicture)->setEnabled(b.vm_bDetail);
    m_F_p_Control(vs_nIDPreSearch)->setEnabled(vm_pCtrl->m_F_GetHistory().size() > 1);
    if (!sel.vm_nA || !sel.vm_nB)
        vm_pTimeBar->m_S_ClearSelection();
    else if (sel.vm_byFromPictures)
    {
        // A selection made on the pictures is copied onto the bar; any other is left as the bar
        // has it. With an empty or reversed whole range there is no scale to turn times into
        // pixels, so nothing is set.
        const uint64_t *t = vm_pTimeBar->m_F_p_Times();
        if (t[1] > t[0])
        {
            const int w = vm_pTimeBar->width();
            vm_pTimeBar->m_S_SetSelectionPixels(
                SearchMath::s_F_n_TimeToX(std::min(sel.vm_nA, sel.vm_nB), t[0], t[1], w),
                SearchMath::s_F_n_TimeToX(std::max(sel.vm_nA, sel.vm_nB), t[0], t[1], w));
        }
    }
    vm_pCtrl->m_S_RedrawTiles();
}

void CSequentialSearchDlg::m_S_OnPageChanged()
{
    if (!vm_bInit)
        return;
    const SearchMath::stDef_PageButtons b = vm_pCtrl->m_F_st_PageButtons();
    m_F_p_Control(vs_nIDFirstPage)->setEnabled(b.vm_bFirst);
    m_F_p_Control(vs_nIDPrePage)->setEnabled(b.vm_bPrev);
    m_F_p_Control(vs_nIDNextPage)->setEnabled(b.vm_bNext);
    m_F_p_Control(vs_nIDLastPage)->setEnabled(b.vm_bLast);
}

void CSequentialSearchDlg::m_S_OnHoverChanged()
{
    if (vm_pDetailView)
        vm_pDetailView->m_S_Redraw();
}

void CSequentialSearchDlg::accept()
{
    // The result is stored first, since closing the dialog returns control to the caller, who
    // reads it.
    vm_nResult = SearchMath::s_F_n_Result(vm_pCtrl->m_F_GetSelection());
    QDialog::accept();
}

void CSequentialSearchDlg::reject()
{
    // Esc and closing the window also end here, so a result from an earlier run does not remain.
    vm_nResult = 0;
    QDialog::reject();
}
