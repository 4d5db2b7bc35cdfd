// The camera page in the set-up sheet, run modally against a temporary instance and driven
// as a person would: Add into the lowest free number, OK without the working and clipboard
// nodes, Delete whose schedule and e-map clean-up waits for OK, the input check's boxes,
// Copy, Paste and Apply all, Remote Setting's address, a device type without driver, and
// the template dialog.
#include "console/setup/CDlg_TemplateSetting.h"
#include "console/setup/CSetupPage_Camera.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/setup/CSetupPage_System.h"
#include "console/setup/CSetupPreview.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace CameraPageTests
{
using namespace IOBoxDlgDriver;

// A temporary instance with a given system.xml, plus readers that look at the saved file and not
// at the sheet's document. Through them a test sees what OK has really written.
struct Instance
{
    // inst is built before this body runs, so ConfigDir already belongs to the temporary instance.
    // The file must be written before the environment is created, and the temporary stream closes
    // it at the end of its statement.
    explicit Instance(const std::string &vl_sXml)
    {
        dir = QxInstance::ConfigDir();
        std::filesystem::create_directories(dir);
        std::ofstream(File("system.xml")) << vl_sXml;
        env = std::make_unique<CEnvObj>();
        env->m_F_p_GetShmSystem(true);
        env->m_F_p_GetShmDevChIndex(true);
    }
    std::string File(const char *vl_szName) const { return dir + "/" + vl_szName; }
    // Loads the file anew at each call, so a result is never older than the last save. A missing
    // attribute gives "?" and a file that cannot be loaded "<unreadable>", so neither passes for
    // an empty value.
    QString Attr(const QString &vl_sNode, const char *vl_szKey) const
    {
        CXmlObj x;
        if (!x.m_F_b_LoadXMLFile(QString::fromStdString(File("system.xml"))))
            return QStringLiteral("<unreadable>");
        return x.m_F_s_GetValue(vl_sNode, QString::fromLatin1(vl_szKey), QStringLiteral("?"));
    }
    // Answers whether the XPath selects at least one node in the saved file.
    bool Has(const char *vl_szXPath) const
    {
        CXmlObj x;
        x.m_F_b_LoadXMLFile(QString::fromStdString(File("system.xml")));
        return !x.m_S_SelectNodesByKey(QString::fromLatin1(vl_szXPath)).isEmpty();
    }
    QxTest::TempInstance inst;
    std::string dir;
    // Declared last and so destroyed first, while the temporary instance still exists.
    std::unique_ptr<CEnvObj> env;
};

// The script is handed over before RunModal because that call returns only when the sheet has
// closed. The script has to press OK or Cancel itself; the result tells which, with 1 for OK.
int RunSheet(CEnvObj *pl_pEnv, std::function<void(CSetupPage_Sheet *)> vl_fnScript)
{
    WhenModal<CSetupPage_Sheet>(vl_fnScript);
    Guard guard;
    const int rc = CSetupPage_Sheet::s_F_n_RunModal(pl_pEnv, nullptr);
    EXPECT_FALSE(guard.fired) << "a modal window was left open";
    return rc;
}

// Types like a user, so the field's own limits apply. An empty text ends after the Delete key and
// leaves the field empty.
void SetText(QLineEdit *pl_pEdit, const QString &vl_sText)
{
    pl_pEdit->selectAll();
    QTest::keyClick(pl_pEdit, Qt::Key_Delete);
    QTest::keyClicks(pl_pEdit, vl_sText);
}

// Checks the button first because a click on a disabled button does nothing, and the test would
// then fail later at a place that does not show why.
void Press(QAbstractButton *pl_pButton)
{
    ASSERT_TRUE(pl_pButton->isEnabled());
    QTest::mouseClick(pl_pButton, Qt::LeftButton);
}

// The camera page once its first row is loaded (or its timer found none).
CSetupPage_Camera *Page(CSetupPage_Sheet *pl_pSheet, bool vl_bRows = true)
{
    CSetupPage_Camera *page = pl_pSheet->m_F_p_CameraPage();
    EXPECT_TRUE(page && page->m_F_b_IsWindow());
    // The first row is loaded by a timer after the page appears, so a script must wait before it
    // touches the fields. Without rows there is no state to wait for, just a time to let pass.
    if (vl_bRows)
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->m_F_n_LoadedDevice() >= 0; }, 10000));
    else
        QTest::qWait(700);
    return page;
}

