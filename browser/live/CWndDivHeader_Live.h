#pragma once

#include "gui/divwnd/CWndDivView_Base.h"

#include <QString>

#include <atomic>

class CEnvObj;

namespace nsLiveOcx
{
    // A title bar of a live cell: the camera name and record letter on top, the frame rate
    // and bit rate below. Overlapped, it is a translucent pop-up (alpha 140) over the video.
    class CWndDivHeader_Live : public CWndDivHeader_Base
    {
        Q_OBJECT
    public:
        static constexpr int vs_nHeight = 18;
        static constexpr int vs_nAlpha = 140;
        static constexpr QRgb vs_clrText = 0xFFFFF946;   // RGB(255, 249, 70)
        static constexpr QRgb vs_clrRecord = 0xFFFF0000;

        explicit CWndDivHeader_Live(CEnvObj *pl_pEnv);

        // cell, an unused number, overlap, position (0 top, 1 bottom)
        bool m_F_b_InitHeader(CWndDivView_Base *pl_pView, int vl_nUnused, bool vl_bOverlap, int vl_nPos);
        void m_S_DeleteSelf(CWndDivHeader_Base **pl_pSelf) override;
        void m_S_SetChInfo(int vl_nDevice, int vl_nChannel) override;
        void m_S_OnPaint(QPainter &vl_dc) override;

        void m_S_SetShowName(bool vl_b) { vm_bShowName = vl_b; }
        void m_S_SetRecordCode(int vl_n) { vm_nRecord = vl_n; }
        void m_S_SetFigures(int vl_nFps, int vl_nBitrate)
        {
            vm_nFps = vl_nFps;
            vm_nBitrate = vl_nBitrate;
        }
        bool m_F_b_Overlap() const { return vm_bOverlap; }
        int m_F_n_Pos() const { return vm_nPos; }
        QString m_F_s_Name() const { return vm_sName; }
        // The texts the bar draws (empty when none).
        QString m_F_s_LeftText() const;
        QString m_F_s_RecordLetter() const;
        static QString s_F_s_Figures(int vl_nFps, int vl_nBitrate);
        static QString s_F_s_RecordLetter(int vl_nCode);

    private:
        CEnvObj *vm_pEnv = nullptr;
        bool vm_bOverlap = false;
        int vm_nPos = 0;
        bool vm_bShowName = true;
        int vm_nRecord = 0;
        int vm_nFps = -1, vm_nBitrate = -1;
        QString vm_sName;
    };
}
