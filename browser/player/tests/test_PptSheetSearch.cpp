/*
 * Exercises the search sheet through its Simple page, from the layout in each mode to the result
 * that OK leaves behind. The Sheet helper replaces the two ways out of the dialog, recorder
 * requests and message boxes, with hooks that record the calls and give prepared answers. Tests
 * set fields and check rows, call accept() directly, then look at whether the sheet is still
 * visible, which messages came, and what vm_stResult holds. The last test reaches the sheet from
 * the main window instead.
 */
#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CPptPageSearchSimple.h"
#include "browser/player/CPptSheetSearch.h"

#include "global/env/CEnvObj.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace PptSheetSearchTests
{
using namespace nsPlayerOcx;

struct Message
{
    QMessageBox::Icon icon;
    QString caption, text;
};

// A sheet on its Simple page with cameras 0..n-1 permitted; messages are recorded and answered.
struct Sheet
{
    // The hooks are set before show(), since the pages ask for the disk list when they start. The
    // privilege string has 64 places, one for each camera, so permitted must not exceed 64.
    Sheet(int mode, int permitted, bool recorder = false)
        : sheet(&env, mode, QStringLiteral("Search"), 0, nullptr, 0)
    {
        QString priv(64, QLatin1Char('0'));
        for (int i = 0; i < permitted; ++i)
            priv[i] = QLatin1Char('1');
        sheet.m_S_SetPrivilege(priv);
        // Without this hook the sheet has no recorder to ask. The returned length is the size of
        // the body, so the default empty disks is an answer of 0 bytes.
        if (recorder)
            sheet.m_S_SetGet([this](const QString &path, int, QByteArray &body) -> long {
                gets.push_back(path);
                body = disks;
                return body.size();
            });
        sheet.m_S_SetMessage([this](QMessageBox::Icon i, const QString &c, const QString &t, QMessageBox::StandardButtons) {
            messages.push_back({i, c, t});
            // Read anew at each message, so a test can change answer between two calls of
            // accept().
            return answer;
        });
        sheet.show();
        // The sheet opens on the Normal page; these tests use the Simple one.
        sheet.GetTabControl()->setCurrentIndex(1);
        page = sheet.m_F_p_SimplePage();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    }
    // Sets every row, not just the first n, so a smaller n later takes checks away: Check(16)
    // after Check(17) clears row 16.
    void Check(int n)
    {
        QTreeWidget *list = page->m_F_p_List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setCheckState(0, i < n ? Qt::Checked : Qt::Unchecked);
    }
    void Range(const QDateTime &a, const QDateTime &b)
    {
        page->m_F_p_Start()->setDateTime(a);
        page->m_F_p_End()->setDateTime(b);
    }
    // The hooks use disks, gets, messages and answer through this, so these are declared before
    // the sheet and outlive it.
    CEnvObj env;
    QByteArray disks;
    std::vector<QString> gets;
    std::vector<Message> messages;
    int answer = QMessageBox::Ok;
    CPptSheetSearch sheet;
    CPptPageSearchSimple *page = nullptr;
};

// Carries no zone of its own. The tests rely on the page reading the date and clock time as shown,
// in a sheet whose environment was given no zone.
QDateTime Utc(int h, int m)
{
    return QDateTime(QDate(2025, 3, 10), QTime(h, m));
}

uint64_t UtcMs(int h, int m, int s, int ms)
{
    return 20157ULL * 86400000ULL + uint64_t(h) * 3600000ULL + uint64_t(m) * 60000ULL + uint64_t(s) * 1000ULL +
           uint64_t(ms);
}

TEST(PptSheetSearch, SimplePageListsPermittedCamerasAndLaysOutEachMode)
{
    for (int mode : {0, 1, 2})
    {
        Sheet s(mode, 5);
        ASSERT_EQ(s.page->m_F_p_List()->topLevelItemCount(), 5) << mode;
        EXPECT_EQ(s.page->m_F_p_List()->topLevelItem(4)->text(1), QStringLiteral("C005"));
        // Mode 0 hides the path, mode 2 the option, and just mode 1 shows the local disk choice.
        EXPECT_EQ(s.page->m_F_p_Path()->isHidden(), mode == 0) << mode;
        EXPECT_EQ(s.page->m_F_p_Option()->isHidden(), mode == 2) << mode;
        EXPECT_EQ(s.page->m_F_p_LocalDisk()->isHidden(), mode != 1) << mode;
        EXPECT_EQ(s.page->m_F_p_CamBox()->isHidden(), true) << mode;
        // Without the disk row the save path sits in its place: no empty band in the group.
        if (mode == 2)
            EXPECT_LE(s.page->m_F_p_Path()->geometry().top(), s.page->m_F_p_LocalDisk()->geometry().bottom());
        else
            EXPECT_GT(s.page->m_F_p_Path()->geometry().top(), s.page->m_F_p_LocalDisk()->geometry().bottom());
        EXPECT_EQ(s.page->m_F_p_Label()->text(), QStringLiteral("SelectedCamera(0) :"));
        if (mode == 0)
        {
            EXPECT_EQ(s.page->m_F_p_Option()->text(), QStringLiteral("Low Bitrate"));
            EXPECT_TRUE(s.page->m_F_p_Option()->isChecked());
        }
        if (mode == 1)
        {
            EXPECT_EQ(s.page->m_F_p_Option()->text(), QStringLiteral("Resume"));
        }
    }
}

TEST(PptSheetSearch, SeventeenCamerasWarnInPlaybackAndPassForConversionAndBackup)
{
    for (int mode : {0, 1, 2})
    {
        Sheet s(mode, 20);
        // Set in all modes, although mode 0 hides the field: the check at the end shows that a
        // hidden path does not reach the result.
        s.page->m_F_p_Path()->setText(QStringLiteral("/tmp/out"));
        s.Check(17);
        s.Range(Utc(10, 5), Utc(10, 30));
        s.sheet.accept();
        if (mode == 0)
        {
            ASSERT_EQ(s.messages.size(), 1u);
            EXPECT_EQ(s.messages[0].icon, QMessageBox::Warning);
            EXPECT_EQ(s.messages[0].caption, QStringLiteral("Search"));
            EXPECT_TRUE(s.sheet.isVisible());
            // Still zero, so a refused OK has stored no times.
            EXPECT_EQ(s.sheet.vm_stResult.nStart, 0u);
            // Sixteen is the most that playback accepts, so taking off a single camera is enough
            // to let OK through without another message.
            s.Check(16);
            s.sheet.accept();
            EXPECT_EQ(s.messages.size(), 1u);
        }
        EXPECT_FALSE(s.sheet.isVisible()) << mode;
        EXPECT_EQ(s.sheet.result(), 1) << mode;
        int n = 0;
        for (uint8_t c : s.sheet.vm_stResult.byCameras)
            n += c;
        EXPECT_EQ(n, mode == 0 ? 16 : 17) << mode;
        EXPECT_EQ(s.sheet.vm_stResult.nStart, UtcMs(10, 5, 0, 0)) << mode;
        // Ends at 10:30:00.999: the Simple page keeps the seconds of the field and does not extend
        // the end to the full minute as the Normal page does.
        EXPECT_EQ(s.sheet.vm_stResult.nEnd, UtcMs(10, 30, 0, 999)) << mode;
        EXPECT_EQ(s.sheet.vm_stResult.sSavePath, mode == 0 ? QString() : QStringLiteral("/tmp/out")) << mode;
    }
}

TEST(PptSheetSearch, MissingInputKeepsTheSheetOpenWithItsMessage)
{
    Sheet none(1, 0);
    // With the path filled in, the camera is the only thing missing, so the message cannot come
    // from another rule.
    none.page->m_F_p_Path()->setText(QStringLiteral("/tmp/out"));
    none.sheet.accept();
    ASSERT_EQ(none.messages.size(), 1u);
    EXPECT_EQ(none.messages[0].text, QStringLiteral("Please Select Camera"));
    EXPECT_TRUE(none.sheet.isVisible());

    // The reverse case: a camera is checked and the path is left empty, in a mode that needs one.
    Sheet nopath(2, 3);
    nopath.Check(1);
    nopath.sheet.accept();
    ASSERT_EQ(nopath.messages.size(), 1u);
    EXPECT_EQ(nopath.messages[0].text, QStringLiteral("Please Select Path"));
    EXPECT_TRUE(nopath.sheet.isVisible());
}

TEST(PptSheetSearch, LocalDiskWithoutRecorderDisksMakesOkDoNothing)
{
    Sheet s(1, 3, true);
    // Each page reads the disk list once at its start; an empty answer leaves the box empty.
    EXPECT_EQ(s.gets, std::vector<QString>(2, QStringLiteral("cgi-bin/Backup.cgi?action=ChkDisk")));
    EXPECT_EQ(s.page->m_F_p_Disks()->count(), 0);
    // Choosing the local disk swaps the target: the path field is locked and the disk box opens,
    // even when it has no entries.
    s.page->m_F_p_LocalDisk()->setChecked(true);
    EXPECT_FALSE(s.page->m_F_p_Path()->isEnabled());
    EXPECT_TRUE(s.page->m_F_p_Disks()->isEnabled());
    // Cameras are checked so that the missing disk is the only reason for OK to stop.
    s.Check(2);
    // No disk: OK does nothing, no message.
    s.sheet.accept();
    EXPECT_TRUE(s.messages.empty());
    EXPECT_TRUE(s.sheet.isVisible());
}

TEST(PptSheetSearch, DiskBoxHoldsTheChkDiskPathsAndNoOnTheQuestionKeepsTheSheet)
{
    CEnvObj env;
    // Built without the helper because this test needs its own disk list and a look at caption and
    // text together.
    CPptSheetSearch sheet(&env, 1, QStringLiteral("Convert"), 0, nullptr, 0);
    sheet.m_S_SetPrivilege(QStringLiteral("111"));
    sheet.m_S_SetGet([](const QString &, int, QByteArray &body) -> long {
        body = "<XML><root><SavePath Path000=\"/mnt/a\" Path001=\"/mnt/usb b\"/></root></XML>";
        return body.size();
    });
    std::vector<QString> asked;
    // Captured by reference, so the later change to Yes takes effect on the next question.
    int answer = QMessageBox::No;
    sheet.m_S_SetMessage([&](QMessageBox::Icon, const QString &c, const QString &t, QMessageBox::StandardButtons) {
        // Joins caption and text with a bar, so one comparison can tell where the caption ends.
        asked.push_back(c + QStringLiteral("|") + t);
        return answer;
    });
    sheet.show();
    sheet.GetTabControl()->setCurrentIndex(1);
    CPptPageSearchSimple *page = sheet.m_F_p_SimplePage();
    ASSERT_EQ(page->m_F_p_Disks()->count(), 2);
    EXPECT_EQ(page->m_F_p_Disks()->itemText(1), QStringLiteral("/mnt/usb b"));
    EXPECT_EQ(page->m_F_p_Disks()->currentIndex(), 0);
    page->m_F_p_LocalDisk()->setChecked(true);
    page->m_F_p_List()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    sheet.accept();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("警告|")));
    // After No the sheet stays open and usable, so the user can pick another disk and press OK
    // again.
    EXPECT_TRUE(sheet.isVisible());
    answer = QMessageBox::Yes;
    // Moves off the preselected first entry, so the result shows that the chosen disk is stored
    // and not simply the first.
    page->m_F_p_Disks()->setCurrentIndex(1);
    sheet.accept();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.vm_stResult.sDiskPath, QStringLiteral("/mnt/usb b"));
    EXPECT_EQ(sheet.vm_stResult.byCameras[1], 1);
    EXPECT_EQ(sheet.vm_stResult.byCameras[0], 0);
}