// Selects by position in the list, which is not the device number: with the standard devices, row
// 2 is device 3.
void ClickRow(CSetupPage_Camera *pl_pPage, int vl_nRow)
{
    CListCtrlEx *list = pl_pPage->m_F_p_List();
    QTreeWidgetItem *it = list->topLevelItem(vl_nRow);
    ASSERT_NE(it, nullptr);
    QRect r = list->visualItemRect(it);
    // Clicks near the right end of the row, away from its check box, so that the row is selected
    // and Enable stays as it is.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 10, r.center().y()));
    // The item data carries the device number. Loading follows the click with a delay, so the wait
    // is for that number to become the loaded one.
    const int want = int(list->GetItemData(vl_nRow));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pl_pPage->m_F_n_LoadedDevice() == want; }, 10000));
}

// The first column of each row from top to bottom, as the user reads it.
QStringList Rows(CSetupPage_Camera *pl_pPage)
{
    QStringList out;
    for (int i = 0; i < pl_pPage->m_F_p_List()->GetItemCount(); ++i)
        out << pl_pPage->m_F_p_List()->GetItemText(i, 0);
    return out;
}

// Three "General RTSP" cameras at 0, 1 and 3 on local addresses nothing answers on.
std::string Devices(const char *vl_szExtra = "")
{
    // Number 2 is left free for Add. The cameras differ on purpose: a disabled channel, another
    // user and port, an IPv6 address, and a QORV on device 0 alone, so a value that moves to the
    // wrong camera shows up. The extra text goes in behind them, inside Device.
    return std::string("<root><Device>"
                       "<D000 DevType=\"2\" Model=\"General RTSP\" Name=\"Door\" IP=\"127.0.0.1\" HttpPort=\"80\" "
                       "RtspPort=\"9\" UID=\"admin\" MAC=\"00:00:00:00:00:01\" QORV=\"q0\"><C000 Name=\"Door\" Enable=\"1\" "
                       "MainStreamURL=\"door\"/></D000>"
                       "<D001 DevType=\"2\" Model=\"General RTSP\" Name=\"Yard\" IP=\"127.0.0.2\" HttpPort=\"8080\" "
                       "RtspPort=\"9\" UID=\"root\" MAC=\"00:00:00:00:00:02\"><C000 Name=\"Yard\" Enable=\"0\" "
                       "MainStreamURL=\"yard\"/></D001>"
                       "<D003 DevType=\"2\" Model=\"General RTSP\" Name=\"Gate\" IP=\"::1\" HttpPort=\"81\" RtspPort=\"9\" "
                       "UID=\"admin\"><C000 Name=\"Gate\" Enable=\"1\" MainStreamURL=\"gate\"/></D003>") +
           vl_szExtra + "</Device></root>";
}

// One node per camera number. Deleting device 1 has to take C001 and leave C000.
const char *const kSchedule =
    "<root><Schedule><C000><SUN Count=\"0\"/></C000><C001><MON Count=\"1\"><Sch000 DayMinuteStart=\"0\" "
    "DayMinuteEnd=\"60\" RecordType=\"1\"/></MON></C001></Schedule></root>";
// Camera 1 is placed on the outer map and again on the nested one, so a clean-up that stopped at
// the first level would leave an entry behind.
const char *const kEMap =
    "<root><Map Name=\"Map\" Type=\"0\" Layer=\"0\" PlaceCount=\"2\"><C0 Cam=\"1\" X=\"5\"/><C1 Cam=\"0\" X=\"6\"/>"
    "<Map Name=\"Inner\"><C0 Cam=\"1\" X=\"7\"/></Map></Map></root>";

