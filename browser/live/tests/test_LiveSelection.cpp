// The live control's channel selection: the stored key, the dialogs and the connect sequence.
#include "browser/live/CDlg_SelViewCh.h"
#include "browser/live/CDlg_WaitDlg.h"
#include "browser/live/CLiveConnect.h"
#include "global/browser/CDecVideo_OCX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "outside/Kvl_NVR/CDevice.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace LiveSelectionTests
{
    // Four entries but three usable devices: 3 has an empty address and gets no row in the dialog,
    // so rows 0, 1 and 2 stand for devices 0, 5 and 7. Only device 0 enables audio, and only
    // device 5 has a '1' in its capability text.
    const char *kSystem = "<root><Device>"
                          "<D000 IP=\"10.0.0.10\" Name=\"Gate\"><C000 Enable=\"1\" EnableAudio=\"1\"/></D000>"
                          "<D003 IP=\"\" Name=\"Unused\"/>"
                          "<D005 IP=\"10.0.0.15\" Name=\"Yard\"><C000 Enable=\"1\" "
                          "CamCapability=\"0000000000000000000000100\"/></D005>"
                          "<D007 IP=\"10.0.0.17\" Name=\"Hall\"><C000 CamCapability=\"0000000000000000000000\"/></D007>"
                          "</Device></root>";

    // Runs `act` on the next modal dialog of type T once it is shown.
    template <typename T>
    void OnDialog(std::function<void(T *)> act, bool *pl_pSeen = nullptr)
    {
        // Call this before the code that opens the dialog: a modal exec() blocks its caller, and
        // this timer then fires from the dialog's own event loop.
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act, pl_pSeen] {
            // The cast gives null for no dialog or one of another type, so polling simply goes on
            // until a T is active.
            if (auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget()))
            {
                // Stopped before `act` runs, because `act` may spin the event loop and a further
                // tick would run it twice. Deletion is deferred since this code runs inside the
                // timer's own signal.
                poll->stop();
                poll->deleteLater();
                if (pl_pSeen)
                    *pl_pSeen = true;
                act(dlg);
            }
        });
        poll->start(20);
    }

    // Counts the dialogs it runs.
    class Connect : public CLiveConnect
    {
    public:
        using CLiveConnect::CLiveConnect;
        // nWaitResult starts at -1, which is neither Rejected (0) nor Accepted (1), so a countdown
        // that never ran can be told from one that ended.
        int nSel = 0, nWait = 0, nWaitResult = -1, nReset = 0;

    protected:
        int m_F_n_RunSelViewCh() override
        {
            ++nSel;
            return CLiveConnect::m_F_n_RunSelViewCh();
        }
        int m_F_n_RunWaitDlg() override
        {
            ++nWait;
            return nWaitResult = CLiveConnect::m_F_n_RunWaitDlg();
        }
        // Counts the request and does not call the base, as these tests have no grid to reset.
        void m_S_ResetDivision() override { ++nReset; }
    };

    // Gives each test a fresh environment holding kSystem. The temporary instance is declared
    // before the environment, so it is set up earlier and outlives it.
    struct LiveSelectionFixture : ::testing::Test
    {
        QxTest::TempInstance inst;
        CEnvObj env;
        void SetUp() override
        {
            env.m_S_SetHostName(QStringLiteral("10.1.2.3"));
            ASSERT_TRUE(env.m_F_p_GetSystemXML()->m_F_b_LoadXML(QString::fromLatin1(kSystem)));
        }
        // Uses the host name from SetUp and port 8080. A test must set vm_nHttpPort to 8080 too,
        // or the connector looks under another key: host "nvr" with port 81 ends in "nvr_81".
        QString Key() const { return CLiveConnect::s_F_s_RegKey(QStringLiteral("10.1.2.3"), 8080); }
    };

    QString Ones(int n) { return QString(n, QLatin1Char('1')); }
}

using namespace LiveSelectionTests;

