/*
 * Lets a user draw a detection region on a reference picture and then marks, in a second view, the
 * blocks where later pictures moved against it. The owner drives the search: it receives numbered
 * events through one callback and hands pictures in through m_S_SetImage and m_F_b_Detect.
 * m_S_Start must run before detection, because it copies the region, the reference picture and the
 * slider settings into the engine. Incoming pictures are only stored under a lock together with a
 * redraw flag, and each view's timer does the drawing later. The engine's hit array is the link
 * between a detection and the marks that paintEvent draws.
 */
#include "search/CMotionSearchDlg.h"

#include "base/CSFunc.h"
#include "global/engines/CMotionEngine.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/render/CDrawSurface.h"
#include "search/SearchLang.h"
#include "search/SearchMath.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimerEvent>

#include <cstring>

namespace
{
QString s_F_s_ClockMs(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone)
{
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(vl_nTime, st, pl_pZone);
    return QString::asprintf("%02d:%02d:%02d.%03d", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

// A 320 x 240 layer filled red where the mask says, blended over the view at 100 of 255.
void s_S_BlendRed(QPainter &vl_p, const QRegion &vl_rgn)
{
    QImage layer(SearchMath::vs_nViewW, SearchMath::vs_nViewH, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends the layer's painter before the layer itself is drawn as an image.
        QPainter pl(&layer);
        pl.setClipRegion(vl_rgn);
        pl.fillRect(layer.rect(), QColor(255, 0, 0));
    }
    vl_p.setOpacity(100.0 / 255.0);
    vl_p.drawImage(0, 0, layer);
    // Full opacity has to come back here, since the caller goes on drawing outlines with the same
    // painter.
    vl_p.setOpacity(1.0);
}
}

CSSView::CSSView(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    // Qt does not clear the background before paintEvent, which draws overlays only; the picture
    // goes to the attached surface in m_S_Redraw.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CSSView::~CSSView() = default;

// The owner is kept because paintEvent asks it for the hit array. show() has to follow
// setParent(), which hides a widget.
bool CSSView::m_F_b_Create(const QRect &vl_rc, CMotionSearchDlg *pl_pParent, UINT vl_nID)
{
    setParent(pl_pParent);
    setObjectName(QStringLiteral("CSSView"));
    setProperty("ctrlId", vl_nID);
    setGeometry(vl_rc);
    vm_pOwner = pl_pParent;
    vm_pSurface = CDrawSurface::s_F_p_Attach(this);
    vm_timer.start(vs_nRedrawMs, this);
    show();
    return true;
}

// Copies the picture and leaves the drawing to timerEvent, so several pictures arriving within one
// tick cost a single redraw. A null picture, a size of 0 or a failed allocation leaves a zeroed
// header, which the other methods read as "no picture".
void CSSView::m_S_SetPicture(const BITMAPINFOHEADER &vl_bmi, const unsigned char *pl_pPic, bool vl_bEditable)
{
    const uint64_t n = pl_pPic ? SearchMath::s_F_n_PictureBytes(vl_bmi) : 0;
    {
        const std::lock_guard<std::mutex> lock(vm_cs);
        if (n == 0 || !vm_pic.m_F_p_MemAlloc(n))
            vm_bmi = BITMAPINFOHEADER{};
        else
        {
            vm_bmi = vl_bmi;
            // The computed length replaces the one in the caller's header, because m_S_Redraw
            // hands this field to the renderer as the picture length.
            vm_bmi.biSizeImage = DWORD(n);
            std::memcpy(vm_pic.m_F_p_GetMemPoint(), pl_pPic, size_t(n));
        }
    }
    vm_byEditable = vl_bEditable ? 1 : 0;
    // Raised only after the copy is complete: a tick that takes the flag then finds the new
    // picture.
    vm_byRedraw = 1;
}

// Zeroing the header is enough to drop the picture. Unlike m_S_SetPicture this redraws at once, so
// it belongs on the GUI thread.
void CSSView::m_S_ClearPicture()
{
    {
        // The lock must be released before m_S_Redraw, which takes the same non-recursive mutex.
        const std::lock_guard<std::mutex> lock(vm_cs);
        vm_bmi = BITMAPINFOHEADER{};
    }
    m_S_Redraw();
}

BITMAPINFOHEADER CSSView::m_F_st_Header() const
{
    const std::lock_guard<std::mutex> lock(vm_cs);
    return vm_bmi;
}

// The function runs with vm_cs held, so it must not call methods of this view that lock it again,
// such as m_F_st_Header. The pointer is null without a picture and is meant for use during the
// call only, as the next m_S_SetPicture may replace the memory.
void CSSView::m_S_WithPicture(const std::function<void(const BITMAPINFOHEADER &, const unsigned char *)> &vl_fn) const
{
    const std::lock_guard<std::mutex> lock(vm_cs);
    vl_fn(vm_bmi, vm_bmi.biWidth && vm_bmi.biHeight ? vm_pic.m_F_p_GetMemPoint() : nullptr);
}

void CSSView::m_S_SetShowMarks(bool vl_bShow)
{
    vm_byShowMarks = vl_bShow ? 1 : 0;
    vm_byRedraw = 1;
}

// Draws the stored picture, or black without one, into the surface; update() then schedules
// paintEvent for the overlays.
void CSSView::m_S_Redraw()
{
    {
        const std::lock_guard<std::mutex> lock(vm_cs);
        if (vm_bmi.biWidth && vm_bmi.biHeight)
        {
            CRender::stDef_DrawInfo info;
            info.vm_pWnd = vm_pSurface;
            info.vm_pPic = vm_pic.m_F_p_GetMemPoint();
            info.vm_nPicLen = vm_bmi.biSizeImage;
            info.vm_bmi = vm_bmi;
            // A bitmap height is negative for top-down rows, so -480 still has to give a source
            // rectangle 480 high.
            info.vm_rcSrc = CRect(0, 0, vm_bmi.biWidth, std::abs(vm_bmi.biHeight));
            info.vm_nRenderType = 0;
            info.vm_bFill = true;
            vm_render.m_F_b_DrawPicture(info);
        }
        else if (vm_pSurface)
        {
            CDrawSurface::CAccess access(*vm_pSurface);
            if (QImage *pImg = access.m_F_p_Image())
                pImg->fill(Qt::black);
        }
    }
    update();
}

void CSSView::paintEvent(QPaintEvent *)
{
    // Without a picture there is nothing to lay marks or a region over.
    if (!m_F_st_Header().biWidth)
        return;
    QPainter p(this);
    if (vm_byEditable)
    {
        // A left edge of -1 means no drag is in progress.
        if (vm_arrBand[0] >= 0)
        {
            p.setPen(QColor(255, 0, 0));
            // drawRect with a one pixel pen covers one pixel more than the width given. A band
            // from 40 to 60 gets width 19, and its outline covers pixels 40 to 59.
            p.drawRect(vm_arrBand[0], vm_arrBand[1], vm_arrBand[2] - vm_arrBand[0] - 1, vm_arrBand[3] - vm_arrBand[1] - 1);
        }
        s_S_BlendRed(p, vm_rgn);
        // The outline of the region, not of the bands it is stored as.
        QPainterPath outline;
        outline.addRegion(vm_rgn);
        p.setPen(QColor(255, 0, 0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline.simplified().translated(-0.5, -0.5));
    }
    const BYTE *pHit = vm_pOwner ? vm_pOwner->m_F_p_HitArray() : nullptr;
    if (vm_byShowMarks && pHit)
    {
        QRegion marked;
        p.setPen(QColor(255, 0, 255));
        for (int i = 0; i < CMotionEngine::vs_nBlocks; ++i)
        {
            // Blocks are numbered row by row, 32 to a row: block 35 is column 3 of row 1.
            if (!pHit[i])
                continue;
            const QRect cell((i % 32) * SearchMath::vs_nCell, (i / 32) * SearchMath::vs_nCell, SearchMath::vs_nCell,
                             SearchMath::vs_nCell);
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            // Hit cells are gathered into one region, so the red layer is built and blended once
            // and not per cell.
            marked += cell;
        }
        s_S_BlendRed(p, marked);
    }
}

// Starts a band of one whole cell at the pressed point. Its left edge of 0 or more is what tells
// the move and release handlers that a drag is running.
void CSSView::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (!vm_byEditable || pl_pEvent->button() != Qt::LeftButton)
        return;
    const QPoint pt = pl_pEvent->position().toPoint();
    vm_arrBand[0] = SearchMath::s_F_n_CellDown(pt.x());
    vm_arrBand[1] = SearchMath::s_F_n_CellDown(pt.y());
    vm_arrBand[2] = vm_arrBand[0] + SearchMath::vs_nCell;
    vm_arrBand[3] = vm_arrBand[1] + SearchMath::vs_nCell;
    update();
}

void CSSView::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (!vm_byEditable || vm_arrBand[0] < 0)
        return;
    const QPoint pt = pl_pEvent->position().toPoint();
    vm_arrBand[2] = SearchMath::s_F_n_CellUp(pt.x());
    vm_arrBand[3] = SearchMath::s_F_n_CellUp(pt.y());
    update();
}

// Ends the drag and merges the band into the region, which thus consists of whole cells. The
// second corner comes from the release point, not from the last move.
void CSSView::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (!vm_byEditable || vm_arrBand[0] < 0 || pl_pEvent->button() != Qt::LeftButton)
        return;
    const QPoint pt = pl_pEvent->position().toPoint();
    // The right and bottom edges are exclusive, while a QRect made of two points includes both;
    // hence the -1 below. Edges 40 and 60 become pixels 40 to 59, whichever of the two was pressed
    // first.
    const int r = SearchMath::s_F_n_CellUp(pt.x());
    const int b = SearchMath::s_F_n_CellUp(pt.y());
    // A band dragged up or left still covers the cells between its two corners.
    const QRect rc = QRect(QPoint(std::min(vm_arrBand[0], r), std::min(vm_arrBand[1], b)),
                           QPoint(std::max(vm_arrBand[0], r) - 1, std::max(vm_arrBand[1], b) - 1));
    if (vm_byAdd)
        vm_rgn += rc;
    else
        vm_rgn -= rc;
    // Back to the idle state, so that moves without a new press are ignored.
    vm_arrBand[0] = vm_arrBand[1] = vm_arrBand[2] = vm_arrBand[3] = -1;
    update();
}

void CSSView::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() != vm_timer.timerId())
        return;
    // Reading and clearing the flag is one atomic step: a picture stored during the redraw raises
    // it again and is drawn on the next tick.
    if (vm_byRedraw.exchange(0))
        m_S_Redraw();
}

