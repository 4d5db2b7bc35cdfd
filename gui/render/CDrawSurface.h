#pragma once

#include "base/CRect.h"

#include <QImage>

#include <atomic>
#include <memory>
#include <mutex>

class QObject;
class QWidget;

// The drawing surface of one widget, shared between the widget (GUI thread) and the
// thread that draws video into it. The draw thread draws into the surface's picture of the
// client area and asks for a repaint; the GUI thread paints that picture. What a draw
// leaves stays until drawn over, as in a window. "The window exists" is "the surface is
// still attached": the widget's end detaches it, after which drawing is refused.
class CDrawSurface
{
public:
    // Attaches a new surface to the widget (GUI thread); it follows the widget's size and
    // paints under the widget's own painting. The client area starts black.
    static std::shared_ptr<CDrawSurface> s_F_p_Attach(QWidget *pl_pWnd);

    CDrawSurface(const CDrawSurface &) = delete;
    CDrawSurface &operator=(const CDrawSurface &) = delete;
    ~CDrawSurface();

    bool m_F_b_IsAttached() const { return vm_bAttached.load(std::memory_order_acquire); }
    // The client rectangle (0, 0, width, height); empty once detached.
    CRect m_F_rc_GetClient() const;

    // Draw-thread access: the client picture (Format_RGB32) under the surface's lock, or
    // null when detached. The repaint is asked for when the access ends.
    class CAccess
    {
    public:
        explicit CAccess(CDrawSurface &vl_surface);
        ~CAccess();
        CAccess(const CAccess &) = delete;
        CAccess &operator=(const CAccess &) = delete;
        QImage *m_F_p_Image() { return vm_pImg; }

    private:
        CDrawSurface &vm_surface;
        std::unique_lock<std::mutex> vm_lock;
        QImage *vm_pImg = nullptr;
    };

private:
    class CHook;
    CDrawSurface() = default;
    void m_S_Resize(int vl_nWidth, int vl_nHeight); // GUI thread
    void m_S_Detach();                              // GUI thread
    void m_S_RequestUpdate();                       // under vm_cs

    mutable std::mutex vm_cs;
    QImage vm_img;             // the client area as drawn
    CHook *vm_pHook = nullptr; // lives on the widget; null once detached
    std::atomic<bool> vm_bAttached{false};
    std::atomic<bool> vm_bUpdatePending{false};
};
