/*
 * Shows the detail pictures in a scrolling set of tiles and saves the ticked ones to a folder.
 * m_S_AddPicture collects records in vm_list, then the first show builds the scroll area, which
 * makes one tile per record. Tiles and m_S_OnOK read those records through pointers, so the
 * pictures must be added before the dialog is shown and stay in the list while the tiles are in
 * use.
 */
#include "search/CSequentialSecDlg.h"

#include "base/CSFunc.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CFitText.h"
#include "gui/render/CDrawSurface.h"
#include "search/SearchLang.h"
#include "search/SearchRecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

// Height of the check box strip on top of a tile; the picture starts below it.
static constexpr int vs_nTickH = 20;

CSequentialSecView::CSequentialSecView(QWidget *pl_pParent) : QWidget(pl_pParent) {}

CSequentialSecView::~CSequentialSecView() = default;

// The tile keeps the record's pointer without owning it. With a null record the label shows
// 00:00:00, and m_F_p_Record's null makes m_S_OnOK pass the tile over.
bool CSequentialSecView::m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, const CMemManage *pl_pRec,
                                      int vl_nIndex, const TIME_ZONE_INFORMATION *pl_pZone)
{
    setParent(pl_pParent);
    setGeometry(vl_rc.ToQRect());
    vm_pRec = pl_pRec;
    vm_nIndex = vl_nIndex;
    vm_pSurface = CDrawSurface::s_F_p_Attach(this);
    SYSTEMTIME st{};
    if (pl_pRec)
        CSFunc::s_S_ChangeTimeType(SearchRecord::s_F_n_Time(*pl_pRec), st, pl_pZone);
    vm_pTick = new QCheckBox(this);
    vm_pTick->setGeometry(0, 0, 320, vs_nTickH);
    vm_pTick->setAutoFillBackground(true);
    // Index 0 at 09:05:07 is labelled "01-09:05:07".
    vm_pTick->setText(QString::asprintf("%02d-%02d:%02d:%02d", vl_nIndex + 1, st.wHour, st.wMinute, st.wSecond));
    vm_pTick->setChecked(true);
    show();
    m_S_Redraw();
    return true;
}

bool CSequentialSecView::m_F_b_Ticked() const
{
    return vm_pTick && vm_pTick->isChecked();
}

void CSequentialSecView::m_S_Redraw()
{
    // A tile of 320 x 260 leaves 0,20 to 320,260 for the picture, which is 240 high.
    SearchRecord::s_S_Draw(vm_render, vm_pSurface, vm_pRec, CRect(0, vs_nTickH, width(), height()));
    update();
}

void CSequentialSecView::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_Redraw();
}

CSequentialSecScroll::CSequentialSecScroll(QWidget *pl_pParent) : QWidget(pl_pParent) {}

CSequentialSecScroll::~CSequentialSecScroll() = default;

// The layout and the tiles are fixed by the list's size at this moment; a record added later gets
// no tile. m_S_SetZone has to come first, as the zone is handed to the tiles here. A null list
// gives an empty area.
bool CSequentialSecScroll::m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, UINT vl_nID,
                                        const std::list<std::unique_ptr<CMemManage>> *pl_pList)
{
    setParent(pl_pParent);
    setObjectName(QStringLiteral("SequentialSecScroll"));
    setProperty("ctrlId", vl_nID);
    setGeometry(vl_rc.ToQRect());
    // Moves then arrive with no button held, which mouseMoveEvent relies on to take the focus.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    vm_pList = pl_pList;
    const int n = pl_pList ? int(pl_pList->size()) : 0;
    vm_layout = TileScrollMath::s_F_st_Layout(n);
    const int barW = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    vm_pBar = new QScrollBar(Qt::Vertical, this);
    vm_pBar->setGeometry(width() - barW, 0, barW, height());
    vm_pBar->setRange(0, vm_layout.m_F_n_Top());
    vm_pBar->setPageStep(vm_layout.vm_nPage);
    // The arrows move by a whole page too, the same distance as a click beside the slider.
    vm_pBar->setSingleStep(vm_layout.vm_nPage);
    vm_pBar->setEnabled(vm_layout.vm_bBarEnabled);
    connect(vm_pBar, &QScrollBar::valueChanged, this, [this](int v) { m_S_ScrollTo(v); });
    vm_pClient = new QWidget(this);
    // The client ends where the bar begins, so tiles scrolled in it do not cover the bar. With an
    // area 676 wide and a bar of 16 it is 660 wide.
    vm_pClient->setGeometry(0, 0, std::max(0, width() - barW), height());
    vm_pClient->setMouseTracking(true);
    int i = 0;
    if (pl_pList)
        for (const auto &rec : *pl_pList)
        {
            auto *pTile = new CSequentialSecView(vm_pClient);
            pTile->m_F_b_Create(TileScrollMath::s_F_rc_Tile(i), vm_pClient, rec.get(), i, vm_pZone);
            vm_arrTile.push_back(pTile);
            ++i;
        }
    show();
    return true;
}

