/*
 * Runs one dialog in two forms, mail and FTP, that edits the cameras, file type and seconds of an
 * action node in the event document. The constructor lays out the controls, m_S_Fill loads the
 * stored values into them, and m_S_OnOK writes them back under the same path. vm_bMail picks the
 * form throughout, and the recipient list exists only when it is true. After filling, changes in
 * either list pass through m_S_UpdateOk, which decides whether OK is enabled.
 */
#include "console/eventrules/ui/CDlg_EventActionSend.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "gui/list/CListCtrlEx.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace SendDlgImpl
{
    // Bounds the address book loop, so a huge stored UserCount cannot flood the list.
    constexpr int kMaxUsers = 4096;
}

using namespace SendDlgImpl;

// The flag fixes the form for the object's life: vm_nType becomes 1 for mail or 3 for FTP, and OK
// stores that number under Type.
CDlg_EventActionSend::CDlg_EventActionSend(QWidget *pl_pParent, bool vl_bMail)
    : CDlg_EventActionBase(pl_pParent, vl_bMail ? QStringLiteral("CDlg_EventActionEMail") : QStringLiteral("CDlg_EventActionFTP"),
                           vl_bMail ? 460 : 270, vl_bMail ? 330 : 230),
      vm_bMail(vl_bMail), vm_nType(vl_bMail ? 1 : 3)
{
    const QFont f = font();
    const int w = vl_bMail ? 446 : 256;
    vm_pGroup = new QGroupBox(this);
    vm_pGroup->setObjectName(QString::number(vl_bMail ? 1392 : 1385));
    vm_pGroup->setGeometry(RuleDlgKit::ToPixels(f, {7, 7, w, vl_bMail ? 295 : 195}));
    vm_pCamList = m_F_p_MakeCamList(vs_nIdCamList, RuleDlgKit::ToPixels(f, {14, 20, w - 14, 120}), vl_bMail ? 365 : 189);
    // The same control has a different id in each form, so the id is passed in and becomes the
    // object name.
    auto combo = [&](int id, const RuleDlgKit::stDef_Place &p) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::number(id));
        c->setGeometry(RuleDlgKit::ToPixels(f, p));
        return c;
    };
    vm_pFileType = combo(vl_bMail ? 1388 : 1382, {14, 146, 70, 14});
    vm_pPreLabel = new QLabel(this);
    vm_pPreLabel->setObjectName(QString::number(vl_bMail ? 1393 : 1386));
    vm_pPreLabel->setGeometry(RuleDlgKit::ToPixels(f, {90, 148, 45, 12}));
    vm_pPre = combo(vl_bMail ? 1389 : 1383, {135, 146, 30, 14});
    vm_pPostLabel = new QLabel(this);
    vm_pPostLabel->setObjectName(QString::number(vl_bMail ? 1394 : 1387));
    vm_pPostLabel->setGeometry(RuleDlgKit::ToPixels(f, {172, 148, 45, 12}));
    vm_pPost = combo(vl_bMail ? 1390 : 1384, {217, 146, 30, 14});
    // The FTP form leaves vm_pRecipients null. Later code must test vm_bMail or the pointer before
    // using it.
    if (vl_bMail)
    {
        vm_pRecipients = new CListCtrlEx(this);
        vm_pRecipients->setObjectName(QString::number(vs_nIdRecipients));
        vm_pRecipients->setGeometry(RuleDlgKit::ToPixels(f, {14, 166, w - 14, 130}));
        vm_pRecipients->setSelectionMode(QAbstractItemView::SingleSelection);
        vm_pRecipients->m_S_SetSortCommand(this, 1);
        vm_pRecipients->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
        // Column 0 holds just the check box and keeps an empty text. The address goes into column
        // 1, where OK reads it back.
        vm_pRecipients->InsertColumn(0, QString(), 0, 21, -1, true);
        vm_pRecipients->InsertColumn(1, QString(), 0, 403);
    }
}

