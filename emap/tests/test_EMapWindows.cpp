// The map picture window, the icons and the alarm marker on the offscreen platform.
#include "emap/CEMapDoc.h"
#include "emap/CWndAlarm.h"
#include "emap/CWndMapContainer.h"
#include "emap/CWndPosition.h"
#include "emap/EMapBitmaps.h"
#include "global/env/CEnvObj.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace EMapWindowTests
{
    struct Msg
    {
        unsigned msg;
        QTreeWidgetItem *item;
        CWndPosition *icon;
    };

    // A dialog stand-in with a map window over (10, 10, 800, 800).
    struct MapHost
    {
        // The lambda below keeps this, so a MapHost must stay where it was built: copying or
        // moving it would leave the messages going to the old object.
        MapHost()
        {
            top.resize(820, 820);
            // Qt reports a child as visible only while its parents are shown, so the isVisible
            // checks in the tests need this window on screen.
            top.show();
            map = new CWndMapContainer;
            map->m_S_Create(QRect(10, 10, 800, 800), &top, 1000, &env);
            QObject::connect(map, &CWndMapContainer::m_sig_Message, map,
                             [this](unsigned m, QTreeWidgetItem *i, CWndPosition *p) { msgs.push_back({m, i, p}); });
        }
        // The suffix of the name picks the file format, as QImage::save is given none. One flat
        // colour lets a test recognise the picture by its pixels.
        QString Picture(const char *name, int w, int h, QColor clr)
        {
            QImage img(w, h, QImage::Format_RGB32);
            img.fill(clr);
            const QString path = QString::fromStdString(dir.Path(name));
            img.save(path);
            return path;
        }
        // The index decides the window's ID (1149 + index). The icon starts hidden, so tests that
        // need it on screen call m_S_ShowWindow(1).
        CWndPosition *Icon(int index, int type, double x, double y, int layer, bool edit, QTreeWidgetItem *item,
                           int rotate = 0)
        {
            nsWndPosition::stDef_Position pos;
            pos.nType = type;
            pos.fX = x;
            pos.fY = y;
            pos.nRotate = rotate;
            pos.pItem = item;
            auto *p = new CWndPosition;
            p->m_S_Create(map, index, pos, layer, edit);
            return p;
        }
        // Members are built in this order and destroyed in reverse: the temporary instance exists
        // before env and the widgets and outlives them.
        QxTest::TempInstance inst;
        QxTest::TempDir dir;
        CEnvObj env;
        QWidget top;
        CWndMapContainer *map = nullptr;
        std::vector<Msg> msgs;
        QTreeWidgetItem item{QStringList{QStringLiteral("item")}};
    };

    // Delivers the event straight to the widget before returning, even when local lies outside it,
    // which a drag needs. buttons is the state after the event: a left release passes LeftButton
    // with NoButton, a move passes NoButton with the held button.
    void SendMouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent ev(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }

    int CountNear(const QImage &img, QRgb clr, int tol)
    {
        return QxTest::CountColour(img, img.rect(), clr, tol);
    }
}

using namespace EMapWindowTests;

