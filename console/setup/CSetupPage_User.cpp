/*
 * Shows and edits the user accounts held under "/root/User" of the sheet's document. The widgets
 * are built on the first permitted show. m_S_LoadUsers then reads the accounts into vm_listUsers,
 * and the buttons, the list and the rights tree work on that memory alone until m_F_b_SaveUsers
 * hands it to CSetupUsers. A list row is tied to its account by name, and a tree item to its right
 * by the number in its UserRole data: below 5000 an index into privilege, from 5000 on an index
 * into preview. "admin" and "Logout" are built in: loading adds them when they are absent, and
 * they can be neither renamed nor deleted.
 */
#include "console/setup/CSetupPage_User.h"

#include "console/setup/CSetupPage_Sheet.h"
#include "console/shell/CConsoleAccount.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/list/CListCtrlEx.h"
#include <QTreeWidget>
#include "platform/QxInstance.h"
#include "setupcore/CSetupUsers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSet>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace SetupPageUserText
{
    const QString kUsers = QStringLiteral("/root/User");
    const QString kAdmin = QStringLiteral("admin");
    // An account of this name is kept without a password: loading clears it and an update never
    // sets it.
    const QString kLogout = QStringLiteral("Logout");
    // The first root's children, in tree order.
    const int kMainChildren[] = {3, 5, 6, 8, 9, 2, 10, 12, 4};

    // nPos serves both as the index into stDef_UserInfo::privilege and as the UserRole data of the
    // tree item, so changing a number moves the meaning of stored rights.
    struct stDef_Right
    {
        int nPos;
        const char *pKey;
        const char *pDefault;
    };
    // Covers the two roots (1 and 11) and the children of the first root. Positions 0 and 7 have
    // no entry here and no tree item, so the page gives no means to edit them.
    const stDef_Right kRights[] = {
        {1, "MainConsole", "Main Console"},
        {2, "Playback", "Playback"},
        {3, "ScheduleMonitoring", "Schedule Monitoring"},
        {4, "AlarmMonitoring", "Alarm Monitoring"},
        {5, "Schedule_Setup", "Schedule Setup"},
        {6, "System_Setting", "System Setting"},
        {8, "PreviewDivisionControl", "Preview Divison Control"},
        {9, "PTZControl", "PTZControl"},
        {10, "TwoWayAudio", "Two Way Audio"},
        {11, "Preview", "Preview"},
        {12, "RemoteLogin", "Remote Login"},
    };

    // Labels: key and default.
    const char *const kLabelKeys[7][2] = {{"Privilege", "Privilege"}, {"Account_List", "Account List"},
                                          {"User", "User"},           {"Group", "Group"},
                                          {"PWD", "Password"},        {"ConfirmPWD", "Confirm Password"},
                                          {"Description", "Description"}};

    QString EntryPath(int vl_nIndex) { return CSetupUsers::s_F_s_EntryPath(vl_nIndex); }
    long EntryNumber(const QString &vl_sName) { return CSetupUsers::s_F_n_EntryNumber(vl_sName); }

    // N comes from the array itself, so the last element is kept for the terminator: the
    // 14-element privilege array takes 13 characters.
    template <size_t N>
    void PutRights(char16_t (&vl_field)[N], const QString &vl_sText)
    {
        // The fitted text has exactly N - 1 characters, which is what lets the copy below read
        // that many without checking the source length.
        const QString fit = CSetupPage_User::s_F_s_FitRights(vl_sText, int(N - 1));
        std::copy_n(reinterpret_cast<const char16_t *>(fit.utf16()), N - 1, vl_field);
        vl_field[N - 1] = 0;
    }

    template <size_t N>
    void FillRights(char16_t (&vl_field)[N], char16_t vl_c)
    {
        std::fill(vl_field, vl_field + N - 1, vl_c);
        vl_field[N - 1] = 0;
    }

    // Reads N - 1 characters whatever they hold, not stopping at a zero. The second fitting turns
    // anything that is not '1' into '0', so the document gets a full-length text.
    template <size_t N>
    QString RightsText(const char16_t (&vl_field)[N])
    {
        return CSetupPage_User::s_F_s_FitRights(QString::fromUtf16(vl_field, qsizetype(N - 1)), int(N - 1));
    }
}

using namespace SetupPageUserText;