TEST(CameraPage, AddTakesTheLowestFreeNumberAndOKDropsWorkingNodes)
{
    Instance in(Devices());
    Boxes boxes;
    QStringList rows;
    // Neither a device number nor the page's -1 for none, so a script that did not get this far is
    // noticed.
    int loaded = -2;
    const int rc = RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        // The label shows the device number plus one, so device 3 reads Cam004 and the free number
        // 2 appears as a gap.
        EXPECT_EQ(Rows(page), (QStringList{"Cam001 Door", "Cam002 Yard", "Cam004 Gate"}));
        EXPECT_EQ(page->m_F_n_LoadedDevice(), 0);
        // Copy fills the clipboard node that OK must drop again.
        Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Copy));
        Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Clear));
        // Entry 2 is the vendor whose cameras carry DevType 2, as the saved node shows below.
        page->m_F_p_Combo(CSetupPage_Camera::emVal_Vendor)->setCurrentIndex(2);
        // The blanks around the address are there to be trimmed, both in the field and in the
        // saved node.
        SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_IP), QStringLiteral("  127.0.0.9 "));
        SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_RtspPort), QStringLiteral("9"));
        Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Add));
        // Taken before OK, because the page must not be used after the sheet has closed.
        rows = Rows(page);
        loaded = page->m_F_n_LoadedDevice();
        EXPECT_EQ(page->m_F_p_Edit(CSetupPage_Camera::emVal_IP)->text(), QStringLiteral("127.0.0.9"));
        Press(sheet->m_F_p_OK());
    });
    EXPECT_EQ(rc, 1);
    // The message is evaluated only if the check fails, and then there is a first box to read.
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text.toStdString();
    ASSERT_EQ(rows.size(), 4);
    // Numbers 0, 1 and 3 are taken, so the new camera gets 2, is labelled Cam003 and stands third,
    // before Cam004. No name was typed, so model and address make one up.
    EXPECT_EQ(rows[2], QStringLiteral("Cam003 General RTSP 127.0.0.9"));
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(in.Attr("/root/Device/D002", "IP"), QStringLiteral("127.0.0.9"));
    EXPECT_EQ(in.Attr("/root/Device/D002", "MaxCh"), QStringLiteral("1"));
    EXPECT_EQ(in.Attr("/root/Device/D002", "DevType"), QStringLiteral("2"));
    EXPECT_EQ(in.Attr("/root/Device/D002", "Name"), QStringLiteral("General RTSP 127.0.0.9"));
    EXPECT_EQ(in.Attr("/root/Device/D002/C000", "Enable"), QStringLiteral("1"));
    EXPECT_EQ(in.Attr("/root/Device/D002/C000", "Name"), QStringLiteral("General RTSP 127.0.0.9"));
    // The account was not typed after Clear, so this is the value the page fills in itself.
    EXPECT_EQ(in.Attr("/root/Device/D002", "UID"), QStringLiteral("admin"));
    // Enable is written for every row at OK, as the check boxes stand.
    EXPECT_EQ(in.Attr("/root/Device/D001/C000", "Enable"), QStringLiteral("0"));
    // None of these three nodes may be left in the file after OK. The Copy above makes sure that
    // there was a clipboard node to drop.
    EXPECT_FALSE(in.Has("/root/Device/D064"));
    EXPECT_FALSE(in.Has("/root/Device/Dcopy"));
    EXPECT_FALSE(in.Has("/root/Device/D-01"));
}

TEST(CameraPage, DeleteCleansScheduleAndEMapOnlyAtOK)
{
    // A sheet whose OK another page refuses writes no file: the system page with automatic
    // login on and no account it could log in with.
    {
        // First case: OK is pressed, but the sheet does not accept it.
        SCOPED_TRACE("refused");
        Instance in(Devices());
        std::ofstream(in.File("schedule.xml")) << kSchedule;
        std::ofstream(in.File("emap.xml")) << kEMap;
        // The files are compared as whole texts, so even a rewrite with the same content but
        // another layout would be noticed.
        const std::string system = QxTest::ReadFile(in.File("system.xml"));
        const std::string schedule = QxTest::ReadFile(in.File("schedule.xml"));
        const std::string emap = QxTest::ReadFile(in.File("emap.xml"));
        Boxes boxes;
        bool stayed = false;
        RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
            CSetupPage_Camera *page = Page(sheet);
            ClickRow(page, 1);
            Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Delete));
            QTabWidget *tab = sheet->GetTabControl();
            QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(1).center());
            QCheckBox *autoLogin = sheet->m_F_p_SystemPage()->m_F_p_Check(4);
            // A click toggles the box, so it is made only when automatic login is still off.
            if (!autoLogin->isChecked())
                QTest::mouseClick(autoLogin, Qt::LeftButton, {}, QPoint(4, autoLogin->height() / 2));
            Press(sheet->m_F_p_OK());
            // Noted while the sheet is open; the refused OK must not have closed it.
            stayed = sheet->isVisible();
            // Checked before Cancel, right after the refused OK. The camera is already gone from
            // the page at this point, yet none of the three files may have been touched.
            EXPECT_EQ(QxTest::ReadFile(in.File("schedule.xml")), schedule);
            EXPECT_EQ(QxTest::ReadFile(in.File("emap.xml")), emap);
            EXPECT_EQ(QxTest::ReadFile(in.File("system.xml")), system);
            Press(sheet->m_F_p_Cancel());
        });
        EXPECT_TRUE(stayed);
        // Exactly one box, from the refused OK; neither Delete nor Cancel brings up another.
        EXPECT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(QxTest::ReadFile(in.File("schedule.xml")), schedule);
        EXPECT_EQ(QxTest::ReadFile(in.File("emap.xml")), emap);
        EXPECT_EQ(QxTest::ReadFile(in.File("system.xml")), system);
    }
    // The same deletion ended once by Cancel and once by OK, each time with new files, so the
    // first run cannot influence the second.
    for (bool ok : {false, true})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        Instance in(Devices());
        std::ofstream(in.File("schedule.xml")) << kSchedule;
        std::ofstream(in.File("emap.xml")) << kEMap;
        const std::string system = QxTest::ReadFile(in.File("system.xml"));
        const std::string schedule = QxTest::ReadFile(in.File("schedule.xml"));
        const std::string emap = QxTest::ReadFile(in.File("emap.xml"));
        QStringList rows;
        bool freed = false;
        RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
            CSetupPage_Camera *page = Page(sheet);
            ClickRow(page, 1);
            Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Delete));
            rows = Rows(page);
            // In the page the number is free at once and no camera is loaded, although nothing has
            // been saved yet.
            freed = !page->m_F_b_SlotUsed(1);
            EXPECT_EQ(page->m_F_n_LoadedDevice(), -1);
            EXPECT_EQ(QxTest::ReadFile(in.File("emap.xml")), emap);
            Press(ok ? sheet->m_F_p_OK() : sheet->m_F_p_Cancel());
        });
        // The other cameras are not renumbered: device 3 is still Cam004. The list looks the same
        // for Cancel, because it was read before the sheet closed.
        EXPECT_EQ(rows, (QStringList{"Cam001 Door", "Cam004 Gate"}));
        EXPECT_TRUE(freed);
        if (!ok)
        {
            // Cancel drops the deletion with the document, so all three files stay as they were,
            // byte for byte.
            EXPECT_EQ(QxTest::ReadFile(in.File("system.xml")), system);
            EXPECT_EQ(QxTest::ReadFile(in.File("schedule.xml")), schedule);
            EXPECT_EQ(QxTest::ReadFile(in.File("emap.xml")), emap);
            continue;
        }
        EXPECT_FALSE(in.Has("/root/Device/D001"));
        EXPECT_TRUE(in.Has("/root/Device/D000"));
        CXmlObj s, m;
        ASSERT_TRUE(s.m_F_b_LoadXMLFile(QString::fromStdString(in.File("schedule.xml"))));
        EXPECT_TRUE(s.m_S_SelectNodesByKey(QStringLiteral("/root/Schedule/C001")).isEmpty());
        EXPECT_FALSE(s.m_S_SelectNodesByKey(QStringLiteral("/root/Schedule/C000")).isEmpty());
        ASSERT_TRUE(m.m_F_b_LoadXMLFile(QString::fromStdString(in.File("emap.xml"))));
        // Looks at any depth, so it covers both the outer map and the nested one.
        EXPECT_TRUE(m.m_S_SelectNodesByKey(QStringLiteral("//*[@Cam='1']")).isEmpty());
        // The entry of camera 0 must survive, which shows that the clean-up went by the number and
        // did not empty the map.
        EXPECT_EQ(m.m_S_SelectNodesByKey(QStringLiteral("//*[@Cam='0']")).size(), 1);
    }
}

