// The address book page over an in-memory system document, driven as a person would: entries
// found by e-mail, the lowest free entry number, the refused adds and modifies, the photo
// menu with its copies in the web folder, bad photo input, the notification page's list of
// the book, and the count the sheet's OK writes.
#include "console/setup/CSetupPage_Addressbook.h"
#include "console/setup/CSetupPage_Notification.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace AddressbookPageTests
{
using namespace IOBoxDlgDriver;

QString Entry(const char *vl_szName, const char *vl_szElement, const char *vl_szMail, const char *vl_szExtra = "")
{
    return QStringLiteral("<%1 Name=\"%2\" Phone=\"1\" E_Mail=\"%3\" Remark=\"r\" %4/>")
        .arg(QLatin1String(vl_szElement), QLatin1String(vl_szName), QLatin1String(vl_szMail), QLatin1String(vl_szExtra));
}

const QString kThree = QStringLiteral("<root><AddressBook UserCount=\"3\">") + Entry("Ann", "ABUser000", "ann@x") +
                       Entry("Bob", "ABUser001", "bob@x") + Entry("Cy", "ABUser002", "cy@x") +
                       QStringLiteral("</AddressBook></root>");

// A picture file of one colour.
QString MakePicture(const QString &vl_sPath, QColor vl_color, const char *vl_szFormat)
{
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(vl_color);
    EXPECT_TRUE(img.save(vl_sPath, vl_szFormat));
    return vl_sPath;
}

struct Page
{
    explicit Page(const QString &vl_sXml) : saved(CSetupPage_Addressbook::vs_fnChoosePhoto)
    {
        install = QString::fromStdString(dir.Path()) + QLatin1Char('/');
        defaultPhoto = MakePicture(install + QStringLiteral("user.jpg"), Qt::green, "JPG");
        CSetupPage_Addressbook::vs_fnChoosePhoto = [this](QWidget *) { return chosen; };
        doc.m_F_b_LoadXML(vl_sXml);
        page = std::make_unique<CSetupPage_Addressbook>(nullptr, nullptr, &doc);
        page->m_S_SetFolders(install, defaultPhoto);
        page->resize(900, 600);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        EXPECT_TRUE(page->m_F_b_IsWindow());
        // The default photo is drawn shortly after the page shows.
        EXPECT_TRUE(QTest::qWaitFor([this] { return page->m_F_s_DrawnPhoto() == defaultPhoto; }, 10000));
    }
    ~Page()
    {
        page.reset();
        CSetupPage_Addressbook::vs_fnChoosePhoto = saved;
    }
    int Row(const QString &vl_sMail) const
    {
        for (int i = 0; i < page->m_F_p_List()->GetItemCount(); ++i)
            if (page->m_F_p_List()->GetItemText(i, 2) == vl_sMail)
                return i;
        return -1;
    }
    void Select(const QString &vl_sMail)
    {
        CListCtrlEx *list = page->m_F_p_List();
        QTreeWidgetItem *it = list->topLevelItem(Row(vl_sMail));
        ASSERT_NE(it, nullptr) << vl_sMail.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(it).center());
        ASSERT_EQ(page->m_F_p_Edit(2)->text(), vl_sMail);
    }
    void Fill(const QString &vl_sName, const QString &vl_sMail)
    {
        Type(page->m_F_p_Edit(0), vl_sName);
        Type(page->m_F_p_Edit(2), vl_sMail);
    }
    QString Attr(const QString &vl_sElement, const char *vl_szKey) const
    {
        return doc.m_F_s_GetValue(QStringLiteral("/root/AddressBook/") + vl_sElement, QString::fromLatin1(vl_szKey),
                                  QStringLiteral("<none>"));
    }
    QStringList Elements() const
    {
        QStringList names;
        doc.m_F_n_GetChildKey(QStringLiteral("/root/AddressBook"), names);
        return names;
    }
    // The colour at the middle of the photo frame is near the given one (pictures may be JPEG).
    bool PhotoIs(QColor vl_color) const
    {
        const QColor c(page->m_F_p_Photo()->pixmap().toImage().pixel(20, 20));
        return std::abs(c.red() - vl_color.red()) <= 8 && std::abs(c.green() - vl_color.green()) <= 8 &&
               std::abs(c.blue() - vl_color.blue()) <= 8;
    }
    std::function<QString(QWidget *)> saved;
    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    QString install, defaultPhoto, chosen;
    CXmlObj doc;
    std::unique_ptr<CSetupPage_Addressbook> page;
};

