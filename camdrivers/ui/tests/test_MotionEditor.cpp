// The ORBX motion-window editor: the frame's hit test, move and resize rules, the level-box
// rule, and the editor against the simulated camera (list, looks, presses, drags, the
// three refusals, update and the level boxes).

#include "CamUiTestKit.h"
#include "testkit/SimOrbx.h"

#include "camdrivers/CDevice.h"
#include "camdrivers/ui/CDriverUiHook_Qt.h"
#include "camdrivers/ui/motion/CMotionEditWnd.h"
#include "camdrivers/ui/motion/CMotionSetting_ORBX.h"
#include "camdrivers/ui/motion/CMotionStatWnd.h"
#include "camdrivers/ui/motion/CMotionWndObj.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "gui/buttons/CPngBtn.h"
#include "testkit/QxTestKit.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace MotionEditorTests
{
    using namespace CamUiTestKit;

    // The right and bottom bands are 5 px wide: in a 100 x 60 frame x from 95 gives a width resize
    // and y from 55 a height resize. The left and top edges have no band and move the frame. The
    // right band is tested first, so the corner (99, 59) changes the width.
    TEST(MotionEditWnd, HitTestTable)
    {
        // A 100 x 60 frame.
        const struct
        {
            int x, y, hit;
        } cases[] = {
            {0, 30, CMotionEditWnd::emHit_Move},    {5, 30, CMotionEditWnd::emHit_Move},
            {6, 30, CMotionEditWnd::emHit_Move},    {94, 30, CMotionEditWnd::emHit_Move},
            {95, 30, CMotionEditWnd::emHit_Width},  {99, 30, CMotionEditWnd::emHit_Width},
            {50, 0, CMotionEditWnd::emHit_Move},    {50, 5, CMotionEditWnd::emHit_Move},
            {50, 54, CMotionEditWnd::emHit_Move},   {50, 55, CMotionEditWnd::emHit_Height},
            {50, 59, CMotionEditWnd::emHit_Height}, {99, 59, CMotionEditWnd::emHit_Width}, // right before bottom
            {3, 59, CMotionEditWnd::emHit_Move},    {98, 2, CMotionEditWnd::emHit_Width},
        };
        for (const auto &c : cases)
            EXPECT_EQ(CMotionEditWnd::s_F_n_HitTest(c.x, c.y, 100, 60), c.hit) << c.x << "," << c.y;
    }

    // The new corner is the old one plus the cursor's way from the grab point (10, 10), kept
    // inside the area. Cursor (30, 25) gives 100 + 20 = 120 and 50 + 15 = 65. Cursor (400, 10)
    // would give x = 490, but a 100 px frame in a 360 px area stops at 260. For a frame 400 wide
    // the same right limit is 360 - 400 = -40.
    TEST(MotionEditWnd, MoveStaysInsideTheArea)
    {
        const CRect area(0, 0, 360, 240);
        const CRect down(100, 50, 200, 110); // 100 x 60
        const struct
        {
            QPoint cursor;
            QPoint to;
        } cases[] = {
            {{10, 10}, {100, 50}},   // not moved
            {{30, 25}, {120, 65}},   // plain move
            {{400, 10}, {260, 50}},  // past the right edge: stops there
            {{-500, 10}, {0, 50}},   // past the left edge
            {{10, 900}, {100, 180}}, // past the bottom
            {{10, -900}, {100, 0}},  // past the top
        };
        for (const auto &c : cases)
            EXPECT_EQ(CMotionEditWnd::s_F_pt_MoveTo(down, QPoint(10, 10), c.cursor, area), c.to) << c.cursor.x();
        // A frame larger than the area keeps to its left/top edge being moved right/down.
        EXPECT_EQ(CMotionEditWnd::s_F_pt_MoveTo(CRect(0, 0, 400, 20), QPoint(0, 0), QPoint(5, 0), area).x(), -40);
    }

    // A result of 0 means that the size stays as it is, which holds while the cursor is less than
    // 3 px from the press point. Beyond that the cursor position, counted from the frame's own
    // edge, is the new size, held between 1 and the room left: with the frame at 100 in an area of
    // 360 that is 260.
    TEST(MotionEditWnd, ResizeIgnoresShortDragsAndStopsAtTheArea)
    {
        const struct
        {
            int cursor, down, start, end, size;
        } cases[] = {
            {96, 98, 100, 360, 0},   // 2 px: nothing
            {100, 98, 100, 360, 0},  // 2 px the other way
            {101, 98, 100, 360, 101}, // 3 px counts
            {500, 98, 100, 360, 260}, // stops at the area's edge
            {-20, 98, 100, 360, 1},   // at least 1
        };
        for (const auto &c : cases)
            EXPECT_EQ(CMotionEditWnd::s_F_n_ResizeTo(c.cursor, c.down, c.start, c.end), c.size) << c.cursor;
    }

    // The rule skips empty slots and takes the first filled one, here slot 2. A window needs no
    // box if it has the same left and top and its size differs by at most 2 px: (10, 10, 52, 48)
    // is 42 x 38 against 40 x 40. A width of 43 needs one, and so does a shift of the left edge by
    // 1. A copy of slot 5 needs one too, because slot 5 is not looked at.
    TEST(MotionWndObj, LevelBoxRuleComparesWithTheFirstStoredWindow)
    {
        CRect stored[CMotionWndObj::vs_nMaxWnd];
        EXPECT_TRUE(CMotionWndObj::s_F_b_NeedsLevelBox(stored, CRect(10, 10, 50, 50)));
        stored[2] = CRect(10, 10, 50, 50);
        stored[5] = CRect(100, 100, 150, 150);
        EXPECT_FALSE(CMotionWndObj::s_F_b_NeedsLevelBox(stored, CRect(10, 10, 52, 48)));  // within 2 px
        EXPECT_TRUE(CMotionWndObj::s_F_b_NeedsLevelBox(stored, CRect(10, 10, 53, 50)));   // 3 px wider
        EXPECT_TRUE(CMotionWndObj::s_F_b_NeedsLevelBox(stored, CRect(11, 10, 51, 50)));   // another left
        EXPECT_TRUE(CMotionWndObj::s_F_b_NeedsLevelBox(stored, CRect(100, 100, 150, 150))); // only the first counts
    }

    // The limit is 63 bytes of UTF-8, not 63 characters. A plain cut at 63 would split the 32nd
    // two-byte letter and leave a broken sequence at the end, so the cut falls back to 62.
    TEST(MotionSetting_ORBX, NameIsCutOnACharacterBoundaryAndTicksMakeTenCharacters)
    {
        EXPECT_EQ(CMotionSetting_ORBX::s_F_a_RecordName(QStringLiteral("Door")), QByteArray("Door"));
        EXPECT_EQ(CMotionSetting_ORBX::s_F_a_RecordName(QString(63, QLatin1Char('a'))).size(), 63);
        EXPECT_EQ(CMotionSetting_ORBX::s_F_a_RecordName(QString(80, QLatin1Char('a'))).size(), 63);
        // 31 two-byte letters are 62 bytes; the 32nd does not fit whole and goes.
        const QByteArray cut = CMotionSetting_ORBX::s_F_a_RecordName(QString(40, QChar(0x00E9)));
        EXPECT_EQ(cut.size(), 62);
        EXPECT_EQ(QString::fromUtf8(cut), QString(31, QChar(0x00E9)));
        // Three-byte characters: 21 of them are exactly 63 bytes.
        EXPECT_EQ(CMotionSetting_ORBX::s_F_a_RecordName(QString(30, QChar(0x4E2D))).size(), 63);

        bool ticked[CMotionActionBase::vs_nMaxWnd] = {};
        ticked[2] = ticked[7] = true;
        // The character's place is the window number, so ticks 2 and 7 are the third and the
        // eighth character.
        EXPECT_EQ(CMotionSetting_ORBX::s_F_s_CheckText(ticked), QStringLiteral("0010000100"));
    }

    // Window w's keys in camera coordinates.
    std::string Window(int w, const std::string &name, int l, int t, int r, int b, const char *type = "include")
    {
        // Sensitivity is 40 + w and size 10 + w, so that a test can tell from the fields which
        // window was loaded: window 3 shows 43 and 13. The edges are on the camera's scale of 0 to
        // 10000, not in pixels.
        std::ostringstream s;
        const std::string p = "Motion.M" + std::to_string(w) + ".";
        s << p << "ImageSource=0\n"
          << p << "WindowType=" << type << "\n"
          << p << "Sensitivity=" << 40 + w << "\n"
          << p << "ObjectSize=" << 10 + w << "\n"
          << p << "Name=" << name << "\n"
          << p << "Left=" << l << "\n"
          << p << "Right=" << r << "\n"
          << p << "Top=" << t << "\n"
          << p << "Bottom=" << b << "\n";
        return s.str();
    }

    // Windows 0 (0-90 x 0-120 px) and 3 (180-288 x 120-216 px).
    const std::string vs_sTwo =
        Window(0, "Door", 0, 0, 2500, 5000) + Window(3, "Yard", 5000, 5000, 8000, 9000, "exclude");

    // Fills every window number, so that there is none left for Add. The windows are 800 wide and
    // start 900 apart, which keeps them from touching, and the last one ends at 8900, inside the
    // scale of 10000.
    std::string Ten()
    {
        std::string s;
        for (int w = 0; w < 10; ++w)
            s += Window(w, "W" + std::to_string(w), w * 900, 0, w * 900 + 800, 2000);
        return s;
    }

    QColor Pixel(QWidget *pl_pWnd, QPoint vl_pt)
    {
        return pl_pWnd->grab().toImage().pixelColor(vl_pt);
    }

    // The colour within 2 per channel (a translucent pixel loses a little in its round trip).
    bool Near(const QColor &c, int r, int g, int b)
    {
        // The alpha is not compared here; tests that care about it check it on its own.
        return std::abs(c.red() - r) <= 2 && std::abs(c.green() - g) <= 2 && std::abs(c.blue() - b) <= 2;
    }

    // A device node 3 and its editor in a host window.
    struct Fixture
    {
        QxTest::TempInstance instance;
        SimOrbx::Camera camera;
        CXmlObj doc;
        QWidget host;
        CMotionSetting_ORBX *editor = nullptr;

        // This body runs before the members are destroyed, so the editor goes while its host
        // window, document and camera still exist. A test that ends the editor itself sets the
        // pointer to null, or it would be told to go a second time here.
        ~Fixture()
        {
            if (editor)
                editor->m_S_DeleteThis();
        }

        // A negative port starts the simulated camera with the given keys; any other port is used
        // as it stands and no camera is started.
        bool Open(const std::string &vl_sFixture, const char *vl_szCheck, int vl_nPort = -1)
        {
            if (vl_nPort < 0)
            {
                if (!camera.Start(vl_sFixture))
                    return false;
                vl_nPort = camera.Port();
            }
            const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
            const std::string path = instance.Path("system.xml");
            {
                // The inner scope closes the stream, so the whole text is in the file before it is
                // loaded below.
                std::ofstream f(path);
                f << "<root><Device><D003 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" << pwd
                  << "\" HttpPort=\"" << vl_nPort << "\"/></Device><Motion><D003 MotionWndChkStat=\"" << vl_szCheck
                  << "\"/></Motion></root>";
            }
            if (!doc.m_F_b_LoadXMLFile(QString::fromStdString(path)))
                return false;
            host.resize(600, 420);
            host.show();
            // The 3 is the number in the D003 nodes written above, for the device as well as for
            // the stored ticks.
            editor = new CMotionSetting_ORBX(&host, 3, &doc);
            editor->m_S_SetArea(QRect(10, 5, 580, 410));
            // The first list is read here behind a wait dialog whose event loop serves timers too.
            // One of them may end the editor and clear the pointer meanwhile, so nothing after
            // this call may use it.
            editor->m_S_Start();
            return true;
        }

        CMotionWndObj *Area() const { return editor->m_F_p_VideoArea(); }
        CMotionEditWnd *Frame(int w) const { return Area()->m_F_p_Frame(w); }
        // Searches the camera's whole log since its start, so the counts add up over a test. To
        // check a single step, compare with a count taken before it.
        std::vector<std::string> Requests(const char *what) const
        {
            std::vector<std::string> out;
            std::istringstream in(camera.Log());
            for (std::string line; std::getline(in, line);)
                if (line.find(what) != std::string::npos)
                    out.push_back(line);
            return out;
        }
    };

    void Move(QWidget *pl_pWnd, QPoint vl_ptLocal)
    {
        // A move event carries no button of its own; the left one stands in the list of held
        // buttons, as in a real drag. The global position is given as well, because the local one
        // shifts when the frame itself moves.
        QMouseEvent move(QEvent::MouseMove, vl_ptLocal, pl_pWnd->mapToGlobal(vl_ptLocal), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pl_pWnd, &move);
    }

    TEST(MotionSetting_ORBX, ListsTicksLooksAndPressesAgainstTheCamera)
    {
        if (!SimOrbx::Available())
            GTEST_SKIP() << "python3 or simorbx.py missing";
        Fixture fx;
        ASSERT_TRUE(fx.Open(vs_sTwo, "1000000000"));
        ASSERT_TRUE(fx.editor->m_F_b_Started());
        QListWidget *list = fx.editor->m_F_p_List();
        ASSERT_EQ(list->count(), 2);
        // The caption counts from 1 and follows the window number, not the row: window 3 is in the
        // second row but reads "4.".
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("1. Door"));
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("4. Yard"));
        EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
        ASSERT_TRUE(fx.Frame(0) && fx.Frame(3));
        // The scale of 10000 is laid over a 360 x 240 area: 2500 becomes 90 px across and 5000
        // becomes 120 px down. For window 3, 5000 to 8000 gives 180 to 288 and 5000 to 9000 gives
        // 120 to 216, hence 108 x 96.
        EXPECT_EQ(fx.Frame(0)->geometry(), QRect(0, 0, 90, 120));
        EXPECT_EQ(fx.Frame(3)->geometry(), QRect(180, 120, 108, 96));
        // A look joins tick and selection: 0 is ticked, 1 unticked, 2 selected and unticked, 3
        // selected and ticked.
        EXPECT_EQ(fx.Frame(0)->m_F_n_Look(), 0);
        EXPECT_EQ(fx.Frame(3)->m_F_n_Look(), 1);
        // The border pixels, with their alpha of 80.
        const QColor blue = Pixel(fx.Frame(0), QPoint(1, 60));
        EXPECT_TRUE(Near(blue, 0, 0, 255)) << blue.name().toStdString();
        EXPECT_NEAR(blue.alpha(), 80, 2);
        const QColor green = Pixel(fx.Frame(3), QPoint(1, 40));
        EXPECT_TRUE(Near(green, 0, 128, 0)) << green.name().toStdString();
        // Over the black video area the frame shows translucent blue on the composed picture.
        const QColor onArea = Pixel(fx.Area(), QPoint(1, 60));
        // Blue 255 with alpha 80 over black comes to about 80. The lower bound shows that the
        // frame is drawn at all, the upper one that it is not opaque.
        EXPECT_GT(onArea.blue(), onArea.red() + 30);
        EXPECT_LT(onArea.blue(), 200);

        // Pressing frame 3 selects its row, turns it magenta and fills the fields.
        QTest::mousePress(fx.Frame(3), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QTest::mouseRelease(fx.Frame(3), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        // The selection is waited for with the event loop running and not expected straight after
        // the press.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return fx.editor->m_F_n_SelectedWnd() == 3; }, 5000));
        EXPECT_EQ(fx.Area()->m_F_n_LastPressed(), 3);
        // Row and window number part here: window 3 is in row 1, since windows 1 and 2 do not
        // exist.
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_EQ(fx.Frame(3)->m_F_n_Look(), 2);
        EXPECT_EQ(fx.Frame(0)->m_F_n_Look(), 0);
        EXPECT_TRUE(Near(Pixel(fx.Frame(3), QPoint(1, 40)), 255, 0, 255));
        // Inside the frame: the light grey fill.
        EXPECT_TRUE(Near(Pixel(fx.Frame(3), QPoint(12, 12)), 220, 220, 220));
        EXPECT_EQ(fx.editor->m_F_p_NameEdit()->text(), QStringLiteral("Yard"));
        EXPECT_EQ(fx.editor->m_F_p_TypeList()->currentIndex(), 1);
        EXPECT_EQ(fx.editor->m_F_p_SizeEdit()->text(), QStringLiteral("13"));
        EXPECT_EQ(fx.editor->m_F_p_SensitivityEdit()->text(), QStringLiteral("43"));

        // A click on the ticked row: look 3 for it, the other unticked one green.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(0)).center() + QPoint(30, 0));
        EXPECT_EQ(fx.editor->m_F_n_SelectedWnd(), 0);
        EXPECT_EQ(fx.Frame(0)->m_F_n_Look(), 3);
        EXPECT_EQ(fx.Frame(3)->m_F_n_Look(), 1);
        EXPECT_EQ(fx.editor->m_F_p_NameEdit()->text(), QStringLiteral("Door"));
        // Beside the rows: plain looks, empty fields, the selection kept.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, list->viewport()->height() - 3));
        EXPECT_EQ(fx.Frame(0)->m_F_n_Look(), 0);
        EXPECT_TRUE(fx.editor->m_F_p_NameEdit()->text().isEmpty());
        EXPECT_EQ(fx.editor->m_F_n_SelectedWnd(), 0);

        // Ticks stored: rows of windows 0 and 3.
        list->item(1)->setCheckState(Qt::Checked);
        // The string is indexed by window and not by row, so the ticks of rows 0 and 1 land at
        // places 0 and 3.
        fx.editor->m_S_SaveCheckState();
        EXPECT_EQ(fx.doc.m_F_s_GetValue(QStringLiteral("/root/Motion/D003"), QStringLiteral("MotionWndChkStat")),
                  QStringLiteral("1001000000"));
    }

    TEST(MotionSetting_ORBX, DragStopsAtTheEdgeResizeRulesAndUpdateSendsCameraScale)
    {
        if (!SimOrbx::Available())
            GTEST_SKIP() << "python3 or simorbx.py missing";
        Fixture fx;
        ASSERT_TRUE(fx.Open(vs_sTwo, "1000000000"));
        CMotionEditWnd *f3 = fx.Frame(3);
        ASSERT_TRUE(f3);
        // Dragged 200 px to the right: it stops at the area's right edge.
        const QPoint from(50, 50);
        QTest::mousePress(f3, Qt::LeftButton, Qt::NoModifier, from);
        EXPECT_EQ(f3->m_F_n_DragMode(), CMotionEditWnd::emDrag_Move);
        // Taken before the frame moves. Later local positions would be measured from another
        // corner, so the release below is mapped back from this fixed point.
        const QPoint global = f3->mapToGlobal(from);
        QMouseEvent move(QEvent::MouseMove, from + QPoint(200, 0), global + QPoint(200, 0), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f3, &move);
        // The move event alone does not shift the frame, so the test lets the event loop run until
        // x has left 180.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return f3->x() != 180; }, 5000)) << "the move timer applies it";
        // The 108 px wide frame stops at 360 - 108 = 252; the full 200 px would have put it at
        // 380.
        EXPECT_EQ(f3->geometry(), QRect(252, 120, 108, 96));
        QTest::mouseRelease(f3, Qt::LeftButton, Qt::NoModifier, f3->mapFromGlobal(global + QPoint(200, 0)));
        EXPECT_EQ(f3->m_F_n_DragMode(), CMotionEditWnd::emDrag_Idle);
        EXPECT_EQ(f3->geometry(), QRect(252, 120, 108, 96));

        // Frame 0 (90 x 120): a 2-pixel drag of the right edge changes nothing, 20 pixels do.
        CMotionEditWnd *f0 = fx.Frame(0);
        // The right band of a 90 px wide frame starts at 85, so a press at 88 begins a resize. The
        // move to 90 is 2 px and is ignored; the one to 110 counts and becomes the width itself.
        QTest::mousePress(f0, Qt::LeftButton, Qt::NoModifier, QPoint(88, 60));
        EXPECT_EQ(f0->m_F_n_DragMode(), CMotionEditWnd::emDrag_Resize);
        Move(f0, QPoint(90, 60));
        EXPECT_EQ(f0->size(), QSize(90, 120));
        Move(f0, QPoint(110, 60));
        EXPECT_EQ(f0->size(), QSize(110, 120));
        QTest::mouseRelease(f0, Qt::LeftButton, Qt::NoModifier, QPoint(110, 60));
        // The bottom-right corner resizes the width, not the height.
        QTest::mousePress(f0, Qt::LeftButton, Qt::NoModifier, QPoint(108, 118));
        // The press at (108, 118) lies in both bands of the 110 x 120 frame. The width follows the
        // cursor to 130, and the 22 px downwards have no effect.
        Move(f0, QPoint(130, 140));
        EXPECT_EQ(f0->size(), QSize(130, 120));
        QTest::mouseRelease(f0, Qt::LeftButton, Qt::NoModifier, QPoint(130, 140));
        // The bottom band resizes the height, up to the area's bottom.
        QTest::mousePress(f0, Qt::LeftButton, Qt::NoModifier, QPoint(60, 117));
        // The press at y = 117 is in the bottom band, which starts at 115. The cursor asks for a
        // height of 900, and the frame's top at 0 leaves room for 240.
        Move(f0, QPoint(60, 900));
        EXPECT_EQ(f0->size(), QSize(130, 240));
        QTest::mouseRelease(f0, Qt::LeftButton, Qt::NoModifier, QPoint(60, 900));

        // Update of window 3 where it now stands: the camera gets the 10000 scale.
        QTest::mousePress(fx.Frame(3), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QTest::mouseRelease(fx.Frame(3), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        ASSERT_TRUE(QTest::qWaitFor([&]() { return fx.editor->m_F_n_SelectedWnd() == 3; }, 5000));
        // Changed in the edit field alone; the camera learns of the name with the update below.
        fx.editor->m_F_p_NameEdit()->setText(QStringLiteral("Back yard"));
        fx.editor->m_F_p_Button(CMotionSetting_ORBX::vs_nIdUpdate)->click();
        const auto updates = fx.Requests("action=update");
        // The drags and resizes above sent nothing: this one request belongs to the button.
        ASSERT_EQ(updates.size(), 1u);
        const std::string &u = updates[0];
        // Back from pixels to the camera's scale: 120 of 240 gives 5000, 216 gives 9000, and the
        // left edge at 252 of 360 gives 7000.
        EXPECT_NE(u.find("Motion.M3.Top=5000"), std::string::npos) << u;
        EXPECT_NE(u.find("Motion.M3.Bottom=9000"), std::string::npos) << u;
        // 359 * 10000 / 360 is 9972.2 and loses its fraction.
        EXPECT_NE(u.find("Motion.M3.Right=9972"), std::string::npos) << u; // 360 kept to 359
        EXPECT_NE(u.find("Motion.M3.Left=7000"), std::string::npos) << u;
        // The space goes out as a plus sign, the form encoding of a URL query.
        EXPECT_NE(u.find("Motion.M3.Name=Back+yard"), std::string::npos) << u;
        EXPECT_NE(u.find("Motion.M3.WindowType=exclude"), std::string::npos) << u;
        // The list was read again: the frame stands where the camera now has it.
        ASSERT_TRUE(fx.Frame(3));
        // On the way back 9972 gives 358.99, which has to be rounded and not cut to come to 359.
        // The width is therefore 359 - 252 = 107, one less than before the update.
        EXPECT_EQ(fx.Frame(3)->geometry(), QRect(252, 120, 107, 96)); // 9972 back to 359
        EXPECT_EQ(fx.editor->m_F_p_List()->item(1)->text(), QStringLiteral("4. Back yard"));
        // Reading the list again drops the selection, so a further update needs a new press first.
        EXPECT_EQ(fx.editor->m_F_n_SelectedWnd(), -1);
    }

    TEST(MotionSetting_ORBX, RefusalsAddAndDelete)
    {
        if (!SimOrbx::Available())
            GTEST_SKIP() << "python3 or simorbx.py missing";
        {
            // In a scope of its own, so that this camera and its editor are gone before the second
            // fixture starts another pair.
            Fixture fx;
            ASSERT_TRUE(fx.Open(Ten(), "0000000000"));
            ASSERT_EQ(fx.Area()->m_F_n_EntryCount(), 10);
            // The list has already been read at this point, so the log is not empty. An equal
            // count after the click shows that the refusal was decided without asking the camera.
            const size_t before = fx.Requests("config.cgi").size();
            BoxAnswerer boxes;
            fx.editor->m_F_p_Button(CMotionSetting_ORBX::vs_nIdAdd)->click();
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(boxes.texts[0], "At most 10 motion regions can be set!");
            EXPECT_EQ(boxes.captions[0], "Add");
            EXPECT_EQ(fx.Requests("config.cgi").size(), before) << "nothing sent";
        }
        Fixture fx;
        ASSERT_TRUE(fx.Open(vs_sTwo, "0000000000"));
        {
            BoxAnswerer boxes;
            // No row or frame has been pressed yet, so there is no window for Delete to work on.
            fx.editor->m_F_p_Button(CMotionSetting_ORBX::vs_nIdDelete)->click();
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(boxes.texts[0], "Please select a motion region!");
            EXPECT_EQ(boxes.captions[0], "Delete");
        }
        QTest::mousePress(fx.Frame(0), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QTest::mouseRelease(fx.Frame(0), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitFor([&]() { return fx.editor->m_F_n_SelectedWnd() == 0; }, 5000));
        {
            BoxAnswerer boxes;
            // One empty field is enough for the refusal; the other fields still hold window 0's
            // values.
            fx.editor->m_F_p_SensitivityEdit()->clear();
            fx.editor->m_F_p_Button(CMotionSetting_ORBX::vs_nIdUpdate)->click();
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(boxes.texts[0], "The motion setting is empty!");
            EXPECT_EQ(boxes.captions[0], "Update");
            EXPECT_TRUE(fx.Requests("action=update").empty());
        }
        // Values the camera would not take are refused with their range.
        for (const char *bad : {"150", "-1", "x"})
        {
            BoxAnswerer boxes;
            fx.editor->m_F_p_SensitivityEdit()->setText(QString::fromLatin1(bad));
            fx.editor->m_F_p_Button(CMotionSetting_ORBX::vs_nIdUpdate)->click();
            ASSERT_EQ(boxes.texts.size(), 1u) << bad;
            EXPECT_NE(boxes.texts[0].find("(0~100)"), std::string::npos) << boxes.texts[0];
            EXPECT_TRUE(fx.Requests("action=update").empty()) << bad;
        }
        fx.editor->m_F_p_SensitivityEdit()->setText(QStringLiteral("50"));
        // Add: a new window 1 with the defaults; the list shows three rows.
        fx.editor->m_F_p_Button(CMotionSetting_ORBX::vs_nIdAdd)->click();
        // Counted right after the click, so Add has read the list again by the time click()
        // returns.
        ASSERT_EQ(fx.editor->m_F_p_List()->count(), 3);
        // Windows 0 and 3 are taken and the new one gets the free number 1. Its name uses that
        // number, while the caption counts from 1 and says 2.
        EXPECT_EQ(fx.editor->m_F_p_List()->item(1)->text(), QStringLiteral("2. Window1"));
        const auto updates = fx.Requests("action=update");
        // The refused updates left no trace in the log, so the one entry is Add's.
        ASSERT_EQ(updates.size(), 1u);
        // 90 is Add's own default; the 50 still in the edit field is not taken over.
        EXPECT_NE(updates[0].find("Motion.M1.Sensitivity=90"), std::string::npos) << updates[0];
        // Delete the selected window 3.
        QTest::mousePress(fx.Frame(3), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QTest::mouseRelease(fx.Frame(3), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitFor([&]() { return fx.editor->m_F_n_SelectedWnd() == 3; }, 5000));
        fx.editor->m_F_p_Button(CMotionSetting_ORBX::vs_nIdDelete)->click();
        // Delete removes the camera's whole parameter group for the window. Windows 0 and 1 stay,
        // which gives the two rows below.
        EXPECT_EQ(fx.Requests("action=remove&group=Motion.M3").size(), 1u);
        ASSERT_EQ(fx.editor->m_F_p_List()->count(), 2);
        EXPECT_FALSE(fx.Frame(3));
    }

    TEST(MotionSetting_ORBX, LevelBoxTurnsRedWithMotionAndGreenAfter)
    {
        if (!SimOrbx::Available())
            GTEST_SKIP() << "python3 or simorbx.py missing";
        Fixture fx;
        // Window 5 repeats window 0's rectangle within 2 px: no level box of its own.
        ASSERT_TRUE(fx.Open(vs_sTwo + Window(5, "Copy", 0, 0, 2530, 5050), "0000000000"));
        // Window 5 ends at 2530 and 5050, which is 91 and 121 px against window 0's 90 and 120. It
        // counts as an entry and has a frame but shares the level box of window 0.
        ASSERT_EQ(fx.Area()->m_F_n_EntryCount(), 3);
        EXPECT_TRUE(fx.Area()->m_F_p_LevelBox(0));
        EXPECT_FALSE(fx.Area()->m_F_p_LevelBox(5));
        CMotionStatWnd *box = fx.Area()->m_F_p_LevelBox(3);
        ASSERT_TRUE(box);
        // With one pass of the level worker done and no motion reported, the box has to be green.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return fx.editor->m_F_n_LevelPasses() > 0; }, 10000));
        EXPECT_TRUE(Near(Pixel(box, QPoint(50, 90)), 0, 255, 0));

        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(fx.camera.SetEvent("Motion:group=3 level=40 threshold=30\n"));
        // The time needed to tell the camera is kept apart, so that the printed delays cover just
        // the way from the camera to the box.
        const qint64 told = t.elapsed();
        // The flag and the colour are waited for one after the other, since the box may be
        // repainted some time after the flag is set.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return fx.Area()->m_F_n_Flag(3) == 1; }, 10000));
        const qint64 flagged = t.elapsed();
        ASSERT_TRUE(QTest::qWaitFor([&]() { return box->m_F_n_Shown() == 1; }, 10000));
        std::printf("level box red %lld ms after the camera was told (%lld ms to tell it), flag after %lld ms\n",
                    static_cast<long long>(t.elapsed() - told), static_cast<long long>(told),
                    static_cast<long long>(flagged - told));
        const QColor red = Pixel(box, QPoint(50, 90));
        EXPECT_TRUE(Near(red, 255, 0, 0)) << red.name().toStdString();
        EXPECT_NEAR(red.alpha(), 80, 2);
        // The event names group 3, so the flag of window 0 has to stay down.
        EXPECT_EQ(fx.Area()->m_F_n_Flag(0), 0);

        t.restart();
        // Level 0 against the same threshold of 30 ends the motion, where level 40 started it.
        ASSERT_TRUE(fx.camera.SetEvent("Motion:group=3 level=0 threshold=30\n"));
        ASSERT_TRUE(QTest::qWaitFor([&]() { return box->m_F_n_Shown() == 0; }, 10000));
        std::printf("level box green after %lld ms\n", static_cast<long long>(t.elapsed()));
        EXPECT_TRUE(Near(Pixel(box, QPoint(50, 90)), 0, 255, 0));

        // Reloads while the level worker runs and the motion comes and goes.
        fx.camera.SetEvent("Motion:group=3 level=40 threshold=30\n");
        // At least 200 reloads, going on until the worker has made three passes meanwhile.
        const int passes = fx.editor->m_F_n_LevelPasses();
        int reloads = 0;
        QElapsedTimer bound;
        bound.start();
        // Goes on until both goals are met, 200 reloads and three more passes. The 30 seconds end
        // it if the worker has stalled, and the checks after the loop then fail instead of the
        // test hanging.
        while ((reloads < 200 || fx.editor->m_F_n_LevelPasses() < passes + 3) && bound.elapsed() < 30000)
        {
            fx.editor->m_S_LoadWindows();
            // The loop does not return to the event loop by itself, so timers and queued calls
            // would otherwise wait until it ends.
            QApplication::processEvents();
            ++reloads;
        }
        EXPECT_GE(reloads, 200);
        EXPECT_GE(fx.editor->m_F_n_LevelPasses(), passes + 3);
        EXPECT_EQ(fx.Area()->m_F_n_EntryCount(), 3);
        // Asked for anew, because the pointer in box dates from before the reloads and may belong
        // to a box that is gone.
        ASSERT_TRUE(fx.Area()->m_F_p_LevelBox(3));
        ASSERT_TRUE(QTest::qWaitFor([&]() { return fx.Area()->m_F_p_LevelBox(3)->m_F_n_Shown() == 1; }, 10000));

        // The end waits for the level worker's pass on the open event stream, no longer.
        t.restart();
        fx.editor->m_S_DeleteThis();
        // Cleared so that the fixture's destructor does not tell the editor to go again.
        fx.editor = nullptr;
        std::printf("editor with a running level worker gone after %lld ms\n", static_cast<long long>(t.elapsed()));
        EXPECT_LT(t.elapsed(), 15000);
    }

    // A port that takes connections and never answers.
    struct SilentPort
    {
        // port stays 0 if a step of the set-up fails, so a test can check it before use.
        int fd = -1;
        int port = 0;
        SilentPort()
        {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            // The zeroed address leaves the port at 0, which makes the system choose a free one;
            // getsockname reads it back into the same structure.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t n = sizeof(a);
            if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 && listen(fd, 8) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
                port = ntohs(a.sin_port);
        }
        // Nothing in between calls accept(). The system completes connections for the listening
        // socket by itself, so a client can connect and send its request but gets no reply.
        ~SilentPort() { close(fd); }
    };

    TEST(MotionSetting_ORBX, UnreachableCameraAndClosingDuringARequest)
    {
        // Nothing listens: an empty list, no boxes, the level worker keeps asking.
        {
            SilentPort closed;
            const int port = closed.port;
            // Closing the listener leaves a port number that was free a moment ago and where
            // nothing answers, so connecting to it is refused at once.
            close(closed.fd);
            // Gives the destructor a descriptor of its own to close. The old number is closed
            // already and could by then belong to another socket or file.
            closed.fd = socket(AF_INET, SOCK_STREAM, 0);
            Fixture fx;
            // All ten ticks are stored, yet without windows from the camera they must not create
            // any rows.
            ASSERT_TRUE(fx.Open(std::string(), "1111111111", port));
            EXPECT_EQ(fx.editor->m_F_p_List()->count(), 0);
            EXPECT_EQ(fx.Area()->m_F_n_EntryCount(), 0);
            EXPECT_TRUE(fx.Area()->findChildren<CMotionStatWnd *>().isEmpty());
            // A failed request must not end the worker: the count still has to reach at least 2.
            ASSERT_TRUE(QTest::qWaitFor([&]() { return fx.editor->m_F_n_LevelPasses() >= 2; }, 20000));
            QElapsedTimer t;
            t.start();
            fx.editor->m_S_DeleteThis();
            fx.editor = nullptr;
            // Ending the editor may have to wait for a request of the level worker, so the bound
            // is wide.
            EXPECT_LT(t.elapsed(), 20000);
        }
        // A camera that takes the request and never answers: the editor asked to go while the
        // wait dialog of its first list runs goes when the request's time-out ends.
        Fixture fx;
        SilentPort silent;
        // Port 0 would mean that the listener was not set up, and the rest would test nothing.
        ASSERT_GT(silent.port, 0);
        // A QPointer turns null when its object is deleted, which lets the test see the deletion
        // without touching the editor.
        QPointer<CMotionSetting_ORBX> asked;
        // Fires inside the Open call below, from the event loop of its wait dialog. Open stores
        // the editor pointer before it starts the first list, so the pointer is set by then.
        QTimer::singleShot(300, [&]() {
            asked = fx.editor;
            if (fx.editor)
                fx.editor->m_S_DeleteThis();
            fx.editor = nullptr;
        });
        QElapsedTimer t;
        t.start();
        // Open still returns true although the editor is gone, since it does not look at the
        // pointer again after m_S_Start.
        ASSERT_TRUE(fx.Open(std::string(), "0000000000", silent.port));
        EXPECT_EQ(fx.editor, nullptr) << "asked to go during the request";
        EXPECT_TRUE(asked.isNull()) << "deleted once the request returned";
        std::printf("editor asked to go during a request to a silent camera gone after %lld ms\n",
                    static_cast<long long>(t.elapsed()));
        // The duration depends on the time-out of the pending request, so the limit is generous
        // and the real figure is printed.
        EXPECT_LT(t.elapsed(), 30000);
    }
}