void CSequentialSecScroll::m_S_ScrollTo(int vl_nWanted)
{
    // The layout decides the step, which may differ from the wanted distance or be 0. A step of
    // 100 moves the contents up by 100 pixels, child tiles included, and adds 100 to vm_nPos.
    const int step = TileScrollMath::s_F_n_Step(vm_layout, vm_nPos, vl_nWanted);
    if (step != 0)
    {
        vm_nPos += step;
        vm_pClient->scroll(0, -step);
        for (CSequentialSecView *pTile : vm_arrTile)
            pTile->update();
    }
    // Checked even when nothing moved, as the bar may stand at a value the layout did not accept.
    // Its signal is blocked because valueChanged would call this method again.
    if (vm_pBar->value() != vm_nPos)
    {
        const QSignalBlocker block(vm_pBar);
        vm_pBar->setValue(vm_nPos);
    }
}

void CSequentialSecScroll::wheelEvent(QWheelEvent *pl_pEvent)
{
    m_S_ScrollTo(TileScrollMath::s_F_n_WheelTarget(vm_nPos, pl_pEvent->angleDelta().y()));
    pl_pEvent->accept();
}

void CSequentialSecScroll::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    // Focus is taken once per entry of the mouse; leaveEvent clears the flag for the next.
    if (!vm_byTracking)
    {
        vm_byTracking = 1;
        setFocus(Qt::MouseFocusReason);
    }
    QWidget::mouseMoveEvent(pl_pEvent);
}

void CSequentialSecScroll::leaveEvent(QEvent *pl_pEvent)
{
    vm_byTracking = 0;
    QWidget::leaveEvent(pl_pEvent);
}

CSequentialSecDlg::CSequentialSecDlg(CEnvObj *pl_pEnv, const TIME_ZONE_INFORMATION *pl_pZone, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv), vm_pZone(pl_pZone)
{
    setObjectName(QStringLiteral("SequentialSecDlg"));
    setModal(true);
    setFixedSize(712 - 6, 632 - 30); // the outer size of a framed window
}

CSequentialSecDlg::~CSequentialSecDlg() = default;

QString CSequentialSecDlg::m_F_s_Text(const char *pl_pKey, const char *pl_pDefault) const
{
    return SearchLang::s_F_s_Text(vm_pEnv, QString::fromLatin1(pl_pKey), QString::fromLatin1(pl_pDefault));
}

void CSequentialSecDlg::m_S_AddPicture(uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi, const unsigned char *pl_pPic)
{
    // A picture that makes no record is left out, so the tile numbers count the records kept.
    if (auto rec = SearchRecord::s_F_p_New(vl_nTime, pl_pBmi, pl_pPic))
        vm_list.push_back(std::move(rec));
}

void CSequentialSecDlg::showEvent(QShowEvent *pl_pEvent)
{
    if (!vm_bInit)
    {
        vm_bInit = true;
        m_S_InitDialog();
    }
    QDialog::showEvent(pl_pEvent);
}

