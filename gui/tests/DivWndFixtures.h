/*
 * Concrete windows that let the division tests run on the base classes. The manager makes the
 * control, the control fills its view slots, and the views make header and display through the
 * factory overrides. A run of a view reads the shared block of its channel, compares the picture's
 * time with the last one drawn and passes a new picture to the display. The shared state is
 * guarded by the view's own lock.
 */
#pragma once

// Small concrete division windows for the tests: the view draws the decoded-picture block
// of its channel (main stream) through its surface.
#include "global/shm/CShmDecVideo_QX.h"
#include "gui/divwnd/CWndDivCtrl_Base.h"
#include "gui/divwnd/CWndDivDisplay_Base.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"

#include <QPainter>

#include <atomic>
#include <map>
#include <memory>

namespace DivWnd
{
    class TDisplay : public CWndDivDisplay_Base
    {
    public:
        using CWndDivDisplay_Base::CWndDivDisplay_Base;
        void m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf) override
        {
            // The caller's pointer is cleared before the delete, as no member may be touched
            // afterwards; null means there is no pointer to clear.
            if (pl_pSelf)
                *pl_pSelf = nullptr;
            delete this;
        }
    };

    class THeader : public CWndDivHeader_Base
    {
    public:
        using CWndDivHeader_Base::CWndDivHeader_Base;
        void m_S_DeleteSelf(CWndDivHeader_Base **pl_pSelf) override
        {
            if (pl_pSelf)
                *pl_pSelf = nullptr;
            delete this;
        }
    };

    class TView : public CWndDivView_Base
    {
    public:
        static constexpr int kHeader = 12;
        using CWndDivView_Base::CWndDivView_Base;
        CWndDivHeader_Base *m_F_p_CreateHeader() override { return new THeader(this); }
        CWndDivDisplay_Base *m_F_p_CreateDisplay() override { return new TDisplay(this); }
        void m_S_DeleteSelf(CWndDivView_Base **pl_pSelf) override
        {
            if (pl_pSelf)
                *pl_pSelf = nullptr;
            delete this;
        }
        // Returns 1 only when a picture went to the display; no channel, no display, no readable
        // data or an unchanged time gives 0.
        int m_F_n_VideoRun() override
        {
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            if (vm_chInfo.nDevice < 0 || !vm_pDisplay)
                return 0;
            // A first use of a channel inserts an empty entry, which is filled below; later runs
            // reuse the open block.
            auto &pBlk = m_blocks[{vm_chInfo.nDevice, vm_chInfo.nChannel}];
            if (!pBlk)
                pBlk = std::make_unique<CShmDecVideo_QX>(vm_chInfo.nDevice, vm_chInfo.nChannel, 0, false);
            const stDef_VideoDecInfo *pInfo = pBlk->m_F_p_GetReadData();
            if (!pInfo)
            {
                // Dropped so that the next run opens the block afresh instead of keeping one
                // without data.
                pBlk.reset();
                return 0;
            }
            const uint64_t nTm = pInfo->nTm.Load();
            // The same time means the same picture, so repeated runs do not draw or count it
            // twice.
            if (nTm == vm_nDrawnTm.load())
                return 0;
            vm_nDrawnTm.store(nTm);
            vm_pDisplay->m_S_DrawVideo(pInfo, size_t(pBlk->m_F_n_GetPicAreaSize()), CRect(), vm_pFish);
            ++m_nDrawn;
            return 1;
        }
        void m_S_OnPaint(QPainter &dc) override
        {
            if (m_F_b_IsFocus())
                dc.fillRect(rect(), Qt::yellow);
        }
        void m_S_OnSize() override
        {
            if (vm_pHeader)
                vm_pHeader->setGeometry(0, 0, width(), kHeader);
            // One pixel stays free at the left, right and bottom, where the yellow focus fill
            // shows. A view of 100 x 80 gives a display of 98 x 67 at (1, 12); a view too small
            // for that gets 0, not a negative size.
            if (vm_pDisplay)
                vm_pDisplay->setGeometry(1, kHeader, std::max(0, width() - 2), std::max(0, height() - kHeader - 1));
        }
        std::atomic<int> m_nDrawn{0};

    private:
        std::map<std::pair<int, int>, std::unique_ptr<CShmDecVideo_QX>> m_blocks;
    };

    class TCtrl : public CWndDivCtrl_Base
    {
    public:
        using CWndDivCtrl_Base::CWndDivCtrl_Base;
        void m_S_CreateViews(int n) override
        {
            for (int i = 0; i < n; ++i)
                vm_pViews[i] = new TView(this);
        }
        void m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf) override
        {
            // Drawing ends while the views and this object still exist; only then may the object
            // go.
            m_S_StopDraw();
            if (pl_pSelf)
                *pl_pSelf = nullptr;
            delete this;
        }
        void m_S_OnRButtonUp() override { ++m_nRButtonUp; }
        int m_nRButtonUp = 0;
    };

    class TManager : public CWndDivManager_Base
    {
    public:
        // Stopped here because the overrides of this class are gone once the base destructor runs.
        ~TManager() override { m_S_StopDraw(); }
        CWndDivCtrl_Base *m_F_p_CreateDivCtrl() override { return new TCtrl(8); }
        // The cast is unchecked and holds only for controls made by m_F_p_CreateDivCtrl above.
        TCtrl *Main() const { return static_cast<TCtrl *>(m_F_p_MainCtrl()); }
    };
}
