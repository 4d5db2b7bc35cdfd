/*
 * Builds the controls shared by the search pages, fills them from the sheet and reads them back as
 * input for the result rules. A page first calls m_S_CreateControls and gives the controls their
 * places, then m_S_FillControls and m_S_LayoutForMode, which need the controls and a sheet that is
 * not null. The mode is taken from the sheet once, in the constructor. m_S_FillInput later leans
 * on what the layout did, as it reports whether the path and the camera box are hidden.
 */
#include "browser/player/CPptPageSearchBase.h"

#include "base/CSFunc.h"
#include "browser/player/CPptSheetSearch.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CDlgUnit.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"

#include <initializer_list>

namespace nsPlayerOcx
{
    CPptPageSearchBase::CPptPageSearchBase(CPptSheetSearch *pl_pSheet, int vl_nId, int vl_nWidth, int vl_nHeight)
        : QWidget(nullptr), vm_pSheet(pl_pSheet), vm_nMode(pl_pSheet ? pl_pSheet->m_F_n_Mode() : 0)
    {
        setObjectName(QString::number(vl_nId));
        QFont f(QStringLiteral("MS Shell Dlg"));
        f.setPointSize(8);
        setFont(f);
        // The units come from the font set above and must be known before m_F_rc_Dlg is used, here
        // and in the derived page's layout.
        vm_szBaseUnits = CDlgUnit::s_F_sz_BaseUnits(font());
        vm_szDesign = m_F_rc_Dlg(0, 0, vl_nWidth, vl_nHeight).size();
        resize(vm_szDesign);
    }

    QRect CPptPageSearchBase::m_F_rc_Dlg(int vl_nX, int vl_nY, int vl_nW, int vl_nH) const
    {
        return QRect(CDlgUnit::s_F_n_ToPixelX(vm_szBaseUnits, vl_nX), CDlgUnit::s_F_n_ToPixelY(vm_szBaseUnits, vl_nY),
                     CDlgUnit::s_F_n_ToPixelX(vm_szBaseUnits, vl_nW), CDlgUnit::s_F_n_ToPixelY(vm_szBaseUnits, vl_nH));
    }

    void CPptPageSearchBase::s_S_Place(QWidget *pl_pWnd, int vl_nId, const QRect &vl_rc)
    {
        pl_pWnd->setObjectName(QString::number(vl_nId));
        pl_pWnd->setGeometry(vl_rc);
    }

    CPptPageSearchBase::~CPptPageSearchBase() = default;

    // Qt's tab order follows the order of creation, so moving a line here changes how the Tab key
    // walks through the page.
    void CPptPageSearchBase::m_S_CreateControls()
    {
        vm_pGrpTime = new QGroupBox(this);
        vm_pStart = new CDateTimeCtrlMouseWheel(this);
        vm_pEnd = new CDateTimeCtrlMouseWheel(this);
        vm_pGrpCam = new QGroupBox(this);
        vm_pCamBox = new QComboBox(this);
        vm_pGrpPath = new QGroupBox(this);
        vm_pLocal = new QCheckBox(QStringLiteral("Local Disk"), this);
        vm_pDisks = new QComboBox(this);
        vm_pDisks->setEnabled(false);
        vm_pPath = new QLineEdit(this);
        vm_pPath->setReadOnly(true);
        vm_pBrowse = new CPngBtn(this);
        vm_pBrowse->setText(QStringLiteral("..."));
        vm_pOption = new QCheckBox(this);
        vm_pLabel = new QLabel(this);
        vm_pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        vm_pLabel->setWordWrap(true);
    }

    void CPptPageSearchBase::m_S_FillControls()
    {
        CPptSheetSearch &sheet = *vm_pSheet;
        vm_pDisks->clear();
        vm_pDisks->addItems(sheet.m_F_l_RecorderDisks());
        if (vm_pDisks->count() > 0)
            vm_pDisks->setCurrentIndex(0);

        vm_pGrpTime->setTitle(sheet.m_F_s_Lang(QStringLiteral("TimePeriod"), QStringLiteral("Time Period")));
        vm_pGrpPath->setTitle(sheet.m_F_s_Lang(QStringLiteral("SavePath"), QStringLiteral("Save Path")));
        vm_pGrpCam->setTitle(sheet.m_F_s_Lang(QStringLiteral("Camera"), QStringLiteral("Camera")));
        vm_pBrowse->m_S_SetPng(QStringLiteral(":"), QStringLiteral("PNG"), 223, DWORD(-1), DWORD(-1), DWORD(-1));

        // Stays -1 when the camera stored in the sheet's result is not permitted; the box then
        // starts at its first entry.
        int pick = -1;
        for (int k = 0; k < 64; ++k)
        {
            if (!sheet.m_F_b_Permitted(k))
                continue;
            // The text counts from 1 and the item data from 0: camera 4 shows as C005 and gives
            // back 4.
            vm_pCamBox->addItem(QString::asprintf("C%03d", k + 1), k);
            if (k == sheet.vm_stResult.nCamera)
                pick = vm_pCamBox->count() - 1;
        }
        if (vm_pCamBox->count() > 0)
            vm_pCamBox->setCurrentIndex(pick < 0 ? 0 : pick);

        vm_pLabel->setText(sheet.m_F_s_Lang(QStringLiteral("SelectedCamera"), QStringLiteral("SelectedCamera")) +
                           QStringLiteral("(0) :"));
    }

