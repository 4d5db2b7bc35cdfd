/*
 * Edits a notification made of a code, a title, a message and a set of cameras. m_S_Fill loads the
 * three texts and ticks the cameras stored as numbered Notify children of the action node.
 * m_S_OnOK requires all three texts and a non-empty camera list, then replaces the old children
 * with the ticked cameras. Count ties the two together: it tells how many children to read on
 * loading and how many to remove before saving.
 */
#include "console/eventrules/ui/CDlg_EventActionPushNotify.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "gui/list/CListCtrlEx.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CDlg_EventActionPushNotify::CDlg_EventActionPushNotify(QWidget *pl_pParent)
    : CDlg_EventActionBase(pl_pParent, QStringLiteral("CDlg_EventActionPushNotify"), 260, 230)
{
    const QFont f = font();
    // The ids follow the rows from top to bottom rather than numeric order. m_S_Fill sets the
    // captions by the same index, so the last one labels the camera list.
    const int labelIds[4] = {1565, 1569, 1570, 1566};
    for (int i = 0; i < 4; ++i)
    {
        vm_pLabels[i] = new QLabel(this);
        vm_pLabels[i]->setObjectName(QString::number(labelIds[i]));
        vm_pLabels[i]->setGeometry(RuleDlgKit::ToPixels(f, {7, 9 + 18 * i, 70, 12}));
    }
    // Rows are 18 units apart and each edit sits 2 units above its label's top: row 2 puts the
    // edit at 43 and the label at 45.
    auto edit = [&](int id, int row) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setGeometry(RuleDlgKit::ToPixels(f, {80, 7 + 18 * row, 173, 14}));
        return e;
    };
    vm_pCode = edit(vs_nIdCode, 0);
    vm_pTitle = edit(vs_nIdTitle, 1);
    vm_pMessage = edit(vs_nIdMessage, 2);
    const QRect rc = RuleDlgKit::ToPixels(f, {7, 75, 246, 125});
    vm_pList = m_F_p_MakeCamList(vs_nIdList, rc, rc.width() - 81);
}

void CDlg_EventActionPushNotify::m_S_Fill()
{
    std::vector<stDef_CamEntry> checked;
    if (const CXmlObj *x = m_F_p_Event())
    {
        const QString path = m_F_s_ActionPath();
        vm_pCode->setText(x->m_F_s_GetValue(path, QStringLiteral("Topic"), QString()));
        vm_pTitle->setText(x->m_F_s_GetValue(path, QStringLiteral("Event"), QString()));
        vm_pMessage->setText(x->m_F_s_GetValue(path, QStringLiteral("MSG"), QString()));
        const int count = int(x->m_F_n_GetValueInt(path, QStringLiteral("Count"), 0));
        // The cap keeps an oversized stored count from running on: at most 4096 children are read,
        // and missing values become -1.
        for (int j = 0; j < count && j < 4096; ++j)
        {
            const QString e = CEventRuleDoc::s_F_s_Child(path, QStringLiteral("Notify"), j);
            checked.push_back({int(x->m_F_n_GetValueInt(e, QStringLiteral("Dev"), -1)),
                               int(x->m_F_n_GetValueInt(e, QStringLiteral("DevCh"), -1))});
        }
    }
    m_S_FillCamList(vm_pList, checked);
    m_S_WatchList(vm_pList);
    vm_pOk->setEnabled(vm_pList->GetItemCount() > 0);
    setWindowTitle(m_F_s_Text("PushNotify", "Push Notify"));
    vm_pLabels[0]->setText(m_F_s_Text("NotifyCode", "Notify Code"));
    vm_pLabels[1]->setText(m_F_s_Text("NotifyTitle", "Notify Title"));
    vm_pLabels[2]->setText(m_F_s_Text("NotifyMessage", "Notify Message"));
    vm_pLabels[3]->setText(m_F_s_Text("Camera", "Camera"));
}

void CDlg_EventActionPushNotify::m_S_OnOK()
{
    CXmlObj *x = m_F_p_Event();
    // These checks come before the first write, so a refused OK leaves the event unchanged.
    if (!x || vm_pCode->text().isEmpty() || vm_pTitle->text().isEmpty() || vm_pMessage->text().isEmpty() ||
        vm_pList->GetItemCount() == 0)
        return;
    const QString path = m_F_s_ActionPath();
    x->m_F_b_SetValue(path, QStringLiteral("Topic"), vm_pCode->text());
    x->m_F_b_SetValue(path, QStringLiteral("Event"), vm_pTitle->text());
    x->m_F_b_SetValue(path, QStringLiteral("MSG"), vm_pMessage->text());
    // Count still holds the old number here and must be read before it is overwritten below.
    // Shrinking from five cameras to two removes Notify000 to Notify004, then writes 000 and 001
    // and sets Count to 2.
    const int old = int(x->m_F_n_GetValueInt(path, QStringLiteral("Count"), 0));
    for (int j = 0; j < old && j < 4096; ++j)
        x->m_F_b_RemoveNods(path, QString::asprintf("Notify%03d", j));
    const std::vector<stDef_CamEntry> chosen = m_F_v_Chosen(vm_pList);
    int n = 0;
    for (const stDef_CamEntry &c : chosen)
    {
        // Children are numbered from 000 without gaps, as the loop in m_S_Fill expects, and n ends
        // as the number written.
        const QString e = path + QString::asprintf("/Notify%03d", n++);
        x->m_F_b_SetValue(e, QStringLiteral("Dev"), LONG(c.nDev));
        x->m_F_b_SetValue(e, QStringLiteral("DevCh"), LONG(c.nCh));
    }
    m_S_CountRule({14});
    x->m_F_b_SetValue(path, QStringLiteral("Count"), LONG(n));
    x->m_F_b_SetValue(path, QStringLiteral("Type"), LONG(vm_nActionType));
    accept();
}
