// States of the division windows: every layout, focus, status picture, overlay and a
// dewarped cell. Pictures are drawn straight into the cells' surfaces.
#include "base/CSFunc.h"
#include "base/media/CDewarp.h"
#include "global/env/CPreDef_Base.h"
#include "gui/divwnd/CWndDivCtrl_Base.h"
#include "gui/divwnd/CWndDivDisplay_Base.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"
#include "gui/screens/QxScreens.h"

#include <QPainter>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
class SDisplay : public CWndDivDisplay_Base
{
public:
    using CWndDivDisplay_Base::CWndDivDisplay_Base;
    // Clears the caller's pointer before the object goes, so it is not left dangling. The object
    // must come from new, and nothing may use it after this call.
    void m_S_DeleteSelf(CWndDivDisplay_Base **p) override
    {
        if (p)
            *p = nullptr;
        delete this;
    }
};

class SHeader : public CWndDivHeader_Base
{
public:
    using CWndDivHeader_Base::CWndDivHeader_Base;
    void m_S_DeleteSelf(CWndDivHeader_Base **p) override
    {
        if (p)
            *p = nullptr;
        delete this;
    }
    void m_S_OnPaint(QPainter &dc) override
    {
        CWndDivHeader_Base::m_S_OnPaint(dc);
        // A negative device number draws no label. Numbers are shown from one: device 0, channel 0
        // reads CAM 1-1.
        if (vm_nDevice >= 0)
            dc.drawText(rect().adjusted(3, 0, 0, 0), Qt::AlignVCenter,
                        QStringLiteral("CAM %1-%2").arg(vm_nDevice + 1).arg(vm_nChannel + 1));
    }
};

// Supplies the header and display classes above to the base and lays them out inside the cell.
class SView : public CWndDivView_Base
{
public:
    using CWndDivView_Base::CWndDivView_Base;
    CWndDivHeader_Base *m_F_p_CreateHeader() override { return new SHeader(this); }
    CWndDivDisplay_Base *m_F_p_CreateDisplay() override { return new SDisplay(this); }
    void m_S_DeleteSelf(CWndDivView_Base **p) override
    {
        if (p)
            *p = nullptr;
        delete this;
    }
    int m_F_n_VideoRun() override { return 0; }
    // The header and display cover all but the outermost pixel, so the fill shows as a thin frame:
    // red with focus, grey without.
    void m_S_OnPaint(QPainter &dc) override { dc.fillRect(rect(), m_F_b_IsFocus() ? Qt::red : Qt::darkGray); }
    void m_S_OnSize() override
    {
        // A cell under 60 pixels high gives its whole inner area to the display. At 200 high, the
        // header takes 14 and the display 184 from y = 15. The limits at 0 keep tiny cells from
        // getting negative sizes.
        const int nBar = height() >= 60 ? 14 : 0;
        if (vm_pHeader)
            vm_pHeader->setGeometry(1, 1, std::max(0, width() - 2), nBar);
        if (vm_pDisplay)
            vm_pDisplay->setGeometry(1, 1 + nBar, std::max(0, width() - 2), std::max(0, height() - nBar - 2));
    }
};

class SCtrl : public CWndDivCtrl_Base
{
public:
    using CWndDivCtrl_Base::CWndDivCtrl_Base;
    void m_S_CreateViews(int n) override
    {
        for (int i = 0; i < n; ++i)
            vm_pViews[i] = new SView(this);
    }
    void m_S_DeleteSelf(CWndDivCtrl_Base **p) override
    {
        // Drawing is stopped while the control is still whole, before it is freed.
        m_S_StopDraw();
        if (p)
            *p = nullptr;
        delete this;
    }
};

class SManager : public CWndDivManager_Base
{
public:
    // Called here and not left to the base destructor, so drawing stops while the object is still
    // a complete SManager.
    ~SManager() override { m_S_StopDraw(); }
    CWndDivCtrl_Base *m_F_p_CreateDivCtrl() override { return new SCtrl(8); }
};

// A picture block in memory: a BGR drawing converted to YV12.
std::vector<unsigned char> Block(int w, int h, int hue, bool fisheye)
{
    std::vector<unsigned char> bgr(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            QColor c;
            if (fisheye)
            {
                // r is the distance from the centre, 1.0 at half the height. The angle becomes a
                // hue of 0 to 359, and the parity of r x 12 makes rings of alternating brightness:
                // r = 0.5 gives 6, so 140. Outside the circle the picture is black.
                const double dx = x - w / 2.0, dy = y - h / 2.0, r = std::hypot(dx, dy) / (h / 2.0);
                const int a = int((std::atan2(dy, dx) + M_PI) / (2 * M_PI) * 359);
                c = r < 1.0 ? QColor::fromHsv(a, 200, int(r * 12) % 2 ? 240 : 140) : QColor(Qt::black);
            }
            else
                c = QColor::fromHsv(hue, 180, 120 + (x * 120 / w));
            unsigned char *p = bgr.data() + (size_t(y) * w + x) * 3;
            p[0] = uint8_t(c.blue());
            p[1] = uint8_t(c.green());
            p[2] = uint8_t(c.red());
        }
    // YV12 takes one and a half bytes per pixel, a full Y plane and two quarter planes: 86400
    // bytes for 320 x 180. Width and height should be even.
    std::vector<unsigned char> blk(sizeof(stDef_VideoDecInfo) - 8 + size_t(w) * h * 3 / 2);
    auto *info = reinterpret_cast<stDef_VideoDecInfo *>(blk.data());
    QX_SetYV12Header(info->bmih);
    info->bmih.biWidth = w;
    info->bmih.biHeight = h;
    info->bmih.biSizeImage = DWORD(w * h * 3 / 2);
    unsigned char *pic = info->m_F_p_Picture();
    // YV12 stores Y, then V, then U. For 320 x 180, V starts at 57600 and U at 72000, so the U
    // pointer is passed ahead of the V pointer.
    CSFunc::s_S_BGR_to_YV12(bgr.data(), pic, pic + w * h * 5 / 4, pic + w * h, w, h);
    return blk;
}

