/*
 * Carries the parts that the event-rule action dialogs have in common. The caller sets the place
 * of the action first; the first show event then builds the OK and Cancel buttons and calls the
 * derived class's m_S_Fill, and a click on OK goes to its m_S_OnOK. Camera rows are read from the
 * system document into records owned by the dialog, and list rows and combo entries hold plain
 * pointers to them, so those pointers are good only as long as the dialog lives. Reading tolerates
 * a missing environment, system document or rules document and falls back to empty results or
 * defaults.
 */
#include "console/eventrules/ui/CDlg_EventActionBase.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/CDlg_EventSetting.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "global/env/CEnvObj.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>

#include <algorithm>

namespace EventActionBaseImpl
{
    // Device numbers run from 0 to 63, which are shown as C001 to C064.
    constexpr int kMaxDevices = 64;

    // The number in the last three characters of a node name, -1 when they are no digits.
    int TailNumber(const QString &vl_sName)
    {
        // Shorter names cannot hold a three-digit number, and the loop below would start at a
        // negative index.
        if (vl_sName.size() < 3)
            return -1;
        int n = 0;
        for (qsizetype i = vl_sName.size() - 3; i < vl_sName.size(); ++i)
        {
            // isDigit() also accepts digits of other scripts; the second test keeps to ASCII, for
            // which subtracting '0' gives the value. "D012" gives 0, 1, 12.
            if (!vl_sName[i].isDigit() || vl_sName[i].unicode() > '9')
                return -1;
            n = n * 10 + (vl_sName[i].unicode() - '0');
        }
        return n;
    }
}

using namespace EventActionBaseImpl;

// Width and height are dialog units, converted with the dialog's own font. Nothing is filled here:
// the place is not known yet, and a virtual m_S_Fill could not reach the derived class from a
// constructor.
CDlg_EventActionBase::CDlg_EventActionBase(QWidget *pl_pParent, const QString &vl_sName, int vl_nWidth,
                                           int vl_nHeight)
    : QDialog(pl_pParent)
{
    setObjectName(vl_sName);
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, vl_nWidth), CDlgUnit::s_F_n_ToPixelY(f, vl_nHeight));
}

// Child widgets are deleted by the base class after this class's members are gone, so a handler
// still connected then would work on a destroyed object.
CDlg_EventActionBase::~CDlg_EventActionBase()
{
    // The lists empty themselves as they go: their selection changes are no clicks.
    for (CListCtrlEx *l : findChildren<CListCtrlEx *>())
        l->disconnect(this);
}

// Has to run before the dialog is first shown, since button texts, icons and m_S_Fill depend on
// these values. The pointers are borrowed and must outlive the dialog.
void CDlg_EventActionBase::m_S_SetPlace(const stDef_ActionDlgArgs &vl_args)
{
    vm_pEnv = vl_args.pEnv;
    vm_pSystemXml = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    vm_pEventDoc = vl_args.pDoc;
    vm_nOwner = vl_args.nOwner;
    vm_nChannel = vl_args.nChannel;
    vm_nSet = vl_args.nSet;
    vm_nSch = vl_args.nSch;
    vm_nAction = vl_args.nAction;
    vm_nOwnerKind = vl_args.nKind;
}

void CDlg_EventActionBase::showEvent(QShowEvent *pl_pEvent)
{
    // Show events come again whenever a hidden dialog is reopened. Without the flag each one would
    // add another pair of buttons and fill the lists twice.
    if (!vm_bFilled)
    {
        vm_bFilled = true;
        const int h = height();
        const int bw = CDlgUnit::s_F_n_ToPixelX(font(), 50);
        const int bh = CDlgUnit::s_F_n_ToPixelY(font(), 14);
        vm_pOk = RuleDlgKit::Button(this, vs_nIdOk, {0, 0, 50, 14}, vm_pEnv, QStringLiteral("OK_16.png"),
                                    QStringLiteral("OK"), QStringLiteral("OK"));
        vm_pCancel = RuleDlgKit::Button(this, vs_nIdCancel, {0, 0, 50, 14}, vm_pEnv, QStringLiteral("Cancel_16.png"),
                                        QStringLiteral("Cancel"), QStringLiteral("Cancel"));
        // Both buttons are placed from the right edge with 8 pixels between and after them. With a
        // width of 400 and buttons of 75, OK covers 234 to 309 and Cancel 317 to 392.
        vm_pOk->setGeometry(width() - 2 * bw - 16, h - bh - 8, bw, bh);
        vm_pCancel->setGeometry(width() - bw - 8, h - bh - 8, bw, bh);
        // The parent already counts as visible here, and a child added to a visible widget stays
        // hidden until it is shown explicitly.
        vm_pOk->show();
        vm_pCancel->show();
        // OK does not close the dialog by itself; that is up to m_S_OnOK, which can keep it open.
        // Cancel goes straight to reject.
        connect(vm_pOk, &QPushButton::clicked, this, [this] { m_S_OnOK(); });
        connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);
        // Comes after the buttons, so a derived class can already enable or disable OK while it
        // fills.
        m_S_Fill();
    }
    QDialog::showEvent(pl_pEvent);
}

