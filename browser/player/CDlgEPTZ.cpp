/*
 * Steers a fisheye view through a mode list, a window list, a speed slider and zoom and direction
 * buttons. m_F_b_Create builds the controls from the record set beforehand, and m_S_SetFishEye can
 * point them at another record later. The handlers change that shared record under the lock, if
 * one was given; mode changes and buttons also make CDewarp recalculate. While code refills the
 * lists, vm_bFilling keeps their change signals from writing back into the record.
 */
#include "browser/player/CDlgEPTZ.h"

#include "base/media/CDewarp.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/core/CDlgUnit.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

namespace nsPlayerOcx
{
    namespace
    {
        // Pictures and stand-in captions of the buttons 1015..1025.
        constexpr int vs_arrPng[CDlgEPTZ::vs_nButtons] = {233, 234, 227, 232, 230, 225, 224, 228, 226, 231, 229};
        // All four tables share one index: zoom in, zoom out, then the 3 x 3 direction grid row by
        // row.
        const char *const vs_arrCaption[CDlgEPTZ::vs_nButtons] = {"+", "-", "\u2196", "\u2191", "\u2197", "\u2190",
                                                                  "\u25cf", "\u2192", "\u2199", "\u2193", "\u2198"};
        // Pan and tilt signs per button (zoom buttons are 0, 1).
        constexpr int vs_arrPan[CDlgEPTZ::vs_nButtons] = {0, 0, -1, 0, 1, -1, 0, 1, -1, 0, 1};
        // The top row tilts by +1 and the bottom row by -1. The centre button, index 6, is 0 in
        // both tables and so passes zero steps.
        constexpr int vs_arrTilt[CDlgEPTZ::vs_nButtons] = {0, 0, 1, 1, 1, 0, 0, 0, -1, -1, -1};
    }

    int CDlgEPTZ::s_F_n_ModeWindows(int vl_nMode)
    {
        for (const stDef_Mode &m : vs_arrModes)
            if (m.nMode == vl_nMode)
                return m.nWindows;
        return 0;
    }

    // Pan and tilt grow with the speed while zoom is fixed: index 4 at speed 5 gives pan 0.05,
    // tilt 0.05 and zoom 0; index 0 gives zoom 0.1 at any speed. An index out of range leaves all
    // three at 0.
    void CDlgEPTZ::s_S_Steps(int vl_nIndex, int vl_nSpeed, float &vl_fPan, float &vl_fTilt, float &vl_fZoom)
    {
        vl_fPan = vl_fTilt = vl_fZoom = 0.0f;
        if (vl_nIndex < 0 || vl_nIndex >= vs_nButtons)
            return;
        if (vl_nIndex == 0)
            vl_fZoom = 0.1f;
        else if (vl_nIndex == 1)
            vl_fZoom = -0.1f;
        const float step = 0.01f * float(vl_nSpeed);
        vl_fPan = float(vs_arrPan[vl_nIndex]) * step;
        vl_fTilt = float(vs_arrTilt[vl_nIndex]) * step;
    }

    CDlgEPTZ::CDlgEPTZ(QWidget *pl_pParent) : QDialog(pl_pParent)
    {
        setWindowTitle(QStringLiteral("ePTZ"));
        setModal(false);
    }

    CDlgEPTZ::~CDlgEPTZ()
    {
        // Clears the slot only while it still names this dialog, so a newer dialog stored there is
        // left alone.
        if (vm_ppOwnerSlot && *vm_ppOwnerSlot == this)
            *vm_ppOwnerSlot = nullptr;
    }

