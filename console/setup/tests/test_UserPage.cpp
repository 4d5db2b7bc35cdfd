// The accounts page over an in-memory system document, driven as a person would: the
// built-in accounts, rights that fail closed, the add/update rules, the rights tree's click
// rule, leftover entries on save, and the administrator without an installation password.
#include "console/setup/CSetupPage_User.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include <QTreeWidget>
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace UserPageTests
{
using namespace IOBoxDlgDriver;

// Build expected right strings; a full Privilege has 13 characters and a full Preview 64.
QString Ones(int n) { return QString(n, u'1'); }
QString Zeros(int n) { return QString(n, u'0'); }

// Holds the accounts page with its document and a replaced source for the installation password.
// The page works on doc through a pointer, so both live and die together here.
struct Page
{
    // The initializer list copies the static password source before the body replaces it, so the
    // destructor can put it back. An empty vl_sInitial plays an installation without a password.
    explicit Page(const QString &vl_sXml, QString vl_sInitial = QStringLiteral("initial-pw"))
        : saved(CSetupPage_User::vs_fnInitialAdminPassword)
    {
        // Must be in place before the page is built and saved, since an inserted administrator
        // takes its password from here.
        CSetupPage_User::vs_fnInitialAdminPassword = [vl_sInitial] { return vl_sInitial; };
        doc.m_F_b_LoadXML(vl_sXml);
        page = std::make_unique<CSetupPage_User>(nullptr, nullptr, &doc);
        page->resize(900, 600);
        page->show();
        // Clicks are aimed at item rectangles, which are only dependable once the window is shown
        // and laid out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        EXPECT_TRUE(page->m_F_b_IsWindow());
    }
    ~Page()
    {
        // The page goes first, while its document and the replaced password source still exist.
        page.reset();
        CSetupPage_User::vs_fnInitialAdminPassword = saved;
    }
    // Gives the accounts in the page's own order, which is the order they are saved in, and not
    // the rows of the list control.
    QStringList Names() const
    {
        QStringList out;
        for (const auto *u : page->m_F_v_Users())
            out << u->UID;
        return out;
    }
    // Compares column 0 with regard to case, so "admin" and "Admin" are different rows. Returns -1
    // when there is no such row.
    int Row(const QString &vl_sName) const
    {
        for (int i = 0; i < page->m_F_p_List()->GetItemCount(); ++i)
            if (page->m_F_p_List()->GetItemText(i, 0) == vl_sName)
                return i;
        return -1;
    }
    void Select(const QString &vl_sName)
    {
        CListCtrlEx *list = page->m_F_p_List();
        // For an unknown name Row gives -1 and topLevelItem then gives null, so the next check
        // reports the name. An ASSERT here leaves only this helper, and the calling test goes on.
        QTreeWidgetItem *it = list->topLevelItem(Row(vl_sName));
        ASSERT_NE(it, nullptr) << vl_sName.toStdString();
        // An item outside the view has a rectangle outside the viewport, so it is scrolled in
        // before its position is taken.
        list->scrollToItem(it);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(it).center());
        // The name field shows that the click really changed the selection and did not just land
        // in the list.
        ASSERT_EQ(page->m_F_p_Name()->text(), vl_sName);
    }
    QString Attr(int vl_nIndex, const char *vl_szAttr) const
    {
        return doc.m_F_s_GetValue(QStringLiteral("/root/User/User%1").arg(vl_nIndex, 3, 10, QLatin1Char('0')),
                                  QString::fromLatin1(vl_szAttr), QStringLiteral("<none>"));
    }
    bool Has(int vl_nIndex) const
    {
        // Asks for the node itself, so an entry without attributes still counts as present.
        return !doc.m_S_SelectNodesByKey(QStringLiteral("/root/User/User%1").arg(vl_nIndex, 3, 10, QLatin1Char('0')))
                    .isEmpty();
    }
    void Type(QLineEdit *pl_pEdit, const QString &vl_sText)
    {
        // Clears and fills the field by keys, so the edit's own input handling takes part.
        pl_pEdit->selectAll();
        QTest::keyClick(pl_pEdit, Qt::Key_Delete);
        QTest::keyClicks(pl_pEdit, vl_sText);
    }
    // Button numbers as the tests use them: 0 adds, 1 updates, 2 deletes and 3 clears the form.
    void Press(int vl_nButton) { QTest::mouseClick(page->m_F_p_Button(vl_nButton), Qt::LeftButton); }
    // A click on an item of the rights tree: on its check box or on its text.
    void ClickTree(int vl_nData, bool vl_bOnBox)
    {
        QTreeWidget *tree = page->m_F_p_Tree();
        QTreeWidgetItem *it = page->m_F_p_Item(vl_nData);
        tree->scrollToItem(it);
        // The place of the check box depends on the style, so the style is asked for it. Without
        // HasCheckIndicator in the features it would reserve no room for a box.
        QStyleOptionViewItem opt;
        opt.initFrom(tree);
        opt.rect = tree->visualItemRect(it);
        opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = it->text(0);
        const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree);
        // A click on the text lands 4 pixels inside the right edge, well away from the box at the
        // left.
        const QPoint at = vl_bOnBox ? box.center() : QPoint(opt.rect.right() - 4, opt.rect.center().y());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    }
    // A partly checked item counts as not checked.
    bool Checked(int vl_nData) const { return page->m_F_p_Item(vl_nData)->checkState(0) == Qt::Checked; }

    std::function<QString()> saved;
    QxTest::TempInstance inst;
    // Declared before the page, so it is destroyed after it.
    CXmlObj doc;
    std::unique_ptr<CSetupPage_User> page;
};

