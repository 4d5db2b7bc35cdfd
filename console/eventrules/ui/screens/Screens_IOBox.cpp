// States of the I/O-module set-up and the point-name dialog for the screens program: empty,
// a TCP module chosen, an RS-485 module chosen, and the names of 2 inputs and 1 output.
#include "console/eventrules/CIOBoxDoc.h"
#include "console/eventrules/ui/CDlg_ExternalIONameSetting.h"
#include "console/eventrules/ui/CDlg_IOBoxSetting.h"
#include "console/eventrules/ui/screens/ScreensRuleEnv.h"
#include "global/env/CEnvObj.h"
#include "gui/screens/QxScreens.h"

#include <QListWidget>
#include <QTest>

#include <memory>

namespace ScreensIOBox
{
// Registers states of two I/O dialogs, with makers that build a dialog over an environment holding
// the two modules below or none. The set-up dialog reads the environment itself and is brought to
// its state by a real mouse click on a list row. The name dialog works on a document that is
// opened here first and passed in by pointer. The order of the modules matters, since the makers
// address them by row or index.
const char *kModules = "<root><IOBox>"
                       "<I000 Protocol=\"TCP\" Name=\"Gate\" IP=\"127.0.0.1\" Port=\"502\" DINum=\"4\" DONum=\"2\" "
                       "COMPort=\"-1\" Stop=\"1\" Used=\"1\" DI000=\"Door\" DI001=\"Window\" DO000=\"Siren\"/>"
                       "<I001 Protocol=\"RS485\" Name=\"Hall\" COMPort=\"1\" BaudRate=\"9600\" Pariy=\"None\" "
                       "DataBits=\"8\" Stop=\"1\" DINum=\"8\" DONum=\"1\" Port=\"0\" Used=\"1\"/>"
                       "</IOBox></root>";

CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, const char *pl_szIOBox)
{
    return ScreensRuleEnv::Env(vl_sFixtures, QStringLiteral("iobox-") + vl_sName, {{"iobox.xml", pl_szIOBox}});
}

// vl_nRow serves two purposes: a negative value leaves out the module document and the click,
// while 0 or 1 picks a module of kModules.
std::unique_ptr<QWidget> MakeSetting(const QString &vl_sFixtures, const QString &vl_sName, int vl_nRow)
{
    auto dlg = std::make_unique<CDlg_IOBoxSetting>(Env(vl_sFixtures, vl_sName, vl_nRow < 0 ? nullptr : kModules));
    dlg->show();
    if (vl_nRow >= 0)
    {
        QListWidget *list = dlg->m_F_p_List();
        // The click comes after show(), so the row has been laid out and its rectangle is usable.
        // It goes to the viewport because visualItemRect gives viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(vl_nRow)).center());
    }
    return dlg;
}

std::unique_ptr<QWidget> MakeNames(const QString &vl_sFixtures)
{
    // Static because the dialog keeps its address after this function returns. A second call opens
    // the same object again, so two such dialogs would share it.
    static CIOBoxDoc doc;
    CEnvObj *env = Env(vl_sFixtures, QStringLiteral("names"), kModules);
    doc.m_S_Open(env->m_F_sz_GetConfigFolder());
    auto dlg = std::make_unique<CDlg_ExternalIONameSetting>(env);
    dlg->vm_pDoc = &doc;
    dlg->vm_nModule = 0;
    // The counts are set by hand and not taken from the module, whose DINum is 4 and DONum 2. They
    // match the names it stores: DI000, DI001 and DO000.
    dlg->vm_nInputs = 2;
    dlg->vm_nOutputs = 1;
    dlg->show();
    return dlg;
}

const bool vs_bAdded = [] {
    QxScreens::Add("CDlg_IOBoxSetting", "empty", [](const QString &f) { return MakeSetting(f, QStringLiteral("empty"), -1); });
    QxScreens::Add("CDlg_IOBoxSetting", "tcp-module-selected", [](const QString &f) { return MakeSetting(f, QStringLiteral("tcp"), 0); });
    QxScreens::Add("CDlg_IOBoxSetting", "rs485-module-selected",
                   [](const QString &f) { return MakeSetting(f, QStringLiteral("rs485"), 1); });
    QxScreens::Add("CDlg_ExternalIONameSetting", "two-inputs-one-output", [](const QString &f) { return MakeNames(f); });
    return true;
}();
}