QString CDlg_EventActionBase::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return RuleDlgKit::Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

QString CDlg_EventActionBase::m_F_s_ActionPath() const
{
    return CEventRuleDoc::s_F_s_ActionPath(vm_nOwner, vm_nOwnerKind, vm_nChannel, vm_nSet, vm_nSch, vm_nAction);
}

QString CDlg_EventActionBase::m_F_s_SchPath() const
{
    return CEventRuleDoc::s_F_s_SchPath(vm_nOwner, vm_nOwnerKind, vm_nChannel, vm_nSet, vm_nSch);
}

CXmlObj *CDlg_EventActionBase::m_F_p_Event() const
{
    return vm_pEventDoc ? &vm_pEventDoc->m_F_r_Xml() : nullptr;
}

// The default stands in for a missing document, an empty path and, through the lookup, a missing
// value.
int CDlg_EventActionBase::m_F_n_ActionInt(const char *pl_szKey, int vl_nDefault) const
{
    const CXmlObj *x = m_F_p_Event();
    const QString path = m_F_s_ActionPath();
    if (!x || path.isEmpty())
        return vl_nDefault;
    return int(x->m_F_n_GetValueInt(path, QString::fromLatin1(pl_szKey), vl_nDefault));
}

void CDlg_EventActionBase::m_S_CountRule(std::initializer_list<int> vl_codes)
{
    CXmlObj *x = m_F_p_Event();
    if (!x)
        return;
    // A slot without a Type reads as -1 and so counts as new. This is why the call has to come
    // before Type is written: afterwards the slot would look like an existing one and the count
    // would stay too low.
    const int type = m_F_n_ActionInt("Type", -1);
    if (std::find(vl_codes.begin(), vl_codes.end(), type) != vl_codes.end())
        return;
    const QString sch = m_F_s_SchPath();
    const LONG n = x->m_F_n_GetValueInt(sch, QStringLiteral("ActionCount"), 0);
    // A negative stored count is treated as 0, so the first action gives 1. With 2 stored, a new
    // slot gives 3 and editing an existing one leaves 2.
    x->m_F_b_SetValue(sch, QStringLiteral("ActionCount"), LONG(std::max<LONG>(n, 0) + 1));
}

// Each call adds new records and keeps the earlier ones, so pointers held by a list or combo
// filled before stay valid.
std::vector<CDlg_EventActionBase::stDef_CamRow> CDlg_EventActionBase::m_F_v_CamRows()
{
    std::vector<stDef_CamRow> rows;
    if (!vm_pSystemXml)
        return rows;
    QStringList devices;
    vm_pSystemXml->m_F_n_GetChildKey(QStringLiteral("/root/Device"), devices);
    // Searching by number instead of walking the children gives number order whatever the order in
    // the document. Of two nodes with the same number only the first is used, and nodes without a
    // number from 0 to 63 are passed over.
    for (int i = 0; i < kMaxDevices; ++i)
    {
        const auto it = std::find_if(devices.begin(), devices.end(),
                                     [i](const QString &n) { return TailNumber(n) == i; });
        if (it == devices.end())
            continue;
        const QString dev = QStringLiteral("/root/Device/") + *it;
        QStringList channels;
        vm_pSystemXml->m_F_n_GetChildKey(dev, channels);
        for (const QString &c : channels)
        {
            // Names starting with '#' are those a DOM gives to text and comment nodes, not
            // channels.
            if (c.startsWith(u'#'))
                continue;
            // Each record is allocated on its own, so its address does not change when the owning
            // vector grows.
            auto rec = std::make_unique<stDef_ActionCamRecord>();
            rec->nDev = i;
            rec->nCh = TailNumber(c);
            stDef_CamRow row;
            row.pRec = rec.get();
            // The ID comes from the device alone, so all channels of D004 show C005. The trailing
            // space separates it from the name in the combo box.
            row.sId = QString::asprintf("C%03d ", i + 1);
            row.sName = vm_pSystemXml->m_F_s_GetValue(dev + u'/' + c, QStringLiteral("Name"), QString());
            vm_vRecords.push_back(std::move(rec));
            rows.push_back(row);
        }
    }
    return rows;
}

CListCtrlEx *CDlg_EventActionBase::m_F_p_MakeCamList(int vl_nId, const QRect &vl_rc, int vl_nCamWidth)
{
    auto *list = new CListCtrlEx(this);
    list->setObjectName(QString::number(vl_nId));
    list->setGeometry(vl_rc);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->m_S_SetSortCommand(this, 1);
    list->SetExtendedStyle(CListCtrlEx::vs_nExCheckBoxes);
    list->InsertColumn(0, QString(), 0, 21, -1, true);
    list->InsertColumn(1, m_F_s_Text("ID", "ID"), 0, 40);
    list->InsertColumn(2, m_F_s_Text("Camera", "Camera"), 0, vl_nCamWidth);
    return list;
}