void CDlg_EventActionSend::m_S_Fill()
{
    const CXmlObj *x = m_F_p_Event();
    const QString path = m_F_s_ActionPath();
    std::vector<stDef_CamEntry> checked;
    const int count = m_F_n_ActionInt("RecordCount", 0);
    // A null event ends the loop at once, and 4096 bounds a damaged RecordCount. OK uses the same
    // bound when it removes records.
    for (int j = 0; x && j < count && j < 4096; ++j)
    {
        // A record without one of its keys is kept with -1 in that place, not skipped.
        const QString e = CEventRuleDoc::s_F_s_Child(path, QStringLiteral("Record"), j);
        checked.push_back({int(x->m_F_n_GetValueInt(e, QStringLiteral("Dev"), -1)),
                           int(x->m_F_n_GetValueInt(e, QStringLiteral("DevCh"), -1))});
    }
    m_S_FillCamList(vm_pCamList, checked);

    // The item data, not the translated text, is what gets stored: 0 for a snapshot, 1 for a
    // recording.
    vm_pFileType->addItem(m_F_s_Text("Snapshot", "Snapshot"), 0);
    vm_pFileType->addItem(m_F_s_Text("Record", "Record"), 1);
    // Index and data are both 0 to 5 here, so stored seconds can serve directly as an index below.
    for (QComboBox *c : {vm_pPre, vm_pPost})
        for (int s = 0; s <= 5; ++s)
            c->addItem(QString::number(s), s);
    // Needs the entries in place, because it checks against count(). An index out of range falls
    // back to the first entry: a stored PreAlarmSec of 9 shows 0, while a missing one shows the
    // default 2.
    auto pick = [](QComboBox *c, int idx) { c->setCurrentIndex(idx >= 0 && idx < c->count() ? idx : 0); };
    pick(vm_pFileType, m_F_n_ActionInt("FileType", 0));
    pick(vm_pPre, m_F_n_ActionInt("PreAlarmSec", 2));
    pick(vm_pPost, m_F_n_ActionInt("PostAlarmSec", 1));
    // Called by hand because the picks above ran before the signal was connected.
    m_S_UpdateSeconds();
    connect(vm_pFileType, &QComboBox::currentIndexChanged, this, [this] { m_S_UpdateSeconds(); });

    if (vm_bMail)
    {
        const QString sendTo = x ? x->m_F_s_GetValue(path, QStringLiteral("SendTo"), QString()) : QString();
        // OK ends each address with a comma, so "a,b," would split into three pieces. Skipping
        // empty parts leaves the two real ones.
        const QStringList pieces = sendTo.split(u',', Qt::SkipEmptyParts);
        const int users = vm_pSystemXml ? int(vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/AddressBook"),
                                                                              QStringLiteral("UserCount"), 0))
                                        : 0;
        for (int k = 0; k < users && k < kMaxUsers; ++k)
        {
            const QString mail = vm_pSystemXml->m_F_s_GetValue(QString::asprintf("/root/AddressBook/ABUser%03d", k),
                                                               QStringLiteral("E_Mail"), QString());
            // An entry without an address still gets a row, so row k stays address book entry k.
            const int row = vm_pRecipients->InsertItem(vm_pRecipients->GetItemCount(), QString());
            vm_pRecipients->SetItemText(row, 0, false, QString());
            vm_pRecipients->SetItemText(row, 1, mail);
            // Compares whole pieces and minds case, so an address that is merely part of a stored
            // one is not ticked.
            if (!mail.isEmpty() && pieces.contains(mail, Qt::CaseSensitive))
                vm_pRecipients->SetCheck(row, 0, true);
        }
        RuleDlgKit::SelectRow(vm_pRecipients, vm_pRecipients->GetItemCount() > 0 ? 0 : -1);
        vm_pRecipients->m_S_SetColumnText(1, m_F_s_Text("e-Mail", "e-Mail"));
        setWindowTitle(m_F_s_Text("E_MAIL", "e-Mail"));
    }
    else
        setWindowTitle(QStringLiteral("FTP"));
    vm_pGroup->setTitle(m_F_s_Text("Configuration", "Configuration"));
    vm_pPreLabel->setText(m_F_s_Text("PreAlarm", "PreAlarm"));
    vm_pPostLabel->setText(m_F_s_Text("PostAlarm", "PostAlarm"));

    // Connected after the rows are filled, so the ticks set above do not run m_S_UpdateOk. In the
    // FTP form the second pointer is null and is skipped.
    for (CListCtrlEx *l : {vm_pCamList, vm_pRecipients})
    {
        if (!l)
            continue;
        connect(l, &QTreeWidget::itemSelectionChanged, this, [this] { m_S_UpdateOk(); });
        connect(l, &CListCtrlEx::sig_CellCheck, this, [this] { m_S_UpdateOk(); });
        connect(l, &CListCtrlEx::sig_CheckAll, this, [this] { m_S_UpdateOk(); });
    }
    // The opening state looks at row counts alone. From the first selection or check change on,
    // s_F_b_ListReady decides.
    vm_pOk->setEnabled(vm_pCamList->GetItemCount() > 0 && (!vm_bMail || vm_pRecipients->GetItemCount() > 0));
}

