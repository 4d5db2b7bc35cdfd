/*
 * Edits the point names of one I/O module in a single flat list, the inputs first and the outputs
 * after them. The rows are made from the document on the first show; selecting a row copies its
 * name into the edit field, Update copies the field back into that row, and OK splits the rows at
 * the input count and hands both parts to the document. A row's position is its point's identity,
 * so the rows must keep their order and number between filling and OK.
 */
#include "console/eventrules/ui/CDlg_ExternalIONameSetting.h"

#include "console/eventrules/CIOBoxDoc.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace NameDlgImpl
{
    using RuleDlgKit::stDef_Place;
    // Dialog-unit places of the controls (the dialog is 236 x 198 units).
    constexpr stDef_Place kList{7, 7, 222, 140};
    constexpr stDef_Place kNameLabel{7, 154, 30, 10};
    constexpr stDef_Place kName{40, 152, 134, 12};
    // Ends at 179 + 50 = 229 units, the right edge of the list (7 + 222); Cancel keeps the same
    // edge.
    constexpr stDef_Place kUpdate{179, 151, 50, 15};
    constexpr stDef_Place kOk{126, 176, 50, 15};
    constexpr stDef_Place kCancel{179, 176, 50, 15};
    // The header click would reorder the rows, whose order is the points' order: it goes to
    // this dialog, which keeps the order.
    constexpr int kNoSort = 1;
}

using namespace NameDlgImpl;

CDlg_ExternalIONameSetting::CDlg_ExternalIONameSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CDlg_ExternalIONameSetting"));
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, 236), CDlgUnit::s_F_n_ToPixelY(f, 198));

    vm_pList = new CListCtrlEx(this);
    vm_pList->setObjectName(QString::number(vs_nIdList));
    vm_pList->setGeometry(RuleDlgKit::ToPixels(f, kList));
    vm_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    vm_pList->m_S_SetSortCommand(this, kNoSort);
    vm_pNameLabel = new QLabel(this);
    vm_pNameLabel->setObjectName(QString::number(vs_nIdNameLabel));
    vm_pNameLabel->setGeometry(RuleDlgKit::ToPixels(f, kNameLabel));
    vm_pName = new QLineEdit(this);
    vm_pName->setObjectName(QString::number(vs_nIdName));
    vm_pName->setGeometry(RuleDlgKit::ToPixels(f, kName));
    vm_pUpdate = RuleDlgKit::Button(this, vs_nIdUpdate, kUpdate, vm_pEnv, QStringLiteral("update_16.png"),
                                    QStringLiteral("Update"), QString());
    // Stays off until m_S_OnSelect finds a selected row, since an update needs a row to write to.
    vm_pUpdate->setEnabled(false);
    vm_pOk = RuleDlgKit::Button(this, vs_nIdOk, kOk, vm_pEnv, QStringLiteral("OK_16.png"), QStringLiteral("OK"),
                                QStringLiteral("OK"));
    vm_pOk->setDefault(true);
    vm_pCancel = RuleDlgKit::Button(this, vs_nIdCancel, kCancel, vm_pEnv, QStringLiteral("Cancel_16.png"),
                                    QStringLiteral("Cancel"), QStringLiteral("Cancel"));

    // The list in full rows, an "ID" and a "Name" column.
    // 50 pixels hold a label in the classic dialog font; a wider font widens the column so
    // that no label is cut.
    const int idWidth = std::max(50, vm_pList->fontMetrics().horizontalAdvance(QStringLiteral("DO000 ")) + 12);
    vm_pList->InsertColumn(0, m_F_s_Text("ID", "ID"), 0, idWidth);
    vm_pList->InsertColumn(1, m_F_s_Text("Name", "Name"), 0, 320);
    vm_pNameLabel->setText(m_F_s_Text("Name", "Name"));
    setWindowTitle(m_F_s_Text("External_Device_Setting", "External Device Setting"));

    // The selection signal also follows the arrow keys, so the name field keeps up with the
    // selected row without a mouse click.
    connect(vm_pList, &QTreeWidget::itemSelectionChanged, this, [this] { m_S_OnSelect(); });
    connect(vm_pUpdate, &QPushButton::clicked, this, [this] { m_S_OnUpdate(); });
    connect(vm_pOk, &QPushButton::clicked, this, [this] { m_S_OnOK(); });
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CDlg_ExternalIONameSetting::~CDlg_ExternalIONameSetting() = default;

QString CDlg_ExternalIONameSetting::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    return RuleDlgKit::Text(vm_pEnv, QString::fromLatin1(pl_szKey), QString::fromLatin1(pl_szDefault));
}

void CDlg_ExternalIONameSetting::showEvent(QShowEvent *pl_pEvent)
{
    // The caller sets the members after construction: the rows are made when it shows.
    if (!vm_bFilled)
    {
        // Show events can come more than once, as after minimizing; a second fill would insert the
        // rows again.
        vm_bFilled = true;
        m_S_Fill();
    }
    QDialog::showEvent(pl_pEvent);
}

// The row number runs on through both loops while the labels restart at 0: with 4 inputs and 2
// outputs, rows 0 to 3 are DI000 to DI003 and rows 4 and 5 are DO000 and DO001. Without a document
// the list stays empty.
void CDlg_ExternalIONameSetting::m_S_Fill()
{
    std::vector<QString> inputs, outputs;
    if (vm_pDoc)
        vm_pDoc->m_S_GetPointNames(vm_nModule, vm_nInputs, vm_nOutputs, inputs, outputs);
    // Counted from the names received, not taken from vm_nInputs, because m_S_OnOK splits the rows
    // at this number.
    vm_nInputRows = int(inputs.size());
    int row = 0;
    for (size_t i = 0; i < inputs.size(); ++i, ++row)
    {
        vm_pList->InsertItem(row, QString::asprintf("DI%03d ", int(i)));
        vm_pList->SetItemText(row, 1, inputs[i]);
    }
    for (size_t j = 0; j < outputs.size(); ++j, ++row)
    {
        vm_pList->InsertItem(row, QString::asprintf("DO%03d ", int(j)));
        vm_pList->SetItemText(row, 1, outputs[j]);
    }
}

// Losing the selection disables Update but leaves the text in the name field.
void CDlg_ExternalIONameSetting::m_S_OnSelect()
{
    const QList<QTreeWidgetItem *> sel = vm_pList->selectedItems();
    vm_nSelected = sel.isEmpty() ? -1 : vm_pList->indexOfTopLevelItem(sel.front());
    if (vm_nSelected >= 0)
        vm_pName->setText(vm_pList->GetItemText(vm_nSelected, 1));
    vm_pUpdate->setEnabled(vm_nSelected >= 0);
}

void CDlg_ExternalIONameSetting::m_S_OnUpdate()
{
    if (vm_nSelected < 0 || vm_nSelected >= vm_pList->GetItemCount())
        return;
    vm_pList->SetItemText(vm_nSelected, 1, vm_pName->text());
}

// With vm_nInputRows at 4, rows 0 to 3 go to the inputs and the rest to the outputs, in row order.
// The names come from the list, so text in the name field counts only once Update has put it into
// a row.
void CDlg_ExternalIONameSetting::m_S_OnOK()
{
    // Every row is written, an unnamed point as an empty name.
    std::vector<QString> in, out;
    for (int i = 0; i < vm_pList->GetItemCount(); ++i)
        (i < vm_nInputRows ? in : out).push_back(vm_pList->GetItemText(i, 1));
    if (vm_pDoc)
        vm_pDoc->m_S_SetPointNames(vm_nModule, in, out);
    accept();
}
