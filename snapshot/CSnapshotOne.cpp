/*
 * Shows one converted picture in a child window and lets the user print it or save it under a name
 * made from channel and time. The constructor converts the first channel's record into vm_pic
 * before m_S_InitDialog runs, since the picture window, the title and the button states are
 * settled there from that result. The three buttons go through m_S_OnCommand to m_S_Print,
 * m_S_Save or reject(). Printer setup can be replaced for the whole process, and the replacement
 * is looked up at each print.
 */
#include "snapshot/CSnapshotOne.h"

#include "base/CSFunc.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/render/CDrawSurface.h"
#include "gui/render/CRender.h"
#include "snapshot/CSnapshotPic.h"
#include "snapshot/SnapshotDraw.h"
#include "snapshot/SnapshotLang.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace
{
    // Holds the replaceable printer setup in a function-local static, created at first use. While
    // it is empty, m_S_Print takes DefaultPrintSetup.
    CSnapshotOne::PrintSetupFn &PrintSetup()
    {
        static CSnapshotOne::PrintSetupFn fn;
        return fn;
    }

    bool DefaultPrintSetup(QPrinter &vl_printer)
    {
        QPrintDialog dlg(&vl_printer, nullptr);
        // No selection and no page numbers: the document is one picture on one page.
        dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        return dlg.exec() == QDialog::Accepted;
    }

    // The picture window: draws the snapshot whenever it is shown or resized.
    class CPicWnd : public QWidget
    {
    public:
        // The picture is kept by reference and tested only here, so it must be converted before
        // this window is made. A picture that arrives later would get no surface and would not be
        // drawn.
        CPicWnd(QWidget *pl_pParent, const CMemManage &vl_pic) : QWidget(pl_pParent), vm_pic(vl_pic)
        {
            if (CSnapshotPic::s_F_b_HasPicture(vm_pic))
                vm_pSurface = CDrawSurface::s_F_p_Attach(this);
        }

    protected:
        void showEvent(QShowEvent *pl_pEvent) override
        {
            QWidget::showEvent(pl_pEvent);
            m_S_Draw();
        }
        void resizeEvent(QResizeEvent *pl_pEvent) override
        {
            QWidget::resizeEvent(pl_pEvent);
            m_S_Draw();
        }

    private:
        void m_S_Draw()
        {
            // Without a picture there is no surface, and the window stays empty.
            if (vm_pSurface)
                SnapshotDraw::s_F_b_Draw(vm_render, vm_pSurface, vm_pic, CRect());
        }

        // Refers to the dialog's vm_pic, so the pixels exist once; the owner must keep it alive as
        // long as this window draws.
        const CMemManage &vm_pic;
        std::shared_ptr<CDrawSurface> vm_pSurface;
        CRender vm_render;
    };
}

// An empty function brings the default print dialog back.
void CSnapshotOne::s_S_SetPrintSetup(PrintSetupFn vl_fn)
{
    PrintSetup() = std::move(vl_fn);
}

