// States of the e-map windows: the map window (fit, keep ratio, question mark), the icons
// (places by layer, cameras turned, focused, with an alarm) and the camera preview (video,
// every status picture).
#include "base/media/CDewarp.h"
#include "emap/CWndAlarm.h"
#include "emap/CWndMapContainer.h"
#include "emap/CWndPosition.h"
#include "emap/CWnd_CameraView.h"
#include "global/env/CPreDef_QX.h"
#include "gui/screens/QxScreens.h"

#include <QPainter>

#include <vector>

namespace ScreensEMap
{
// A dialog stand-in with a map window over a street-plan fixture.
class MapHost : public QWidget
{
public:
    // Builds the host and its map window, and draws and saves the street plan only when a picture
    // is wanted. Icons are added afterwards through Icon, which needs the map window made here.
    MapHost(const QString &vl_sFixtures, int vl_nMode, bool vl_bPicture)
    {
        resize(520, 420);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(200, 200, 200));
        setPalette(pal);
        vm_pMap = new CWndMapContainer;
        // Leaves a grey border of 10 pixels all round: 10 + 500 + 10 = 520 and 10 + 400 + 10 =
        // 420.
        vm_pMap->m_S_Create(QRect(10, 10, 500, 400), this, 1000, nullptr);
        QString sPath;
        if (vl_bPicture)
        {
            // The picture is 5:3 and the window area 5:4, so stretching and keeping the ratio look
            // different: at 500 wide the ratio asks for a height of 300, not 400.
            QImage img(400, 240, QImage::Format_RGB32);
            img.fill(QColor(236, 232, 220));
            QPainter dc(&img);
            dc.setPen(QPen(QColor(250, 250, 250), 14));
            for (int x = 40; x < 400; x += 90)
                dc.drawLine(x, 0, x, 240);
            for (int y = 30; y < 240; y += 70)
                dc.drawLine(0, y, 400, y);
            dc.setPen(QPen(QColor(120, 170, 220), 3));
            dc.setBrush(QColor(170, 210, 240));
            dc.drawEllipse(250, 120, 90, 60);
            // Painting has to end before the save, because the painter is still in scope there.
            dc.end();
            // Scenes with a picture share this file name; each one writes the same drawing over
            // it.
            sPath = vl_sFixtures + QStringLiteral("/emap-plan.png");
            img.save(sPath);
        }
        // The mode is set through the menu command, counted up from vs_nCmdFit, before the map is
        // loaded.
        vm_pMap->OnContainerMenu(CWndMapContainer::vs_nCmdFit + vl_nMode);
        vm_pMap->m_S_LoadMap(sPath, nullptr);
    }
    // Adds one icon at a position given in fractions. Type 2 stands for cameras, 0 and 1 for the
    // top map and places. The icon is returned because focus and alarm are set on it after its
    // creation.
    CWndPosition *Icon(int vl_nIndex, int vl_nType, double vl_fX, double vl_fY, int vl_nLayer, int vl_nRotate = 0)
    {
        nsWndPosition::stDef_Position pos;
        pos.nType = vl_nType;
        pos.fX = vl_fX;
        pos.fY = vl_fY;
        pos.nRotate = vl_nRotate;
        auto *p = new CWndPosition;
        p->m_S_Create(vm_pMap, vl_nIndex, pos, vl_nLayer, false);
        p->m_S_ShowWindow(1);
        return p;
    }
    CWndMapContainer *vm_pMap = nullptr;
};

// A test card: a gradient with a light box and coloured bars.
std::vector<unsigned char> Card(int w, int h)
{
    // Planar 4:2:0 layout: w * h brightness bytes, then two colour planes of a quarter each. For
    // 640 x 360 that is 230400 + 57600 + 57600 = 345600 bytes. Width and height should be even,
    // since w / 2 and h / 2 drop a remainder.
    std::vector<unsigned char> v(size_t(w) * h * 3 / 2);
    // Outside the box the brightness rises from 40 at the left edge; for w = 640, column 320 gives
    // 40 + 75 = 115.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            v[size_t(r) * w + c] = uint8_t((r > h / 3 && r < h * 2 / 3 && c > w / 3 && c < w * 2 / 3) ? 235 : 40 + c * 150 / w);
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c)
        {
            v[size_t(w) * h + size_t(r) * (w / 2) + c] = uint8_t(c * 255 / (w / 2));
            // The second colour plane lies behind the brightness and the first colour plane, hence
            // 5 / 4: at 640 x 360 it starts at byte 288000. It grows downwards, the first one to
            // the right.
            v[size_t(w) * h * 5 / 4 + size_t(r) * (w / 2) + c] = uint8_t(r * 255 / (h / 2));
        }
    return v;
}