enum class Extra
{
    None,
    Focus,
    Status,
    Overlay,
    Dewarp,
};

// Sets up the manager, fills the cell records, applies the layout and then draws into the cells.
// The host is shown last, with the pictures already drawn. The layout indexes s_nDivWndCountArray
// and must lie within it.
std::unique_ptr<QWidget> MakeWall(int layout, Extra extra)
{
    auto host = std::make_unique<QWidget>();
    host->resize(640, 480);
    auto *mgr = new SManager;
    const CRect mon(0, 0, 1920, 1080);
    if (!mgr->m_F_b_Init({host.get(), host.get(), 0, 1, &mon, 0}))
        return nullptr;
    CWndDivCtrl_Base *ctrl = mgr->m_F_p_MainCtrl();
    ctrl->m_S_FullScreen(false, CRect(0, 0, 640, 480));
    const int cells = CPreDef_Base::s_nDivWndCountArray[layout];
    std::vector<stDef_WndViewChInfo> recs(static_cast<size_t>(cells));
    // Device i with channel 0; the third field is 0 for cells 1, 4, 7 and so on, and 1 for the
    // others.
    for (int i = 0; i < cells; ++i)
        recs[size_t(i)] = {i, 0, uint8_t(i % 3 == 1 ? 0 : 1)};
    ctrl->m_S_SetQuadData(layout, recs.data());
    if (extra == Extra::Dewarp)
    {
        stDef_FishEye *f = ctrl->m_F_p_GetFishEye(layout, 0);
        f->vm_nMode = 4;
        CDewarp::s_S_CalculateMatrix(f, 0, 0, 0, 0);
    }
    ctrl->m_S_SetQuad(layout, false);
    // Both pictures are built on the first call and reused for later walls. Static storage also
    // keeps their bytes valid after this function returns.
    static const std::vector<unsigned char> card = Block(320, 180, 200, false);
    static const std::vector<unsigned char> fish = Block(480, 480, 0, true);
    for (int i = 0; i < cells; ++i)
    {
        CWndDivView_Base *v = ctrl->m_F_p_GetViewWnd(i);
        CWndDivDisplay_Base *d = v->m_F_p_Display();
        if (extra == Extra::Dewarp && i == 0)
        {
            // The cell's record goes back to mode 4 after the layout change.
            stDef_FishEye *f = ctrl->m_F_p_GetFishEye(layout, 0);
            f->vm_nMode = 4;
            CDewarp::s_S_CalculateMatrix(f, 0, 0, 0, 0);
            d->m_S_DrawVideo(reinterpret_cast<const stDef_VideoDecInfo *>(fish.data()), fish.size() - 672,
                             CRect(), f);
            continue;
        }
        if (i % 4 == 3)
            continue; // no picture yet: black
        d->m_S_DrawVideo(reinterpret_cast<const stDef_VideoDecInfo *>(card.data()), card.size() - 672, CRect(),
                         nullptr);
    }
    // The third cell takes the focus, or the last one in a smaller layout: with one cell, index 0.
    if (extra == Extra::Focus)
        mgr->m_S_SetFocusViewWnd(ctrl->m_F_p_GetViewWnd(std::min(2, cells - 1)));
    if (extra == Extra::Status)
    {
        // Static because its address is passed on; a local image would be gone by the time the
        // host is grabbed.
        static QImage status = [] {
            QImage img(160, 120, QImage::Format_RGB32);
            img.fill(QColor(40, 40, 90));
            QPainter p(&img);
            p.setPen(Qt::white);
            p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("NO SIGNAL"));
            return img;
        }();
        // Comes after the loop, so the status picture follows the card already drawn in cell 0.
        ctrl->m_F_p_GetViewWnd(0)->m_F_p_Display()->m_S_DrawImage(&status);
    }
    if (extra == Extra::Overlay)
        ctrl->m_F_p_GetViewWnd(0)->m_F_p_Display()->m_S_SetOsdString(QStringLiteral("REC"), true);
    host->show();
    return host;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    // Registers layout0 to layout8. The number is captured by value, since the loop variable is
    // gone when the lambda runs.
    for (int l = 0; l <= 8; ++l)
        QxScreens::Add("CWndDivCtrl_Base", QStringLiteral("layout%1").arg(l),
                       [l](const QString &) { return MakeWall(l, Extra::None); });
    QxScreens::Add("CWndDivCtrl_Base", "focus", [](const QString &) { return MakeWall(1, Extra::Focus); });
    QxScreens::Add("CWndDivDisplay_Base", "status-picture", [](const QString &) { return MakeWall(1, Extra::Status); });
    QxScreens::Add("CWndDivDisplay_Base", "overlay", [](const QString &) { return MakeWall(0, Extra::Overlay); });
    QxScreens::Add("CWndDivDisplay_Base", "dewarped", [](const QString &) { return MakeWall(1, Extra::Dewarp); });
    return true;
}();
} // namespace