TEST(AddressbookPage, DeletedNumberIsTakenAgainAndEntriesAreFoundByMail)
{
    Page p(kThree);
    ASSERT_EQ(p.page->m_F_p_List()->GetItemCount(), 3);
    EXPECT_FALSE(p.page->m_F_p_Button(1)->isEnabled());
    p.Select(QStringLiteral("bob@x"));
    EXPECT_EQ(p.page->m_F_p_Edit(0)->text(), QStringLiteral("Bob"));
    EXPECT_TRUE(p.page->m_F_p_Button(1)->isEnabled());
    Click(p.page->m_F_p_Button(1)); // DEL
    EXPECT_EQ(p.Elements(), (QStringList{QStringLiteral("ABUser000"), QStringLiteral("ABUser002")}));
    EXPECT_TRUE(p.page->m_F_p_Edit(0)->text().isEmpty());
    EXPECT_FALSE(p.page->m_F_p_Button(2)->isEnabled());

    p.Fill(QStringLiteral("Dee"), QStringLiteral("dee@x"));
    Click(p.page->m_F_p_Button(0)); // ADD
    EXPECT_EQ(p.Attr(QStringLiteral("ABUser001"), "E_Mail"), QStringLiteral("dee@x"));
    EXPECT_EQ(p.Attr(QStringLiteral("ABUser001"), "Name"), QStringLiteral("Dee"));
    EXPECT_EQ(p.page->m_F_p_List()->GetItemCount(), 3);
    EXPECT_EQ(p.page->m_F_p_List()->GetItemText(2, 2), QStringLiteral("dee@x"));

    // Modify writes into the entry found by the row's old address.
    p.Select(QStringLiteral("cy@x"));
    Type(p.page->m_F_p_Edit(2), QStringLiteral("cyrus@x"));
    Click(p.page->m_F_p_Button(2));
    EXPECT_EQ(p.Attr(QStringLiteral("ABUser002"), "E_Mail"), QStringLiteral("cyrus@x"));
    EXPECT_EQ(p.page->m_F_p_List()->GetItemText(p.Row(QStringLiteral("cyrus@x")), 0), QStringLiteral("Cy"));
}

// Refused adds and modifies warn and change nothing; the only address check is the "@",
// compared with regard to case.
TEST(AddressbookPage, RefusedAddsAndModifies)
{
    Page p(kThree);
    struct
    {
        const char *name, *mail, *warning;
    } const refused[] = {
        {"", "x@y", "Name or E-Mail is empty"},
        {"Eve", "", "Name or E-Mail is empty"},
        {"Eve", "no-at-sign", "E-Mail format is error!"},
        {"Eve", "bob@x", "You add the same E-Mail. Please change it!"},
    };
    const QString before = p.doc.m_F_s_GetXML();
    for (const auto &c : refused)
    {
        SCOPED_TRACE(c.mail);
        p.Fill(QString::fromLatin1(c.name), QString::fromLatin1(c.mail));
        Boxes boxes;
        Click(p.page->m_F_p_Button(0));
        ASSERT_TRUE(boxes.Await(1));
        EXPECT_EQ(boxes.seen[0].text, QString::fromLatin1(c.warning));
        EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Add"));
        EXPECT_EQ(p.doc.m_F_s_GetXML(), before);
        EXPECT_EQ(p.page->m_F_p_List()->GetItemCount(), 3);
        EXPECT_EQ(p.page->m_F_p_Edit(2)->text(), QString::fromLatin1(c.mail));
    }
    // The repeated address points out its row.
    EXPECT_EQ(p.page->m_F_p_List()->currentItem(), p.page->m_F_p_List()->topLevelItem(p.Row(QStringLiteral("bob@x"))));

    for (const char *mail : {"BOB@x", "a@"})
    {
        p.Fill(QStringLiteral("New"), QString::fromLatin1(mail));
        Click(p.page->m_F_p_Button(0));
        EXPECT_GE(p.Row(QString::fromLatin1(mail)), 0) << mail;
    }

    // Modify without a new address never repeats; another entry's address does.
    p.Select(QStringLiteral("ann@x"));
    Type(p.page->m_F_p_Edit(0), QStringLiteral("Anna"));
    Click(p.page->m_F_p_Button(2));
    EXPECT_EQ(p.Attr(QStringLiteral("ABUser000"), "Name"), QStringLiteral("Anna"));
    Type(p.page->m_F_p_Edit(2), QStringLiteral("cy@x"));
    Boxes boxes;
    Click(p.page->m_F_p_Button(2));
    ASSERT_TRUE(boxes.Await(1));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("You add the same E-Mail. Please change it!"));
    EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("Modify"));
    EXPECT_EQ(p.Attr(QStringLiteral("ABUser000"), "E_Mail"), QStringLiteral("ann@x"));
}