QString Entry(int vl_nIndex, const QString &vl_sUid, const QString &vl_sRest = QString())
{
    // Entry(2, "u", "Preview=\"1\"") gives <User002 UID="u" Preview="1"/>. Name and rest are
    // filled in by one call, so a percent sign with a digit in the name is not replaced by the
    // rest. Nothing is escaped for XML.
    return QStringLiteral("<User%1 UID=\"%2\" %3/>").arg(vl_nIndex, 3, 10, QLatin1Char('0')).arg(vl_sUid, vl_sRest);
}

// The stored accounts as the page shows and saves them: the built-ins always there, the
// administrator always with every right, other rights cut or filled to length with '0'.
TEST(UserPage, LoadAndSaveKeepBuiltInsAndFailRightsClosed)
{
    // check is the position after saving, not the stored one: "u" is stored at 0 but saved at 2,
    // because the missing built-ins go in front. "11111" is filled with eight zeros to 13. In the
    // junk case the first 13 characters are kept and "x" and "?" become 0, giving 1010 and nine
    // ones.
    struct
    {
        const char *name;
        QString users;
        QStringList names;   // the list after loading
        int check;           // the saved entry checked below
        QString privilege;   // its saved Privilege
        QString preview;     // its saved Preview
        QString disabled;    // its saved DisableUser
    } cases[] = {
        {"no user node", QString(), {"admin", "Logout"}, 0, Ones(13), Ones(64), "0"},
        {"admin stored disabled with no rights, at position 3",
         QStringLiteral("<User UserCount=\"4\">") + Entry(0, "Logout") + Entry(1, "a") + Entry(2, "b") +
             Entry(3, "admin", "DisableUser=\"1\" Privilege=\"0000000000000\" Preview=\"0\"") + "</User>",
         {"Logout", "a", "b", "admin"}, 3, Ones(13), Ones(64), "0"},
        {"a short Privilege",
         QStringLiteral("<User UserCount=\"1\">") + Entry(0, "u", "Privilege=\"11111\" DisableUser=\"1\"") + "</User>",
         {"admin", "Logout", "u"}, 2, "1111100000000", Zeros(64), "1"},
        {"a 500-character Preview and junk characters",
         QStringLiteral("<User UserCount=\"1\">") +
             Entry(0, "u", QStringLiteral("Privilege=\"1x1?11111111111111\" Preview=\"%1\"").arg(Ones(500))) + "</User>",
         {"admin", "Logout", "u"}, 2, "1010111111111", Ones(64), "0"},
        {"UserCount 1000000 over two entries",
         QStringLiteral("<User UserCount=\"1000000\">") + Entry(0, "admin") + Entry(1, "Logout") + "</User>",
         {"admin", "Logout"}, 1, Zeros(13), Zeros(64), "0"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Page p(QStringLiteral("<root>%1</root>").arg(c.users));
        EXPECT_EQ(p.Names(), c.names);
        // The list control must show as many rows as there are accounts, inserted built-ins
        // included.
        EXPECT_EQ(p.page->m_F_p_List()->GetItemCount(), c.names.size());
        ASSERT_TRUE(p.page->m_F_b_SaveUsers());
        // The count is written from the real number of accounts, so a stored 1000000 becomes 2.
        // The default of -1 would reveal a missing attribute.
        EXPECT_EQ(p.doc.m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("UserCount"), -1),
                  c.names.size());
        // Saved entries are numbered from 000 without gaps, in the order of the list.
        for (int i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(p.Attr(i, "UID"), c.names[i]);
        EXPECT_EQ(p.Attr(c.check, "Privilege"), c.privilege);
        EXPECT_EQ(p.Attr(c.check, "Preview"), c.preview);
        EXPECT_EQ(p.Attr(c.check, "DisableUser"), c.disabled);
    }
}

// The shown rights of a stored account: only '1' checks an item.
TEST(UserPage, SelectingAnAccountShowsItsRightsAndEnablesItsFields)
{
    // Both built-ins are stored with values they may not have: a disabled administrator without
    // rights and a "Logout" with a password.
    Page p(QStringLiteral("<root><User UserCount=\"3\">") + Entry(0, "admin", "DisableUser=\"1\" Privilege=\"0\"") +
           Entry(1, "Logout", "PWD=\"%1\"").arg(CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("sneaky"))) +
           Entry(2, "u", "Privilege=\"011\" Preview=\"01\" DisableUser=\"1\"") + "</User></root>");
    p.Select(QStringLiteral("u"));
    // Item n shows position n of Privilege. "011" ticks 1 and 2, while 3 and 11 lie past its end
    // and stay clear.
    EXPECT_TRUE(p.Checked(1));
    EXPECT_TRUE(p.Checked(2));
    EXPECT_FALSE(p.Checked(3));
    EXPECT_FALSE(p.Checked(11));
    // Items from 5000 on show Preview, so "01" leaves 5000 clear and ticks 5001.
    EXPECT_FALSE(p.Checked(5000));
    EXPECT_TRUE(p.Checked(5001));
    EXPECT_TRUE(p.page->m_F_p_Disable()->isChecked());
    EXPECT_TRUE(p.page->m_F_p_Name()->isEnabled());
    EXPECT_TRUE(p.page->m_F_p_Button(2)->isEnabled());

    p.Select(QStringLiteral("admin"));
    EXPECT_FALSE(p.page->m_F_p_Disable()->isChecked());
    // 5000 and 5063 are the first and last of the 64 Preview positions. The stored Privilege "0"
    // has no effect for this account.
    for (int d : {1, 2, 12, 11, 5000, 5063})
        EXPECT_TRUE(p.Checked(d)) << d;
    // The administrator can be neither renamed, moved to another group nor deleted, but its
    // password stays open to change.
    EXPECT_FALSE(p.page->m_F_p_Name()->isEnabled());
    EXPECT_FALSE(p.page->m_F_p_Group()->isEnabled());
    EXPECT_TRUE(p.page->m_F_p_Password()->isEnabled());
    EXPECT_FALSE(p.page->m_F_p_Button(2)->isEnabled());

    // "Logout" keeps no password, even one stored.
    p.Select(QStringLiteral("Logout"));
    EXPECT_TRUE(p.page->m_F_p_Password()->text().isEmpty());
    EXPECT_FALSE(p.page->m_F_p_Password()->isEnabled());
    EXPECT_FALSE(p.page->m_F_p_Description()->isEnabled());
    ASSERT_TRUE(p.page->m_F_b_SaveUsers());
    EXPECT_EQ(p.Attr(1, "PWD"), QString());
}