// Packs the region as the engine takes it: a header, then one RECT for each rectangle of the
// region. An empty region gives the header alone, with a count of 0.
QByteArray CSSView::m_F_ba_RegionData() const
{
    const int n = vm_rgn.rectCount();
    QByteArray data(int(sizeof(CMotionEngine::RGNDATAHEADER)) + n * int(sizeof(RECT)), '\0');
    CMotionEngine::RGNDATAHEADER hdr{};
    hdr.dwSize = sizeof(hdr);
    hdr.iType = 1;
    hdr.nCount = DWORD(n);
    hdr.nRgnSize = DWORD(n * sizeof(RECT));
    const QRect bound = vm_rgn.boundingRect();
    // RECT edges are exclusive, but QRect::right() is left + width - 1. For left 40 and width 20
    // the sum gives the wanted 60, where right() would give 59.
    hdr.rcBound = RECT{bound.left(), bound.top(), bound.left() + bound.width(), bound.top() + bound.height()};
    std::memcpy(data.data(), &hdr, sizeof(hdr));
    int i = 0;
    for (const QRect &rc : vm_rgn)
    {
        const RECT r{rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height()};
        std::memcpy(data.data() + sizeof(hdr) + size_t(i) * sizeof(RECT), &r, sizeof(RECT));
        ++i;
    }
    return data;
}