TEST(PptSheetSearch, ClickOnTheNameColumnTogglesAndTheLabelListsCheckedCameras)
{
    Sheet s(0, 4);
    QTreeWidget *list = s.page->m_F_p_List();
    // Calls the click handler directly. A click on column 1 flips the check of its row; column 0
    // holds the check box itself, so a click there only makes the row current and must not flip it
    // too.
    s.page->m_S_OnClick(list->topLevelItem(1), 1);
    s.page->m_S_OnClick(list->topLevelItem(3), 1);
    s.page->m_S_OnClick(list->topLevelItem(0), 0);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    // The label may follow a little after the clicks, hence the wait. Rows 1 and 3 are listed as
    // cameras 2 and 4.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->m_F_p_Label()->text() == QStringLiteral("SelectedCamera(2) : 2, 4,"); }, 5000))
        << s.page->m_F_p_Label()->text().toStdString();
}

TEST(PptSheetSearch, MainWindowJobMenuOpensTheSheetInItsMode)
{
    CEnvObj env;
    QPointer<CMainWnd_PB> wnd = new CMainWnd_PB(&env);
    int seen = -1;
    // The menu call blocks until the sheet is closed, so a timer has to look for the sheet from
    // inside that event loop. It polls because the sheet may not be up at the first tick.
    auto *t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [&seen, t] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *s = qobject_cast<CPptSheetSearch *>(w); s && s->isVisible())
            {
                seen = s->m_F_n_Mode();
                // Cancelling is what lets the blocked menu call return. The mode is read before
                // it, while the sheet is still open.
                s->reject();
                t->stop();
            }
    });
    t->start(50);
    wnd->m_S_BackupBySheet();
    delete t;
    // Stays at -1 if no sheet was found; 2 is the backup mode.
    EXPECT_EQ(seen, 2);
    delete wnd.data();
}
}