// The default takes the first-run cipher of CConsoleAccount and decrypts it. An empty cipher gives
// an empty password, and that makes m_F_b_SaveUsers ask for one if "admin" had to be added.
std::function<QString()> CSetupPage_User::vs_fnInitialAdminPassword = [] {
    const QString cipher = CConsoleAccount::s_F_s_FirstRunCipher();
    return cipher.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Decrypt(cipher);
};

void CSetupPage_User::m_S_Warn(const QString &vl_sCaption, const QString &vl_sText)
{
    // The box is modal: the caller goes on only after the user has closed it, so focus set
    // afterwards stays where it was put.
    QMessageBox box(QMessageBox::Warning, vl_sCaption, vl_sText, QMessageBox::Ok, this);
    box.exec();
}

QString CSetupPage_User::s_F_s_FitRights(const QString &vl_sText, int vl_nLen)
{
    return CSetupUsers::s_F_s_FitRights(vl_sText, vl_nLen);
}

CSetupPage_User::CSetupPage_User(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc)
    : vm_pSheet(pl_pSheet), vm_pEnv(pl_pEnv), vm_pDoc(pl_pDoc)
{
}

CSetupPage_User::~CSetupPage_User()
{
    // The list's rows go with the child widgets, after the tree: no more selection news.
    if (vm_pList)
        disconnect(vm_pList, nullptr, this, nullptr);
    // These pointers are borrowed; the tree owns its items and deletes them along with itself.
    vm_listItems.clear();
    m_S_FreeUsers();
}

// vm_listUsers owns its accounts, so pointers obtained from m_F_p_Find or m_F_v_Users are dead
// after this call.
void CSetupPage_User::m_S_FreeUsers()
{
    qDeleteAll(vm_listUsers);
    vm_listUsers.clear();
}

QString CSetupPage_User::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // The default is put in first so that a page without an environment object still shows usable
    // text.
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

void CSetupPage_User::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    // With a sheet, building waits until the sheet reports itself opened; a show before that
    // leaves the page empty and a later show builds it.
    if (!vm_bCreated && (!vm_pSheet || vm_pSheet->m_F_b_Opened()))
        OnInitDialog();
    if (vm_bCreated && vm_bSelectAdminOnShow)
    {
        // The request is used up here, so showing the page again does not move the selection
        // unless the flag is set anew.
        vm_bSelectAdminOnShow = false;
        if (vm_nTimer)
            killTimer(vm_nTimer);
        // Any pending timer was stopped just above, so one selection at most is outstanding, half
        // a second after the latest request.
        vm_nTimer = startTimer(500);
    }
}

void CSetupPage_User::timerEvent(QTimerEvent *pl_pEvent)
{
    if (pl_pEvent->timerId() == vm_nTimer)
    {
        // Qt timers repeat, so it is stopped before the work to make it fire once. The Qt timer id
        // is then translated to the page's own id, which OnTimer expects.
        killTimer(vm_nTimer);
        vm_nTimer = 0;
        OnTimer(vs_nTimerSelectAdmin);
    }
}

// Returns null for a number without an item, such as 0 or 7, and for every number before
// OnInitDialog has run.
QTreeWidgetItem *CSetupPage_User::m_F_p_Item(int vl_nData) const
{
    for (QTreeWidgetItem *it : vm_listItems)
        if (it->data(0, Qt::UserRole).toInt() == vl_nData)
            return it;
    return nullptr;
}