void CSequentialSecDlg::m_S_InitDialog()
{
    if (CSFunc::s_F_b_IEIsProtectedMode())
    {
        QMessageBox::information(this, m_F_s_Text("DetailPicture", "DetailPicture"),
                                 m_F_s_Text("IE_Protected_Open", "IE_Protected_Open"));
        // Left to the event loop: under exec this runs during the show, before the dialog's own
        // loop starts, so a reject made here directly would find no loop to end. No controls have
        // been made at this point.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    setWindowTitle(QString());
    vm_pScroll = new CSequentialSecScroll(this);
    vm_pScroll->m_S_SetZone(vm_pZone);
    vm_pScroll->m_F_b_Create(CRect(10, 10, 686, 550), this, vs_nIDScroll, &vm_list);
    auto button = [this](int id, const CRect &rc, const char *key, const char *def, int image) {
        auto *pBtn = new CPngBtn(this);
        pBtn->setGeometry(rc.ToQRect());
        pBtn->m_S_SetPng(SearchLang::s_F_s_Module(), QStringLiteral("PNG"), DWORD(image), 0, 0, 0);
        pBtn->setText(m_F_s_Text(key, def));
        pBtn->setAutoDefault(false);
        // The name is the ID as text, by which the Cancel button is found below.
        pBtn->setObjectName(QString::number(id));
        connect(pBtn, &QPushButton::clicked, this, [this, id] { m_S_OnCommand(id); });
    };
    button(vs_nIDSaveTo, CRect(10, 560, 110, 582), "SaveTo", "Save To...", 10053);
    vm_pFolder = new QLineEdit(this);
    vm_pFolder->setGeometry(120, 560, 360, 22);
    vm_pType = new QComboBox(this);
    vm_pType->setGeometry(490, 560, 50, 22);
    vm_pType->addItems({QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("bmp")});
    vm_pType->setCurrentIndex(0);
    button(1, CRect(552, 560, 612, 582), "OK", "OK", 10050);
    button(2, CRect(622, 560, 682, 582), "Cancel", "Cancel", 10047);
    CFitText::s_F_n_Grow(findChild<QWidget *>(QStringLiteral("2"), Qt::FindDirectChildrenOnly));
    // Controls made while the dialog is being shown are shown with it.
    for (QWidget *pChild : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!pChild->isWindow())
            pChild->show();
}

void CSequentialSecDlg::m_S_OnCommand(int vl_nID)
{
    if (vl_nID == vs_nIDSaveTo)
    {
        // An empty result leaves the folder text as it was.
        const QString s = CSFunc::s_F_s_GetFolder(m_F_s_Text("SaveTo", "Save To..."), this, QString(), QString(), true);
        if (!s.isEmpty() && vm_pFolder)
            vm_pFolder->setText(s);
    }
    else if (vl_nID == 1)
        m_S_OnOK();
    else if (vl_nID == 2)
        reject();
}

QString CSequentialSecDlg::s_F_s_FileName(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone)
{
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(vl_nTime, st, pl_pZone);
    // Fixed widths make the names sort by time: year 2000, month 1, day 2 at 03:04:05.006 gives
    // "20000102030405006".
    return QString::asprintf("%04d%02d%02d%02d%02d%02d%03d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                             st.wSecond, st.wMilliseconds);
}

void CSequentialSecDlg::m_S_OnOK()
{
    const QString sFolder = vm_pFolder->text();
    if (sFolder.isEmpty())
    {
        QMessageBox::warning(this, QString(), m_F_s_Text("NoSavePath", "No availble record space!"));
        return;
    }
    const QString sType = vm_pType->currentText();
    QStringList failed;
    const QFileInfo folder(sFolder);
    if (!folder.isDir() || !folder.isWritable())
        failed << sFolder;
    // A folder that failed the check leaves no tiles to go through, so it is reported below as the
    // one failure. Otherwise a failed file does not stop the loop, and pictures already saved stay
    // when the dialog remains open.
    for (CSequentialSecView *pTile : failed.isEmpty() ? vm_pScroll->m_F_GetTiles() : std::vector<CSequentialSecView *>())
    {
        if (!pTile->m_F_b_Ticked() || !pTile->m_F_p_Record())
            continue;
        const CMemManage &rec = *pTile->m_F_p_Record();
        const QString sPath = sFolder + QLatin1Char('/') +
                              s_F_s_FileName(SearchRecord::s_F_n_Time(rec), vm_pZone) + QLatin1Char('.') + sType;
        CSFunc::s_S_SaveImg(sPath, SearchRecord::s_F_st_Header(rec), const_cast<unsigned char *>(SearchRecord::s_F_p_Bits(rec)));
        if (!QFileInfo::exists(sPath))
            failed << sPath;
    }
    if (!failed.isEmpty())
    {
        // A write that left no file is reported; the dialog stays open for another folder.
        QMessageBox::warning(this, QString(),
                             m_F_s_Text("SaveImgFail", "The pictures could not be saved:") + QLatin1Char('\n') +
                                 failed.join(QLatin1Char('\n')));
        return;
    }
    // Reached when nothing failed, also with no tile ticked.
    accept();
}
