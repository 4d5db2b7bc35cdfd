/*
 * Picks an external I/O module, one of its outputs and the state to set, and stores them as a Type
 * 13 action. Both lists are built from the module document in vm_pIOBoxXml, which a caller may
 * supply before m_S_Fill and which otherwise comes from the environment. Choosing another module
 * rebuilds the output list through m_S_FillOutputs. m_S_OnOK then saves the item data of the
 * lists, not their positions.
 */
#include "console/eventrules/ui/CDlg_EventActionExternalDO.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "global/env/CEnvObj.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

namespace ExternalDODlgImpl
{
    constexpr int kModules = 100;
    constexpr int kMaxOutputs = 256;
    // Module numbers are zero-based in the path: module 4 is /root/IOBox/I004.
    QString ModulePath(int vl_nModule) { return QString::asprintf("/root/IOBox/I%03d", vl_nModule); }
}

using namespace ExternalDODlgImpl;

CDlg_EventActionExternalDO::CDlg_EventActionExternalDO(QWidget *pl_pParent)
    : CDlg_EventActionBase(pl_pParent, QStringLiteral("CDlg_EventActionExternalDO"), 200, 110)
{
    const QFont f = font();
    vm_pGroup = new QGroupBox(this);
    vm_pGroup->setObjectName(QStringLiteral("1495"));
    vm_pGroup->setGeometry(RuleDlgKit::ToPixels(f, {7, 7, 186, 75}));
    vm_pModule = new QComboBox(this);
    vm_pModule->setObjectName(QString::number(vs_nIdModule));
    vm_pModule->setGeometry(RuleDlgKit::ToPixels(f, {15, 20, 170, 14}));
    vm_pOutput = new QComboBox(this);
    vm_pOutput->setObjectName(QString::number(vs_nIdOutput));
    vm_pOutput->setGeometry(RuleDlgKit::ToPixels(f, {15, 40, 80, 14}));
    vm_pState = new QComboBox(this);
    vm_pState->setObjectName(QString::number(vs_nIdState));
    vm_pState->setGeometry(RuleDlgKit::ToPixels(f, {105, 40, 80, 14}));
}

void CDlg_EventActionExternalDO::m_S_Fill()
{
    setWindowTitle(m_F_s_Text("DO", "DO"));
    vm_pGroup->setTitle(m_F_s_Text("Configuration", "Configuration"));
    if (!vm_pIOBoxXml && vm_pEnv)
        vm_pIOBoxXml = vm_pEnv->m_F_p_GetExternalIOXML();
    const int dev = m_F_n_ActionInt("Dev", -1);
    int pick = -1;
    // Modules whose Used value is 0 or missing are skipped, so list positions and module numbers
    // can differ. With only modules 2 and 7 in use, a stored Dev of 7 gives pick = 1.
    for (int i = 0; vm_pIOBoxXml && i < kModules; ++i)
    {
        if (vm_pIOBoxXml->m_F_n_GetValueInt(ModulePath(i), QStringLiteral("Used"), 0) == 0)
            continue;
        if (i == dev && pick < 0)
            pick = vm_pModule->count();
        const QString name = vm_pIOBoxXml->m_F_s_GetValue(ModulePath(i), QStringLiteral("Name"), QString());
        // The label counts from one while the item data keeps the zero-based number, so module 4
        // is shown as I005 and stored as 4.
        vm_pModule->addItem(QString::asprintf("I%03d ", i + 1) + name, i);
    }
    if (vm_pModule->count() == 0)
    {
        vm_pOk->setEnabled(false);
        return;
    }
    // The module has to be selected before m_S_FillOutputs, which takes the module number from the
    // current item.
    vm_pModule->setCurrentIndex(pick >= 0 ? pick : 0);
    m_S_FillOutputs(m_F_n_ActionInt("DO", -1));
    vm_pState->addItem(m_F_s_Text("DIO_True", "True"), 1);
    vm_pState->addItem(m_F_s_Text("DIO_False", "False"), 0);
    vm_pState->setCurrentIndex(m_F_n_ActionInt("Output", 0) != 0 ? 0 : 1);
    // The old output number means nothing on another module, so -1 is passed to select the first
    // output. Index 1 is False.
    connect(vm_pModule, &QComboBox::activated, this, [this] {
        m_S_FillOutputs(-1);
        vm_pState->setCurrentIndex(1);
    });
}

void CDlg_EventActionExternalDO::m_S_FillOutputs(int vl_nSelect)
{
    vm_pOutput->clear();
    const int module = vm_pModule->currentData().toInt();
    const int n = vm_pIOBoxXml ? int(vm_pIOBoxXml->m_F_n_GetValueInt(ModulePath(module), QStringLiteral("DONum"), 0)) : 0;
    // DONum is read from the document, so the list is capped at 256 entries; zero or a negative
    // value leaves it empty.
    for (int j = 0; j < n && j < kMaxOutputs; ++j)
        vm_pOutput->addItem(QString::asprintf("DO %d", j), j);
    const int idx = vm_pOutput->findData(vl_nSelect);
    vm_pOutput->setCurrentIndex(idx >= 0 ? idx : (vm_pOutput->count() > 0 ? 0 : -1));
}

void CDlg_EventActionExternalDO::m_S_OnOK()
{
    CXmlObj *x = m_F_p_Event();
    if (!x || vm_pModule->currentIndex() < 0)
        return;
    const QString path = m_F_s_ActionPath();
    m_S_CountRule({13});
    x->m_F_b_SetValue(path, QStringLiteral("Type"), LONG(13));
    x->m_F_b_SetValue(path, QStringLiteral("Dev"), LONG(vm_pModule->currentData().toInt()));
    x->m_F_b_SetValue(path, QStringLiteral("DevCh"), LONG(0));
    // An empty output list has no current item and is stored as -1, because toInt on its empty
    // data would give 0, a real output.
    x->m_F_b_SetValue(path, QStringLiteral("DO"), LONG(vm_pOutput->currentIndex() < 0 ? -1 : vm_pOutput->currentData().toInt()));
    x->m_F_b_SetValue(path, QStringLiteral("Output"), LONG(vm_pState->currentData().toInt()));
    accept();
}