    bool CDlgEPTZ::m_F_b_Create()
    {
        // The mode box doubles as the mark that the controls exist, which makes a second call
        // harmless.
        if (vm_pMode)
            return true;
        const QSize base = CDlgUnit::s_F_sz_BaseUnits(font());
        // Turns layout units into pixels from the font's base units, so the whole layout scales
        // with the font.
        auto rc = [&](int x, int y, int w, int h) {
            return QRect(CDlgUnit::s_F_n_ToPixelX(base, x), CDlgUnit::s_F_n_ToPixelY(base, y),
                         CDlgUnit::s_F_n_ToPixelX(base, w), CDlgUnit::s_F_n_ToPixelY(base, h));
        };
        const struct
        {
            const char *pText;
            int y;
        } labels[] = {{"Display Mode : ", 9}, {"Window : ", 26}, {"Speed : ", 44}, {"Zoom : ", 64}};
        for (const auto &l : labels)
        {
            auto *lab = new QLabel(QString::fromLatin1(l.pText), this);
            lab->setGeometry(rc(7, l.y, 72, 10));
        }
        vm_pMode = new QComboBox(this);
        vm_pMode->setGeometry(rc(81, 7, 100, 12));
        vm_pWindow = new QComboBox(this);
        vm_pWindow->setGeometry(rc(81, 24, 100, 12));
        vm_pSpeed = new QSlider(Qt::Horizontal, this);
        vm_pSpeed->setGeometry(rc(81, 41, 100, 15));
        for (int i = 0; i < vs_nButtons; ++i)
        {
            auto *b = new CPngBtn(this);
            QRect r;
            if (i < 2)
                r = rc(i == 0 ? 81 : 146, 61, 35, 14);
            else
            {
                // Index 7 gives row 1 and column 2, which places it at x 151 and y 125 in layout
                // units.
                const int row = (i - 2) / 3, col = (i - 2) % 3;
                r = rc(81 + col * 35, 80 + row * 45, 30, 40);
            }
            // QRect's right and bottom name the last pixel inside, so 1 is added to get the outer
            // edges.
            b->m_S_Create(this, DWORD(emVal_IdFirstBtn + i), CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1),
                          QString::fromUtf8(vs_arrCaption[i]), QString(), false);
            vm_arrBtn[size_t(i)] = b;
            connect(b, &QPushButton::clicked, this, [this, i] { m_S_OnButton(i); });
        }
        setFixedSize(rc(0, 0, 190, 220).size());