// Add: names compare case-sensitively, new accounts get '0' at positions 0 and 7; Update
// keeps those positions; duplicates and mismatched passwords warn and change nothing.
TEST(UserPage, AddAndUpdateRules)
{
    // "old" starts with every right, so a position that Update keeps stays visible as a 1 among
    // the zeros.
    Page p(QStringLiteral("<root><User UserCount=\"3\">") + Entry(0, "admin") + Entry(1, "Logout") +
           Entry(2, "old", QStringLiteral("Privilege=\"1111111111111\" Preview=\"%1\"").arg(Ones(64))) +
           "</User></root>");
    p.Press(3); // Clear: a blank form
    p.page->m_F_p_Group()->setCurrentIndex(0);
    // setCurrentIndex emits nothing if index 0 is already current, so the handler is called
    // directly to make sure the group's rights reach the tree.
    p.page->m_S_OnGroupChange(0); // "Admin": every right
    // Differs from the built-in "admin" only in case, and is therefore a new name.
    p.Type(p.page->m_F_p_Name(), QStringLiteral("Admin"));
    p.Type(p.page->m_F_p_Password(), QStringLiteral("pw"));
    p.Type(p.page->m_F_p_Confirm(), QStringLiteral("pw"));
    p.Press(0);
    ASSERT_EQ(p.Names(), (QStringList{"admin", "Logout", "old", "Admin"}));
    const auto *added = p.page->m_F_v_Users().last();
    // The group ticks everything, yet positions 0 and 7 come out as 0 in the new account, leaving
    // eleven ones.
    EXPECT_EQ(QString::fromUtf16(added->privilege), QStringLiteral("0111111011111"));
    EXPECT_EQ(added->group, 0);

    // The first row repeats an existing name with matching passwords, the second has a free name
    // and differing ones, so each meets just one of the rules.
    struct
    {
        const char *name;
        const char *pwd;
        const char *confirm;
        const char *text;
    } refused[] = {
        {"old", "", "", "It's already has 'old' at list,please re-check Configuration"},
        {"new", "a", "b", "Configuration data error, please re-check"},
    };
    for (const auto &r : refused)
    {
        SCOPED_TRACE(r.name);
        // Clearing first keeps the fields and the selection of the previous round out of this one.
        p.Press(3);
        p.Type(p.page->m_F_p_Name(), QString::fromLatin1(r.name));
        p.Type(p.page->m_F_p_Password(), QString::fromLatin1(r.pwd));
        p.Type(p.page->m_F_p_Confirm(), QString::fromLatin1(r.confirm));
        Boxes boxes;
        p.Press(0);
        ASSERT_TRUE(boxes.Await(1));
        EXPECT_EQ(boxes.seen[0].text, QString::fromLatin1(r.text));
        // Still the four accounts from before, so the refused one was not added.
        EXPECT_EQ(p.Names().size(), 4);
    }

    // Update takes the tree but keeps positions 0 and 7 of the stored account.
    p.Select(QStringLiteral("old"));
    p.page->m_F_p_Group()->setCurrentIndex(1);
    // The group's rights replace the ticks of the selected account before Update reads the tree.
    p.page->m_S_OnGroupChange(1); // "User": no right but the roots
    p.Type(p.page->m_F_p_Description(), QStringLiteral("renamed"));
    // Update acts on the selected account, so a new name renames it in place and it is still saved
    // at position 2.
    p.Type(p.page->m_F_p_Name(), QStringLiteral("newer"));
    p.Press(1);
    ASSERT_TRUE(p.page->m_F_b_SaveUsers());
    EXPECT_EQ(p.Attr(2, "UID"), QStringLiteral("newer"));
    // Positions 0 and 7 keep their stored 1, positions 1 and 11 come from the two roots, and the
    // rest is cleared.
    EXPECT_EQ(p.Attr(2, "Privilege"), QStringLiteral("1100000100010"));
    // Preview has no kept positions: it is taken wholly from the tree.
    EXPECT_EQ(p.Attr(2, "Preview"), Zeros(64));
    EXPECT_EQ(p.Attr(2, "Description"), QStringLiteral("renamed"));
    EXPECT_EQ(p.Attr(3, "UID"), QStringLiteral("Admin"));
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(p.Attr(3, "PWD")), QStringLiteral("pw"));
    EXPECT_EQ(p.Attr(3, "Privilege"), QStringLiteral("0111111011111"));
}

