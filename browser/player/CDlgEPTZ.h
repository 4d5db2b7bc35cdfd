#pragma once

#include "base/media/stDef_FishEye.h"

#include <QDialog>
#include <QString>

#include <array>
#include <mutex>

class QComboBox;
class QSlider;
class CPngBtn;

namespace nsPlayerOcx
{
    // The modeless electronic-PTZ dialog of a fisheye cell: view mode, selected window, speed
    // and eleven steering buttons, each written straight into the cell's settings record.
    // The dialog deletes itself when its window closes and clears the owner's pointer then;
    // the owner only closes it.
    class CDlgEPTZ : public QDialog
    {
        Q_OBJECT
    public:
        enum emDef_Ctrl : int
        {
            emVal_IdMode = 1012,
            emVal_IdWindow = 1013,
            emVal_IdSpeed = 1014,
            emVal_IdFirstBtn = 1015, // 1015 zoom in .. 1025 bottom right
        };
        static constexpr int vs_nButtons = 11;

        struct stDef_Mode
        {
            const char *pText;
            int nMode;
            int nWindows;
        };
        static constexpr std::array<stDef_Mode, 9> vs_arrModes{{{"1O", 1, 1},
                                                                 {"1O3R", 2, 4},
                                                                 {"1O5R", 3, 6},
                                                                 {"1O8R", 4, 9},
                                                                 {"1R", 5, 1},
                                                                 {"4R", 6, 4},
                                                                 {"9R", 7, 9},
                                                                 {"1P", 8, 1},
                                                                 {"2P", 9, 2}}};
        // Windows of a mode value; 0 for mode 0 and unknown values.
        static int s_F_n_ModeWindows(int vl_nMode);
        // Pan, tilt and zoom steps of button 1015 + vl_nIndex at speed vl_nSpeed (1..10).
        static void s_S_Steps(int vl_nIndex, int vl_nSpeed, float &vl_fPan, float &vl_fTilt, float &vl_fZoom);

        explicit CDlgEPTZ(QWidget *pl_pParent = nullptr);
        ~CDlgEPTZ() override;

        // Filled by the owner before m_F_b_Create.
        CDlgEPTZ **vm_ppOwnerSlot = nullptr;
        stDef_FishEye *vm_pFishEye = nullptr;
        int vm_nPicWidth = 0;
        int vm_nPicHeight = 0;
        // The lock the cell's drawing path takes around the record; none when null.
        std::recursive_mutex *vm_pLock = nullptr;
        // Folder of the button pictures (PNG 223..234); captions stand in where none is found.
        QString vm_sModule;

        // Builds the controls from the record (init) and shows nothing yet.
        bool m_F_b_Create();
        // Points the open dialog at another cell.
        void m_S_SetFishEye(stDef_FishEye *pl_pFishEye, std::recursive_mutex *pl_pLock, int vl_nWidth, int vl_nHeight);

        QComboBox *m_F_p_ModeBox() const { return vm_pMode; }
        QComboBox *m_F_p_WindowBox() const { return vm_pWindow; }
        QSlider *m_F_p_Speed() const { return vm_pSpeed; }
        CPngBtn *m_F_p_Button(int vl_nIndex) const { return vm_arrBtn[size_t(vl_nIndex)]; }

    protected:
        void reject() override;

    private:
        void m_S_FillWindows(int vl_nMode);
        void m_S_SelectMode(int vl_nMode);
        void m_S_Enable();
        void m_S_OnModeChange(int vl_nIndex);
        void m_S_OnWindowChange(int vl_nIndex);
        void m_S_OnButton(int vl_nIndex);

        QComboBox *vm_pMode = nullptr;
        QComboBox *vm_pWindow = nullptr;
        QSlider *vm_pSpeed = nullptr;
        std::array<CPngBtn *, vs_nButtons> vm_arrBtn{};
        bool vm_bFilling = false;
    };
}
