/*
 * Drives the player's main window against a fake recorder that gives fixed answers per CGI path,
 * and checks login, rights, countdown, commands and menus. The tests build a Window, which holds
 * the environment, a host widget and the player window, and call m_F_b_Init on it. The boolean
 * passed there selects integration: with it a failed login stays silent and no countdown runs,
 * without it the window asks for credentials, shows a box or opens the countdown dialog. Delayed
 * and modal parts are reached by running the event loop until a condition holds.
 */
#include "browser/player/CDlg_WaitDlg.h"
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CWndDivCtrl_PB.h"

#include "browser/player/tests/FakeRecorder.h"
#include "global/env/CEnvObj.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QProgressBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace PlayerMainWndTests
{
using nsPlayerOcx::CDlg_WaitDlg;
using nsPlayerOcx::CMainWnd_PB;
using PlayerFakes::FakeRecorder;

// User_ID differs from the name the tests log in with, which shows that the name in the answer
// does not replace it.
const std::string kLogin = "<XML><root User_ID=\"other\" User_Password=\"secret-not-taken\" User_Privilege=\"1110000000000\" "
                           "Preview_Privilege=\"11\" Playback_Privilege=\"1011\"/></XML>";

// Members are built in this order, so env exists when wnd takes its address. wnd is a QPointer and
// turns null if the window is deleted elsewhere, as a second init on the same control does; the
// destructor then deletes null instead of a dead window.
struct Window
{
    CEnvObj env;
    QWidget control;
    QPointer<CMainWnd_PB> wnd = new CMainWnd_PB(&env);
    explicit Window(int port)
    {
        control.resize(640, 480);
        control.show();
        wnd->m_S_SetRecorder(QStringLiteral("127.0.0.1"), port);
    }
    ~Window() { delete wnd.data(); }
};

QMessageBox *FindBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
            return b;
    return nullptr;
}

TEST(PlayerLogin, NullAnswerFailsAfterTwoTriesQuietlyWithIntegration)
{
    FakeRecorder rec{{"cgi-bin/logininfo.cgi", "NULL"}};
    Window w(rec.Port());
    QSignalSpy refresh(w.wnd, &CMainWnd_PB::Event_Refresh);
    EXPECT_FALSE(w.wnd->m_F_b_Init(&w.control, true, QStringLiteral("viewer"), QStringLiteral("wrong")));
    EXPECT_EQ(rec.Count("cgi-bin/logininfo.cgi"), 2);
    EXPECT_EQ(rec.Count("cgi-bin/SyncSetting.cgi"), 0);
    // A box or signal that was merely queued gets its chance to appear before the checks for none.
    QApplication::processEvents();
    EXPECT_EQ(FindBox(), nullptr) << "nothing shown with integration";
    EXPECT_EQ(refresh.count(), 0);
}

TEST(PlayerLogin, NullAnswerWithoutIntegrationAsksForCredentialsThenOffersARefresh)
{
    FakeRecorder rec{{"cgi-bin/logininfo.cgi", "NULL"}};
    Window w(rec.Port());
    int asked = 0;
    // Runs inside m_F_b_Init between the two login tries; the texts written through the references
    // and the true result lead to the second request.
    w.wnd->m_S_SetCredentialsPrompt([&](QString &user, QString &pass) {
        ++asked;
        EXPECT_EQ(rec.Count("cgi-bin/logininfo.cgi"), 1) << "asked before the second try";
        user = QStringLiteral("viewer");
        pass = QStringLiteral("again");
        return true;
    });
    QSignalSpy refresh(w.wnd, &CMainWnd_PB::Event_Refresh);
    EXPECT_FALSE(w.wnd->m_F_b_Init(&w.control, false, QString(), QString()));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rec.Count("cgi-bin/logininfo.cgi"), 2);
    // m_F_b_Init has already returned when the box is looked for, so the box does not hold up the
    // caller. Its OK button leads to the refresh signal.
    ASSERT_TRUE(QTest::qWaitFor([] { return FindBox() != nullptr; }, 5000));
    QMessageBox *box = FindBox();
    EXPECT_EQ(box->text(), QStringLiteral("Can't Get Setting Value! Please Refresh!"));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refresh.count() == 1; }, 5000));
}

