/*
 * Converts the picture of each channel when the dialog is built, shows the results as tiles and
 * writes the ticked ones to a chosen folder. The constructor fills vm_arrObj first and then calls
 * m_S_InitDialog, which hands raw pointers to the view; the tiles lead m_S_OnOK back to the same
 * objects. Later changes to a channel's record do not reach the dialog, because saving uses the
 * converted copies.
 */
#include "snapshot/CSnapshotAll.h"

#include "base/CSFunc.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CFitText.h"
#include "snapshot/CPicShow.h"
#include "snapshot/CPicView.h"
#include "snapshot/CSnapshotPic.h"
#include "snapshot/SnapshotLang.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

CSnapshotAll::CSnapshotAll(const stDef_SnapshotInfo &vl_info, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pLang(vl_info.vm_pLang), vm_pZone(vl_info.vm_pZone)
{
    if (vl_info.vm_pChList)
    {
        for (const stDef_SnapshotChInfo &ch : *vl_info.vm_pChList)
        {
            auto pObj = std::make_unique<CSnapshotObj>();
            if (!CSnapshotPic::s_F_b_Convert(ch, pObj->vm_pic))
                continue; // no picture, no tile
            pObj->vm_nCh = ch.vm_nCh;
            pObj->vm_sTitle = ch.vm_sTitle;
            pObj->vm_sText2 = ch.vm_sText2;
            pObj->vm_pLang = vm_pLang;
            // The view and its tiles get plain pointers to these objects. Holding them by
            // unique_ptr keeps their addresses fixed when the vector grows.
            vm_arrObj.push_back(std::move(pObj));
        }
    }
    vm_pView = new CPicView(this);
    m_S_InitDialog();
}

CSnapshotAll::~CSnapshotAll() = default;

CPngBtn *CSnapshotAll::m_F_p_Button(int vl_nID) const
{
    switch (vl_nID)
    {
    case 1: // OK
        return vm_pOK;
    case 2:
        return vm_pCancel;
    case vs_nIDSaveTo:
        return vm_pSaveTo;
    default:
        return nullptr;
    }
}

void CSnapshotAll::m_S_InitDialog()
{
    using namespace SnapshotLang;
    // The constants give the outer window size, while setFixedSize wants the size without the
    // frame.
    setFixedSize(vs_nWndWidth - vs_nFrameW, vs_nWndHeight - vs_nFrameH);
    if (const QScreen *pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());
    setWindowTitle(s_F_s_Text(vm_pLang, QStringLiteral("Snapshot"), QStringLiteral("Snapshot")));

    // A browser's protected mode has no folder the dialog could write to.
    if (CSFunc::s_F_b_IEIsProtectedMode())
    {
        QMessageBox::information(this, s_F_s_Text(vm_pLang, QStringLiteral("Snapshot"), QString()),
                                 s_F_s_Text(vm_pLang, QStringLiteral("IE_Protected_Open"), QString()));
        // The constructor is still running here, so a direct reject() would come before exec() and
        // not end it. The timer fires once the event loop runs. The buttons, the folder label and
        // the type box stay null on this path.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }

    std::vector<CSnapshotObj *> objs;
    for (const std::unique_ptr<CSnapshotObj> &p : vm_arrObj)
        objs.push_back(p.get());
    vm_pView->m_F_b_Create(CRect(10, 10, 686, 550), this, vs_nIDView, objs);

    auto makeBtn = [this](const CRect &rc, const QString &sText, UINT nImage) {
        auto *pBtn = new CPngBtn(this);
        pBtn->setGeometry(rc.ToQRect());
        pBtn->m_S_SetPng(s_F_s_Module(), QStringLiteral("PNG"), nImage, 0, 0, 0);
        pBtn->setText(sText);
        // Keeps Enter from pressing whichever button has the focus, as QDialog does with
        // auto-default buttons.
        pBtn->setAutoDefault(false);
        return pBtn;
    };
    vm_pSaveTo = makeBtn(CRect(10, 560, 110, 582),
                         s_F_s_Text(vm_pLang, QStringLiteral("SaveTo"), QStringLiteral("Save to...")), 11005);
    vm_pFolder = new QLabel(this);
    // setGeometry takes a width and a height, while the CRect values are edges: this label runs
    // from x 120 to 480, and the type box from 490 to 540, before OK at 552.
    vm_pFolder->setGeometry(120, 560, 360, 22);
    vm_pType = new QComboBox(this);
    vm_pType->setGeometry(490, 560, 50, 22);
    // m_S_OnOK uses the chosen text as the file extension, so the entries carry no dot.
    vm_pType->addItems({QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("bmp")});
    vm_pType->setCurrentIndex(0);
    vm_pOK = makeBtn(CRect(552, 560, 612, 582), s_F_s_Text(vm_pLang, QStringLiteral("OK"), QStringLiteral("OK")), 11007);
    vm_pCancel = makeBtn(CRect(622, 560, 682, 582),
                         s_F_s_Text(vm_pLang, QStringLiteral("Cancel"), QStringLiteral("Cancel")), 11006);
    CFitText::s_F_n_Grow(vm_pCancel);
    connect(vm_pSaveTo, &QPushButton::clicked, this, &CSnapshotAll::m_S_OnSaveTo);
    connect(vm_pOK, &QPushButton::clicked, this, &CSnapshotAll::m_S_OnOK);
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CSnapshotAll::m_S_OnSaveTo()
{
    // The folder picker runs its own event loop, in which this dialog may be destroyed; the
    // members are touched only if it still exists. A cancelled picker gives an empty folder and
    // leaves the earlier text.
    QPointer<CSnapshotAll> self(this);
    const QString sFolder = CSFunc::s_F_s_GetFolder(
        SnapshotLang::s_F_s_Text(vm_pLang, QStringLiteral("SaveTo"), QStringLiteral("Save to...")), this, QString(),
        QString(), true);
    if (!sFolder.isEmpty() && self)
        vm_pFolder->setText(sFolder);
}

void CSnapshotAll::m_S_OnOK()
{
    // A null label counts as no folder, so the method returns before it reads vm_pType.
    const QString sFolder = vm_pFolder ? vm_pFolder->text() : QString();
    if (sFolder.isEmpty())
    {
        QMessageBox::warning(this, QString(),
                             SnapshotLang::s_F_s_Text(vm_pLang, QStringLiteral("NoSavePath"),
                                                      QStringLiteral("No availble record space!")));
        return;
    }
    const QString sType = vm_pType->currentText();
    for (CPicShow *pTile : vm_pView->m_F_GetTiles())
    {
        if (!pTile->m_F_b_Ticked())
            continue;
        const CSnapshotObj *pObj = pTile->m_F_p_Object();
        // The channel number is zero-based and the name counts from one: channel 0 gives a name
        // starting with "Cam001_".
        const QString sName = CSnapshotPic::s_F_s_FileName(pObj->vm_nCh, pObj->vm_sTitle,
                                                           CSnapshotPic::s_F_n_Time(pObj->vm_pic), vm_pZone);
        CSnapshotPic::s_F_b_Save(sFolder + QLatin1Char('\\') + sName + QLatin1Char('.') + sType, pObj->vm_pic);
    }
    accept();
}