        // Init: modes, windows, speed, enabling, pictures.
        vm_bFilling = true;
        for (const stDef_Mode &m : vs_arrModes)
            vm_pMode->addItem(QString::fromLatin1(m.pText), m.nMode);
        vm_bFilling = false;
        m_S_SelectMode(vm_pFishEye ? vm_pFishEye->vm_nMode : 0);
        vm_pSpeed->setRange(1, 10);
        vm_pSpeed->setValue(5);
        m_S_Enable();
        if (!vm_sModule.isEmpty())
            for (int i = 0; i < vs_nButtons; ++i)
                vm_arrBtn[size_t(i)]->m_S_SetPng(vm_sModule, QStringLiteral("PNG"), DWORD(vs_arrPng[i]), DWORD(-1),
                                                 DWORD(-1), DWORD(-1));
        // Connected last, so the filling above cannot reach the handlers.
        connect(vm_pMode, &QComboBox::currentIndexChanged, this, &CDlgEPTZ::m_S_OnModeChange);
        connect(vm_pWindow, &QComboBox::currentIndexChanged, this, &CDlgEPTZ::m_S_OnWindowChange);
        return true;
    }

    // Shows the given mode and the record's window without changing the record. A mode missing
    // from the list, such as 0, shows the first entry.
    void CDlgEPTZ::m_S_SelectMode(int vl_nMode)
    {
        vm_bFilling = true;
        const int idx = vm_pMode->findData(vl_nMode);
        vm_pMode->setCurrentIndex(idx >= 0 ? idx : 0);
        vm_bFilling = false;
        m_S_FillWindows(vm_pMode->currentData().toInt());
        // Set again because m_S_FillWindows cleared the flag on its way out.
        vm_bFilling = true;
        const int w = vm_pFishEye ? vm_pWindow->findData(vm_pFishEye->vm_nSelWnd) : -1;
        vm_pWindow->setCurrentIndex(w >= 0 ? w : 0);
        vm_bFilling = false;
    }

    // Item data 0 stands for ALL, the rest for the window number: mode 2 lists ALL and 1 to 4, an
    // unknown mode only ALL.
    void CDlgEPTZ::m_S_FillWindows(int vl_nMode)
    {
        vm_bFilling = true;
        vm_pWindow->clear();
        vm_pWindow->addItem(QStringLiteral("ALL"), 0);
        const int n = s_F_n_ModeWindows(vl_nMode);
        for (int i = 1; i <= n; ++i)
            vm_pWindow->addItem(QString::asprintf("%d", i), i);
        vm_bFilling = false;
    }

    void CDlgEPTZ::m_S_Enable()
    {
        // Without a record, or with mode 0, there is nothing to steer and every control is greyed
        // out.
        const bool on = vm_pFishEye && vm_pFishEye->vm_nMode > 0;
        vm_pMode->setEnabled(on);
        vm_pWindow->setEnabled(on);
        vm_pSpeed->setEnabled(on);
        for (CPngBtn *b : vm_arrBtn)
            b->setEnabled(on);
    }

    void CDlgEPTZ::m_S_SetFishEye(stDef_FishEye *pl_pFishEye, std::recursive_mutex *pl_pLock, int vl_nWidth,
                                  int vl_nHeight)
    {
        vm_pFishEye = pl_pFishEye;
        vm_pLock = pl_pLock;
        vm_nPicWidth = vl_nWidth;
        vm_nPicHeight = vl_nHeight;
        // Before m_F_b_Create there are no controls; the stored values are picked up when it runs.
        if (!vm_pMode)
            return;
        m_S_Enable();
        m_S_SelectMode(vm_pFishEye ? vm_pFishEye->vm_nMode : 0);
    }

    void CDlgEPTZ::m_S_OnModeChange(int vl_nIndex)
    {
        if (vm_bFilling || !vm_pFishEye || vl_nIndex < 0)
            return;
        // An empty unique_lock owns nothing, so one code path serves both with and without a lock;
        // it unlocks at the end of the handler.
        std::unique_lock<std::recursive_mutex> lk;
        if (vm_pLock)
            lk = std::unique_lock<std::recursive_mutex>(*vm_pLock);
        const int oldWnd = vm_pFishEye->vm_nSelWnd;
        vm_pFishEye->vm_nMode = vm_pMode->itemData(vl_nIndex).toInt();
        m_S_FillWindows(vm_pFishEye->vm_nMode);
        // Keeps the chosen window if the new mode has it: going from mode 3 to mode 2, window 3
        // stays, but window 6 falls back to ALL and the record is set to 0.
        const int w = vm_pWindow->findData(oldWnd);
        vm_bFilling = true;
        vm_pWindow->setCurrentIndex(w >= 0 ? w : 0);
        vm_bFilling = false;
        if (w < 0)
            vm_pFishEye->vm_nSelWnd = 0;
        // Zero steps recalculate for the new mode without moving the view.
        CDewarp::s_S_CalculateMatrix(vm_pFishEye, 0, 0.0f, 0.0f, 0.0f);
    }

    void CDlgEPTZ::m_S_OnWindowChange(int vl_nIndex)
    {
        if (vm_bFilling || !vm_pFishEye || vl_nIndex < 0)
            return;
        std::unique_lock<std::recursive_mutex> lk;
        if (vm_pLock)
            lk = std::unique_lock<std::recursive_mutex>(*vm_pLock);
        vm_pFishEye->vm_nSelWnd = vm_pWindow->itemData(vl_nIndex).toInt();
    }

    void CDlgEPTZ::m_S_OnButton(int vl_nIndex)
    {
        if (!vm_pFishEye)
            return;
        float pan = 0, tilt = 0, zoom = 0;
        // A button press adds no state of its own here: the steps come from the slider's present
        // value and go straight to CDewarp.
        s_S_Steps(vl_nIndex, vm_pSpeed->value(), pan, tilt, zoom);
        std::unique_lock<std::recursive_mutex> lk;
        if (vm_pLock)
            lk = std::unique_lock<std::recursive_mutex>(*vm_pLock);
        CDewarp::s_S_CalculateMatrix(vm_pFishEye, vm_nPicHeight, pan, tilt, zoom);
    }

    void CDlgEPTZ::reject()
    {
        // The close box, Esc and the owner's close end the window; the object goes with it.
        QDialog::reject();
        // Deferred, because this can run inside one of the dialog's own event handlers; the
        // destructor then clears the owner's slot.
        deleteLater();
    }
}