// The camera's password is masked from the start; "Show Password" shows it and hides it again.
TEST(CameraPage, PasswordIsMaskedUntilShown)
{
    Instance in(Devices());
    // The password is stored encrypted, so it is put into the file through the same cipher the
    // page reads it with.
    CXmlObj x;
    ASSERT_TRUE(x.m_F_b_LoadXMLFile(QString::fromStdString(in.File("system.xml"))));
    x.m_F_b_SetValue(QStringLiteral("/root/Device/D000"), QStringLiteral("PWD"), CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("door-pw")));
    ASSERT_TRUE(x.m_F_b_Save(QString::fromStdString(in.File("system.xml"))));
    // The environment was created before the file changed. Closing its system document makes the
    // sheet work from the file with the password in it.
    in.env->m_F_p_GetSystemXML()->m_F_b_Close();
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        QLineEdit *pwd = page->m_F_p_Edit(CSetupPage_Camera::emVal_Password);
        EXPECT_EQ(pwd->text(), QStringLiteral("door-pw"));
        EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
        // text gives the real content in either mode; displayText gives what is drawn, so the two
        // differ only while the field is masked.
        EXPECT_NE(pwd->displayText(), pwd->text());
        QCheckBox *show = page->m_F_p_ShowPW();
        // Aims at the indicator at the left edge, since a click on the empty part of a wider check
        // box would not toggle it.
        QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(4, show->height() / 2));
        EXPECT_EQ(pwd->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(4, show->height() / 2));
        EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
        Press(sheet->m_F_p_Cancel());
    });
}

