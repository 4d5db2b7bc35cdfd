// Division groups in the screens program: the group editor in each layout with a selected
// tile, the management dialog filtered, the group pane with its groups.
#include "console/liveview/group/CDlg_GroupManagement.h"
#include "console/liveview/group/CDlg_GroupSetting.h"
#include "console/liveview/toolbox/CTabToolWnd_DivisionGroup.h"
#include "base/xml/CXmlObj.h"
#include "gui/screens/QxScreens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <memory>

namespace ScreensDivGroup
{
// Sample data with gaps on purpose of the cases: D003 is missing, so device numbers and list
// positions differ; G001 has no AutoScan, so its box opens clear; G002 has no Remark, and G003 has
// no cells.
const char *const kSystem =
    "<root><Device><D000><C000 Enable=\"1\" Name=\"Entrance\"/></D000><D001><C000 Enable=\"1\" Name=\"Lobby\"/></D001>"
    "<D002><C000 Enable=\"1\" Name=\"Yard\"/></D002><D004><C000 Enable=\"1\" Name=\"Garage\"/></D004></Device>"
    "<Group AutoScan=\"1\">"
    "<G000 Name=\"Front door\" Remark=\"day shift\" DivType=\"1\" AutoScan=\"1\"><Ch000 Dev=\"0\"/><Ch001 Dev=\"1\"/>"
    "<Ch002 Dev=\"2\"/></G000>"
    "<G001 Name=\"MAIN LOBBY 2\" Remark=\"\" DivType=\"4\"><Ch000 Dev=\"1\"/><Ch005 Dev=\"4\"/></G001>"
    "<G002 Name=\"Lobby side\" DivType=\"2\"><Ch000 Dev=\"1\"/></G002>"
    "<G003 Name=\"Everything\" DivType=\"8\"/>"
    "</Group></root>";

// One static document serves every scene, so the raw pointers given to dialogs and pane stay valid
// after the factory returns. It is loaded on first use, and again if it has been closed since.
CXmlObj *System()
{
    static CXmlObj doc;
    if (!doc.m_F_b_IsOpen())
        doc.m_F_b_LoadXML(QString::fromLatin1(kSystem));
    return &doc;
}

std::unique_ptr<QWidget> MakeEditor(int vl_nLayout)
{
    auto dlg = std::make_unique<CDlg_GroupSetting>(nullptr);
    dlg->vm_nOpenMode = 1;
    dlg->vm_pTargetXML = System();
    dlg->vm_sGroupKey = QStringLiteral("G001");
    // The copy and the key must be in place before OnInitDialog, which reads G001 from them.
    dlg->vm_objXML.m_F_b_LoadXML(System()->m_F_s_GetXML());
    dlg->OnInitDialog();
    QComboBox *layout = dlg->m_F_p_LayoutCombo();
    layout->setCurrentIndex(layout->findData(vl_nLayout));
    // Needed because setCurrentIndex does not emit activated; without it the tiles would keep the
    // stored layout 4.
    dlg->OnLayoutChange();
    // Layout 0 has a single cell, so cell 1 can be selected from layout 1 on.
    dlg->m_S_SelectCell(vl_nLayout > 0 ? 1 : 0);
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> MakeManagement()
{
    auto dlg = std::make_unique<CDlg_GroupManagement>(nullptr);
    dlg->vm_pTargetXML = System();
    dlg->vm_objXML.m_F_b_LoadXML(System()->m_F_s_GetXML());
    dlg->OnInitDialog();
    dlg->m_F_p_FilterEdit()->setText(QStringLiteral("lobby"));
    dlg->m_F_p_FilterBox()->setChecked(true);
    // Called after both the text and the box are set.
    dlg->OnFilter();
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> MakePane()
{
    auto pane = std::make_unique<CTabToolWnd_DivisionGroup>(nullptr, System(), nullptr, nullptr);
    pane->m_S_Create(nullptr, CRect(0, 0, 300, 300), QStringLiteral("Division Group"), 3, 1, 0);
    return pane;
}

// Initialising this constant runs the lambda, which registers the scenes at program start without
// a call from elsewhere.
[[maybe_unused]] const bool vs_bAdded = [] {
    const char *const names[9] = {"layout-1",  "layout-4",  "layout-6",  "layout-9", "layout-16",
                                  "layout-25", "layout-32", "layout-49", "layout-64"};
    for (int l = 0; l < 9; ++l)
        QxScreens::Add("CDlg_GroupSetting", names[l], [l](const QString &) { return MakeEditor(l); });
    QxScreens::Add("CDlg_GroupManagement", "filtered-lobby", [](const QString &) { return MakeManagement(); });
    QxScreens::Add("CTabToolWnd_DivisionGroup", "with-groups", [](const QString &) { return MakePane(); });
    return true;
}();
} // namespace ScreensDivGroup