// Only the engine is made here. The views and controls are built at the first show, so code that
// can run earlier has to check their pointers.
CMotionSearchDlg::CMotionSearchDlg(CEnvObj *pl_pEnv, void *pl_pContext, PFN_SearchCallback pl_fn,
                                   TIME_ZONE_INFORMATION *pl_pZone, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv), vm_pContext(pl_pContext), vm_fnCallback(pl_fn), vm_pZone(pl_pZone),
      vm_pEngine(std::make_unique<CMotionEngine>())
{
    setObjectName(QStringLiteral("MotionSearchDlg"));
    setModal(true);
    setFixedSize(656 - 6, 456 - 30); // the outer size of a framed window
}

CMotionSearchDlg::~CMotionSearchDlg() = default;

QString CMotionSearchDlg::m_F_s_Text(const char *pl_pKey, const char *pl_pDefault) const
{
    return SearchLang::s_F_s_Text(vm_pEnv, QString::fromLatin1(pl_pKey), QString::fromLatin1(pl_pDefault));
}

// Gives null for an id that was not registered, as all ids are before the first show.
QWidget *CMotionSearchDlg::m_F_p_Control(int vl_nID) const
{
    const auto it = vm_mapCtrl.find(vl_nID);
    return it == vm_mapCtrl.end() ? nullptr : it->second;
}

