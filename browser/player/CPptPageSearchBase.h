#pragma once

#include "browser/player/PptSearchRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

class CDateTimeCtrlMouseWheel;
class CPngBtn;

namespace nsPlayerOcx
{
    class CPptSheetSearch;

    // What the sheet's two pages have alike: the time, camera and save-path boxes, the option
    // box and the selected-camera label, how each mode shows them, and the input they give the
    // sheet's result rules.
    class CPptPageSearchBase : public QWidget
    {
        Q_OBJECT
    public:
        // The page is dialog vl_nId of vl_nWidth x vl_nHeight dialog units.
        CPptPageSearchBase(CPptSheetSearch *pl_pSheet, int vl_nId, int vl_nWidth, int vl_nHeight);
        ~CPptPageSearchBase() override;

        QSize m_F_sz_Design() const { return vm_szDesign; }
        CDateTimeCtrlMouseWheel *m_F_p_Start() const { return vm_pStart; }
        CDateTimeCtrlMouseWheel *m_F_p_End() const { return vm_pEnd; }
        QComboBox *m_F_p_Disks() const { return vm_pDisks; }
        QCheckBox *m_F_p_LocalDisk() const { return vm_pLocal; }
        QCheckBox *m_F_p_Option() const { return vm_pOption; }
        QLineEdit *m_F_p_Path() const { return vm_pPath; }
        QLabel *m_F_p_Label() const { return vm_pLabel; }
        QComboBox *m_F_p_CamBox() const { return vm_pCamBox; }

    protected:
        // A rectangle in dialog units, in pixels of the page's font.
        QRect m_F_rc_Dlg(int vl_nX, int vl_nY, int vl_nW, int vl_nH) const;
        static void s_S_Place(QWidget *pl_pWnd, int vl_nId, const QRect &vl_rc);
        // Makes the shared controls; the page places them.
        void m_S_CreateControls();
        // The recorder's disks, the box titles, the browse button's picture, the permitted
        // cameras in the camera box and the empty selected-camera label.
        void m_S_FillControls();
        // Hides what the sheet's mode does not use and names the option box.
        void m_S_LayoutForMode();
        void m_S_OnLocalDisk();
        void m_S_OnBrowse();
        // The input of the shared controls; the page adds its cameras and times.
        void m_S_FillInput(PptSearchRules::stDef_PageInput &vl_in) const;

        CPptSheetSearch *vm_pSheet = nullptr;
        int vm_nMode = 0;
        bool vm_bStarted = false;
        QSize vm_szDesign;
        QSize vm_szBaseUnits;
        QGroupBox *vm_pGrpTime = nullptr, *vm_pGrpCam = nullptr, *vm_pGrpPath = nullptr;
        CDateTimeCtrlMouseWheel *vm_pStart = nullptr, *vm_pEnd = nullptr;
        QLineEdit *vm_pPath = nullptr;
        CPngBtn *vm_pBrowse = nullptr;
        QComboBox *vm_pCamBox = nullptr;
        QCheckBox *vm_pLocal = nullptr;
        QComboBox *vm_pDisks = nullptr;
        QCheckBox *vm_pOption = nullptr;
        QLabel *vm_pLabel = nullptr;
    };
}