TEST(EMapMapWindow, FitKeepRatioMenuAndTheReplaceMessage)
{
    MapHost h;
    CWndMapContainer *m = h.map;
    EXPECT_EQ(m->geometry(), QRect(10, 10, 800, 800));
    EXPECT_EQ(m->m_F_n_GetID(), 1000);

    // The menu: two entries, the check mark on the current mode.
    std::unique_ptr<QMenu> menu(m->m_F_p_BuildMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Fit Window"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Keep Ratio"));
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isChecked());

    // No map loaded yet: the mode changes, nothing is sent.
    m->OnContainerMenu(CWndMapContainer::vs_nCmdKeepRatio);
    EXPECT_EQ(m->m_F_n_GetMode(), 1);
    EXPECT_TRUE(h.msgs.empty());
    m->OnContainerMenu(CWndMapContainer::vs_nCmdFit);

    const QString pic = h.Picture("map.png", 400, 300, QColor(20, 160, 40));
    // The item given here is the one that message 1133 carries later. Loading alone sends no
    // message, as the empty list below shows.
    m->m_S_LoadMap(pic, &h.item);
    EXPECT_FALSE(m->m_F_b_ShowsQuestionMark());
    EXPECT_EQ(m->geometry(), QRect(10, 10, 800, 800));
    // The entry already checked changes nothing.
    m->OnContainerMenu(CWndMapContainer::vs_nCmdFit);
    EXPECT_TRUE(h.msgs.empty());
    // The other one lays out and asks for the icons again, through the menu's own action.
    menu.reset(m->m_F_p_BuildMenu());
    menu->actions()[1]->trigger();
    // A 400 x 300 picture in 800 x 800 grows by min(800 / 400, 800 / 300) = 2 to 800 x 600; the
    // 200 spare pixels are split, so the top moves from 10 to 110.
    EXPECT_EQ(m->geometry(), QRect(10, 110, 800, 600));
    ASSERT_EQ(h.msgs.size(), 1u);
    EXPECT_EQ(h.msgs[0].msg, 1133u);
    EXPECT_EQ(h.msgs[0].item, &h.item);
    menu.reset(m->m_F_p_BuildMenu());
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    // A new layout rectangle keeps the mode.
    m->m_S_SetContainerRatio(QRect(0, 0, 800, 500));
    // Here the height limits: 400 * 500 / 300 = 666.7 gives a width of 667, and half the remaining
    // 133.3 gives a left edge of 67.
    EXPECT_EQ(m->geometry(), QRect(67, 0, 667, 500));

    // The picture covers the window.
    QApplication::processEvents();
    const QImage shot = QxTest::Grab(m);
    EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(shot, shot.width() / 2, shot.height() / 2), qRgb(20, 160, 40), 8));
}