TEST(PlayerLogin, AnEmptyConfigurationIsAnEmptyDocumentAndTheRightsComeFromTheAnswer)
{
    // The param answer has loose text before and after its root element, yet the id and the title
    // are read from it below.
    FakeRecorder rec{{"cgi-bin/logininfo.cgi", kLogin},
                      {"cgi-bin/SyncSetting.cgi", ""},
                      {"cgi-bin/param.cgi", "junk<root><Local QORV=\"123456789012\" DeviceTitle=\"Hall\"/></root>tail"}};
    Window w(rec.Port());
    QSignalSpy speeds(w.wnd, &CMainWnd_PB::Event_SetSpeedCmb);
    ASSERT_TRUE(w.wnd->m_F_b_Init(&w.control, true, QStringLiteral("viewer"), QStringLiteral("s3cret")));
    EXPECT_EQ(w.wnd->m_F_s_User(), QStringLiteral("viewer")) << "the login's name stays";
    EXPECT_TRUE(w.env.m_F_p_GetSystemXML()->m_F_b_IsOpen());
    EXPECT_EQ(w.env.m_F_p_GetSystemXML()->m_F_s_GetXML().simplified(), QStringLiteral("<root/>"));
    EXPECT_EQ(w.env.m_F_n_GetQorvID(), 123456789012ULL);
    EXPECT_EQ(w.env.m_F_s_GetHostName(), QStringLiteral("Hall"));
    ASSERT_EQ(speeds.count(), 8);
    EXPECT_EQ(speeds.at(6).at(0).toString(), QStringLiteral("1/2 X"));
    // Playback_Privilege "1011": channels 0, 2, 3; nothing beyond the text.
    for (auto [ch, ok] : {std::pair{0, true}, {1, false}, {2, true}, {3, true}, {4, false}, {63, false}, {-1, false}})
        EXPECT_EQ(w.wnd->m_F_b_PlaybackAllowed(ch), ok) << ch;
    EXPECT_EQ(w.wnd->m_F_p_Slider()->maximum(), 2000);
    // The control is 640 by 480: the slider takes the bottom 30 pixels, from 450 down, and the
    // cells get the 450 above.
    EXPECT_EQ(w.wnd->m_F_p_Slider()->geometry(), QRect(0, 450, 640, 30));
    EXPECT_EQ(w.wnd->m_F_p_MainCtrl()->geometry(), QRect(0, 0, 640, 450));
    EXPECT_TRUE(w.wnd->m_F_r_Timer(CMainWnd_PB::emVal_TimerText).isActive());
    EXPECT_FALSE(w.wnd->m_F_r_Timer(CMainWnd_PB::emVal_TimerSelect).isActive()) << "no countdown with integration";

    // A missing playback text allows nothing.
    FakeRecorder rec2{{"cgi-bin/logininfo.cgi", "<XML><root User_ID=\"x\"/></XML>"}, {"cgi-bin/SyncSetting.cgi", "<root/>"}};
    Window w2(rec2.Port());
    ASSERT_TRUE(w2.wnd->m_F_b_Init(&w2.control, true, QStringLiteral("x"), QStringLiteral("y")));
    for (int ch = 0; ch < 64; ++ch)
        EXPECT_FALSE(w2.wnd->m_F_b_PlaybackAllowed(ch));
    // A second init on the same control closes the first window.
    auto *again = new CMainWnd_PB(&w2.env);
    again->m_S_SetRecorder(QStringLiteral("127.0.0.1"), rec2.Port());
    ASSERT_TRUE(again->m_F_b_Init(&w2.control, true, QStringLiteral("x"), QStringLiteral("y")));
    // The wait runs the event loop, so a delayed deletion counts too. w2.wnd turns null by itself,
    // and the destructor of w2 has no first window left to delete.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w2.wnd.isNull(); }, 5000));
    // The new window is now a child of the control and is deleted with it, while w2.env still
    // exists because env was declared first.
    EXPECT_EQ(w2.control.findChildren<CMainWnd_PB *>(), QList<CMainWnd_PB *>{again});
}

// Gives null both when no modal widget is up and when it is of another type, since qobject_cast
// passes null through.
CDlg_WaitDlg *FindWait()
{
    return qobject_cast<CDlg_WaitDlg *>(QApplication::activeModalWidget());
}

TEST(PlayerPage, WithoutIntegrationTheCountdownLeadsToTheSheetOnOkAndNotOnCancel)
{
    FakeRecorder rec{{"cgi-bin/logininfo.cgi", kLogin}, {"cgi-bin/SyncSetting.cgi", "<root/>"}};
    for (bool ok : {true, false})
    {
        Window w(rec.Port());
        int asked = 0;
        w.wnd->m_S_SetSelect([&](CMainWnd_PB *, CMainWnd_PB::stDef_Selection &) {
            ++asked;
            return false;
        });
        // The countdown runs modally: the button is pressed from inside its loop.
        bool clicked = false, barShown = true;
        QTimer poke;
        poke.setInterval(50);
        // Ticks before the dialog is up do nothing, and clicked keeps later ticks from pressing a
        // second time while the dialog closes.
        QObject::connect(&poke, &QTimer::timeout, [&] {
            CDlg_WaitDlg *dlg = FindWait();
            if (!dlg || clicked)
                return;
            clicked = true;
            barShown = dlg->m_F_p_Progress()->isVisible();
            QTest::mouseClick(ok ? dlg->m_F_p_OK() : dlg->m_F_p_Cancel(), Qt::LeftButton);
        });
        poke.start();
        ASSERT_TRUE(w.wnd->m_F_b_Init(&w.control, false, QString(), QString()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicked && FindWait() == nullptr; }, 10000))
            << "the countdown opens a second after init";
        // barShown starts as true, so this holds only if the timer reached the dialog and found
        // its progress bar hidden.
        EXPECT_FALSE(barShown);
        EXPECT_EQ(asked, ok ? 1 : 0);
    }
}