TEST(CameraPage, InputCheckShowsTheFirstFaultAndWritesNothing)
{
    // One camera per line. The ports are tried just below the range with 0 and above it with 70000
    // and 99999. The bad addresses are an unfinished one, one with a blank and one with path
    // characters. The line that succeeds stands last because it takes number 2, which the lines
    // before it expect to stay free.
    struct
    {
        const char *ip, *http, *rtsp, *uid;
        const char *text; // the box; null: the camera is added
    } cases[] = {
        {"", "80", "554", "admin", "Please enter the IP address!"},
        {"10.0.0.5", "", "554", "admin", "Please enter the HTTP port!"},
        {"10.0.0.5", "0", "554", "admin", "HTTP Port Range 1~65535"},
        {"10.0.0.5", "70000", "554", "admin", "HTTP Port Range 1~65535"},
        {"10.0.0.5", "80", "", "admin", "Please enter the RTSP port!"},
        {"10.0.0.5", "80", "99999", "admin", "RTSP Port Range 1~65535"},
        {"10.0.0.5", "80", "554", "", "Please enter the user ID!"},
        {"10.0.0.", "80", "554", "admin", "The IP address is not valid!"},
        {"a b", "80", "554", "admin", "The IP address is not valid!"},
        {"x/../y", "80", "554", "admin", "The IP address is not valid!"},
        {"fe80::1", "80", "554", "admin", nullptr},
    };
    // All lines run in one sheet, so a fault that left something behind would also upset the lines
    // after it.
    Instance in(Devices());
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        for (const auto &c : cases)
        {
            SCOPED_TRACE(c.ip);
            SCOPED_TRACE(c.http);
            // New for each line, so a box of the line before is not counted again.
            Boxes boxes;
            const int before = page->m_F_p_List()->GetItemCount();
            Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Clear));
            // Set anew for each line because Clear comes before it.
            page->m_F_p_Combo(CSetupPage_Camera::emVal_Vendor)->setCurrentIndex(2);
            SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_IP), QString::fromLatin1(c.ip));
            SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_HttpPort), QString::fromLatin1(c.http));
            SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_RtspPort), QString::fromLatin1(c.rtsp));
            SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_Account), QString::fromLatin1(c.uid));
            Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Add));
            if (c.text)
            {
                ASSERT_EQ(boxes.seen.size(), 1u);
                EXPECT_EQ(boxes.seen[0].text, QString::fromLatin1(c.text));
                // The box carries the label of the button that started the check, whatever the
                // language.
                EXPECT_EQ(boxes.seen[0].caption, page->m_F_p_Button(CSetupPage_Camera::emVal_Add)->text());
                EXPECT_EQ(page->m_F_p_List()->GetItemCount(), before);
                // Number 2 is the one Add would have taken, so it has to be still free after a
                // refusal.
                EXPECT_FALSE(page->m_F_b_SlotUsed(2));
            }
            else
            {
                EXPECT_TRUE(boxes.seen.empty());
                // An IPv6 address is accepted as typed. The new camera takes number 2 and
                // therefore stands third, as Cam003.
                EXPECT_EQ(page->m_F_p_List()->GetItemCount(), before + 1);
                EXPECT_EQ(Rows(page)[2], QStringLiteral("Cam003 General RTSP fe80::1"));
            }
        }
        Press(sheet->m_F_p_Cancel());
    });
}

TEST(CameraPage, PasteCopiesWholeApplyAllAsksAndKeepsEachCamera)
{
    Instance in(Devices());
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        CXmlObj *doc = sheet->m_F_p_Doc();
        // Set in the document before Copy. No other camera has a Bitrate, so the value 4096 shows
        // where the copied settings have arrived.
        doc->m_F_b_SetValue(QStringLiteral("/root/Device/D000/C000"), QStringLiteral("Bitrate"), QStringLiteral("4096"));
        Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Copy));
        // Apply all, refused: nothing changes.
        {
            // Answers the question box from a timer, since the trigger below does not return until
            // the box is closed. The check of the icon leaves boxes that are not questions alone.
            QTimer no;
            QObject::connect(&no, &QTimer::timeout, [&] {
                if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    if (b->icon() == QMessageBox::Question)
                        b->button(QMessageBox::No)->click();
            });
            no.start(1);
            // Action 1 of the menu is Apply all; action 0, used further down, is Paste.
            page->m_F_p_ApplyMenu()->actions()[1]->trigger();
            EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D001/C000"), QStringLiteral("Bitrate")), QString());
        }
        {
            // The same timer, now answering Yes.
            QTimer t;
            QObject::connect(&t, &QTimer::timeout, [&] {
                if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    if (b->icon() == QMessageBox::Question)
                        b->button(QMessageBox::Yes)->click();
            });
            t.start(1);
            page->m_F_p_ApplyMenu()->actions()[1]->trigger();
        }
        // Both other cameras must have the copied channel setting and neither may have taken the
        // address of device 0.
        for (const char *d : {"D001", "D003"})
        {
            const QString e = QStringLiteral("/root/Device/") + QLatin1String(d);
            SCOPED_TRACE(d);
            EXPECT_EQ(doc->m_F_s_GetValue(e + QStringLiteral("/C000"), QStringLiteral("Bitrate")), QStringLiteral("4096"));
            EXPECT_NE(doc->m_F_s_GetValue(e, QStringLiteral("IP")), QStringLiteral("127.0.0.1"));
        }
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D001"), QStringLiteral("IP")), QStringLiteral("127.0.0.2"));
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D001"), QStringLiteral("HttpPort")), QStringLiteral("8080"));
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D001"), QStringLiteral("UID")), QStringLiteral("root"));
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D001"), QStringLiteral("MAC")),
                  QStringLiteral("00:00:00:00:00:02"));
        // Device 0 has the QORV "q0" and device 1 had none. It must still have none, so a value
        // that belongs to one camera is not handed on even where the target is empty.
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D001"), QStringLiteral("QORV")), QString());
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D001/C000"), QStringLiteral("Name")), QStringLiteral("Yard"));
        EXPECT_EQ(Rows(page), (QStringList{"Cam001 Door", "Cam002 Yard", "Cam004 Gate"}));
        // Paste makes the loaded camera an exact copy of the copied one, under its own number.
        ClickRow(page, 2);
        page->m_F_p_ApplyMenu()->actions()[0]->trigger();
        // Here the address is copied too, unlike Apply all. The name changes to "Door" while the
        // number in the label stays 4.
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D003"), QStringLiteral("IP")), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(Rows(page)[2], QStringLiteral("Cam004 Door"));
        EXPECT_EQ(page->m_F_p_Edit(CSetupPage_Camera::emVal_IP)->text(), QStringLiteral("127.0.0.1"));
        Press(sheet->m_F_p_Cancel());
    });
}