TEST(EMapMapWindow, EmptyOrUnloadablePathsShowTheQuestionMark)
{
    MapHost h;
    ASSERT_TRUE(QFile::exists(h.map->m_F_s_QuestionMarkPath())) << h.map->m_F_s_QuestionMarkPath().toStdString();
    QImage qm(h.map->m_F_s_QuestionMarkPath());
    ASSERT_FALSE(qm.isNull());
    // The suffix promises a JPEG but the bytes are text, so this file exists and opens yet cannot
    // be decoded; missing.bmp covers a path with no file behind it.
    const QString junk = QString::fromStdString(h.dir.Path("broken.jpg"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }
    for (const QString &path : {QString(), junk, QString::fromStdString(h.dir.Path("missing.bmp"))})
    {
        // Each round starts from a good red picture. That proves the flag turns from false to true
        // and gives the pixel check below something to find if the old picture were kept.
        h.map->m_S_LoadMap(h.Picture("other.png", 100, 50, Qt::red), nullptr);
        ASSERT_FALSE(h.map->m_F_b_ShowsQuestionMark());
        h.map->m_S_LoadMap(path, nullptr);
        EXPECT_TRUE(h.map->m_F_b_ShowsQuestionMark()) << path.toStdString();
        EXPECT_EQ(h.map->m_F_picture().m_nWidth, qm.width());
        EXPECT_EQ(h.map->m_F_picture().m_nHeight, qm.height());
        QApplication::processEvents();
        const QImage shot = QxTest::Grab(h.map);
        EXPECT_EQ(CountNear(shot, qRgb(255, 0, 0), 30), 0) << "nothing of the earlier picture stays";
    }
}

TEST(EMapIcons, PicturesByTypeAndLayerAndTurnedCameras)
{
    MapHost h;
    struct Case
    {
        int type, layer, normal, focus;
    };
    // For type 1 the layer picks the picture: up to 1 gives 6010, 2 gives 6011, 3 and 5 give 6012.
    // Type 0 gives 6010 too. Type 2 is the one kind here with a separate focus picture, 6009
    // beside 6008.
    const Case cases[] = {{1, -1, 6010, 6010}, {1, 0, 6010, 6010}, {1, 1, 6010, 6010}, {1, 2, 6011, 6011},
                          {1, 3, 6012, 6012},  {1, 5, 6012, 6012}, {0, 0, 6010, 6010}, {2, 0, 6008, 6009}};
    int index = 0;
    for (const Case &c : cases)
    {
        CWndPosition *p = h.Icon(index++, c.type, 0.5, 0.5, c.layer, false, nullptr);
        EXPECT_EQ(p->m_F_n_NormalRes(), c.normal) << c.type << "/" << c.layer;
        EXPECT_EQ(p->m_F_n_FocusRes(), c.focus) << c.type << "/" << c.layer;
        EXPECT_EQ(p->m_F_n_GetID(), 1149 + index - 1);
        EXPECT_FALSE(p->isVisible()) << "made hidden";
        if (c.type != 2)
        {
            EXPECT_EQ(p->size(), QSize(25, 30));
        }
    }
    // Cameras at 0, 45 and 90 degrees: the turned box, and the lens (dark) where it points.
    struct Turn
    {
        int angle;
        QSize size;
    };
    // The sizes are the bounding box of a turned 32 x 25 picture: at 45 degrees (32 + 25) * 0.7071
    // = 40.3, so 40 x 40, and at 90 degrees the sides swap.
    for (const Turn &t : {Turn{0, QSize(32, 25)}, Turn{45, QSize(40, 40)}, Turn{90, QSize(25, 32)}})
    {
        CWndPosition *p = h.Icon(index++, 2, 0.5, 0.5, 0, false, nullptr, t.angle);
        EXPECT_EQ(p->size(), t.size) << t.angle;
        const QImage img = p->m_F_img_Picture();
        ASSERT_EQ(img.size(), t.size);
        const QRgb lens = qRgb(30, 30, 30);
        // Each strip is a third of the picture, so the lens colour tells the direction: 0 degrees
        // points up, and the angle grows clockwise, with 90 to the right.
        const int top = QxTest::CountColour(img, QRect(0, 0, img.width(), img.height() / 3), lens, 4);
        const int right = QxTest::CountColour(img, QRect(img.width() * 2 / 3, 0, img.width(), img.height()), lens, 4);
        const int left = QxTest::CountColour(img, QRect(0, 0, img.width() / 3, img.height()), lens, 4);
        if (t.angle == 0)
        {
            EXPECT_GT(top, 40);
        }
        if (t.angle == 90)
        {
            EXPECT_GT(right, 40);
            EXPECT_EQ(left, 0);
        }
        if (t.angle == 45)
        {
            EXPECT_GT(QxTest::CountColour(img, QRect(img.width() / 2, 0, img.width(), img.height() / 2), lens, 4), 30);
        }
        // Focus swaps the body's colour.
        p->m_S_SetFource(true);
        EXPECT_GT(QxTest::CountColour(p->m_F_img_Picture(), QRect(0, 0, 64, 64), qRgb(230, 120, 0), 4), 50);
    }
}

TEST(EMapIcons, PressesAndDoubleClicksTellTheDialog)
{
    MapHost h;
    QTreeWidgetItem camItem, placeItem;
    // Four cases: a camera and a place in view mode, a camera without a tree item, and a camera in
    // edit mode that shares the first one's item.
    CWndPosition *cam = h.Icon(0, 2, 0.2, 0.2, 0, false, &camItem);
    CWndPosition *place = h.Icon(1, 1, 0.6, 0.6, 1, false, &placeItem);
    CWndPosition *loose = h.Icon(2, 2, 0.8, 0.8, 0, false, nullptr);
    CWndPosition *editCam = h.Icon(3, 2, 0.4, 0.8, 0, true, &camItem);
    for (CWndPosition *p : {cam, place, loose, editCam})
        p->m_S_ShowWindow(1);

    QTest::mouseClick(cam, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(h.msgs.size(), 1u);
    EXPECT_EQ(h.msgs[0].msg, 1129u);
    EXPECT_EQ(h.msgs[0].item, &camItem);
    EXPECT_TRUE(cam->m_F_b_GetFocus());
    QTest::mouseClick(place, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(h.msgs.back().msg, 1129u);
    EXPECT_EQ(h.msgs.back().item, &placeItem);
    h.msgs.clear();
    QTest::mouseClick(loose, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(h.msgs.empty()) << "an icon without a tree item selects nothing";

    // Sends the four events Qt gives for a real double click. The first press already causes the
    // selection message, which is why the checks below look at the last message rather than the
    // count.
    auto dclick = [](QWidget *w) {
        SendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        SendMouse(w, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
        SendMouse(w, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        SendMouse(w, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    };
    dclick(place);
    ASSERT_FALSE(h.msgs.empty());
    EXPECT_EQ(h.msgs.back().msg, 1130u);
    EXPECT_FALSE(place->m_F_b_GetFocus());
    dclick(cam);
    EXPECT_EQ(h.msgs.back().msg, 1131u);
    EXPECT_EQ(h.msgs.back().icon, cam);
    h.msgs.clear();
    dclick(editCam);
    for (const Msg &m : h.msgs)
        EXPECT_EQ(m.msg, 1129u) << "a double click in edit mode sends only the presses' selection";

    // Tooltips are the dialog's text (message 1132).
    CWndPosition *asked = nullptr;
    // The text comes back through the pointer, so the slot must fill it while the signal is still
    // being sent; a queued connection would write too late.
    QObject::connect(h.map, &CWndMapContainer::m_sig_ToolTipText, h.map, [&](CWndPosition *p, QString *text) {
        asked = p;
        *text = QStringLiteral("Camera 5");
    });
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), cam->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(cam, &help);
    EXPECT_EQ(asked, cam);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Camera 5"));
}

TEST(EMapIcons, DragAndTurnOnlyInEditMode)
{
    MapHost h;
    const QSize map = h.map->size();
    CWndPosition *edit = h.Icon(0, 2, 0.5, 0.5, 0, true, &h.item);
    CWndPosition *view = h.Icon(1, 2, 0.25, 0.25, 0, false, &h.item);
    edit->m_S_ShowWindow(1);
    view->m_S_ShowWindow(1);
    EXPECT_EQ(edit->m_F_p_Alarm(), nullptr) << "no alarm marker in edit mode";
    EXPECT_NE(view->m_F_p_Alarm(), nullptr);

    // Drag to (600, 200) in map coordinates: the icon centres there and keeps the fractions.
    SendMouse(edit, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    // Mouse positions are relative to the icon, so a target in map coordinates has the icon's
    // present position subtracted. With the map 800 x 800 the drop gives the fractions 600 / 800 =
    // 0.75 and 200 / 800 = 0.25.
    SendMouse(edit, QEvent::MouseMove, QPoint(600, 200) - edit->pos(), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(edit->geometry(), QRect(600 - 16, 200 - 12, 32, 25));
    EXPECT_DOUBLE_EQ(edit->m_F_p_GetData()->fX, 600.0 / map.width());
    EXPECT_DOUBLE_EQ(edit->m_F_p_GetData()->fY, 200.0 / map.height());
    // Towards a corner: it stops where the centre is half the icon from the edges.
    SendMouse(edit, QEvent::MouseMove, QPoint(15, 11) - edit->pos(), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(edit->geometry(), QRect(600 - 16, 200 - 12, 32, 25));
    SendMouse(edit, QEvent::MouseMove, QPoint(16, 12) - edit->pos(), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(edit->geometry(), QRect(0, 0, 32, 25));
    SendMouse(edit, QEvent::MouseButtonRelease, QPoint(16, 12) - edit->pos(), Qt::LeftButton, Qt::NoButton);

    // Turn: right button pointing straight right of the centre, then 4 degrees off.
    const QPoint centre = edit->geometry().topLeft() + QPoint(16, 12);
    SendMouse(edit, QEvent::MouseButtonPress, QPoint(16, 12), Qt::RightButton, Qt::RightButton);
    SendMouse(edit, QEvent::MouseMove, QPoint(16 + 50, 12), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(edit->m_F_p_GetData()->nRotate, 90);
    EXPECT_EQ(edit->size(), QSize(25, 32));
    // The turn keeps the centre, not the corner: (16, 12) - (12, 16) puts the corner at (4, -4),
    // so a turned icon may reach past the map's edge.
    EXPECT_EQ(edit->geometry().topLeft(), centre - QPoint(12, 16));
    // In icon coordinates now (25 x 32, centre (12, 16)); 4 degrees below straight right.
    SendMouse(edit, QEvent::MouseMove, QPoint(12 + 100, 16 + 7), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(edit->m_F_p_GetData()->nRotate, 90) << "a turn of 4 degrees is ignored";
    // atan(11 / 100) is 6.3 degrees, giving 96. The step is measured from the stored 90, not from
    // the last pointer position at 94, so a slow turn adds up until it takes effect.
    SendMouse(edit, QEvent::MouseMove, QPoint(12 + 100, 16 + 11), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(edit->m_F_p_GetData()->nRotate, 96);
    SendMouse(edit, QEvent::MouseButtonRelease, QPoint(12, 16), Qt::RightButton, Qt::NoButton);

    // Outside edit mode nothing moves or turns.
    const QRect before = view->geometry();
    SendMouse(view, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, QPoint(300, 300), Qt::LeftButton, Qt::NoButton);
    SendMouse(view, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton, Qt::RightButton);
    SendMouse(view, QEvent::MouseMove, QPoint(300, 3), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(view->geometry(), before);
    EXPECT_EQ(view->m_F_p_GetData()->nRotate, 0);
    EXPECT_EQ(view->m_F_p_GetData()->fX, 0.25);
}

TEST(EMapAlarm, BlinksOnAVisibleIconAndWaitsForAHiddenOne)
{
    MapHost h;
    CWndPosition *shown = h.Icon(0, 2, 0.3, 0.3, 0, false, &h.item);
    CWndPosition *hidden = h.Icon(1, 1, 0.7, 0.7, 2, false, &h.item);
    shown->m_S_ShowWindow(1);
    CWndAlarm *a = shown->m_F_p_Alarm();
    ASSERT_NE(a, nullptr);
    // The marker sits in the icon's lower right corner: for a 32 x 25 camera that is (16, 9).
    EXPECT_EQ(a->geometry(), QRect(shown->width() - 16, shown->height() - 16, 16, 16));
    EXPECT_FALSE(a->isVisible());

    shown->m_S_SetAlarm(true);
    EXPECT_TRUE(shown->m_F_b_GetAlarm());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->m_F_b_IsBlinking());
    EXPECT_TRUE(a->m_F_b_PhaseOn()) << "starts in the on phase";
    // Grabbed before the test waits for anything, so this is the on picture that later frames are
    // compared with.
    const QImage first = QxTest::Grab(a);
    EXPECT_GT(CountNear(first, qRgb(255, 0, 0), 10), 40) << "the first frame is the on picture";
    // Frames a blink apart differ, and the next blink brings the first back.
    QImage second;
    // qWaitFor keeps the event loop running, which the blinking needs, and returns as soon as the
    // frame differs; 5000 ms is just the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        second = QxTest::Grab(a);
        return second != first;
    }, 5000));
    EXPECT_FALSE(a->m_F_b_PhaseOn());
    EXPECT_TRUE(a->m_F_b_IsBlinking()) << "re-armed after every turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QxTest::Grab(a) == first; }, 5000));
    QRect rcAlarm;
    shown->m_S_GetAlarmIconRect(rcAlarm);
    EXPECT_EQ(rcAlarm, QRect(a->mapToGlobal(QPoint(0, 0)), QSize(16, 16)));

    // Hidden icon: the alarm is kept but the marker stays hidden and still.
    hidden->m_S_SetAlarm(true);
    CWndAlarm *b = hidden->m_F_p_Alarm();
    EXPECT_TRUE(hidden->m_F_b_GetAlarm());
    EXPECT_FALSE(b->isVisible());
    EXPECT_FALSE(b->m_F_b_IsBlinking());
    hidden->m_S_ShowWindow(1);
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(b->m_F_b_IsBlinking());
    // Hiding the icon stops it; clearing the alarm hides the marker.
    hidden->m_S_ShowWindow(0);
    EXPECT_FALSE(b->m_F_b_IsBlinking());
    shown->m_S_SetAlarm(false);
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(a->m_F_b_IsBlinking());
}

TEST(EMapIcons, BadDocumentsPutNoIconOutsideTheMap)
{
    MapHost h;
    // A small map makes the limits matter: a 25 x 30 place at 0.99 of the height has its centre at
    // 297 and would end at 312, below the map's 300.
    h.map->m_S_SetContainerRatio(QRect(0, 0, 400, 300));
    QString xml = QStringLiteral("<root><Map Type=\"0\" Layer=\"0\">");
    // The remainders of i by 3 and by 2 are independent, so the places run through six pairs of
    // bad or extreme values; i = 4, for example, gives 1e308 with 0.99.
    for (int i = 0; i < 70; ++i)
        xml += QString::asprintf("<P%03d Type=\"1\" Layer=\"1\" PositionX=\"%s\" PositionY=\"%s\"/>", i,
                                 i % 3 == 0 ? "nan" : i % 3 == 1 ? "1e308" : "-0.5", i % 2 ? "inf" : "0.99");
    xml += QStringLiteral("<P070 Type=\"1\" Layer=\"1\"><C000 Cam=\"x\" PositionX=\"nan\" PositionY=\"2\" "
                          "RotateAngle=\"999999999999\"/><C001 Cam=\"-5\" RotateAngle=\"-45\" PositionX=\"0.5\"/>");
    QString deep;
    // Each P000 stays open, so the next one nests in it; the second loop closes the six.
    for (int i = 0; i < 6; ++i)
        deep += QStringLiteral("<P000 Type=\"1\" Layer=\"9\" PositionX=\"2\"><C000 PositionY=\"-3\"/>");
    for (int i = 0; i < 6; ++i)
        deep += QStringLiteral("</P000>");
    xml += deep + QStringLiteral("</P070></Map></root>");
    CEMapDoc doc;
    ASSERT_TRUE(doc.m_F_b_LoadText(xml));
    const QList<CEMapDoc::stDef_Element> all = doc.m_F_list_Walk();
    // 70 places, the map, P070, its two cameras, and the chain's six places with six cameras: at
    // least 86 elements must survive.
    EXPECT_GE(all.size(), 70 + 1 + 1 + 2 + 12);
    int index = 0;
    const QRect mapRect(QPoint(0, 0), h.map->size());
    for (const CEMapDoc::stDef_Element &e : all)
    {
        // Type 0 is the map itself, which gets no icon here.
        if (e.nType == 0)
            continue;
        nsWndPosition::stDef_Position pos;
        pos.sPath = e.sPath;
        pos.nType = e.nType;
        pos.fX = e.fX;
        pos.fY = e.fY;
        pos.nRotate = e.nRotate;
        auto *p = new CWndPosition;
        p->m_S_Create(h.map, index++, pos, e.nLayer, false);
        p->m_S_ShowWindow(1);
        EXPECT_TRUE(mapRect.contains(p->geometry())) << e.sPath.toStdString() << " at " << p->geometry().x() << ","
                                                     << p->geometry().y();
        if (e.nType == 2)
        {
            // Neither a Cam of "x" or "-5" nor a missing one may turn into a camera number above
            // 0.
            EXPECT_TRUE(e.nCam < 0 || e.nCam == 0) << e.sPath.toStdString();
        }
    }
    QApplication::processEvents();
    EXPECT_FALSE(QxTest::Grab(&h.top).isNull());
}