// The constant exists for its initialiser: running the lambda at program start hands the builder
// of each scene to QxScreens::Add.
const bool vs_bRegistered = [] {
    const struct
    {
        const char *name;
        int mode;
        bool picture;
    } maps[] = {{"fit", 0, true}, {"keep-ratio", 1, true}, {"question-mark", 0, false}};
    for (const auto &m : maps)
    {
        // Copied for the capture by value, because the table and the loop variable are gone when
        // this initialiser has returned.
        const int nMode = m.mode;
        const bool bPic = m.picture;
        QxScreens::Add(QStringLiteral("EMapMap"), QString::fromLatin1(m.name),
                       [nMode, bPic](const QString &vl_sFixtures) -> std::unique_ptr<QWidget> {
                           auto host = std::make_unique<MapHost>(vl_sFixtures, nMode, bPic);
                           host->show();
                           return host;
                       });
    }
    QxScreens::Add(QStringLiteral("EMapIcons"), QStringLiteral("places-by-layer"),
                   [](const QString &vl_sFixtures) -> std::unique_ptr<QWidget> {
                       auto host = std::make_unique<MapHost>(vl_sFixtures, 0, true);
                       // Type 0 on layer 0, then type 1 on layers 1 to 3. Steps of 0.2 are 100
                       // pixels on a map 500 wide, enough to keep the icons apart.
                       host->Icon(0, 0, 0.15, 0.3, 0);
                       host->Icon(1, 1, 0.35, 0.3, 1);
                       host->Icon(2, 1, 0.55, 0.3, 2);
                       host->Icon(3, 1, 0.75, 0.3, 3);
                       host->show();
                       return host;
                   });
    QxScreens::Add(QStringLiteral("EMapIcons"), QStringLiteral("cameras-0-45-90-focused-alarm"),
                   [](const QString &vl_sFixtures) -> std::unique_ptr<QWidget> {
                       auto host = std::make_unique<MapHost>(vl_sFixtures, 0, true);
                       host->show(); // an alarm marker shows only on a shown icon
                       host->Icon(0, 2, 0.2, 0.5, 0, 0);
                       host->Icon(1, 2, 0.4, 0.5, 0, 45);
                       host->Icon(2, 2, 0.6, 0.5, 0, 90);
                       host->Icon(3, 2, 0.8, 0.5, 0, 200)->m_S_SetFource(true);
                       host->Icon(4, 1, 0.5, 0.8, 1)->m_S_SetAlarm(true);
                       host->Icon(5, 2, 0.3, 0.8, 0, 300)->m_S_SetAlarm(true);
                       host->show();
                       return host;
                   });
    QxScreens::Add(QStringLiteral("EMapPreview"), QStringLiteral("video"), [](const QString &) -> std::unique_ptr<QWidget> {
        auto view = std::make_unique<CWnd_CameraView>();
        view->resize(CWnd_CameraView::vs_nWidth, CWnd_CameraView::vs_nHeight);
        view->setWindowTitle(QStringLiteral("Camera 1"));
        view->show();
        const std::vector<unsigned char> card = Card(640, 360);
        BITMAPINFOHEADER bmi{};
        bmi.biWidth = 640;
        bmi.biHeight = 360;
        // The byte count of the whole 4:2:0 frame, colour planes included, not of the brightness
        // alone.
        bmi.biSizeImage = DWORD(card.size());
        view->m_F_b_DrawDecoded(card.data(), card.size(), bmi);
        return view;
    });
    QxScreens::Add(QStringLiteral("EMapPreview"), QStringLiteral("fisheye-dewarped"),
                   [](const QString &) -> std::unique_ptr<QWidget> {
                       auto view = std::make_unique<CWnd_CameraView>();
                       view->resize(CWnd_CameraView::vs_nWidth, CWnd_CameraView::vs_nHeight);
                       view->show();
                       // The mode goes in first because the calculation takes the same object, and
                       // both are done before the frame is drawn.
                       view->m_F_p_FishEye()->vm_nMode = CDewarp::emDef_Mode_1P;
                       CDewarp::s_S_CalculateMatrix(view->m_F_p_FishEye(), 0, 0, 0, 0);
                       // A square frame, unlike the video scene: 640 x 640 gives 409600 x 3 / 2 =
                       // 614400 bytes.
                       const std::vector<unsigned char> card = Card(640, 640);
                       BITMAPINFOHEADER bmi{};
                       bmi.biWidth = 640;
                       bmi.biHeight = 640;
                       bmi.biSizeImage = DWORD(card.size());
                       view->m_F_b_DrawDecoded(card.data(), card.size(), bmi);
                       return view;
                   });
    for (int st = 0; st < 8; ++st)
    {
        // State 2 gets no screen, so seven are added and their names skip from status1 to status3.
        if (st == 2)
            continue;
        // State 0 has a fixed name; the others index the table, which therefore needs entries up
        // to 7.
        const QString sFile = st == 0 ? QStringLiteral("Black.png") : CPreDef_QX::s_sConnectStatImgFileName[st].toString();
        // Cuts the four characters of the extension: state 0 becomes "status0-Black". A file name
        // with a longer or shorter extension would be cut wrongly.
        QxScreens::Add(QStringLiteral("EMapPreview"), QStringLiteral("status%1-").arg(st) + sFile.left(sFile.size() - 4),
                       [st](const QString &) -> std::unique_ptr<QWidget> {
                           auto view = std::make_unique<CWnd_CameraView>();
                           view->resize(CWnd_CameraView::vs_nWidth, CWnd_CameraView::vs_nHeight);
                           view->show();
                           view->m_S_ShowStatus(st);
                           return view;
                       });
    }
    return true;
}();
}