CSnapshotOne::CSnapshotOne(const stDef_SnapshotInfo &vl_info, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pLang(vl_info.vm_pLang), vm_pZone(vl_info.vm_pZone)
{
    if (vl_info.vm_pChList && !vl_info.vm_pChList->isEmpty())
    {
        const stDef_SnapshotChInfo &ch = vl_info.vm_pChList->front();
        if (ch.vm_pDecInfo)
        {
            vm_nCh = ch.vm_nCh;
            // The last argument keeps the record's head when the picture is refused. Its width and
            // height are then zero, so m_F_b_HasPicture is false and m_S_InitDialog disables Print
            // and Save.
            CSnapshotPic::s_F_b_Convert(ch, vm_pic, true);
        }
    }
    m_S_InitDialog();
}

CSnapshotOne::~CSnapshotOne() = default;

bool CSnapshotOne::m_F_b_HasPicture() const
{
    return CSnapshotPic::s_F_b_HasPicture(vm_pic);
}

CPngBtn *CSnapshotOne::m_F_p_Button(int vl_nID) const
{
    // The ids run without gaps from vs_nIDPrint, so the difference is the index: 1001 gives
    // vm_pBtn[1]. Ids outside the range, such as 1003, give null.
    return vl_nID >= vs_nIDPrint && vl_nID <= vs_nIDExit ? vm_pBtn[vl_nID - vs_nIDPrint] : nullptr;
}

void CSnapshotOne::m_S_InitDialog()
{
    using namespace SnapshotLang;
    setFixedSize(vs_nWndWidth - vs_nFrameW, vs_nWndHeight - vs_nFrameH);
    if (const QScreen *pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());

    vm_pPicWnd = new CPicWnd(this, vm_pic);
    vm_pPicWnd->setGeometry(0, 0, 650, 480);

    struct stDef_Btn
    {
        int nID;
        CRect rc;
        const char *szKey;
        UINT nImage;
    };
    // The order has to follow the ids, because m_F_p_Button computes the index from the id, and
    // the code below disables entries 0 and 1 as Print and Save.
    const stDef_Btn btns[3] = {{vs_nIDPrint, CRect(370, 490, 450, 520), "Print", 11011},
                               {vs_nIDSave, CRect(460, 490, 540, 520), "Save", 11005},
                               {vs_nIDExit, CRect(550, 490, 630, 520), "Exit", 11009}};
    for (int i = 0; i < 3; ++i)
    {
        const QString sKey = QLatin1String(btns[i].szKey);
        auto *pBtn = new CPngBtn(this);
        pBtn->setGeometry(btns[i].rc.ToQRect());
        pBtn->m_S_SetPng(s_F_s_Module(), QStringLiteral("PNG"), btns[i].nImage, 0, 0, 0);
        pBtn->setText(s_F_s_Text(vm_pLang, sKey, sKey));
        pBtn->setAutoDefault(false);
        const int nID = btns[i].nID;
        // The id is captured by value, since the table is a local that is gone when a click
        // arrives.
        connect(pBtn, &QPushButton::clicked, this, [this, nID] { m_S_OnCommand(nID); });
        vm_pBtn[i] = pBtn;
    }

    if (m_F_b_HasPicture())
    {
        const BITMAPINFOHEADER bmi = CSnapshotPic::s_F_st_Header(vm_pic);
        // Kept in a member because m_F_s_DefaultName builds the file name from it, so title and
        // name show the same time.
        vm_stLocal = CSnapshotPic::s_F_st_LocalTime(CSnapshotPic::s_F_n_Time(vm_pic), vm_pZone);
        setWindowTitle(QString::asprintf("%dx%d %04d/%02d/%02d %02d:%02d:%02d.%03d", int(bmi.biWidth),
                                         int(bmi.biHeight), vm_stLocal.wYear, vm_stLocal.wMonth, vm_stLocal.wDay,
                                         vm_stLocal.wHour, vm_stLocal.wMinute, vm_stLocal.wSecond,
                                         vm_stLocal.wMilliseconds));
    }
    else
    {
        setWindowTitle(QString());
        vm_pBtn[0]->setEnabled(false);
        vm_pBtn[1]->setEnabled(false);
    }
}

void CSnapshotOne::m_S_OnCommand(int vl_nID)
{
    switch (vl_nID)
    {
    case vs_nIDPrint:
        m_S_Print();
        break;
    case vs_nIDSave:
        m_S_Save();
        break;
    case vs_nIDExit:
        reject();
        break;
    default:
        break;
    }
}

// Takes the smaller of the two ratios, so the picture keeps its shape and fits with the origin's
// margin on both sides. For an area of 5000 x 7000 and a picture of 1920 x 1080, 4800 / 1920 is
// 2.5 and 6800 / 1080 is about 6.3; the result 2.5 prints 4800 x 2700. An area under 200 pixels
// gives a negative scale, which m_S_Print catches by its size check.
double CSnapshotOne::s_F_d_PrintScale(int vl_nHorzRes, int vl_nVertRes, int vl_nWidth, int vl_nHeight)
{
    if (vl_nWidth <= 0 || vl_nHeight <= 0)
        return 0.0;
    const int hr = vl_nHorzRes - 2 * vs_nPrintOrigin, vr = vl_nVertRes - 2 * vs_nPrintOrigin;
    const double sx = double(hr) * 100.0 / vl_nWidth / 100.0;
    const double sy = double(vr) * 100.0 / vl_nHeight / 100.0;
    return std::min(sx, sy);
}

void CSnapshotOne::m_S_Print()
{
    if (!m_F_b_HasPicture())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(SnapshotLang::s_F_s_Text(vm_pLang, QStringLiteral("CaptureImage"),
                                                QStringLiteral("Capture Image")));
    // A false result means that the setup was not accepted, and nothing is printed.
    const bool ok = PrintSetup() ? PrintSetup()(printer) : DefaultPrintSetup(printer);
    if (!ok)
        return;
    // The printable area in device pixels; the picture goes at (100, 100) of it.
    const int hr = printer.width(), vr = printer.height();
    const BITMAPINFOHEADER bmi = CSnapshotPic::s_F_st_Header(vm_pic);
    const double scale = s_F_d_PrintScale(hr, vr, bmi.biWidth, bmi.biHeight);
    // Cutting off the fraction keeps the picture inside the margins. A very small scale can give
    // zero here, and then no document is started.
    const int w = int(bmi.biWidth * scale), h = int(bmi.biHeight * scale);
    if (w <= 0 || h <= 0)
        return;
    QPainter painter;
    if (!painter.begin(&printer))
    {
        CSFunc::s_S_Debug("snapshot: the printer cannot start a document");
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(vs_nPrintOrigin, vs_nPrintOrigin, w, h), CSnapshotPic::s_F_img_ToImage(vm_pic));
    painter.end();
}

QString CSnapshotOne::m_F_s_DefaultName() const
{
    // The channel is counted from one, so index 0 gives "CAM001_". The time is read from
    // vm_stLocal, which is filled only when there is a picture; m_S_Save checks that first.
    return QString::asprintf("CAM%03d_%04d%02d%02d%02d%02d%02d%03d", vm_nCh + 1, vm_stLocal.wYear, vm_stLocal.wMonth,
                             vm_stLocal.wDay, vm_stLocal.wHour, vm_stLocal.wMinute, vm_stLocal.wSecond,
                             vm_stLocal.wMilliseconds);
}

void CSnapshotOne::m_S_Save()
{
    if (!m_F_b_HasPicture())
        return;
    // A browser's protected mode would save through the browser's broker, which no
    // process here has: Save then does nothing.
    if (CSFunc::s_F_b_IEIsProtectedMode())
        return;
    // exec() runs a nested event loop in which this dialog, and the file dialog with it, may be
    // destroyed. Both guarded pointers are therefore checked before a member is used again.
    QPointer<CSnapshotOne> self(this);
    // On the heap: it is this dialog's child, so it goes with it.
    QPointer<QFileDialog> pDlg = new QFileDialog(this, QString(), m_F_s_DefaultName(),
                                                 QStringLiteral("JPEG Files (*.jpg);;PNG Files (*.png);;BMP Files (*.bmp)"));
    pDlg->setAcceptMode(QFileDialog::AcceptSave);
    pDlg->setFileMode(QFileDialog::AnyFile);
    pDlg->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    // Matches the first filter, which is the one chosen when the dialog opens.
    pDlg->setDefaultSuffix(QStringLiteral("jpg"));
    // A name typed without an extension takes the chosen type's.
    QFileDialog *pRaw = pDlg;
    connect(pRaw, &QFileDialog::filterSelected, pRaw, [pRaw](const QString &vl_sFilter) {
        // Takes the three letters after "*.": "PNG Files (*.png)" gives "png". A filter with a
        // longer extension would be cut short.
        const qsizetype at = vl_sFilter.indexOf(QLatin1String("*."));
        if (at >= 0)
            pRaw->setDefaultSuffix(vl_sFilter.mid(at + 2, 3));
    });
    const int res = pDlg->exec();
    if (!self || !pDlg)
        return;
    // The names are copied out before the file dialog is deleted.
    const QStringList files = pDlg->selectedFiles();
    delete pDlg;
    if (res != QDialog::Accepted || files.isEmpty())
        return;
    CSnapshotPic::s_F_b_Save(files.front(), vm_pic);
}