TEST(LiveSelection, FlagTexts)
{
    struct Case
    {
        QString text;
        int set[4]; // devices expected set among 0, 1, 31, 32
    } cases[] = {
        {QString(), {0, 0, 0, 0}},
        {Ones(32), {1, 1, 1, 0}},      // a shorter text leaves the rest unviewed
        {Ones(64), {1, 1, 1, 1}},
        {QStringLiteral("1x") + Ones(62), {1, 0, 1, 1}}, // anything but '1' clears
        {Ones(80), {1, 1, 1, 1}},
    };
    for (const Case &c : cases)
    {
        uint8_t f[64];
        // Filled with 7 so that a byte the parser leaves untouched shows up: even an empty text
        // must write all 64 flags as 0.
        std::memset(f, 7, sizeof f);
        CLiveConnect::s_S_ParseFlags(c.text, f);
        const int idx[4] = {0, 1, 31, 32};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(f[idx[k]], c.set[k]) << c.text.toStdString() << " device " << idx[k];
        // Covers the devices the table leaves out. With 32 characters every one of these is 0;
        // with 80, the characters past the 64th have no flag to go to.
        for (int i = 33; i < 64; ++i)
            EXPECT_EQ(f[i], c.text.size() > i && c.text[i] == QLatin1Char('1') ? 1 : 0);
    }
    uint8_t f[64] = {};
    f[0] = f[63] = 1;
    // The reverse direction writes 64 characters whatever is set: '1', 62 zeros, '1'.
    EXPECT_EQ(CLiveConnect::s_F_s_Flags(f), QStringLiteral("1") + QString(62, QLatin1Char('0')) + QStringLiteral("1"));
    EXPECT_EQ(CLiveConnect::s_F_s_RegKey(QStringLiteral("nvr"), 81), QStringLiteral("software\\TOLQVEX\\nvr_81"));
}

TEST_F(LiveSelectionFixture, DialogListsDevicesAndForcesSubStreamsFromFiveRows)
{
    uint8_t sel[64] = {}, low[64] = {};
    sel[5] = 1;
    low[5] = 1;
    CDlg_SelViewCh dlg(&env);
    // The dialog works on the caller's arrays. Both pointers must be set before m_S_InitDialog,
    // which takes the initial checks from them.
    dlg.vm_pSelect = sel;
    dlg.vm_pLowBitrate = low;
    dlg.m_S_InitDialog();
    QListWidget *list = dlg.m_F_p_List();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("C01 Gate"));
    // The label counts from 1, so device 5 reads C06, while the item's user data keeps the device
    // number itself. Row and device number differ as soon as a device is skipped.
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("C06 Yard"));
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 5);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_TRUE(dlg.m_F_p_LowBitrate()->isChecked()) << "a listed device takes its sub stream";
    EXPECT_FALSE(dlg.m_F_p_Port()->isEnabled());
    EXPECT_EQ(dlg.m_F_p_Port()->text(), QStringLiteral("554"));

    // Five checked rows need a bigger document: six devices with addresses.
    CEnvObj env6;
    QString xml = QStringLiteral("<root><Device>");
    for (int d = 0; d < 6; ++d)
        xml += QStringLiteral("<D%1 IP=\"10.0.0.%2\" Name=\"N%2\"/>").arg(d, 3, 10, QLatin1Char('0')).arg(d);
    ASSERT_TRUE(env6.m_F_p_GetSystemXML()->m_F_b_LoadXML(xml + QStringLiteral("</Device></root>")));
    uint8_t s6[64] = {}, l6[64] = {};
    CDlg_SelViewCh d6(&env6);
    d6.vm_pSelect = s6;
    d6.vm_pLowBitrate = l6;
    d6.m_S_InitDialog();
    QCheckBox *lowBox = d6.m_F_p_LowBitrate();
    for (int r = 0; r < 4; ++r)
        d6.m_F_p_List()->item(r)->setCheckState(Qt::Checked);
    EXPECT_TRUE(lowBox->isEnabled());
    EXPECT_FALSE(lowBox->isChecked());
    // The fifth checked row crosses the limit: the box is checked and locked, so the user cannot
    // ask for five main streams.
    d6.m_F_p_List()->item(4)->setCheckState(Qt::Checked);
    EXPECT_FALSE(lowBox->isEnabled());
    EXPECT_TRUE(lowBox->isChecked());
    d6.m_F_p_List()->item(4)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(lowBox->isEnabled());
    EXPECT_TRUE(lowBox->isChecked()) << "back to four keeps the check";
    QTest::mouseClick(d6.m_F_p_CancelAll(), Qt::LeftButton);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(d6.m_F_p_List()->item(r)->checkState(), Qt::Unchecked);
    QTest::mouseClick(d6.m_F_p_SelectAll(), Qt::LeftButton);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(d6.m_F_p_List()->item(r)->checkState(), Qt::Checked);
    QTest::mouseClick(d6.m_F_p_OK(), Qt::LeftButton);
    // Six rows are checked, so sub streams are forced and OK writes 1 to both arrays for devices 0
    // to 5. The other 58 entries stay 0.
    for (int d = 0; d < 64; ++d)
    {
        EXPECT_EQ(s6[d], d < 6 ? 1 : 0);
        EXPECT_EQ(l6[d], d < 6 ? 1 : 0);
    }
}