void CDlg_EventActionSend::m_S_UpdateSeconds()
{
    // Seconds apply to a clip only. Disabling the boxes keeps their values, and OK stores them for
    // a snapshot too.
    const bool clip = vm_pFileType->currentData().toInt() != 0;
    vm_pPre->setEnabled(clip);
    vm_pPost->setEnabled(clip);
}

void CDlg_EventActionSend::m_S_UpdateOk()
{
    vm_pOk->setEnabled(s_F_b_ListReady(vm_pCamList) && (!vm_bMail || s_F_b_ListReady(vm_pRecipients)));
}

void CDlg_EventActionSend::m_S_OnOK()
{
    CXmlObj *x = m_F_p_Event();
    if (!x || vm_pCamList->GetItemCount() == 0 || (vm_bMail && vm_pRecipients->GetItemCount() == 0))
        return;
    const QString path = m_F_s_ActionPath();
    // Read before RecordCount is overwritten, as it tells how many old nodes to remove. Going from
    // five cameras to two would otherwise leave Record002 to Record004 behind.
    const int old = m_F_n_ActionInt("RecordCount", 0);
    for (int j = 0; j < old && j < 4096; ++j)
        x->m_F_b_RemoveNods(path, QString::asprintf("Record%03d", j));
    const std::vector<stDef_CamEntry> chosen = m_F_v_Chosen(vm_pCamList);
    int n = 0;
    for (const stDef_CamEntry &c : chosen)
    {
        // The counter rises after the name is built: the first camera gets Record000, and after
        // three cameras n is 3, the value RecordCount needs.
        const QString e = path + QString::asprintf("/Record%03d", n++);
        x->m_F_b_SetValue(e, QStringLiteral("Dev"), LONG(c.nDev));
        x->m_F_b_SetValue(e, QStringLiteral("DevCh"), LONG(c.nCh));
    }
    m_S_CountRule({vm_nType});
    x->m_F_b_SetValue(path, QStringLiteral("RecordCount"), LONG(n));
    x->m_F_b_SetValue(path, QStringLiteral("Type"), LONG(vm_nType));
    x->m_F_b_SetValue(path, QStringLiteral("FileType"), LONG(vm_pFileType->currentData().toInt()));
    x->m_F_b_SetValue(path, QStringLiteral("PreAlarmSec"), LONG(vm_pPre->currentData().toInt()));
    x->m_F_b_SetValue(path, QStringLiteral("PostAlarmSec"), LONG(vm_pPost->currentData().toInt()));
    if (vm_bMail)
    {
        QString sendTo;
        // The comma follows the last address as well, giving "a,b,". With no row chosen, SendTo
        // becomes an empty string.
        for (int row : s_F_v_ChosenRows(vm_pRecipients))
            sendTo += vm_pRecipients->GetItemText(row, 1) + u',';
        x->m_F_b_SetValue(path, QStringLiteral("SendTo"), sendTo);
    }
    accept();
}