// Rows are appended to what the list already has, so it is meant to be called on an empty one.
void CDlg_EventActionBase::m_S_FillCamList(CListCtrlEx *pl_pList, const std::vector<stDef_CamEntry> &vl_vChecked)
{
    for (const stDef_CamRow &r : m_F_v_CamRows())
    {
        const int row = pl_pList->InsertItem(pl_pList->GetItemCount(), QString());
        pl_pList->SetItemText(row, 0, false, QString());
        pl_pList->SetItemText(row, 1, r.sId);
        pl_pList->SetItemText(row, 2, r.sName);
        // The record's address travels as the row's number; s_F_p_Record turns it back into a
        // pointer.
        pl_pList->SetItemData(row, uint64_t(reinterpret_cast<uintptr_t>(r.pRec)));
        const stDef_CamEntry e{r.pRec->nDev, r.pRec->nCh};
        if (std::find(vl_vChecked.begin(), vl_vChecked.end(), e) != vl_vChecked.end())
            pl_pList->SetCheck(row, 0, true);
    }
    // The ID column keeps its 40 pixels unless an ID or the heading needs more.
    const QFontMetrics fm(pl_pList->font());
    int nWidth = std::max(pl_pList->columnWidth(1), pl_pList->header()->sectionSizeHint(1));
    for (int i = 0; i < pl_pList->GetItemCount(); ++i)
        nWidth = std::max(nWidth, fm.horizontalAdvance(pl_pList->GetItemText(i, 1)) + 12);
    pl_pList->setColumnWidth(1, nWidth);
    // Selecting the first row gives s_F_v_ChosenRows something to fall back on while nothing is
    // checked. An empty list gets -1, no selection.
    RuleDlgKit::SelectRow(pl_pList, pl_pList->GetItemCount() > 0 ? 0 : -1);
}

bool CDlg_EventActionBase::m_F_b_FillCamCombo(QComboBox *pl_pCombo, int vl_nDev, int vl_nCh)
{
    int pick = -1;
    for (const stDef_CamRow &r : m_F_v_CamRows())
    {
        // The count before addItem is the index the new entry will get. Once a match is found,
        // later ones are ignored.
        if (pick < 0 && r.pRec->nDev == vl_nDev && r.pRec->nCh == vl_nCh)
            pick = pl_pCombo->count();
        pl_pCombo->addItem(r.sId + r.sName, QVariant::fromValue(quintptr(r.pRec)));
    }
    if (pl_pCombo->count() == 0)
        return false;
    pl_pCombo->setCurrentIndex(pick >= 0 ? pick : 0);
    return true;
}

stDef_ActionCamRecord *CDlg_EventActionBase::s_F_p_Record(const QComboBox *pl_pCombo)
{
    return pl_pCombo->currentIndex() < 0
               ? nullptr
               : reinterpret_cast<stDef_ActionCamRecord *>(pl_pCombo->currentData().value<quintptr>());
}

stDef_ActionCamRecord *CDlg_EventActionBase::s_F_p_Record(const CListCtrlEx *pl_pList, int vl_nRow)
{
    return reinterpret_cast<stDef_ActionCamRecord *>(uintptr_t(pl_pList->GetItemData(vl_nRow)));
}

// Checks take precedence over the selection: with rows 1 and 3 checked and row 0 selected the
// result is 1, 3; with nothing checked it is 0.
std::vector<int> CDlg_EventActionBase::s_F_v_ChosenRows(const CListCtrlEx *pl_pList)
{
    std::vector<int> rows;
    for (int i = 0; i < pl_pList->GetItemCount(); ++i)
        if (pl_pList->GetCheck(i, 0))
            rows.push_back(i);
    if (rows.empty())
    {
        const int sel = RuleDlgKit::SelectedRow(pl_pList);
        if (sel >= 0)
            rows.push_back(sel);
    }
    return rows;
}

bool CDlg_EventActionBase::s_F_b_ListReady(const CListCtrlEx *pl_pList)
{
    return !s_F_v_ChosenRows(pl_pList).empty();
}

// Copies device and channel out of the records, so the result does not depend on the dialog's
// lifetime.
std::vector<stDef_CamEntry> CDlg_EventActionBase::m_F_v_Chosen(const CListCtrlEx *pl_pList) const
{
    std::vector<stDef_CamEntry> out;
    for (int row : s_F_v_ChosenRows(pl_pList))
        if (const stDef_ActionCamRecord *r = s_F_p_Record(pl_pList, row))
            out.push_back({r->nDev, r->nCh});
    return out;
}

// OK is not evaluated here, only when one of the signals arrives. All three are needed, because
// checking a box or using check-all need not change the selection.
void CDlg_EventActionBase::m_S_WatchList(CListCtrlEx *pl_pList)
{
    auto update = [this, pl_pList] {
        // The button exists only from the first show on, so a signal that comes earlier is
        // ignored.
        if (vm_pOk)
            vm_pOk->setEnabled(s_F_b_ListReady(pl_pList));
    };
    connect(pl_pList, &QTreeWidget::itemSelectionChanged, this, update);
    connect(pl_pList, &CListCtrlEx::sig_CellCheck, this, update);
    connect(pl_pList, &CListCtrlEx::sig_CheckAll, this, update);
}