// Update of a "General RTSP" camera writes the fields and runs no detection: no wait, no
// box, the row shows the new name; an emptied name becomes the model and the address.
TEST(CameraPage, UpdateOfAGeneralRtspCameraWritesWithoutDetection)
{
    Instance in(Devices());
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        CXmlObj *doc = sheet->m_F_p_Doc();
        ClickRow(page, 1);
        Boxes boxes;
        // The name is emptied, so Update has to make one from the model and the new address.
        SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_Name), QString());
        // A host name passes the input check just as a numeric address does.
        SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_IP), QStringLiteral("cam-yard.local"));
        SetText(page->m_F_p_Edit(CSetupPage_Camera::emVal_Password), QStringLiteral("pw"));
        Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Update));
        // Nothing could answer at this address, so a detection would have ended in an error box.
        EXPECT_TRUE(boxes.seen.empty());
        const QString e = QStringLiteral("/root/Device/D001");
        EXPECT_EQ(doc->m_F_s_GetValue(e, QStringLiteral("IP")), QStringLiteral("cam-yard.local"));
        EXPECT_EQ(doc->m_F_s_GetValue(e, QStringLiteral("Name")), QStringLiteral("General RTSP cam-yard.local"));
        EXPECT_EQ(doc->m_F_s_GetValue(e + QStringLiteral("/C000"), QStringLiteral("MainStreamURL")), QStringLiteral("yard"))
            << "no detection reduced the channel";
        // The node holds the encrypted password, so it is decrypted before it is compared.
        EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(doc->m_F_s_GetValue(e, QStringLiteral("PWD"))), QStringLiteral("pw"));
        EXPECT_EQ(Rows(page)[1], QStringLiteral("Cam002 General RTSP cam-yard.local"));
        // Update keeps the camera loaded under its old number, so the user can go on editing it.
        EXPECT_EQ(page->m_F_n_LoadedDevice(), 1);
        Press(sheet->m_F_p_Cancel());
    });
}

