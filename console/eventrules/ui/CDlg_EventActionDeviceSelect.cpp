/*
 * Edits the actions that consist of nothing but a set of cameras, with one dialog serving four
 * action types. vm_nActionType selects the window title and, through CEventRuleDoc, the count key
 * and child prefix under which the cameras are stored, so it has to be set before m_S_Fill runs.
 * m_S_Fill ticks the stored cameras in the list, and m_S_OnOK replaces the stored set with the
 * ticked ones.
 */
#include "console/eventrules/ui/CDlg_EventActionDeviceSelect.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "gui/list/CListCtrlEx.h"

#include <QPushButton>

namespace DeviceSelectDlgImpl
{
    struct stDef_Kind
    {
        int nType;
        const char *szKey;
        const char *szDefault;
    };
    // m_S_OnOK passes the same four type numbers to m_S_CountRule, so keep the two lists in step
    // when adding a kind.
    constexpr stDef_Kind kKinds[] = {{0, "Display_On_Channel", "Display On Channel"},
                                     {5, "Record", "Record"},
                                     {6, "Snapshot_image", "Snapshot image"},
                                     {10, "Navigation", "Navigation"}};
    const stDef_Kind *KindOf(int vl_nType)
    {
        for (const stDef_Kind &k : kKinds)
            if (k.nType == vl_nType)
                return &k;
        return nullptr;
    }
}

using namespace DeviceSelectDlgImpl;

CDlg_EventActionDeviceSelect::CDlg_EventActionDeviceSelect(QWidget *pl_pParent)
    : CDlg_EventActionBase(pl_pParent, QStringLiteral("CDlg_EventActionDeviceSelect"), 260, 200)
{
    vm_pList = m_F_p_MakeCamList(vs_nIdList, RuleDlgKit::ToPixels(font(), {7, 7, 246, 160}), 189);
}

void CDlg_EventActionDeviceSelect::m_S_Fill()
{
    const stDef_Kind *kind = KindOf(vm_nActionType);
    std::vector<stDef_CamEntry> checked;
    if (kind && vm_pEventDoc)
    {
        const QString path = m_F_s_ActionPath();
        QString countKey, prefix;
        CEventRuleDoc::s_F_b_SubEntryKind(vm_nActionType, countKey, prefix);
        const CXmlObj &x = vm_pEventDoc->m_F_r_Xml();
        const int count = int(x.m_F_n_GetValueInt(path, countKey, 0));
        // The count comes from the document, so the cap bounds the loop: a stored 100000 reads
        // 4096 entries. An entry without Dev or DevCh is read as -1.
        for (int j = 0; j < count && j < 4096; ++j)
        {
            const QString e = CEventRuleDoc::s_F_s_Child(path, prefix, j);
            checked.push_back({int(x.m_F_n_GetValueInt(e, QStringLiteral("Dev"), -1)),
                               int(x.m_F_n_GetValueInt(e, QStringLiteral("DevCh"), -1))});
        }
    }
    m_S_FillCamList(vm_pList, checked);
    m_S_WatchList(vm_pList);
    vm_pOk->setEnabled(vm_pList->GetItemCount() > 0);
    setWindowTitle(kind ? m_F_s_Text(kind->szKey, kind->szDefault) : QString());
}

void CDlg_EventActionDeviceSelect::m_S_OnOK()
{
    CXmlObj *x = m_F_p_Event();
    // An unknown type stops here before anything is written, since it has no known count key or
    // prefix.
    if (!x || !KindOf(vm_nActionType) || vm_pList->GetItemCount() == 0)
        return;
    const std::vector<stDef_CamEntry> chosen = m_F_v_Chosen(vm_pList);
    const QString path = m_F_s_ActionPath();
    // The old entries go under the count key of this action's kind.
    QString countKey, prefix;
    CEventRuleDoc::s_F_b_SubEntryKind(vm_nActionType, countKey, prefix);
    // The old count must be read before m_S_SetSubEntries stores the new set. Going from five
    // cameras to two, children 000 to 004 are all removed first, so 002 to 004 don't linger.
    const int old = int(x->m_F_n_GetValueInt(path, countKey, 0));
    for (int j = 0; j < old && j < 4096; ++j)
        x->m_F_b_RemoveNods(path, QString::asprintf("%s%03d", qPrintable(prefix), j));
    m_S_CountRule({0, 5, 6, 10});
    x->m_F_b_SetValue(path, QStringLiteral("Type"), LONG(vm_nActionType));
    vm_pEventDoc->m_S_SetSubEntries(path, chosen);
    accept();
}