void CSetupPage_User::OnInitDialog()
{
    if (vm_bCreated)
        return;
    // Set before the widgets exist, because m_S_ReloadLanguage at the end of this method does
    // nothing while it is false.
    vm_bCreated = true;

    vm_pTree = new QTreeWidget(this);
    vm_pTree->setHeaderHidden(true);
    vm_pTree->setRootIsDecorated(true);
    auto makeItem = [this](QTreeWidgetItem *pl_pParent, int vl_nData) {
        auto *it = pl_pParent ? new QTreeWidgetItem(pl_pParent) : new QTreeWidgetItem(vm_pTree);
        it->setData(0, Qt::UserRole, vl_nData);
        // Auto-tristate is removed because a root's check mark is a right of its own and must not
        // be derived from its children.
        it->setFlags((it->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        it->setCheckState(0, Qt::Unchecked);
        vm_listItems.append(it);
        return it;
    };
    QTreeWidgetItem *main = makeItem(nullptr, vs_nRootMain);
    for (int pos : kMainChildren)
        makeItem(main, pos);
    QTreeWidgetItem *preview = makeItem(nullptr, vs_nRootPreview);
    for (int d = 0; d < vs_nPreviewLen; ++d)
        makeItem(preview, vs_nCameraItem + d);
    main->setExpanded(true);
    vm_pTree->setCurrentItem(main);
    main->setCheckState(0, Qt::Checked);
    // Mouse events of an item view arrive at its viewport, so the filter has to sit there to see a
    // press before the tree handles it.
    vm_pTree->viewport()->installEventFilter(this);

    vm_pList = new CListCtrlEx(this);
    vm_pList->InsertColumn(0, QStringLiteral("Name"), 0, 100);
    vm_pList->InsertColumn(1, QStringLiteral("Group"), 0, 100);
    vm_pList->InsertColumn(2, QStringLiteral("Description"), 0, 250);
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(vm_pList, &QTreeWidget::itemSelectionChanged, this, &CSetupPage_User::m_S_OnListClick);

    vm_pEdName = new QLineEdit(this);
    // The same limits are applied when loading: a name is cut to 63 characters and a description
    // to 256.
    vm_pEdName->setMaxLength(63);
    vm_pEdPwd = new QLineEdit(this);
    vm_pEdPwd->setEchoMode(QLineEdit::Password);
    vm_pEdPwd->setMaxLength(64);
    vm_pEdConfirm = new QLineEdit(this);
    vm_pEdConfirm->setEchoMode(QLineEdit::Password);
    vm_pEdConfirm->setMaxLength(64);
    vm_pEdDesc = new QLineEdit(this);
    vm_pEdDesc->setMaxLength(256);
    vm_pCbGroup = new QComboBox(this);
    vm_pCbGroup->addItem(QStringLiteral("Admin"), 0);
    vm_pCbGroup->addItem(QStringLiteral("User"), 1);
    vm_pCbGroup->setCurrentIndex(1);
    // activated is emitted for a choice by the user and not for setCurrentIndex. m_S_ShowFields
    // can therefore set the group without m_S_OnGroupChange overwriting the rights just shown.
    connect(vm_pCbGroup, &QComboBox::activated, this, &CSetupPage_User::m_S_OnGroupChange);
    vm_pChkDisable = new QCheckBox(this);

    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    const char *const pngs[4] = {"add_16.png", "update_16.png", "del_16.png", "wiping_16.png"};
    // The order Add, Update, Delete, Clear is shared with the pictures above, the captions in
    // m_S_ReloadLanguage and the enabling in m_S_ShowFields; change them together.
    void (CSetupPage_User::*handlers[4])() = {&CSetupPage_User::m_S_OnAdd, &CSetupPage_User::m_S_OnUpdate,
                                          &CSetupPage_User::m_S_OnDelete, &CSetupPage_User::m_S_OnClear};
    auto *buttons = new QHBoxLayout;
    for (int i = 0; i < 4; ++i)
    {
        vm_pBtn[i] = new CPngBtn(this);
        vm_pBtn[i]->m_S_SetPng(skin + QLatin1String(pngs[i]), QString(), QString(), QString());
        connect(vm_pBtn[i], &QPushButton::clicked, this, handlers[i]);
        buttons->addWidget(vm_pBtn[i]);
    }

    for (QLabel *&l : vm_pLbl)
        l = new QLabel(this);
    vm_pGrp = new QGroupBox(this);
    auto *form = new QGridLayout(vm_pGrp);
    // Field i stands beside label 2 + i, since labels 0 and 1 head the tree and the list. The
    // order must match kLabelKeys from its third entry on.
    QWidget *fields[5] = {vm_pEdName, vm_pCbGroup, vm_pEdPwd, vm_pEdConfirm, vm_pEdDesc};
    for (int i = 0; i < 5; ++i)
    {
        form->addWidget(vm_pLbl[2 + i], i, 0);
        form->addWidget(fields[i], i, 1);
    }
    form->addWidget(vm_pChkDisable, 5, 1);
    form->addLayout(buttons, 6, 0, 1, 2);

    auto *left = new QVBoxLayout;
    left->addWidget(vm_pLbl[0]);
    left->addWidget(vm_pTree);
    auto *right = new QVBoxLayout;
    right->addWidget(vm_pLbl[1]);
    right->addWidget(vm_pList, 1);
    right->addWidget(vm_pGrp);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left, 2);
    top->addLayout(right, 3);

    m_S_LoadUsers();
    m_S_ReloadLanguage();
}

void CSetupPage_User::m_S_ReloadLanguage()
{
    // The labels and items do not exist before OnInitDialog, which calls this itself once they do.
    if (!vm_bCreated)
        return;
    for (int i = 0; i < 7; ++i)
        vm_pLbl[i]->setText(m_F_s_Text(kLabelKeys[i][0], kLabelKeys[i][1]));
    vm_pGrp->setTitle(m_F_s_Text("UserConfiguraiton", "User Configuration"));
    vm_pChkDisable->setText(m_F_s_Text("DisableUser", "Disable User"));
    const char *const btn[4][2] = {{"Add", "Add"}, {"Modify", "Modify"}, {"Delete", "Delete"}, {"Clear", "Clear"}};
    for (int i = 0; i < 4; ++i)
        vm_pBtn[i]->setText(m_F_s_Text(btn[i][0], btn[i][1]));
    vm_pList->m_S_SetColumnText(0, m_F_s_Text("Name", "Name"));
    vm_pList->m_S_SetColumnText(1, m_F_s_Text("Group", "Group"));
    vm_pList->m_S_SetColumnText(2, m_F_s_Text("Description", "Description"));
    for (const stDef_Right &r : kRights)
        if (QTreeWidgetItem *it = m_F_p_Item(r.nPos))
            it->setText(0, m_F_s_Text(r.pKey, r.pDefault));
    const QString camera = m_F_s_Text("Camera", "Camera");
    // Items count from 0 but captions from 1, padded to three digits: item 5000 reads "Camera001"
    // and item 5063 "Camera064".
    for (int d = 0; d < vs_nPreviewLen; ++d)
        if (QTreeWidgetItem *it = m_F_p_Item(vs_nCameraItem + d))
            it->setText(0, camera + QStringLiteral("%1").arg(d + 1, 3, 10, QLatin1Char('0')));
}

void CSetupPage_User::m_S_LoadUsers()
{
    // Reading starts from nothing, so edits that were not yet saved are lost.
    m_S_FreeUsers();
    vm_bAdminInserted = false;
    if (vm_pList)
    {
        // Emptying the list could otherwise report a selection change and run m_S_OnListClick in
        // the middle of the reload.
        const QSignalBlocker block(vm_pList);
        vm_pList->DeleteAllItems();
    }
    // A reader goes by UserCount, but only entries that exist are read: a huge count costs
    // nothing.
    const long count = vm_pDoc->m_F_n_GetValueInt(kUsers, QStringLiteral("UserCount"), 0);
    // Starts at -1 so that a document without entries gives an end of 0 at most, and the loop does
    // not run.
    long last = -1;
    for (const CXmlObj::stDef_Node &n : vm_pDoc->m_S_SelectNodesByKey(QStringLiteral("/root/User/*")))
        last = std::max(last, EntryNumber(n.name));
    // The smaller bound wins. With entries 0 to 2, a UserCount of 1000000 gives end = 3, while a
    // UserCount of 2 leaves entry 2 unread.
    const long end = std::min(count, last + 1);
    for (long i = 0; i < end; ++i)
    {
        const QString path = EntryPath(int(i));
        // Numbers may have gaps; a missing entry is passed over and does not become a blank
        // account.
        if (vm_pDoc->m_S_SelectNodesByKey(path).isEmpty())
            continue;
        auto *info = new stDef_UserInfo;
        info->UID = vm_pDoc->m_F_s_GetValue(path, QStringLiteral("UID")).left(63);
        info->group = int(vm_pDoc->m_F_n_GetValueInt(path, QStringLiteral("Group"), 1));
        info->description = vm_pDoc->m_F_s_GetValue(path, QStringLiteral("Description")).left(256);
        const QString cipher = vm_pDoc->m_F_s_GetValue(path, QStringLiteral("PWD"));
        info->password = cipher.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Decrypt(cipher);
        if (info->UID == kAdmin)
        {
            // Stored rights and the disabled flag are ignored for "admin": it has every right and
            // is enabled whatever the document says. Its group is still read as stored.
            FillRights(info->privilege, u'1');
            FillRights(info->preview, u'1');
            info->disabled = false;
        }
        else
        {
            PutRights(info->privilege, vm_pDoc->m_F_s_GetValue(path, QStringLiteral("Privilege")));
            PutRights(info->preview, vm_pDoc->m_F_s_GetValue(path, QStringLiteral("Preview")));
            info->disabled = vm_pDoc->m_F_n_GetValueInt(path, QStringLiteral("DisableUser"), 0) != 0;
        }
        if (info->UID == kLogout)
            info->password.clear();
        vm_listUsers.append(info);
    }
    if (!m_F_p_Find(kAdmin))
    {
        auto *admin = new stDef_UserInfo;
        admin->UID = kAdmin;
        // The initial password may be empty. The account is listed all the same, and
        // m_F_b_SaveUsers refuses to save until it has a password.
        admin->password = vs_fnInitialAdminPassword ? vs_fnInitialAdminPassword() : QString();
        FillRights(admin->privilege, u'1');
        FillRights(admin->preview, u'1');
        admin->group = 0;
        admin->description = QStringLiteral("Administrator");
        vm_listUsers.prepend(admin);
        // Remembers that this account did not come from the document; m_F_b_SaveUsers demands a
        // password only in that case.
        vm_bAdminInserted = true;
    }
    if (!m_F_p_Find(kLogout))
    {
        auto *logout = new stDef_UserInfo;
        logout->UID = kLogout;
        FillRights(logout->privilege, u'0');
        FillRights(logout->preview, u'0');
        // Position 1 is valid at this point because the step above guarantees that the list holds
        // at least "admin".
        vm_listUsers.insert(1, logout);
    }
    if (vm_pList)
        for (const stDef_UserInfo *info : vm_listUsers)
            m_S_AppendRow(*info);
}

// The comparison is exact and case-sensitive, so "Admin" is not the built-in account. If the
// document holds a name twice, the first one is found.
CSetupPage_User::stDef_UserInfo *CSetupPage_User::m_F_p_Find(const QString &vl_sUID) const
{
    for (stDef_UserInfo *info : vm_listUsers)
        if (info->UID == vl_sUID)
            return info;
    return nullptr;
}

void CSetupPage_User::m_S_SetRow(int vl_nRow, const stDef_UserInfo &vl_info)
{
    vm_pList->SetItemText(vl_nRow, 0, vl_info.UID);
    // Only group 0 counts as administrator; any other stored number is shown as "User".
    vm_pList->SetItemText(vl_nRow, 1, vl_info.group == 0 ? QStringLiteral("Admin") : QStringLiteral("User"));
    vm_pList->SetItemText(vl_nRow, 2, vl_info.description);
}

void CSetupPage_User::m_S_AppendRow(const stDef_UserInfo &vl_info)
{
    const int row = vm_pList->InsertItem(vm_pList->GetItemCount(), vl_info.UID);
    m_S_SetRow(row, vl_info);
}

QString CSetupPage_User::m_F_s_SelectedName() const
{
    QTreeWidgetItem *it = vm_pList->currentItem();
    // A current item can remain after its selection is gone, so both are required. The empty
    // result means that no account is chosen.
    if (!it || !it->isSelected())
        return QString();
    return vm_pList->GetItemText(vm_pList->indexOfTopLevelItem(it), 0);
}

void CSetupPage_User::m_S_ShowRights(const stDef_UserInfo &vl_info)
{
    vm_pChkDisable->setChecked(vl_info.disabled);
    for (QTreeWidgetItem *it : vm_listItems)
    {
        const int data = it->data(0, Qt::UserRole).toInt();
        // Item 5003 reads preview[3] and item 12 reads privilege[12]. There is no range check: the
        // numbers are those given to the items in OnInitDialog.
        const bool on = data >= vs_nCameraItem ? vl_info.preview[data - vs_nCameraItem] == u'1'
                                               : vl_info.privilege[data] == u'1';
        it->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
}

// A null account puts the form into entry mode: blank fields, group "User", Add enabled, Update
// and Delete disabled. With an account it is the reverse, except that Delete stays disabled for
// the built-in ones.
void CSetupPage_User::m_S_ShowFields(const stDef_UserInfo *pl_pInfo)
{
    const bool admin = pl_pInfo && pl_pInfo->UID == kAdmin;
    const bool logout = pl_pInfo && pl_pInfo->UID == kLogout;
    vm_pEdName->setText(pl_pInfo ? pl_pInfo->UID : QString());
    vm_pEdPwd->setText(pl_pInfo ? pl_pInfo->password : QString());
    vm_pEdConfirm->setText(pl_pInfo ? pl_pInfo->password : QString());
    vm_pEdDesc->setText(pl_pInfo ? pl_pInfo->description : QString());
    const int group = pl_pInfo ? pl_pInfo->group : 1;
    const int idx = vm_pCbGroup->findData(group);
    // A group number the box does not know gives -1 from findData and falls back to the "User"
    // line.
    vm_pCbGroup->setCurrentIndex(idx >= 0 ? idx : 1);
    vm_pEdName->setEnabled(!admin && !logout);
    vm_pCbGroup->setEnabled(!admin && !logout);
    vm_pChkDisable->setEnabled(!admin && !logout);
    vm_pEdPwd->setEnabled(!logout);
    vm_pEdConfirm->setEnabled(!logout);
    vm_pEdDesc->setEnabled(!logout);
    vm_pBtn[0]->setEnabled(!pl_pInfo);
    vm_pBtn[1]->setEnabled(pl_pInfo != nullptr);
    vm_pBtn[2]->setEnabled(pl_pInfo && !admin && !logout);
    vm_pBtn[3]->setEnabled(true);
    if (!pl_pInfo)
    {
        vm_pChkDisable->setChecked(false);
        // Dropping the selection would otherwise signal m_S_OnListClick, which calls m_S_OnClear
        // and so comes back into this method.
        const QSignalBlocker block(vm_pList);
        vm_pList->clearSelection();
        vm_pList->setCurrentItem(nullptr);
    }
}

void CSetupPage_User::m_S_OnListClick()
{
    const QString name = m_F_s_SelectedName();
    stDef_UserInfo *info = name.isEmpty() ? nullptr : m_F_p_Find(name);
    if (!info)
    {
        // Losing the selection, for instance by a click that deselects the row, returns the form
        // to entry mode.
        m_S_OnClear();
        return;
    }
    m_S_ShowRights(*info);
    m_S_ShowFields(info);
}

void CSetupPage_User::m_S_OnClear()
{
    stDef_UserInfo blank;
    FillRights(blank.privilege, u'0');
    FillRights(blank.preview, u'0');
    // The two roots start checked and their children unchecked, because m_F_b_OnTreeClick does not
    // let a child be checked under an unchecked root.
    blank.privilege[vs_nRootMain] = u'1';
    blank.privilege[vs_nRootPreview] = u'1';
    m_S_ShowRights(blank);
    m_S_ShowFields(nullptr);
}

void CSetupPage_User::m_S_OnGroupChange(int vl_nIndex)
{
    const bool admin = vm_pCbGroup->itemData(vl_nIndex).toInt() == 0;
    // Choosing group 0 checks every item; choosing the other group leaves only the two roots
    // checked. Earlier individual choices are replaced either way.
    for (QTreeWidgetItem *it : vm_listItems)
        it->setCheckState(0, !it->parent() || admin ? Qt::Checked : Qt::Unchecked);
}

// Writes only the positions that have a tree item, so the caller must have filled the rest of both
// arrays beforehand.
void CSetupPage_User::m_S_TakeRights(stDef_UserInfo &vl_info) const
{
    for (QTreeWidgetItem *it : vm_listItems)
    {
        const int data = it->data(0, Qt::UserRole).toInt();
        const char16_t c = it->checkState(0) == Qt::Checked ? u'1' : u'0';
        if (data >= vs_nCameraItem)
            vl_info.preview[data - vs_nCameraItem] = c;
        else
            vl_info.privilege[data] = c;
    }
}

void CSetupPage_User::m_S_OnAdd()
{
    const QString caption = vm_pBtn[0]->text();
    const QString name = vm_pEdName->text();
    if (name.isEmpty())
        return;
    if (m_F_p_Find(name))
    {
        m_S_Warn(caption,
                  m_F_s_Text("ADD_CAM_ERR_ALREADY_HAS", "It's already has '%s' at list,please re-check Configuration")
                      .replace(QStringLiteral("%s"), name));
        return;
    }
    if (vm_pEdPwd->text() != vm_pEdConfirm->text())
    {
        m_S_Warn(caption, m_F_s_Text("ERR_SETUP", "Configuration data error, please re-check"));
        return;
    }
    auto *info = new stDef_UserInfo;
    info->UID = name;
    info->password = vm_pEdPwd->text();
    info->group = vm_pCbGroup->currentData().toInt();
    info->description = vm_pEdDesc->text();
    info->disabled = vm_pChkDisable->isChecked();
    // Gives every position a defined '0' first, since m_S_TakeRights leaves positions 0 and 7
    // alone.
    FillRights(info->privilege, u'0');
    FillRights(info->preview, u'0');
    m_S_TakeRights(*info);
    // The list takes ownership here. All checks were made before the allocation, so the early
    // returns have nothing to free.
    vm_listUsers.append(info);
    m_S_AppendRow(*info);
}

void CSetupPage_User::m_S_OnUpdate()
{
    const QString caption = vm_pBtn[1]->text();
    const QString name = vm_pEdName->text();
    const QString selected = m_F_s_SelectedName();
    if (name.isEmpty())
    {
        m_S_Warn(caption, m_F_s_Text("ERR_SETUP", "Configuration data error, please re-check"));
        return;
    }
    // Keeping the name is allowed, and so is changing it to a free one: with "guard1" selected,
    // "guard2" is refused only if another account already has it.
    if (name != selected && m_F_p_Find(name))
    {
        m_S_Warn(caption,
                  m_F_s_Text("ADD_CAM_ERR_ALREADY_HAS", "It's already has '%s' at list,please re-check Configuration")
                      .replace(QStringLiteral("%s"), name));
        return;
    }
    if (vm_pEdPwd->text() != vm_pEdConfirm->text())
    {
        m_S_Warn(caption, m_F_s_Text("ERR_SETUP", "Configuration data error, please re-check"));
        return;
    }
    // Looked up by the selected row and not by the name field, which may already hold the new
    // name. Without a selection nothing is changed.
    stDef_UserInfo *info = m_F_p_Find(selected);
    if (!info)
        return;
    // The built-in accounts keep their names; "Logout" never gets a password; the
    // administrator keeps its group, its rights and stays enabled.
    const bool admin = info->UID == kAdmin, logout = info->UID == kLogout;
    if (!admin && !logout)
    {
        info->UID = name;
        info->group = vm_pCbGroup->currentData().toInt();
        info->disabled = vm_pChkDisable->isChecked();
    }
    if (!logout)
    {
        info->password = vm_pEdPwd->text();
        info->description = vm_pEdDesc->text();
    }
    if (!admin)
    {
        // These two positions cannot be seen in the tree, so the values they were loaded with are
        // carried over unchanged. "Logout" passes through here too: its rights can be edited.
        const char16_t keep0 = info->privilege[0], keep7 = info->privilege[7];
        m_S_TakeRights(*info);
        info->privilege[0] = keep0;
        info->privilege[7] = keep7;
    }
    m_S_SetRow(vm_pList->indexOfTopLevelItem(vm_pList->currentItem()), *info);
}

void CSetupPage_User::m_S_OnDelete()
{
    const QString selected = m_F_s_SelectedName();
    stDef_UserInfo *info = m_F_p_Find(selected);
    if (!info || info->UID == kAdmin || info->UID == kLogout)
        return;
    // The row is read while the list still has it as current; the account is then freed and the
    // row removed.
    const int row = vm_pList->indexOfTopLevelItem(vm_pList->currentItem());
    vm_listUsers.removeOne(info);
    delete info;
    {
        // Removing the row may move the selection to a neighbour and show that account; with
        // signals blocked, m_S_OnClear below decides what the form shows.
        const QSignalBlocker block(vm_pList);
        vm_pList->DeleteItem(row);
    }
    m_S_OnClear();
}

void CSetupPage_User::OnTimer(int vl_nId)
{
    // Also called directly from m_F_b_SaveUsers, so it checks for itself that the widgets exist
    // and the list has rows.
    if (vl_nId != vs_nTimerSelectAdmin || !vm_bCreated || vm_pList->GetItemCount() == 0)
        return;
    {
        // The form is filled directly below, so the selection signal is not needed.
        const QSignalBlocker block(vm_pList);
        vm_pList->setCurrentItem(vm_pList->topLevelItem(0));
        vm_pList->topLevelItem(0)->setSelected(true);
    }
    if (stDef_UserInfo *admin = m_F_p_Find(kAdmin))
    {
        m_S_ShowRights(*admin);
        m_S_ShowFields(admin);
    }
    vm_pList->setFocus();
}

bool CSetupPage_User::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (vm_pTree && pl_pObj == vm_pTree->viewport())
    {
        const QEvent::Type t = pl_pEvent->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
        {
            // A double click replaces the second press in Qt's event sequence, so it goes through
            // the same decision as a press.
            vm_bSwallowRelease = m_F_b_OnTreeClick(static_cast<QMouseEvent *>(pl_pEvent)->position().toPoint());
            return vm_bSwallowRelease;
        }
        if (t == QEvent::MouseButtonRelease && vm_bSwallowRelease)
        {
            // The release belonging to a swallowed press is withheld as well; the tree would
            // otherwise get half a click, and item views toggle check boxes on release.
            vm_bSwallowRelease = false;
            return true;
        }
    }
    return QWidget::eventFilter(pl_pObj, pl_pEvent);
}

bool CSetupPage_User::m_F_b_OnTreeClick(const QPoint &vl_pt)
{
    // While "admin" is selected each press on the tree is swallowed, which keeps its rights fixed
    // on screen.
    if (m_F_s_SelectedName() == kAdmin)
        return true;
    QTreeWidgetItem *hit = vm_pTree->itemAt(vl_pt);
    if (!hit)
        return false;
    // Done here because a press that ends up swallowed never reaches the tree, which would
    // normally set the current item.
    vm_pTree->setCurrentItem(hit);
    QTreeWidgetItem *root = hit->parent() ? hit->parent() : hit;
    // Whether the press is on the item's own check box (the box the tree would toggle).
    QStyleOptionViewItem opt;
    // Builds just enough of a style option for the style to report where it draws the check box,
    // so the hit test follows the style and the item's indentation.
    opt.initFrom(vm_pTree);
    opt.rect = vm_pTree->visualItemRect(hit);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = hit->text(0);
    const QRect box = vm_pTree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, vm_pTree);
    const bool onBox = box.contains(vl_pt);
    const bool onRootBox = onBox && hit == root;
    // Under an unchecked root, a press clears all its children, and a press on a child's own box
    // is then swallowed so that it stays clear. A press on a root's box also clears the children
    // but is passed on, so the tree toggles the root: a checked root ends up unchecked with its
    // whole branch.
    if ((root->checkState(0) != Qt::Checked || onRootBox) && root->childCount() > 0)
    {
        for (int i = 0; i < root->childCount(); ++i)
            root->child(i)->setCheckState(0, Qt::Unchecked);
        if (onBox && hit->childCount() == 0)
            return true;
    }
    return false;
}