TEST(PlayerPage, CommandsTextsAndTheSetupMenu)
{
    FakeRecorder rec{{"cgi-bin/logininfo.cgi", kLogin}, {"cgi-bin/SyncSetting.cgi", "<root/>"}};
    Window w(rec.Port());
    ASSERT_TRUE(w.wnd->m_F_b_Init(&w.control, false, QString(), QString()));
    // Left running, this timer would open the modal countdown in the middle of the checks.
    w.wnd->m_F_r_Timer(CMainWnd_PB::emVal_TimerSelect).stop(); // no countdown here

    EXPECT_EQ(w.wnd->m_F_n_Exec_Cmd(QStringLiteral("SPEED"), 3), 0);
    EXPECT_EQ(w.wnd->m_F_n_SpeedIndex(), 3);
    // The table has eight speeds, indexes 0 to 7, so 8 and -1 are the nearest values outside it.
    w.wnd->m_F_n_Exec_Cmd(QStringLiteral("speed"), 8);
    w.wnd->m_F_n_Exec_Cmd(QStringLiteral("speed"), -1);
    EXPECT_EQ(w.wnd->m_F_n_SpeedIndex(), 3) << "a speed outside the table is ignored";
    w.wnd->m_F_n_Exec_Cmd(QStringLiteral("div09"), 0);
    EXPECT_EQ(w.wnd->m_F_p_MainCtrl()->m_F_n_GetQuad(), 3);
    w.wnd->m_F_n_Exec_Cmd(QStringLiteral("nonsense"), 1);
    EXPECT_EQ(w.wnd->m_F_p_MainCtrl()->m_F_n_GetQuad(), 3);

    // Texts without integration while nothing plays.
    QSignalSpy texts(w.wnd, &CMainWnd_PB::Event_ChangeText);
    w.wnd->m_S_OnTextTimer();
    ASSERT_EQ(texts.count(), 7);
    EXPECT_EQ(texts.at(0).at(0).toString(), QStringLiteral("CurDate"));
    EXPECT_EQ(texts.at(0).at(2).toString(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(texts.at(0).at(3).toInt(), 1);
    EXPECT_EQ(texts.at(3).at(1).toString(), QStringLiteral("----/--/-- --:--:--"));
    EXPECT_EQ(texts.at(4).at(0).toString(), QStringLiteral("Play_stat"));
    // The div09 command above set nine cells and none holds a channel, so the text has nine xx
    // entries.
    EXPECT_EQ(texts.at(6).at(1).toString(), QStringLiteral(" xx, xx, xx, xx, xx, xx, xx, xx, xx,"));

    // The state report stays quiet while the state stays "stopped".
    QSignalSpy stat(w.wnd, &CMainWnd_PB::Event_PlayStatChange);
    w.wnd->m_S_OnStateTimer();
    EXPECT_EQ(stat.count(), 0);

    // Setup menu: audio and language items; a language id past the list does nothing.
    std::unique_ptr<QMenu> menu(w.wnd->m_F_p_BuildSetupMenu());
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions().at(2)->data().toInt(), 2002);
    EXPECT_EQ(menu->actions().at(3)->data().toInt(), 2000);
    EXPECT_EQ(menu->actions().at(3)->text(), QStringLiteral("Convert To Avi"));
    EXPECT_EQ(menu->actions().at(4)->data().toInt(), 2001);
    // Every item has a picture of its own.
    std::set<QByteArray> pictures;
    for (QAction *a : menu->actions())
    {
        const QImage img = a->icon().pixmap(16, 16).toImage();
        // The byte array copies the pixels, so the key outlives img. Equal pictures fall together
        // in the set, and five entries mean that no two are alike.
        pictures.insert(QByteArray(reinterpret_cast<const char *>(img.constBits()), int(img.sizeInBytes())));
    }
    EXPECT_EQ(pictures.size(), 5u);
    QMenu *audio = menu->actions().at(0)->menu();
    ASSERT_EQ(audio->actions().size(), 2);
    EXPECT_TRUE(audio->actions().at(1)->isChecked()) << "playback audio at start";
    w.wnd->m_S_OnCommand(2003);
    EXPECT_EQ(w.env.vm_bySound.load(), 0);
    w.wnd->m_S_OnCommand(2004);
    EXPECT_EQ(w.env.vm_bySound.load(), 2);
    w.wnd->m_S_AudioMute(true);
    EXPECT_EQ(w.env.vm_bySound.load(), 0);
    QMenu *lang = menu->actions().at(1)->menu();
    EXPECT_EQ(lang->actions().size(), w.wnd->m_F_r_Languages().size());
    // Language ids start at 2005, so with three languages the last would be 2007 and this line
    // would send 2008.
    w.wnd->m_S_OnCommand(2005 + int(w.wnd->m_F_r_Languages().size()));
    w.wnd->m_S_OnCommand(2104);
}
}