void CMotionSearchDlg::showEvent(QShowEvent *pl_pEvent)
{
    if (!vm_bInit)
    {
        // Show events come again each time the dialog is shown, but the controls may be built only
        // once. The flag is set first, so a show event raised while building cannot start a second
        // build.
        vm_bInit = true;
        m_S_InitDialog();
    }
    QDialog::showEvent(pl_pEvent);
}

void CMotionSearchDlg::m_S_InitDialog()
{
    setWindowTitle(m_F_s_Text("MotionSearch", "Motion Search"));
    vm_pSearchView = new CSSView(this);
    vm_pSearchView->m_F_b_Create(QRect(0, 0, 320, 240), this, 0);
    vm_pSearchTime = new QLabel(QStringLiteral("00:00:00.000"), this);
    vm_pSearchTime->setGeometry(5, 240, 85, 20);
    vm_pDetectView = new CSSView(this);
    vm_pDetectView->m_F_b_Create(QRect(320, 0, 320, 240), this, 0);
    vm_pDetectView->m_S_SetShowMarks(true);
    vm_pDetectTime = new QLabel(QStringLiteral("00:00:00.000"), this);
    vm_pDetectTime->setGeometry(325, 240, 85, 20);

    auto *pGroup = new QGroupBox(m_F_s_Text("SearchSet", "Search Set"), this);
    pGroup->setGeometry(10, 260, 620, 110);
    // The controls seen inside the box are its siblings, not its children, so the box goes to the
    // bottom of the stacking order to keep it from covering them.
    pGroup->lower();
    vm_mapCtrl[vs_nIDGroup] = pGroup;
    auto check = [this](int id, const QRect &rc, const char *key, const char *def, bool on) {
        auto *p = new QCheckBox(m_F_s_Text(key, def), this);
        p->setGeometry(rc);
        p->setChecked(on);
        vm_mapCtrl[id] = p;
        return p;
    };
    check(vs_nIDShowSearch, QRect(20, 280, 200, 20), "ShowSearchImage", "Show Search Image", false);
    QCheckBox *pMark = check(vs_nIDShowMark, QRect(20, 300, 200, 20), "ShowDetectMark", "Show Detect Mark", true);
    // clicked comes from the user's action only; the setChecked call in the helper does not
    // trigger the command.
    connect(pMark, &QCheckBox::clicked, this, [this] { m_S_OnCommand(vs_nIDShowMark); });
    auto button = [this](int id, const QRect &rc, const char *key, const char *def, int image) {
        auto *pBtn = new CPngBtn(this);
        pBtn->setGeometry(rc);
        pBtn->m_S_SetPng(SearchLang::s_F_s_Module(), QStringLiteral("PNG"), DWORD(image), 0, 0, 0);
        pBtn->setText(m_F_s_Text(key, def));
        // In a QDialog a push button is an auto-default one, which the Enter key could press; this
        // turns that off.
        pBtn->setAutoDefault(false);
        connect(pBtn, &QPushButton::clicked, this, [this, id] { m_S_OnCommand(id); });
        vm_mapCtrl[id] = pBtn;
        return pBtn;
    };
    button(vs_nIDDefault, QRect(20, 330, 70, 30), "Default", "Default", 10048);
    CPngBtn *pAdd = button(vs_nIDAdd, QRect(100, 330, 70, 30), "Add", "Add", 10046);
    CPngBtn *pDel = button(vs_nIDDelete, QRect(180, 330, 70, 30), "Delete", "Delete", 10049);
    pAdd->setCheckable(true);
    pDel->setCheckable(true);
    // A button group is exclusive by default, so checking Add releases Delete and the other way
    // round.
    auto *pRadio = new QButtonGroup(this);
    pRadio->addButton(pAdd);
    pRadio->addButton(pDel);
    // setChecked emits no clicked signal, so no command reaches the view here: the view's initial
    // add mode has to agree with this button.
    pAdd->setChecked(true);
    auto label = [this](int id, const QRect &rc, const QString &text) {
        auto *p = new QLabel(text, this);
        p->setGeometry(rc);
        vm_mapCtrl[id] = p;
        return p;
    };
    label(vs_nIDSensText, QRect(270, 280, 100, 30), m_F_s_Text("Sensitivity", "Sensitivity"));
    label(vs_nIDIntervalText, QRect(270, 330, 100, 30), m_F_s_Text("DetectInterval", "Detect Interval"));
    auto slider = [this](int id, const QRect &rc) {
        auto *p = new QSlider(Qt::Horizontal, this);
        p->setGeometry(rc);
        p->setRange(1, 5);
        p->setTickPosition(QSlider::TicksAbove);
        p->setValue(3);
        vm_mapCtrl[id] = p;
        return p;
    };
    QSlider *pSens = slider(vs_nIDSensitivity, QRect(370, 280, 180, 30));
    QSlider *pInt = slider(vs_nIDInterval, QRect(370, 330, 180, 30));
    // The sliders got their value before the signals below are connected, so the first label texts
    // are written directly. The interval text comes from vm_nIntervalPos, which therefore has to
    // start at the slider's position 3.
    QLabel *pLevel = label(vs_nIDLevel, QRect(560, 290, 60, 20), QStringLiteral("Level 3"));
    QLabel *pMs = label(vs_nIDIntervalMs, QRect(560, 340, 60, 20),
                        QString::asprintf("%d ms", SearchMath::s_F_n_IntervalMs(vm_nIntervalPos)));
    connect(pSens, &QSlider::valueChanged, this, [pLevel](int v) { pLevel->setText(QString::asprintf("Level %d", v)); });
    connect(pInt, &QSlider::valueChanged, this,
            [pMs](int v) { pMs->setText(QString::asprintf("%d ms", SearchMath::s_F_n_IntervalMs(v))); });
    button(vs_nIDStart, QRect(140, 380, 90, 30), "Start", "Start", 10052);
    button(vs_nIDPause, QRect(240, 380, 90, 30), "Pause", "Pause", 10051);
    button(vs_nIDStop, QRect(340, 380, 90, 30), "Stop", "Stop", 10054);
    // Ids 1 and 2 are the ones m_S_OnCommand turns into accept() and reject().
    button(1, QRect(440, 380, 90, 30), "OK", "OK", 10050);
    button(2, QRect(540, 380, 90, 30), "Cancel", "Cancel", 10047);
    m_S_EnableControls(true);
    vm_timer.start(vs_nTimerMs, this);
    // Controls made while the dialog is being shown are shown with it.
    for (QWidget *pChild : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!pChild->isWindow())
            pChild->show();
    // Comes last, so the owner finds every control in place when it reacts, for example by setting
    // the first picture.
    m_S_CallBack(0);
}