// A full book (all thousand numbers taken) refuses a new entry instead of reusing a number.
TEST(AddressbookPage, FullBookRefusesAnAdd)
{
    QString xml = QStringLiteral("<root><AddressBook>");
    for (int i = 0; i < CSetupPage_Addressbook::vs_nMaxEntries; ++i)
        xml += QStringLiteral("<ABUser%1 E_Mail=\"m%1@x\"/>").arg(i, 3, 10, QLatin1Char('0'));
    Page p(xml + QStringLiteral("</AddressBook></root>"));
    p.Fill(QStringLiteral("One"), QStringLiteral("one@x"));
    Boxes boxes;
    Click(p.page->m_F_p_Button(0));
    ASSERT_TRUE(boxes.Await(1));
    EXPECT_EQ(p.Elements().size(), CSetupPage_Addressbook::vs_nMaxEntries);
    EXPECT_EQ(p.Row(QStringLiteral("one@x")), -1);
}

// Change Photo copies the picture into the web folder under a time name and draws it; a
// name already taken is never overwritten; Remove Photo keeps the file.
TEST(AddressbookPage, PhotoChangesKeepEveryFile)
{
    Page p(kThree);
    p.Select(QStringLiteral("bob@x"));
    std::unique_ptr<QMenu> menu(p.page->m_F_p_PhotoMenu());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled()); // no photo yet

    // Files named after the next seconds exist already (another photo of the same second).
    const QString folder = p.page->m_F_s_PhotoFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 30; ++s)
    {
        QFile f(folder + QLatin1Char('/') + now.addSecs(s).toString(QStringLiteral("yyyyMMddHHmmss")) +
                QStringLiteral(".jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    p.chosen = MakePicture(p.install + QStringLiteral("red.jpg"), Qt::red, "JPG");
    p.page->m_S_OnPhotoCommand(CSetupPage_Addressbook::vs_nCmdChangePhoto);
    const QString first = p.Attr(QStringLiteral("ABUser001"), "PicturePath");
    p.chosen = MakePicture(p.install + QStringLiteral("blue.bmp"), Qt::blue, "BMP");
    p.page->m_S_OnPhotoCommand(CSetupPage_Addressbook::vs_nCmdChangePhoto);
    const QString second = p.Attr(QStringLiteral("ABUser001"), "PicturePath");
    EXPECT_TRUE(first.endsWith(QStringLiteral("_1.jpg"))) << first.toStdString();
    EXPECT_TRUE(second.endsWith(QStringLiteral(".bmp"))) << second.toStdString();
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + first));
    EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + second));
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files))
    {
        if (!f.fileName().contains(QLatin1Char('_')))
        {
            EXPECT_EQ(QxTest::ReadFile(f.filePath().toStdString()), "keep") << f.fileName().toStdString();
        }
    }
    EXPECT_TRUE(p.PhotoIs(Qt::blue));

    // Clicking the row again draws its stored photo; Remove Photo keeps the file.
    p.Select(QStringLiteral("ann@x"));
    EXPECT_TRUE(p.PhotoIs(Qt::green));
    p.Select(QStringLiteral("bob@x"));
    EXPECT_TRUE(p.PhotoIs(Qt::blue));
    menu.reset(p.page->m_F_p_PhotoMenu());
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    p.page->m_S_OnPhotoCommand(CSetupPage_Addressbook::vs_nCmdRemovePhoto);
    EXPECT_EQ(p.Attr(QStringLiteral("ABUser001"), "PicturePath"), QString());
    EXPECT_EQ(p.page->m_F_s_DrawnPhoto(), p.defaultPhoto);
    EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + second));
}