// The tree's click rule with real clicks: a root's box clears its children, a child of an
// unticked root ticks nothing, and the administrator's rights do not move.
TEST(UserPage, RightsTreeClickRule)
{
    // Every right that has an item starts ticked, so each cleared box below is the result of a
    // click.
    Page p(QStringLiteral("<root><User UserCount=\"3\">") + Entry(0, "admin") + Entry(1, "Logout") +
           Entry(2, "u", "Privilege=\"0111111111111\"") + "</User></root>");
    p.Select(QStringLiteral("u"));
    ASSERT_TRUE(p.Checked(1));
    ASSERT_TRUE(p.Checked(3));
    p.ClickTree(1, true); // untick the first root: its children go
    EXPECT_FALSE(p.Checked(1));
    // The numbers are positions in Privilege and not the order in the tree, which is why the
    // children of item 1 are not in sequence. Item 11 is the other root and is not among them.
    for (int d : {3, 5, 6, 8, 9, 2, 10, 12, 4})
        EXPECT_FALSE(p.Checked(d)) << d;
    p.ClickTree(3, true); // a child of an unticked root
    EXPECT_FALSE(p.Checked(3));
    p.ClickTree(1, true); // tick the root again, then a child
    EXPECT_TRUE(p.Checked(1));
    // Ticking the root does not bring its children back. Item 3 needs its own click.
    p.ClickTree(3, true);
    EXPECT_TRUE(p.Checked(3));
    p.ClickTree(3, false); // a click on the text toggles nothing
    EXPECT_TRUE(p.Checked(3));

    p.Select(QStringLiteral("admin"));
    // One root and one child, as the two follow different rules for other accounts.
    for (int d : {1, 3})
    {
        p.ClickTree(d, true);
        EXPECT_TRUE(p.Checked(d)) << d;
    }
}