// A camera named only on its device node (as a hand-written configuration has it): the row
// and the field show that name and Update keeps it; a camera without name or model gets its
// address, with no blank in front.
TEST(CameraPage, UpdateKeepsTheNameTheUserSees)
{
    // Device 5 has its name on the device node and none on the channel. Device 6 has neither name
    // nor model, which leaves the address alone to build a name from.
    Instance in(Devices("<D005 DevType=\"2\" Name=\"simcam\" IP=\"127.0.0.5\" HttpPort=\"80\" RtspPort=\"9\" UID=\"admin\">"
                        "<C000 Enable=\"1\" MainStreamURL=\"s\"/></D005>"
                        "<D006 DevType=\"2\" IP=\"127.0.0.6\" HttpPort=\"80\" RtspPort=\"9\" UID=\"admin\"><C000 Enable=\"1\"/></D006>"));
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        CXmlObj *doc = sheet->m_F_p_Doc();
        // Three standard cameras and the two added here. Device 5 is then row 3 with the label
        // Cam006.
        ASSERT_EQ(Rows(page).size(), 5u);
        EXPECT_EQ(Rows(page)[3], QStringLiteral("Cam006 simcam"));
        ClickRow(page, 3);
        EXPECT_EQ(page->m_F_p_Edit(CSetupPage_Camera::emVal_Name)->text(), QStringLiteral("simcam"));
        Boxes boxes;
        // Pressed without any change to the fields, so what is written is what the page showed.
        Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Update));
        const QString e = QStringLiteral("/root/Device/D005");
        EXPECT_EQ(doc->m_F_s_GetValue(e, QStringLiteral("Name")), QStringLiteral("simcam"));
        // Update also writes the name to the channel node, where this camera had none before.
        EXPECT_EQ(doc->m_F_s_GetValue(e + QStringLiteral("/C000"), QStringLiteral("Name")), QStringLiteral("simcam"));
        EXPECT_EQ(Rows(page)[3], QStringLiteral("Cam006 simcam"));
        ClickRow(page, 4);
        Press(page->m_F_p_Button(CSetupPage_Camera::emVal_Update));
        EXPECT_EQ(doc->m_F_s_GetValue(QStringLiteral("/root/Device/D006/C000"), QStringLiteral("Name")),
                  QStringLiteral("127.0.0.6"));
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text.toStdString();
        Press(sheet->m_F_p_Cancel());
    });
}

TEST(CameraPage, RemoteSettingOpensTheCameraAddressOnly)
{
    // The address of device 4 carries a path and a query, so it must not be opened at all. Device
    // 5 has no HttpPort, which shows what the page puts in its place.
    Instance in(Devices("<D004 DevType=\"2\" IP=\"cam.local/x?y\" HttpPort=\"80\"><C000 Name=\"Odd\"/></D004>"
                        "<D005 DevType=\"2\" IP=\"10.0.0.7\"><C000 Name=\"NoPort\"/></D005>"));
    std::vector<QString> opened;
    // The opener is a static member shared by all pages in the process, so it is kept here and put
    // back at the end.
    auto saved = CSetupPage_Camera::vs_fnOpenUrl;
    // Notes the address in place of starting a browser; true stands for a browser that was
    // started.
    CSetupPage_Camera::vs_fnOpenUrl = [&](const QUrl &u) {
        opened.push_back(u.toString());
        return true;
    };
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        QPushButton *remote = page->m_F_p_Button(CSetupPage_Camera::emVal_Remote);
        // Rows 1 to 4 are devices 1, 3, 4 and 5.
        for (int row : {1, 2, 3, 4})
        {
            ClickRow(page, row);
            remote->setEnabled(true); // the preview stream decides the button; the address is what is checked here
            Press(remote);
        }
        Press(sheet->m_F_p_Cancel());
    });
    // Four presses give three addresses, as device 4 yields none. The IPv6 address is put in
    // brackets so that its colons are not taken for the port, and the missing port becomes 0.
    EXPECT_EQ(opened, (std::vector<QString>{"http://127.0.0.2:8080", "http://[::1]:81", "http://10.0.0.7:0"}));

    // No web browser: a box says so and names the address.
    CSetupPage_Camera::vs_fnOpenUrl = [](const QUrl &) { return false; };
    std::vector<QString> texts;
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        ClickRow(page, 1);
        Boxes boxes;
        QPushButton *remote = page->m_F_p_Button(CSetupPage_Camera::emVal_Remote);
        remote->setEnabled(true);
        Press(remote);
        // The texts are copied out because boxes ends with the script, and the check comes after
        // the sheet has closed.
        for (const auto &b : boxes.seen)
            texts.push_back(b.text);
        Press(sheet->m_F_p_Cancel());
    });
    CSetupPage_Camera::vs_fnOpenUrl = saved;
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], QStringLiteral("No web browser could be started to open http://127.0.0.2:8080."));
}

TEST(CameraPage, DeviceTypeWithoutDriverShowsTheStoppedPicture)
{
    // No driver belongs to DevType 7, yet the camera is listed and can be selected like the
    // others.
    Instance in(Devices("<D004 DevType=\"7\" IP=\"10.0.0.4\" Model=\"X\"><C000 Name=\"Seven\" Enable=\"1\"/></D004>"));
    RunSheet(in.env.get(), [&](CSetupPage_Sheet *sheet) {
        CSetupPage_Camera *page = Page(sheet);
        ClickRow(page, 3);
        EXPECT_EQ(page->m_F_p_Preview()->m_F_p_Driver(), nullptr);
        EXPECT_EQ(page->m_F_p_Preview()->m_F_n_StatusImage(), CSetupPreview::vs_nStatusStopped);
        EXPECT_EQ(page->m_F_p_Preview()->m_F_n_ViewerByte(), 0);
        // The combo has no entry for this type and stands at 0. That is display only: the last
        // check of this test shows that OK still saves DevType 7 and not the type of entry 0.
        EXPECT_EQ(page->m_F_p_Combo(CSetupPage_Camera::emVal_Vendor)->currentIndex(), 0);
        EXPECT_FALSE(page->m_F_p_Button(CSetupPage_Camera::emVal_CamParam)->isEnabled());
        // The timer's keeper finds no driver to call.
        QTest::qWait(1200);
        EXPECT_TRUE(page->isVisible());
        Press(sheet->m_F_p_OK());
    });
    EXPECT_EQ(in.Attr("/root/Device/D004", "DevType"), QStringLiteral("7"));
}