// An unreadable photo is reported and changes nothing; a stored name that leaves the photo
// folder shows the default photo and reads nothing outside.
TEST(AddressbookPage, BadPhotoInput)
{
    Page p(QStringLiteral("<root><AddressBook>") + Entry("Ann", "ABUser000", "ann@x", "PicturePath=\"keep.jpg\"") +
           Entry("Bob", "ABUser001", "bob@x", "PicturePath=\"../outside.jpg\"") + QStringLiteral("</AddressBook></root>"));
    ASSERT_TRUE(QDir().mkpath(p.page->m_F_s_PhotoFolder()));
    MakePicture(p.install + QStringLiteral("www/outside.jpg"), Qt::red, "JPG");
    MakePicture(p.page->m_F_s_PhotoFolder() + QStringLiteral("/keep.jpg"), Qt::blue, "JPG");

    p.Select(QStringLiteral("bob@x"));
    EXPECT_EQ(p.page->m_F_s_DrawnPhoto(), p.defaultPhoto);
    EXPECT_TRUE(p.PhotoIs(Qt::green));

    p.Select(QStringLiteral("ann@x"));
    EXPECT_TRUE(p.PhotoIs(Qt::blue));
    p.chosen = p.install + QStringLiteral("broken.jpg");
    std::ofstream(p.chosen.toStdString()) << "this is no picture";
    const QStringList before = QDir(p.page->m_F_s_PhotoFolder()).entryList(QDir::Files);
    Boxes boxes;
    p.page->m_S_OnPhotoCommand(CSetupPage_Addressbook::vs_nCmdChangePhoto);
    ASSERT_TRUE(boxes.Await(1));
    EXPECT_EQ(boxes.seen[0].caption, QStringLiteral("CPicture Error"));
    EXPECT_EQ(p.Attr(QStringLiteral("ABUser000"), "PicturePath"), QStringLiteral("keep.jpg"));
    EXPECT_EQ(QDir(p.page->m_F_s_PhotoFolder()).entryList(QDir::Files), before);
    EXPECT_TRUE(p.PhotoIs(Qt::blue));
}

// An entry added on this page shows in the notification page's list at its next showing.
TEST(AddressbookPage, NotificationPageListsANewEntry)
{
    Page p(kThree);
    CSetupPage_Notification notify(nullptr, nullptr, &p.doc);
    notify.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notify));
    EXPECT_EQ(notify.m_F_p_SendTo()->GetItemCount(), 3);
    notify.hide();
    p.Fill(QStringLiteral("Dee"), QStringLiteral("dee@x"));
    Click(p.page->m_F_p_Button(0));
    notify.show();
    ASSERT_EQ(notify.m_F_p_SendTo()->GetItemCount(), 4);
    EXPECT_EQ(notify.m_F_p_SendTo()->GetItemText(3, 1), QStringLiteral("dee@x"));
}

// The sheet's OK writes the number of rows as "UserCount"; the entries keep their numbers
// (a freed number is taken again).
TEST(AddressbookPage, SheetOkWritesTheRowCount)
{
    QxTest::TempInstance inst;
    const std::string dir = QxInstance::ConfigDir();
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/system.xml") << kThree.toStdString();
    CEnvObj env;
    env.m_F_p_GetShmSystem(true);
    WhenModal<CSetupPage_Sheet>([](CSetupPage_Sheet *sheet) {
        CSetupPage_Addressbook *page = sheet->m_F_p_AddressbookPage();
        QTabWidget *tab = sheet->GetTabControl();
        QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(3).center());
        ASSERT_TRUE(page->m_F_b_IsWindow());
        CListCtrlEx *list = page->m_F_p_List();
        auto select = [&](int vl_nRow) {
            list->setCurrentItem(list->topLevelItem(vl_nRow));
            list->topLevelItem(vl_nRow)->setSelected(true);
        };
        // Delete ABUser001, add one (ABUser001 again), then delete ABUser000.
        select(1);
        EXPECT_EQ(page->m_F_p_Edit(2)->text(), QStringLiteral("bob@x"));
        Click(page->m_F_p_Button(1));
        Type(page->m_F_p_Edit(0), QStringLiteral("Dee"));
        Type(page->m_F_p_Edit(2), QStringLiteral("dee@x"));
        Click(page->m_F_p_Button(0));
        select(0);
        EXPECT_EQ(page->m_F_p_Edit(2)->text(), QStringLiteral("ann@x"));
        Click(page->m_F_p_Button(1));
        QTest::mouseClick(sheet->m_F_p_OK(), Qt::LeftButton);
    });
    Guard guard;
    Boxes boxes; // none expected: the build draws the default photo into the skin folder
    EXPECT_EQ(CSetupPage_Sheet::s_F_n_RunModal(&env, nullptr), 1);
    EXPECT_FALSE(guard.fired);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].caption.toStdString();
    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(QString::fromStdString(dir + "/system.xml")));
    EXPECT_EQ(saved.m_F_s_GetValue(QStringLiteral("/root/AddressBook"), QStringLiteral("UserCount")), QStringLiteral("2"));
    QStringList names;
    saved.m_F_n_GetChildKey(QStringLiteral("/root/AddressBook"), names);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("ABUser001"), QStringLiteral("ABUser002")}));
    EXPECT_EQ(saved.m_F_s_GetValue(QStringLiteral("/root/AddressBook/ABUser001"), QStringLiteral("E_Mail")),
              QStringLiteral("dee@x"));
}
}
