/*
 * Lists the action kinds offered for one schedule and hands the picked code back to the caller.
 * The constructor makes only the list; whatever needs the caller's members waits for the first
 * showEvent, which runs m_S_Fill once. Each row carries its action code as item data, and m_S_OnOK
 * copies that code out.
 */
#include "console/eventrules/ui/CDlg_EventAddAction.h"

#include "console/eventrules/CEventRuleDoc.h"
#include "console/eventrules/CEventRuleFunc.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QPushButton>

namespace AddActionDlgImpl
{
    using RuleDlgKit::stDef_Place;
    // Places are x, y, width and height in dialog units. The list ends at 7 + 310 = 317, which
    // leaves the same margin of 7 in the 324 wide dialog.
    constexpr stDef_Place kList{7, 7, 310, 150};
    constexpr stDef_Place kOk{212, 162, 50, 14};
    constexpr stDef_Place kCancel{267, 162, 50, 14};
}

using namespace AddActionDlgImpl;

CDlg_EventAddAction::CDlg_EventAddAction(QWidget *pl_pParent) : QDialog(pl_pParent)
{
    setObjectName(QStringLiteral("CDlg_EventAddAction"));
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, 324), CDlgUnit::s_F_n_ToPixelY(f, 183));
    vm_pList = RuleDlgKit::ReportList(this, vs_nIdList, kList);
    connect(vm_pList, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The list is connected in the constructor, but the button is made in m_S_Fill, so it can
        // still be null here.
        if (vm_pOk)
            vm_pOk->setEnabled(RuleDlgKit::SelectedRow(vm_pList) >= 0);
    });
}

CDlg_EventAddAction::~CDlg_EventAddAction() = default;

void CDlg_EventAddAction::showEvent(QShowEvent *pl_pEvent)
{
    // Showing the dialog again must not add a second set of buttons, columns and rows.
    if (!vm_bFilled)
    {
        vm_bFilled = true;
        m_S_Fill();
    }
    QDialog::showEvent(pl_pEvent);
}

void CDlg_EventAddAction::m_S_Fill()
{
    vm_pOk = RuleDlgKit::Button(this, vs_nIdOk, kOk, vm_pEnv, QStringLiteral("OK_16.png"), QStringLiteral("OK"),
                                QStringLiteral("OK"));
    vm_pCancel = RuleDlgKit::Button(this, vs_nIdCancel, kCancel, vm_pEnv, QStringLiteral("Cancel_16.png"),
                                    QStringLiteral("Cancel"), QStringLiteral("Cancel"));
    // Qt shows existing children before it sends the show event, so buttons made during that event
    // need their own show().
    vm_pOk->show();
    vm_pCancel->show();
    connect(vm_pOk, &QPushButton::clicked, this, [this] { m_S_OnOK(); });
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    setWindowTitle(RuleDlgKit::Text(vm_pEnv, QStringLiteral("AddAction"), QStringLiteral("Add Action")));
    vm_pList->InsertColumn(0, RuleDlgKit::Text(vm_pEnv, QStringLiteral("ActionType"), QStringLiteral("Action Type")), 0, 150);
    vm_pList->InsertColumn(1, RuleDlgKit::Text(vm_pEnv, QStringLiteral("Description"), QStringLiteral("Description")), 0, 306);

    if (vm_pEventDoc)
    {
        const QString sch = CEventRuleDoc::s_F_s_SchPath(vm_nOwner, vm_nOwnerKind, vm_nChannel, vm_nSet, vm_nSch);
        // Offered codes come highest first: each row goes below the previous one, the order a
        // list filled at the top in ascending order shows.
        for (int code : CEventRuleFunc::s_F_v_OfferedActions(vm_pEventDoc->m_F_r_Xml(), sch))
        {
            // The key also supplies the fallback text, through Spaced().
            const QString name = CEventRuleFunc::s_F_s_ActionNameKey(code);
            const QString desc = CEventRuleFunc::s_F_s_ActionDescKey(code);
            const int row = vm_pList->InsertItem(vm_pList->GetItemCount(),
                                                 RuleDlgKit::Text(vm_pEnv, name, RuleDlgKit::Spaced(name)));
            vm_pList->SetItemText(row, 1, RuleDlgKit::Text(vm_pEnv, desc, RuleDlgKit::Spaced(desc)));
            // The code travels with the row, so OK does not depend on the translated text.
            vm_pList->SetItemData(row, uint64_t(code));
        }
    }
    RuleDlgKit::SelectRow(vm_pList, 0);
    // Set directly, since an empty list signals no selection change and OK must then be disabled.
    vm_pOk->setEnabled(RuleDlgKit::SelectedRow(vm_pList) >= 0);
}

void CDlg_EventAddAction::m_S_OnOK()
{
    const int row = RuleDlgKit::SelectedRow(vm_pList);
    if (row < 0)
        return;
    // The caller may leave the pointer null; the dialog still accepts. After Cancel the caller's
    // variable is untouched.
    if (vm_pnChosenType)
        *vm_pnChosenType = int(vm_pList->GetItemData(row));
    accept();
}