TEST(CameraPage, TemplateDialogWritesOnOKOnly)
{
    // The dialog works on any document with a Template node, so no instance or sheet is needed
    // here.
    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral("<root><Template Resolution=\"0\" FPS=\"0\" RateControl=\"0\" "
                                                 "Quality=\"75\" Account=\"admin\" Password=\"\"/></root>")));
    const QString before = doc.m_F_s_GetXML();
    {
        CDlg_TemplateSetting dlg(nullptr, &doc);
        // The stored 0 is shown as "MAX" for resolution and frame rate, and as "EVBR" for the rate
        // control.
        EXPECT_EQ(dlg.m_F_p_Combo(0)->currentText(), QStringLiteral("MAX"));
        EXPECT_EQ(dlg.m_F_p_Combo(1)->currentText(), QStringLiteral("MAX"));
        EXPECT_EQ(dlg.m_F_p_Combo(2)->currentText(), QStringLiteral("EVBR"));
        EXPECT_EQ(dlg.m_F_p_Combo(3)->currentText(), QStringLiteral("75"));
        EXPECT_TRUE(dlg.m_F_p_Combo(3)->isEnabled());
        EXPECT_EQ(dlg.m_F_p_Account()->text(), QStringLiteral("admin"));
        // Changes a combo before Cancel, so the comparison of the whole document below has
        // something that could have been written.
        dlg.m_F_p_Combo(0)->setCurrentIndex(6);
        dlg.m_F_p_Cancel()->click();
    }
    EXPECT_EQ(doc.m_F_s_GetXML(), before);
    {
        CDlg_TemplateSetting dlg(nullptr, &doc);
        dlg.show();
        QComboBox *rate = dlg.m_F_p_Combo(2);
        rate->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user. It is
        // emitted by hand so that the dialog reacts and disables the quality combo.
        emit rate->activated(0);
        EXPECT_FALSE(dlg.m_F_p_Combo(3)->isEnabled());
        // Picks the entry by its stored value, not its position, so the test does not depend on
        // the order of the entries.
        dlg.m_F_p_Combo(1)->setCurrentIndex(dlg.m_F_p_Combo(1)->findData(25));
        // A disabled combo can still be set from code, and OK writes its value all the same:
        // Quality becomes 40.
        dlg.m_F_p_Combo(3)->setCurrentIndex(dlg.m_F_p_Combo(3)->findData(40));
        SetText(dlg.m_F_p_Account(), QStringLiteral("viewer"));
        SetText(dlg.m_F_p_Password(), QStringLiteral("s3cret"));
        QTest::mouseClick(dlg.m_F_p_OK(), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    const QString t = QStringLiteral("/root/Template");
    // The first entry is saved as 1, not 0: the file holds the entry's own value and not its
    // position.
    EXPECT_EQ(doc.m_F_s_GetValue(t, QStringLiteral("RateControl")), QStringLiteral("1"));
    EXPECT_EQ(doc.m_F_s_GetValue(t, QStringLiteral("Quality")), QStringLiteral("40"));
    EXPECT_EQ(doc.m_F_s_GetValue(t, QStringLiteral("FPS")), QStringLiteral("25"));
    EXPECT_EQ(doc.m_F_s_GetValue(t, QStringLiteral("Account")), QStringLiteral("viewer"));
    const QString pwd = doc.m_F_s_GetValue(t, QStringLiteral("Password"));
    // The password must not stand in the document as typed; only decrypting it gives the text
    // back.
    EXPECT_NE(pwd, QStringLiteral("s3cret"));
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(pwd), QStringLiteral("s3cret"));
    // A value outside the entries leaves the combo without selection, and OK keeps it.
    doc.m_F_b_SetValue(t, QStringLiteral("FPS"), 7L);
    CDlg_TemplateSetting dlg(nullptr, &doc);
    EXPECT_EQ(dlg.m_F_p_Combo(1)->currentIndex(), -1);
    dlg.m_F_p_OK()->click();
    EXPECT_EQ(doc.m_F_s_GetValue(t, QStringLiteral("FPS")), QStringLiteral("7"));
}
}