bool CSetupPage_User::m_F_b_SaveUsers()
{
    stDef_UserInfo *admin = m_F_p_Find(kAdmin);
    // Runs before anything is written, so a refusal leaves the document as it was.
    if (vm_bAdminInserted && admin && admin->password.isEmpty())
    {
        // There is no built-in administrator password: the user gives one.
        m_S_Warn(m_F_s_Text("User", "User"),
                  m_F_s_Text("AdminPasswordNeeded", "Please set a password for the account \"admin\"."));
        // The widgets are missing if OnInitDialog never ran, although m_S_LoadUsers can fill the
        // accounts without them. Focus moves to the password field last because OnTimer gives it
        // to the list.
        if (vm_pList)
            OnTimer(vs_nTimerSelectAdmin);
        if (vm_pEdPwd)
            vm_pEdPwd->setFocus();
        return false;
    }
    // Every account goes over in list order, the built-in ones included, with its password still
    // in plain form; encryption is left to CSetupUsers.
    QList<CSetupUsers::stDef_Account> accounts;
    for (const stDef_UserInfo *info : vm_listUsers)
    {
        CSetupUsers::stDef_Account a;
        a.sUID = info->UID;
        a.sPassword = info->password;
        a.nGroup = info->group;
        a.sDescription = info->description;
        a.bDisabled = info->disabled;
        a.sPrivilege = RightsText(info->privilege);
        a.sPreview = RightsText(info->preview);
        accounts << a;
    }
    // A password that cannot be encrypted (no key material) is never stored empty.
    if (!CSetupUsers::s_F_b_Write(vm_pDoc, accounts, true))
    {
        m_S_Warn(m_F_s_Text("User", "User"), m_F_s_Text("SaveFail", "The settings could not be saved."));
        return false;
    }
    return true;
}
