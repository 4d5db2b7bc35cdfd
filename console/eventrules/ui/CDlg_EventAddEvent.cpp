/*
 * Offers the events that one camera, I/O module or recorder channel can take and adds the chosen
 * one to the document as a new set. On the first show, m_S_Fill gathers what the source can do and
 * turns the candidates into rows holding an event code. m_S_OnSelect derives the input number from
 * the selected row's name, and m_S_OnOK passes code and input on to m_F_n_AddSet.
 */
#include "console/eventrules/ui/CDlg_EventAddEvent.h"

#include "console/eventrules/CEventRuleDoc.h"
#include "console/eventrules/CEventRuleFunc.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "gui/core/CDlgUnit.h"
#include "gui/list/CListCtrlEx.h"

#include <QPushButton>
#include <QRegularExpression>

namespace AddEventDlgImpl
{
    using RuleDlgKit::stDef_Place;
    // Given in dialog units; the constructor's 314 by 183 size must stay large enough for these
    // places.
    constexpr stDef_Place kList{7, 7, 300, 150};
    constexpr stDef_Place kOk{202, 162, 50, 14};
    constexpr stDef_Place kCancel{257, 162, 50, 14};
}

using namespace AddEventDlgImpl;

CDlg_EventAddEvent::CDlg_EventAddEvent(QWidget *pl_pParent) : QDialog(pl_pParent)
{
    setObjectName(QStringLiteral("CDlg_EventAddEvent"));
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, 314), CDlgUnit::s_F_n_ToPixelY(f, 183));
    vm_pList = RuleDlgKit::ReportList(this, vs_nIdList, kList);
    // Can run before the OK button exists, which is why m_S_OnSelect tests vm_pOk.
    connect(vm_pList, &QTreeWidget::itemSelectionChanged, this, [this] { m_S_OnSelect(); });
}

CDlg_EventAddEvent::~CDlg_EventAddEvent() = default;

void CDlg_EventAddEvent::showEvent(QShowEvent *pl_pEvent)
{
    // The caller sets the members after construction: texts and rows are made when it shows.
    if (!vm_bFilled)
    {
        vm_bFilled = true;
        m_S_Fill();
    }
    QDialog::showEvent(pl_pEvent);
}

void CDlg_EventAddEvent::m_S_Fill()
{
    vm_pOk = RuleDlgKit::Button(this, vs_nIdOk, kOk, vm_pEnv, QStringLiteral("OK_16.png"), QStringLiteral("OK"),
                                QStringLiteral("OK"));
    vm_pCancel = RuleDlgKit::Button(this, vs_nIdCancel, kCancel, vm_pEnv, QStringLiteral("Cancel_16.png"),
                                    QStringLiteral("Cancel"), QStringLiteral("Cancel"));
    // Needed because the dialog's existing children were already shown when the show event
    // arrived.
    vm_pOk->show();
    vm_pCancel->show();
    connect(vm_pOk, &QPushButton::clicked, this, [this] { m_S_OnOK(); });
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    setWindowTitle(RuleDlgKit::Text(vm_pEnv, QStringLiteral("AddEvent"), QStringLiteral("Add Event")));
    vm_pList->InsertColumn(0, RuleDlgKit::Text(vm_pEnv, QStringLiteral("EventType"), QStringLiteral("Event Type")), 0, 150);
    vm_pList->InsertColumn(1, RuleDlgKit::Text(vm_pEnv, QStringLiteral("Description"), QStringLiteral("Description")), 0, 297);

    if (vm_pEventDoc)
    {
        CEnvObj *env = vm_pEnv;
        // Lets the candidate code fetch translated texts through a plain callback. It captures the
        // environment pointer, which may be null.
        const pfnDef_LangText text = [env](const QString &k, const QString &d) { return RuleDlgKit::Text(env, k, d); };
        // These defaults stay in force for the recorder: with vm_nOwner -1 and kind 0, neither
        // branch below runs.
        CEventRuleFunc::stDef_CamCaps caps;
        int moduleDI = 0;
        // For kind 1 the owner is a module number: module 7 reads DINum from /root/IOBox/I007.
        // Without the environment, the XML or the key, the count stays 0.
        if (vm_nOwnerKind == 1)
        {
            if (vm_pEnv)
                if (CXmlObj *io = vm_pEnv->m_F_p_GetExternalIOXML())
                    moduleDI = int(io->m_F_n_GetValueInt(QString::asprintf("/root/IOBox/I%03d", vm_nOwner),
                                                         QStringLiteral("DINum"), 0));
        }
        else if (vm_nOwner >= 0 && vm_pEnv)
        {
            // No device block (not made yet): only what every camera offers.
            CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vm_nOwner, false);
            caps = CEventRuleFunc::stDef_CamCaps::s_F_st_Read(dev ? dev->m_F_p_GetData() : nullptr, vm_nChannel);
        }
        const auto rows = CEventRuleFunc::s_F_v_EventCandidates(vm_pEventDoc->m_F_r_Xml(), vm_nOwner, vm_nOwnerKind,
                                                               vm_nChannel, caps, moduleDI, text);
        for (const auto &c : rows)
        {
            const int row = vm_pList->InsertItem(vm_pList->GetItemCount(), c.sName);
            vm_pList->SetItemText(row, 1, c.sDesc);
            // OK takes the event code from here, while the input number comes from the name in
            // column 0.
            vm_pList->SetItemData(row, uint64_t(c.nCode));
        }
        // The input number ends the name: the column shows it whole.
        vm_pList->m_F_n_FitColumn(0);
    }
    RuleDlgKit::SelectRow(vm_pList, 0);
    // Run by hand so that an empty list also disables OK and resets vm_nDINum.
    m_S_OnSelect();
}

void CDlg_EventAddEvent::m_S_OnSelect()
{
    const int row = RuleDlgKit::SelectedRow(vm_pList);
    if (vm_pOk)
        vm_pOk->setEnabled(row >= 0);
    // The input of a row is the number after its name's last "_".
    vm_nDINum = -1;
    if (row >= 0)
    {
        // The "$" ties the digits to the end of the name: "Door_2_13" gives 13, and "Motion" gives
        // no match. Texts that end in an underscore and digits for another reason would be read as
        // an input.
        static const QRegularExpression suffix(QStringLiteral("_(\\d+)$"));
        const QRegularExpressionMatch m = suffix.match(vm_pList->GetItemText(row, 0));
        if (m.hasMatch())
            vm_nDINum = m.captured(1).toInt();
    }
}

void CDlg_EventAddEvent::m_S_OnOK()
{
    const int row = RuleDlgKit::SelectedRow(vm_pList);
    if (row < 0 || !vm_pEventDoc)
        return;
    // Brings vm_nDINum in line with the selected row just before it is used.
    m_S_OnSelect();
    const QString channel = CEventRuleDoc::s_F_s_ChannelPath(vm_nOwner, vm_nOwnerKind, vm_nChannel);
    // A negative result means no set was added; the dialog stays open without a message.
    if (vm_pEventDoc->m_F_n_AddSet(channel, int(vm_pList->GetItemData(row)), vm_nDINum) < 0)
        return;
    accept();
}