// Saving fewer accounts drops the leftover entries with their passwords; Delete then
// Add reuse the freed place.
TEST(UserPage, SavingFewerAccountsRemovesLeftoverEntries)
{
    // Five ordinary accounts with encrypted passwords follow the built-ins, so a leftover entry
    // would still carry a password.
    QString users = QStringLiteral("<User UserCount=\"7\">") + Entry(0, "admin") + Entry(1, "Logout");
    for (int i = 2; i < 7; ++i)
        users += Entry(i, QStringLiteral("u%1").arg(i),
                       QStringLiteral("PWD=\"%1\"").arg(CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret"))));
    users += QStringLiteral("</User>");
    Page p(QStringLiteral("<root>") + users + QStringLiteral("</root>"));
    ASSERT_EQ(p.Names().size(), 7);
    for (const char *gone : {"u3", "u5"})
    {
        // Delete acts on the selected account, so each one is selected afresh after the list has
        // changed.
        p.Select(QString::fromLatin1(gone));
        p.Press(2);
    }
    EXPECT_EQ(p.Names(), (QStringList{"admin", "Logout", "u2", "u4", "u6"}));
    // No deletable account is selected after a delete, so a second press cannot remove a
    // neighbour.
    EXPECT_FALSE(p.page->m_F_p_Button(2)->isEnabled());
    ASSERT_TRUE(p.page->m_F_b_SaveUsers());
    EXPECT_EQ(p.doc.m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("UserCount"), -1), 5);
    // The five accounts left fill positions 0 to 4, with "u6" moved from 6 to 4. Entries 5 and 6
    // must go, as lowering UserCount alone would leave them in the document.
    EXPECT_TRUE(p.Has(4));
    EXPECT_FALSE(p.Has(5));
    EXPECT_FALSE(p.Has(6));
    EXPECT_FALSE(p.doc.m_F_s_GetXML().contains(QStringLiteral("u5")));
}

// The inserted administrator takes the installation's password; without one, OK stays
// on the page until a password is given.
TEST(UserPage, InsertedAdminTakesTheInstallationPasswordOrAsksForOne)
{
    {
        // The inner scope ends this page and puts the password source back before the next page
        // installs its own.
        Page p(QStringLiteral("<root/>"), QStringLiteral("from-install"));
        ASSERT_TRUE(p.page->m_F_b_SaveUsers());
        EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(p.Attr(0, "PWD")), QStringLiteral("from-install"));
        // The inserted "Logout" gets no password, whatever the installation provides.
        EXPECT_EQ(p.Attr(1, "PWD"), QString());
    }
    Page p(QStringLiteral("<root/>"), QString());
    {
        Boxes boxes;
        // The check comes before any writing: not even the administrator's entry is in the
        // document after the refusal.
        EXPECT_FALSE(p.page->m_F_b_SaveUsers());
        ASSERT_TRUE(boxes.Await(1));
        EXPECT_FALSE(p.Has(0));
        // The refusal has also selected the administrator, so the password typed next belongs to
        // that account without a click in the list.
        EXPECT_EQ(p.page->m_F_p_Name()->text(), QStringLiteral("admin"));
    }
    p.Type(p.page->m_F_p_Password(), QStringLiteral("chosen"));
    p.Type(p.page->m_F_p_Confirm(), QStringLiteral("chosen"));
    // Update carries the typed password into the account. Saving alone would not read the form's
    // fields.
    p.Press(1);
    ASSERT_TRUE(p.page->m_F_b_SaveUsers());
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(p.Attr(0, "PWD")), QStringLiteral("chosen"));
    // The password may appear in the document only in its encrypted form.
    EXPECT_FALSE(p.doc.m_F_s_GetXML().contains(QStringLiteral("chosen")));
}