// Switches between idle (true) and running (false). Pause is the inverse of the others, and Stop
// is left untouched in both states.
void CMotionSearchDlg::m_S_EnableControls(bool vl_bIdle)
{
    // The group box is listed beside its controls because, as it is not their parent, disabling it
    // would not disable them.
    static constexpr int ids[] = {vs_nIDGroup,    vs_nIDShowSearch,   vs_nIDShowMark,    vs_nIDDefault,
                                  vs_nIDAdd,      vs_nIDDelete,       vs_nIDSensText,    vs_nIDIntervalText,
                                  vs_nIDSensitivity, vs_nIDInterval,  vs_nIDLevel,       vs_nIDIntervalMs,
                                  vs_nIDStart,    1,                  2};
    for (int id : ids)
        if (QWidget *p = m_F_p_Control(id))
            p->setEnabled(vl_bIdle);
    if (QWidget *p = m_F_p_Control(vs_nIDPause))
        p->setEnabled(!vl_bIdle);
}

// Reports to the owner: 0 when the dialog is built, 1 on accept, 2 on reject, 3 on start, 4 on
// pause and 5 on stop.
void CMotionSearchDlg::m_S_CallBack(int vl_nCode)
{
    if (vm_fnCallback)
        vm_fnCallback(vm_pContext, 1, this, vl_nCode);
}