    void CPptPageSearchBase::m_S_LayoutForMode()
    {
        CPptSheetSearch &sheet = *vm_pSheet;
        auto hide = [](std::initializer_list<QWidget *> l) {
            for (QWidget *w : l)
                w->hide();
        };
        if (vm_nMode == 0)
        {
            hide({vm_pGrpPath, vm_pBrowse, vm_pPath, vm_pLocal, vm_pDisks, vm_pGrpCam, vm_pCamBox});
            vm_pOption->setText(sheet.m_F_s_Lang(QStringLiteral("LowBitrate"), QStringLiteral("Low Bitrate")));
            vm_pOption->setChecked(true);
        }
        else if (vm_nMode == 1)
        {
            hide({vm_pGrpCam, vm_pCamBox});
            vm_pDisks->setEnabled(false);
            vm_pOption->setText(sheet.m_F_s_Lang(QStringLiteral("Resume"), QStringLiteral("Resume")));
            vm_pOption->setChecked(true);
        }
        else
        {
            hide({vm_pGrpCam, vm_pCamBox, vm_pOption, vm_pLocal, vm_pDisks});
            // The save path takes the middle of the rows it shared with the hidden disk
            // choice, so the group holds no empty band.
            const QRect local = vm_pLocal->geometry(), path = vm_pPath->geometry();
            // Centres the path in the band from the top of the disk row to its own bottom. With a
            // disk row at 63, 10 high, and a path at 80, 16 high, this is (63 + 95 + 1 - 16) / 2 -
            // 80 = 71 - 80 = -9. On a second run the path's top, 71, is no longer below the disk
            // row's bottom, 72, so nothing moves.
            const int dy = (local.top() + path.bottom() + 1 - path.height()) / 2 - path.top();
            if (dy < 0 && path.top() > local.bottom()) // once
            {
                vm_pPath->move(path.topLeft() + QPoint(0, dy));
                vm_pBrowse->move(vm_pBrowse->geometry().topLeft() + QPoint(0, dy));
            }
        }
    }

    void CPptPageSearchBase::m_S_OnLocalDisk()
    {
        // The disk list and the folder row take turns: one is enabled when the other is not, and
        // the option box goes with the folder.
        const bool local = vm_pLocal->isChecked();
        vm_pPath->setEnabled(!local);
        vm_pBrowse->setEnabled(!local);
        vm_pOption->setEnabled(!local);
        vm_pDisks->setEnabled(local);
    }

    void CPptPageSearchBase::m_S_OnBrowse()
    {
        const QString folder = CSFunc::s_F_s_GetFolder(vm_pSheet->m_F_s_Caption(), this, QString(), QString(), true);
        // An empty answer leaves the old path in place.
        if (!folder.isEmpty())
            vm_pPath->setText(folder);
    }

    void CPptPageSearchBase::m_S_FillInput(PptSearchRules::stDef_PageInput &vl_in) const
    {
        vl_in.nMode = vm_nMode;
        vl_in.bLocalDisk = vm_pLocal->isChecked();
        // isHidden tells whether the control itself was hidden by the layout; isVisible would also
        // be false while the whole page is not shown.
        vl_in.bPathVisible = !vm_pPath->isHidden();
        vl_in.sPath = vm_pPath->text();
        vl_in.sDisk = vm_pDisks->currentIndex() >= 0 ? vm_pDisks->currentText() : QString();
        vl_in.bCamBoxVisible = !vm_pCamBox->isHidden();
        // -1 stands for no camera, as a box without permitted cameras has no current entry.
        vl_in.nCamBoxCamera = vm_pCamBox->currentIndex() >= 0 ? vm_pCamBox->currentData().toInt() : -1;
        vl_in.bOption = vm_pOption->isChecked();
    }
}