// A password that cannot be encrypted (damaged key file) is never stored empty: the save
// refuses and the document keeps what it had.
TEST(UserPage, UnencryptablePasswordIsNotStoredEmpty)
{
    Page p(QStringLiteral("<root><User UserCount=\"3\">") + Entry(0, "admin") + Entry(1, "Logout") + Entry(2, "u") +
           "</User></root>");
    p.Select(QStringLiteral("u"));
    p.Type(p.page->m_F_p_Password(), QStringLiteral("pw"));
    p.Type(p.page->m_F_p_Confirm(), QStringLiteral("pw"));
    // Update runs while the key is still good, so the failure below can only come from the save.
    p.Press(1);
    // The key file lies in the configuration directory of this page's temporary instance, so the
    // damage ends with the test.
    const std::string key = QxInstance::ConfigDir() + "/" + CWinAES_QX::vs_szKeyFileName;
    std::filesystem::remove(key);
    std::ofstream(key) << "damaged";
    // The whole text is kept, because a refused save must not leave part of the accounts written.
    const QString before = p.doc.m_F_s_GetXML();
    Boxes boxes;
    EXPECT_FALSE(p.page->m_F_b_SaveUsers());
    EXPECT_TRUE(boxes.Await(1));
    EXPECT_EQ(p.doc.m_F_s_GetXML(), before);
}

