#include "gui/render/CDrawSurface.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

// Lives on the widget as its child: follows its size, paints the surface under the widget's
// own painting and detaches the surface when the widget goes.
class CDrawSurface::CHook : public QObject
{
public:
    CHook(QWidget *pl_pWnd, std::shared_ptr<CDrawSurface> vl_pSurface)
        : QObject(pl_pWnd), vm_pWnd(pl_pWnd), vm_pSurface(std::move(vl_pSurface))
    {
        pl_pWnd->installEventFilter(this);
    }
    ~CHook() override { vm_pSurface->m_S_Detach(); }

    void m_S_Update()
    {
        vm_pSurface->vm_bUpdatePending.store(false, std::memory_order_release);
        vm_pWnd->update();
    }

protected:
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override
    {
        if (pl_pObj != vm_pWnd)
            return false;
        if (pl_pEvent->type() == QEvent::Resize)
            vm_pSurface->m_S_Resize(vm_pWnd->width(), vm_pWnd->height());
        else if (pl_pEvent->type() == QEvent::Paint)
        {
            QPainter p(vm_pWnd);
            std::lock_guard<std::mutex> lk(vm_pSurface->vm_cs);
            p.drawImage(0, 0, vm_pSurface->vm_img);
        }
        return false;
    }

private:
    QWidget *vm_pWnd;
    std::shared_ptr<CDrawSurface> vm_pSurface;
};

std::shared_ptr<CDrawSurface> CDrawSurface::s_F_p_Attach(QWidget *pl_pWnd)
{
    if (!pl_pWnd)
        return nullptr;
    std::shared_ptr<CDrawSurface> pSurface(new CDrawSurface);
    pSurface->vm_bAttached.store(true);
    pSurface->m_S_Resize(pl_pWnd->width(), pl_pWnd->height());
    // The hook holds the surface; the widget owns the hook.
    CHook *pHook = new CHook(pl_pWnd, pSurface);
    std::lock_guard<std::mutex> lk(pSurface->vm_cs);
    pSurface->vm_pHook = pHook;
    return pSurface;
}

CDrawSurface::~CDrawSurface() = default;

CRect CDrawSurface::m_F_rc_GetClient() const
{
    std::lock_guard<std::mutex> lk(vm_cs);
    if (!m_F_b_IsAttached())
        return CRect();
    return CRect(0, 0, vm_img.width(), vm_img.height());
}

void CDrawSurface::m_S_Resize(int vl_nWidth, int vl_nHeight)
{
    std::lock_guard<std::mutex> lk(vm_cs);
    if (vm_img.width() == vl_nWidth && vm_img.height() == vl_nHeight)
        return;
    // A resized window shows its black background until drawn again.
    vm_img = QImage(std::max(0, vl_nWidth), std::max(0, vl_nHeight), QImage::Format_RGB32);
    vm_img.fill(Qt::black);
}

void CDrawSurface::m_S_Detach()
{
    std::lock_guard<std::mutex> lk(vm_cs);
    vm_bAttached.store(false, std::memory_order_release);
    vm_pHook = nullptr;
    vm_img = QImage();
}

void CDrawSurface::m_S_RequestUpdate()
{
    // Queued to the hook's (GUI) thread; dropped with the hook when the widget goes first.
    if (!vm_pHook || vm_bUpdatePending.exchange(true, std::memory_order_acq_rel))
        return;
    CHook *pHook = vm_pHook;
    QMetaObject::invokeMethod(pHook, [pHook] { pHook->m_S_Update(); }, Qt::QueuedConnection);
}

CDrawSurface::CAccess::CAccess(CDrawSurface &vl_surface) : vm_surface(vl_surface), vm_lock(vl_surface.vm_cs)
{
    if (vl_surface.m_F_b_IsAttached() && !vl_surface.vm_img.isNull())
        vm_pImg = &vl_surface.vm_img;
}

CDrawSurface::CAccess::~CAccess()
{
    if (vm_pImg)
        vm_surface.m_S_RequestUpdate();
}