void CMotionSearchDlg::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() != vm_timer.timerId())
        return QDialog::timerEvent(pl_pEvent);
    // m_F_b_Detect only stores its time, and the label is refreshed from it here, on the dialog's
    // own timer. 0 means that no time has been set yet.
    const uint64_t t = vm_nDetectTime.load();
    if (t)
        vm_pDetectTime->setText(s_F_s_ClockMs(t, vm_pZone));
}

void CMotionSearchDlg::m_S_SetImage(const BITMAPINFOHEADER &vl_bmi, const unsigned char *pl_pPic, uint64_t vl_nTime,
                                    bool vl_bSearch)
{
    // A search picture becomes the editable reference, and its label is written directly, so this
    // branch belongs on the GUI thread. The other branch stores the time for timerEvent and makes
    // the picture read-only.
    if (vl_bSearch)
    {
        vm_nSearchTime = vl_nTime;
        if (vm_pSearchTime)
            vm_pSearchTime->setText(s_F_s_ClockMs(vl_nTime, vm_pZone));
        if (vm_pSearchView)
            vm_pSearchView->m_S_SetPicture(vl_bmi, pl_pPic, true);
    }
    else
    {
        vm_nDetectTime = vl_nTime;
        if (vm_pDetectView)
            vm_pDetectView->m_S_SetPicture(vl_bmi, pl_pPic, false);
    }
}

// Runs for Continue as well as for Start, so changes made to the region, sliders or reference
// picture during a pause take effect then. It needs the controls built by m_S_InitDialog.
void CMotionSearchDlg::m_S_Start()
{
    auto *pSens = static_cast<QSlider *>(m_F_p_Control(vs_nIDSensitivity));
    auto *pInt = static_cast<QSlider *>(m_F_p_Control(vs_nIDInterval));
    const int level = pSens->value();
    vm_nIntervalPos = pInt->value();
    // Taken once here, so that m_F_b_Detect does not have to read a widget for each picture.
    vm_byShowEvery = static_cast<QCheckBox *>(m_F_p_Control(vs_nIDShowSearch))->isChecked() ? 1 : 0;
    vm_pDetectView->m_S_ClearPicture();
    // A snapshot: the search view stays editable during a run, but what is drawn then counts only
    // from the next start. The array must outlive the call below, which points into it.
    const QByteArray rgn = vm_pSearchView->m_F_ba_RegionData();
    const SearchMath::stDef_Level lv = SearchMath::s_F_st_Level(level);
    vm_pSearchView->m_S_WithPicture([&](const BITMAPINFOHEADER &bmi, const unsigned char *pic) {
        vm_pEngine->m_S_SetParameter(&bmi, pic, level, lv.vm_nPixel, lv.vm_nPercent, lv.vm_nBlocks,
                                     reinterpret_cast<const CMotionEngine::RGNDATA *>(rgn.constData()),
                                     DWORD(rgn.size()), false);
    });
    vm_pEngine->m_S_SetCheckAll(true);
    // The array belongs to the engine, so it is fetched again after the parameters are set.
    vm_pHit = vm_pEngine->m_F_b_Getm_HitArray();
    // Both a reference picture and a selected region are needed. Otherwise the owner gets no start
    // event and the controls stay idle.
    if (vm_pSearchView->m_F_b_Editable() && vm_pEngine->m_S_IsSelectRgn())
    {
        m_S_CallBack(3);
        m_S_EnableControls(false);
    }
    else
        QMessageBox::warning(this, windowTitle(), m_F_s_Text("NoSelReg", "Please select detect region!!"));
}