// Timer 1000 after the sheet's first show selects the administrator.
TEST(UserPage, FirstShowSelectsTheAdministrator)
{
    Page p(QStringLiteral("<root><User UserCount=\"2\">") + Entry(0, "Logout") + Entry(1, "admin") + "</User></root>");
    // The constructor has already shown the page once, so it is hidden and the flag set by hand to
    // go through a first show again.
    p.page->hide();
    p.page->vm_bSelectAdminOnShow = true;
    p.page->show();
    // The flag is cleared within the show itself, while the selection follows from the timer and
    // has to be waited for.
    EXPECT_FALSE(p.page->vm_bSelectAdminOnShow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.page->m_F_p_Name()->text() == QStringLiteral("admin"); }, 20000));
    // The administrator is stored second but expected in row 0, so a list row must not be taken
    // for a stored position.
    EXPECT_EQ(p.page->m_F_p_List()->currentItem(), p.page->m_F_p_List()->topLevelItem(0));
}
// Through the sheet, with the installation's own (unset) password: OK keeps the sheet open
// on the accounts page and writes nothing; with a password given, OK writes the accounts.
TEST(UserPage, SheetOkWaitsForAnAdministratorPassword)
{
    // Page is not used here, so the password source stays the program's own. The file has to be
    // written before the environment is made and the sheet opened.
    QxTest::TempInstance inst;
    const std::string dir = QxInstance::ConfigDir();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/system.xml";
    // HostName stands for settings the accounts page does not own, and it must survive the save.
    std::ofstream(file) << "<root><System HostName=\"h\"/></root>";
    CEnvObj env;
    env.m_F_p_GetShmSystem(true);
    // Filled inside the modal run and checked after it, when the sheet is gone.
    bool stayed = false, onPage = false;
    size_t warned = 0;
    WhenModal<CSetupPage_Sheet>([&](CSetupPage_Sheet *sheet) {
        QTabWidget *tab = sheet->GetTabControl();
        QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(2).center());
        CSetupPage_User *page = sheet->m_F_p_UserPage();
        {
            Boxes boxes;
            // Moves away from the accounts page before OK, so finding that page in front
            // afterwards shows that the refusal brought it there.
            tab->setCurrentIndex(0);
            QTest::mouseClick(sheet->m_F_p_OK(), Qt::LeftButton);
            boxes.Await(1);
            warned = boxes.seen.size();
        }
        // Read before the second OK, which closes the sheet.
        stayed = sheet->isVisible();
        onPage = tab->currentWidget() == page;
        QLineEdit *pwd = page->m_F_p_Password();
        pwd->setText(QStringLiteral("typed"));
        page->m_F_p_Confirm()->setText(QStringLiteral("typed"));
        // Without Update the typed password would stay in the fields, and the second OK would be
        // refused like the first.
        QTest::mouseClick(page->m_F_p_Button(1), Qt::LeftButton);
        QTest::mouseClick(sheet->m_F_p_OK(), Qt::LeftButton);
    });
    Guard guard;
    // Blocks until the sheet closes, so the callback must already be armed. The answer 1 comes
    // from the second OK.
    EXPECT_EQ(CSetupPage_Sheet::s_F_n_RunModal(&env, nullptr), 1);
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(warned, 1u);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(onPage);
    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(QString::fromStdString(file)));
    // The file held no accounts, so the two counted are the inserted built-ins, with the
    // administrator as User000.
    EXPECT_EQ(saved.m_F_s_GetValue(QStringLiteral("/root/User"), QStringLiteral("UserCount")), QStringLiteral("2"));
    EXPECT_EQ(CWinAES_QX::s_F_sz_Decrypt(saved.m_F_s_GetValue(QStringLiteral("/root/User/User000"), QStringLiteral("PWD"))),
              QStringLiteral("typed"));
    EXPECT_EQ(saved.m_F_s_GetValue(QStringLiteral("/root/System"), QStringLiteral("HostName")), QStringLiteral("h"));
}
} // namespace UserPageTests
