// The editor's table of action dialogs: which dialog adds and edits an action of each type.
#include "console/eventrules/ui/CDlg_EventActionBase.h"
#include "console/eventrules/ui/CDlg_EventActionDO.h"
#include "console/eventrules/ui/CDlg_EventActionDeviceSelect.h"
#include "console/eventrules/ui/CDlg_EventActionExternalDO.h"
#include "console/eventrules/ui/CDlg_EventActionPreset.h"
#include "console/eventrules/ui/CDlg_EventActionPreview.h"
#include "console/eventrules/ui/CDlg_EventActionPushNotify.h"
#include "console/eventrules/ui/CDlg_EventActionSend.h"
#include "console/eventrules/ui/CDlg_EventSetting.h"

namespace EventActionDialogsImpl
{
    // Runs one dialog of class T modally and returns its exec() result. The dialog lives on the
    // stack, so each call starts with a fresh one and nothing carries over between edits.
    template <class T>
    int Run(const stDef_ActionDlgArgs &vl_args)
    {
        T dlg(vl_args.pParent);
        dlg.m_S_SetPlace(vl_args);
        // The type is assigned only in classes that have an accessible vm_nActionType; for the
        // others this branch is dropped at compile time. It matters where one class serves several
        // types.
        if constexpr (requires { dlg.vm_nActionType; })
            dlg.vm_nActionType = vl_args.nType;
        return dlg.exec();
    }
}

std::map<int, std::function<int(const stDef_ActionDlgArgs &)>> CDlg_EventActionBase::s_F_m_Dialogs()
{
    using namespace EventActionDialogsImpl;
    // Types 4, 7, 8 and 12 have no entry, so s_S_RegisterAll registers no dialog for them.
    return {{0, Run<CDlg_EventActionDeviceSelect>},  {1, Run<CDlg_EventActionEMail>},
            {2, Run<CDlg_EventActionDO>},            {3, Run<CDlg_EventActionFTP>},
            {5, Run<CDlg_EventActionDeviceSelect>},  {6, Run<CDlg_EventActionDeviceSelect>},
            {9, Run<CDlg_EventActionPreset>},        {10, Run<CDlg_EventActionDeviceSelect>},
            {11, Run<CDlg_EventActionPreview>},      {13, Run<CDlg_EventActionExternalDO>},
            {14, Run<CDlg_EventActionPushNotify>}};
}

void CDlg_EventActionBase::s_S_RegisterAll()
{
    // The map is a temporary that the range-for keeps alive until the loop ends.
    for (auto &[type, fn] : s_F_m_Dialogs())
        CDlg_EventSetting::s_S_SetActionDialog(type, fn);
}