// Returns true when the picture counts as a hit, either because the engine finds motion or because
// its size differs from the reference.
bool CMotionSearchDlg::m_F_b_Detect(const unsigned char *pl_pPic, const BITMAPINFOHEADER &vl_bmi, uint64_t vl_nTime)
{
    vm_nDetectTime = vl_nTime;
    const BITMAPINFOHEADER base = vm_pSearchView ? vm_pSearchView->m_F_st_Header() : BITMAPINFOHEADER{};
    // Only the size matters, not the row order: heights of 480 and -480 match. Without a reference
    // the header is all zero, so a picture of any real size differs.
    if (vl_bmi.biWidth != base.biWidth || std::abs(vl_bmi.biHeight) != std::abs(base.biHeight))
    {
        // Pictures of different sizes cannot be compared block by block, so every block is marked
        // as hit.
        if (vm_pHit)
            std::memset(const_cast<BYTE *>(vm_pHit), 1, CMotionEngine::vs_nBlocks);
        vm_pDetectView->m_S_SetPicture(vl_bmi, pl_pPic, false);
        return true;
    }
    // A picture shorter than its header says is no picture.
    if (!pl_pPic || SearchMath::s_F_n_PictureBytes(vl_bmi) == 0)
        return false;
    // With the option off, only pictures that count as hits reach the view.
    if (vm_byShowEvery)
        vm_pDetectView->m_S_SetPicture(vl_bmi, pl_pPic, false);
    if (vm_pEngine->m_S_MotionDetect(pl_pPic) != 1)
        return false;
    // Set again after the detection, so that the redraw shows this picture together with the marks
    // it has just produced.
    vm_pDetectView->m_S_SetPicture(vl_bmi, pl_pPic, false);
    vm_byFound = 1;
    return true;
}

// Queues the command to the dialog's own thread and returns before it has run, so a caller on
// another thread can act as if a button had been clicked.
void CMotionSearchDlg::m_S_Post(int vl_nID)
{
    QMetaObject::invokeMethod(this, [this, vl_nID] { m_S_OnCommand(vl_nID); }, Qt::QueuedConnection);
}

// Uses the position taken at the last start, not the slider's present one.
int CMotionSearchDlg::m_F_n_IntervalTime() const
{
    return SearchMath::s_F_n_IntervalMs(vm_nIntervalPos);
}

void CMotionSearchDlg::m_S_OnCommand(int vl_nID)
{
    switch (vl_nID)
    {
    case vs_nIDStart:
        m_S_Start();
        break;
    case vs_nIDPause:
        // The button keeps its id and command; just its text tells the user that the search goes
        // on. Stop puts the first text back.
        if (QWidget *p = m_F_p_Control(vs_nIDStart))
            static_cast<QAbstractButton *>(p)->setText(m_F_s_Text("Continue", "Continue"));
        m_S_EnableControls(true);
        m_S_CallBack(4);
        break;
    case vs_nIDStop:
        if (QWidget *p = m_F_p_Control(vs_nIDStart))
            static_cast<QAbstractButton *>(p)->setText(m_F_s_Text("Start", "Start"));
        m_S_EnableControls(true);
        m_S_CallBack(5);
        break;
    case vs_nIDDefault:
        // Empties the region through the reference the view hands out, which repaints nothing by
        // itself; hence the update().
        vm_pSearchView->m_F_GetRegion() = QRegion();
        vm_pSearchView->update();
        break;
    case vs_nIDAdd:
        vm_pSearchView->m_S_SetAddMode(true);
        break;
    case vs_nIDDelete:
        vm_pSearchView->m_S_SetAddMode(false);
        break;
    case vs_nIDShowMark:
        vm_pDetectView->m_S_SetShowMarks(static_cast<QCheckBox *>(m_F_p_Control(vs_nIDShowMark))->isChecked());
        break;
    case 1:
        accept();
        break;
    case 2:
        reject();
        break;
    default:
        break;
    }
}

void CMotionSearchDlg::accept()
{
    // The owner is told while the dialog is still open, before the base class closes it.
    m_S_CallBack(1);
    QDialog::accept();
}

// Qt also calls this for the Escape key and the window's close button, so the owner hears of those
// as a cancel too, even while the Cancel button is disabled.
void CMotionSearchDlg::reject()
{
    m_S_CallBack(2);
    QDialog::reject();
}