TEST_F(LiveSelectionFixture, RtpOverRtspStoresPortAndType)
{
    uint8_t sel[64] = {}, low[64] = {};
    CDlg_SelViewCh dlg(&env);
    dlg.vm_pSelect = sel;
    dlg.vm_pLowBitrate = low;
    dlg.m_S_InitDialog();
    // Set after the dialog was initialised, so the 8554 found later can only come from OK.
    env.vm_nRtspPort = 554;
    env.vm_nLiveFlag = 1;
    dlg.m_F_p_Type()->setCurrentIndex(1);
    ASSERT_EQ(dlg.m_F_p_Type()->currentText(), QStringLiteral("RTP over RTSP"));
    EXPECT_TRUE(dlg.m_F_p_Port()->isEnabled());
    dlg.m_F_p_Port()->setText(QStringLiteral("8554"));
    dlg.m_F_p_List()->item(0)->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg.m_F_p_OK(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(env.vm_nRtspPort, 8554);
    EXPECT_EQ(env.vm_nLiveFlag, 1);
    EXPECT_EQ(sel[0], 1);
    // With one row checked nothing forces the sub stream, and the box was left unchecked.
    EXPECT_EQ(low[0], 0);

    // "RTSP over HTTP" disables the port again and stores type 0; Cancel stores nothing.
    CDlg_SelViewCh back(&env);
    back.vm_pSelect = sel;
    back.vm_pLowBitrate = low;
    back.m_S_InitDialog();
    // Passing through 1 makes the following 0 a real change; Qt emits no index change for an entry
    // that is already current.
    back.m_F_p_Type()->setCurrentIndex(1);
    back.m_F_p_Type()->setCurrentIndex(0);
    EXPECT_FALSE(back.m_F_p_Port()->isEnabled());
    // Checks device 5's row first, so that Cancel has a pending change to discard.
    back.m_F_p_List()->item(1)->setCheckState(Qt::Checked);
    QTest::mouseClick(back.m_F_p_Cancel(), Qt::LeftButton);
    EXPECT_EQ(env.vm_nLiveFlag, 1);
    EXPECT_EQ(sel[5], 0);
}

TEST_F(LiveSelectionFixture, NoStoredKeyOpensTheDialogAtOnceAndOKWritesBoth)
{
    Connect c(&env);
    c.vm_nHttpPort = 8080;
    bool seen = false;
    // Armed before the call below, which does not return until the dialog is closed.
    OnDialog<CDlg_SelViewCh>(
        [](CDlg_SelViewCh *dlg) {
            dlg->m_F_p_List()->item(1)->setCheckState(Qt::Checked);
            dlg->m_F_p_LowBitrate()->setChecked(true);
            QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
        },
        &seen);
    c.m_S_SelectViewChannel(false);
    EXPECT_TRUE(seen);
    // Without a stored choice there is nothing to count down to, so the wait dialog is skipped.
    EXPECT_EQ(c.nWait, 0);
    // Row 1 is device 5: five zeros, the '1', then 58 zeros make the 64 characters.
    const QString want = QString(5, QLatin1Char('0')) + QStringLiteral("1") + QString(58, QLatin1Char('0'));
    EXPECT_EQ(CLiveConnect::s_F_s_ReadText(Key(), QStringLiteral("ViewCH")), want);
    // The box's state goes to every listed device (0, 5 and 7).
    QString low(64, QLatin1Char('0'));
    for (int d : {0, 5, 7})
        low[d] = QLatin1Char('1');
    EXPECT_EQ(CLiveConnect::s_F_s_ReadText(Key(), QStringLiteral("SecondStream")), low);
    EXPECT_EQ(c.vm_byViewCh[5], 1);
}

TEST_F(LiveSelectionFixture, CountdownRunningOutKeepsTheStoredChoiceWithoutWriting)
{
    // Only 32 characters are stored. A write-back would produce 64, so the later comparison would
    // notice it.
    CLiveConnect::s_S_WriteText(Key(), QStringLiteral("ViewCH"), Ones(32));
    Connect c(&env);
    c.vm_nHttpPort = 8080;
    // The countdown text shows whole seconds left.
    QString shown;
    // This handler only looks and leaves the dialog open, so the countdown ends by itself.
    OnDialog<CDlg_WaitDlg>([&shown](CDlg_WaitDlg *dlg) {
        EXPECT_EQ(dlg->m_F_n_Period(), 1000);
        EXPECT_FALSE(dlg->m_F_p_Progress()->isVisible()) << "mode 3 hides the bar";
        EXPECT_TRUE(dlg->m_F_p_OK()->isVisible());
        EXPECT_TRUE(dlg->m_F_p_CloseMsg()->isVisible());
        shown = dlg->m_F_p_CloseMsg()->text();
    });
    QElapsedTimer t;
    t.start();
    c.m_S_SelectViewChannel(false);
    EXPECT_GE(t.elapsed(), 3000);
    EXPECT_EQ(c.nWait, 1);
    // Running out counts as Rejected, which means "go on with the stored channels"; Accepted would
    // open the channel dialog.
    EXPECT_EQ(c.nWaitResult, QDialog::Rejected);
    EXPECT_EQ(c.nSel, 0);
    EXPECT_TRUE(shown.contains(QLatin1Char('3'))) << shown.toStdString();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(c.vm_byViewCh[i], i < 32 ? 1 : 0) << i;
    EXPECT_EQ(CLiveConnect::s_F_s_ReadText(Key(), QStringLiteral("ViewCH")), Ones(32)) << "not written back";
    EXPECT_TRUE(CLiveConnect::s_F_s_ReadText(Key(), QStringLiteral("SecondStream")).isEmpty());
    EXPECT_EQ(env.vm_nRtspPort, 554);
    EXPECT_EQ(env.vm_nLiveFlag, 1);
}

// A later visit uses the stored channels with the RTSP port of the recorder's settings, read
// again each time; the channel dialog offers that port.
TEST_F(LiveSelectionFixture, LaterVisitsUseTheRecordersRtspPort)
{
    CLiveConnect::s_S_WriteText(Key(), QStringLiteral("ViewCH"), Ones(64));
    // Two different ports in turn: a value kept from the first visit would fail the second round.
    for (const char *port : {"8554", "9554"})
    {
        ASSERT_TRUE(env.m_F_p_GetSystemXML()->m_F_b_SetValue(QStringLiteral("/root/ServerSetup"), QStringLiteral("RtspPort"),
                                                             QString::fromLatin1(port)));
        // Put back to 554 each time so that the port found afterwards must come from the settings.
        // No handler is armed, so each round waits for the countdown to run out.
        env.vm_nRtspPort = 554;
        Connect c(&env);
        c.vm_nHttpPort = 8080;
        c.m_S_SelectViewChannel(false);
        EXPECT_EQ(c.nSel, 0);
        EXPECT_EQ(env.vm_nRtspPort, QString::fromLatin1(port).toInt());
    }
    uint8_t sel[64] = {}, low[64] = {};
    CDlg_SelViewCh dlg(&env);
    dlg.vm_pSelect = sel;
    dlg.vm_pLowBitrate = low;
    dlg.m_S_InitDialog();
    EXPECT_EQ(dlg.m_F_p_Port()->text(), QStringLiteral("9554"));
}

TEST_F(LiveSelectionFixture, OKInTheCountdownOpensTheDialog)
{
    CLiveConnect::s_S_WriteText(Key(), QStringLiteral("ViewCH"), Ones(64));
    Connect c(&env);
    c.vm_nHttpPort = 8080;
    OnDialog<CDlg_WaitDlg>([](CDlg_WaitDlg *dlg) {
        QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
        // Armed while the countdown is still unwinding. The channel dialog opens only after this
        // handler returns, so the new timer is ready in time.
        OnDialog<CDlg_SelViewCh>([](CDlg_SelViewCh *sel) {
            // The stored text checks every row, so they are cleared before choosing row 0.
            QTest::mouseClick(sel->m_F_p_CancelAll(), Qt::LeftButton);
            sel->m_F_p_List()->item(0)->setCheckState(Qt::Checked);
            QTest::mouseClick(sel->m_F_p_OK(), Qt::LeftButton);
        });
    });
    c.m_S_SelectViewChannel(false);
    EXPECT_EQ(c.nSel, 1);
    // The stored text had 64 ones; the result keeps only device 0, so devices without a row are
    // cleared as well.
    EXPECT_EQ(CLiveConnect::s_F_s_ReadText(Key(), QStringLiteral("ViewCH")),
              QStringLiteral("1") + QString(63, QLatin1Char('0')));
}

TEST(LiveWaitDlg, CountsAndTimeOut)
{
    struct Case
    {
        // 250 of 1000 is 25, but 5 of 50 and 99 of 99 both give 0: these totals below 100 yield no
        // percentage.
        int cur, total, pct;
    } cases[] = {{250, 1000, 25}, {0, 1000, 0}, {5, 50, 0}, {99, 99, 0}, {1000, 1000, 100}};
    for (const Case &c : cases)
        EXPECT_EQ(CDlg_WaitDlg::s_F_n_Percent(c.cur, c.total), c.pct) << c.cur << "/" << c.total;

    int32_t cur = 250, total = 1000;
    CDlg_WaitDlg dlg(nullptr);
    dlg.vm_sMessage = QStringLiteral("Saving");
    // The dialog reads the counters through these pointers, so both variables must outlive exec().
    dlg.vm_pCurrent = &cur;
    dlg.vm_pTotal = &total;
    // A minute is far longer than the test needs, so it is the click on OK that ends the dialog
    // and not the timeout.
    dlg.vm_nTimeOut = 60000;
    dlg.vm_nMode = 1;
    OnDialog<CDlg_WaitDlg>([](CDlg_WaitDlg *d) {
        EXPECT_EQ(d->m_F_n_Period(), 100);
        // Calls the tick directly, so the text and bar are filled in without waiting for the 100
        // ms period.
        d->m_S_OnTimer();
        EXPECT_EQ(d->m_F_p_Progress()->value(), 25);
        EXPECT_EQ(d->m_F_p_Text()->text(), QStringLiteral("Saving...25%\n250/1000"));
        EXPECT_FALSE(d->m_F_p_Cancel()->isVisible());
        QTest::mouseClick(d->m_F_p_OK(), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);

    uint8_t doneFlag = 0;
    CDlg_WaitDlg flagDlg(nullptr);
    flagDlg.vm_pDone = &doneFlag;
    flagDlg.vm_nTimeOut = 60000;
    // Fires from the dialog's event loop while exec() blocks. The dialog then closes itself as
    // Accepted, where a timeout would give Rejected.
    QTimer::singleShot(50, [&] { doneFlag = 1; });
    EXPECT_EQ(flagDlg.exec(), QDialog::Accepted);
}

// The connect sequence: the records a connection reads, one object per viewed device.
TEST_F(LiveSelectionFixture, ConnectDevicesPreparesBlocksAndObjects)
{
    Connect c(&env);
    c.vm_byViewCh[0] = c.vm_byViewCh[5] = c.vm_byViewCh[7] = 1;
    c.vm_sUser = QStringLiteral("viewer");
    c.vm_nHttpPort = QxTest::FreeTcpPort(); // nothing listens: the connections fail
    env.vm_nRtspPort = c.vm_nHttpPort;
    c.m_S_ConnectDevices();
    for (int d : {0, 5, 7})
    {
        SCOPED_TRACE(d);
        ASSERT_NE(env.m_F_p_GetObjDevice(d), nullptr);
        auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(env.m_F_p_GetShmDecVideoData(d));
        ASSERT_NE(rec, nullptr);
        // 40 is the size of a BITMAPINFOHEADER, and YV12 takes 12 bits per pixel: 8 for luma and 4
        // for the two quarter-size chroma planes.
        EXPECT_EQ(rec->bmih.biSize, 40u);
        EXPECT_EQ(rec->bmih.biBitCount, 12);
        EXPECT_EQ(rec->bmih.biCompression, QX_FOURCC_YV12);
        nsOcx::stDef_OcxDevState *st = nsOcx::s_F_p_OcxState(env.m_F_p_GetShmDevInfo(d));
        EXPECT_EQ(nsOcx::s_F_Load(st->nDevIndex), d);
        // Only device 0 carries EnableAudio="1"; a device without the attribute gets 0.
        EXPECT_EQ(nsOcx::s_F_Load(st->byAudioEnable), d == 0 ? 1 : 0);
        // Only device 5's capability has its 23rd character set: a fisheye camera.
        EXPECT_EQ(rec->stFishEye.vm_nMode, d == 5 ? 5 : 0);
        // The attempts run in the background, so state 6 has to be awaited although the objects
        // exist at once.
        EXPECT_TRUE(QxTest::Await([&] { return nsOcx::s_F_n_ConnState(env.m_F_p_GetShmDevInfo(d)) == 6; }, 30000));
    }
    // A device that was not chosen gets neither an object nor a video record.
    EXPECT_EQ(env.m_F_p_GetObjDevice(1), nullptr);
    EXPECT_EQ(env.m_F_p_GetShmDecVideoData(1), nullptr);
}

// Menu item 1041's forced selection: OK drops every connection, resets the layout and connects
// the new choice; Cancel leaves everything as it was.
TEST_F(LiveSelectionFixture, ForcedSelectionReconnectsAfterOKOnly)
{
    Connect c(&env);
    c.vm_nHttpPort = 8080;
    c.vm_byViewCh[5] = 1;
    env.vm_nRtspPort = QxTest::FreeTcpPort(); // nothing listens: the connections fail
    c.m_S_ConnectDevices();
    // Kept to compare addresses: after Cancel the same object must still be there, not a new one
    // for the same device.
    CDevice_Base *old5 = env.m_F_p_GetObjDevice(5);
    ASSERT_NE(old5, nullptr);

    OnDialog<CDlg_SelViewCh>([](CDlg_SelViewCh *dlg) { QTest::mouseClick(dlg->m_F_p_Cancel(), Qt::LeftButton); });
    // True goes straight to the channel dialog, with no countdown first.
    c.m_S_SelectViewChannel(true);
    EXPECT_EQ(c.nReset, 0);
    EXPECT_EQ(env.m_F_p_GetObjDevice(5), old5);
    EXPECT_TRUE(CLiveConnect::s_F_s_ReadText(Key(), QStringLiteral("ViewCH")).isEmpty());

    OnDialog<CDlg_SelViewCh>([](CDlg_SelViewCh *dlg) {
        QTest::mouseClick(dlg->m_F_p_CancelAll(), Qt::LeftButton);
        dlg->m_F_p_List()->item(0)->setCheckState(Qt::Checked);
        // Type 1 enables the port field. The free port again has no listener, so the new
        // connection needs no recorder.
        dlg->m_F_p_Type()->setCurrentIndex(1);
        dlg->m_F_p_Port()->setText(QString::number(QxTest::FreeTcpPort()));
        QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton);
    });
    c.m_S_SelectViewChannel(true);
    EXPECT_EQ(c.nReset, 1);
    // Device 5 is no longer chosen, so both its object and its video record are gone, while device
    // 0 has been given its own.
    EXPECT_EQ(env.m_F_p_GetObjDevice(5), nullptr);
    EXPECT_EQ(env.m_F_p_GetShmDecVideoData(5), nullptr);
    EXPECT_NE(env.m_F_p_GetObjDevice(0), nullptr);
    EXPECT_NE(env.m_F_p_GetShmDevInfo(0), nullptr) << "the device blocks are there again";
    EXPECT_EQ(CLiveConnect::s_F_s_ReadText(Key(), QStringLiteral("ViewCH")),
              QStringLiteral("1") + QString(63, QLatin1Char('0')));
    EXPECT_EQ(env.vm_nLiveFlag, 1);
}
