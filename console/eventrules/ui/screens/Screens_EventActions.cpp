// States of the event-rule action dialogs for the screens program, each empty (a new action
// of a system without cameras, modules or address book) and filled (an action being edited);
// the preview dialog in one, six and sixty-four cells.
#include "console/eventrules/CEventRuleDoc.h"
#include "console/eventrules/ui/CDlg_EventActionDO.h"
#include "console/eventrules/ui/CDlg_EventActionDeviceSelect.h"
#include "console/eventrules/ui/CDlg_EventActionExternalDO.h"
#include "console/eventrules/ui/CDlg_EventActionPreset.h"
#include "console/eventrules/ui/CDlg_EventActionPreview.h"
#include "console/eventrules/ui/CDlg_EventActionPushNotify.h"
#include "console/eventrules/ui/CDlg_EventActionSend.h"
#include "console/eventrules/ui/CDlg_EventSetting.h"
#include "console/eventrules/ui/screens/ScreensRuleEnv.h"
#include "global/device/CDevice_Base.h"
#include "global/shm/CShmDev_QX.h"
#include "gui/screens/QxScreens.h"

#include <functional>
#include <memory>

namespace ScreensEventActions
{
// Two devices, D000 with two cameras and D001 with one, plus three address book users. The filled
// states below refer to these by number and by address, so a change here has to be matched there.
const char *kSystem = "<root><Device><D000><C000 Name=\"Front door\"/><C001 Name=\"Side\"/></D000>"
                      "<D001><C000 Name=\"Yard\"/></D001></Device><AddressBook UserCount=\"3\">"
                      "<ABUser000 E_Mail=\"guard@example.org\"/><ABUser001 E_Mail=\"owner@example.org\"/>"
                      "<ABUser002 E_Mail=\"night@example.org\"/></AddressBook></root>";
const char *kModules = "<root><IOBox><I000 Used=\"1\" Name=\"Gate\" DONum=\"4\"/><I001 Used=\"1\" Name=\"Hall\" "
                       "DONum=\"2\"/></IOBox></root>";
const char *kAction = "Local/C000/Set000/Sch000/Action000";

// A driver that lists two presets.
class ScreenPresets : public CDevice_Base
{
public:
    // Deletes the object itself, so an instance must come from new, as in Env.
    void m_S_DeleteSelf() override { delete this; }
    bool m_F_b_StreamStart(int, nsBase::stDef_StreamStart, int) override { return true; }
    bool m_F_b_StreamStop(int, nsBase::stDef_StreamStop) override { return true; }
    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) override { return true; }
    void m_S_ExecCommand(int, uint64_t, int64_t, bool, int, int) override {}
    // The last argument carries the address of a QString as an integer. Only kind 1 with a
    // non-null address is answered, with one "number:name" line per preset; everything else
    // returns -1 and leaves the text alone. The filled preset state uses ID 3, which is the "Gate"
    // line.
    int m_F_n_GetCamInfo(int vl_nKind, uint64_t, int64_t vl_nText) override
    {
        auto *t = reinterpret_cast<QString *>(static_cast<intptr_t>(vl_nText));
        if (vl_nKind != 1 || !t)
            return -1;
        *t = QStringLiteral("1:Door\n3:Gate\n");
        return 1;
    }
    int m_F_n_DetectDev(int) override { return 1; }
    bool m_F_b_AdvSettingPage(bool) override { return false; }
    void m_S_CommStart() override {}
    void m_S_CommStop() override {}
};

CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, bool vl_bFull)
{
    // The empty variant still writes well-formed documents, only with nothing inside their
    // sections. event.xml is a bare root in both variants, because the action being edited comes
    // from Doc.
    CEnvObj *env = ScreensRuleEnv::Env(vl_sFixtures, QStringLiteral("actions-") + vl_sName,
                                       {{"system.xml", vl_bFull ? kSystem : "<root><Device/></root>"},
                                        {"iobox.xml", vl_bFull ? kModules : "<root><IOBox/></root>"},
                                        {"event.xml", "<root/>"}});
    if (vl_bFull)
    {
        // Only device 0 gets a driver; device 1 exists in system.xml alone.
        env->m_F_b_SetObjDevice(0, new ScreenPresets);
        // The shared block can be null, and then the output count is simply not set. With it,
        // record 0 has two outputs, which leaves room for DO 1 of the filled output state.
        if (CShmDev_QX *shm = env->m_F_p_GetShmDevInfo(0, true))
            shm->m_F_p_GetData()->chRecord[0].nDONum.Store(2);
    }
    return env;
}

// The working copy with the action being edited (empty: a new slot).
CEventRuleDoc *Doc(const QString &vl_sAction)
{
    // The documents stay here until the program ends, because callers get a raw pointer that a
    // shown dialog may go on using.
    static std::vector<std::unique_ptr<CEventRuleDoc>> docs;
    docs.push_back(std::make_unique<CEventRuleDoc>());
    // vl_sAction is not a whole element: it starts with the attributes, closes the opening tag
    // itself and may go on with child elements; only the tag name and the closing tag are added
    // here. An empty string leaves Sch000 without a child, although its ActionCount still says 1.
    docs.back()->m_F_r_Xml().m_F_b_LoadXML(QStringLiteral("<root><Local><C000 SetCount=\"1\"><Set000 Type=\"5\" "
                                                          "SchCount=\"1\"><Sch000 ActionCount=\"1\">%1</Sch000>"
                                                          "</Set000></C000></Local></root>")
                                               .arg(vl_sAction.isEmpty() ? QString() : QStringLiteral("<Action000 ") + vl_sAction +
                                                                                           QStringLiteral("</Action000>")));
    return docs.back().get();
}

// Builds a dialog of class T in the same order as the editor does: place first, then the type
// where the class has that member, then display. It uses show() instead of exec(), so the call
// returns at once and the caller owns the visible dialog.
template <class T>
std::unique_ptr<QWidget> Make(const QString &vl_sFixtures, const QString &vl_sName, int vl_nType, bool vl_bFull,
                              const QString &vl_sAction)
{
    auto dlg = std::make_unique<T>();
    stDef_ActionDlgArgs a;
    // The suffix gives the filled and the empty variant separate folders, so neither overwrites
    // the other's documents.
    a.pEnv = Env(vl_sFixtures, vl_sName + (vl_bFull ? QStringLiteral("-filled") : QStringLiteral("-empty")), vl_bFull);
    a.pDoc = Doc(vl_bFull ? vl_sAction : QString());
    a.nOwner = -1;
    // The zeros from here to nAction correspond to C000, Set000, Sch000 and Action000 in the
    // document that Doc builds; change both together.
    a.nKind = 0;
    a.nChannel = 0;
    a.nSet = 0;
    a.nSch = 0;
    a.nAction = 0;
    a.nType = vl_nType;
    dlg->m_S_SetPlace(a);
    if constexpr (requires { dlg->vm_nActionType; })
        dlg->vm_nActionType = vl_nType;
    dlg->show();
    return dlg;
}

// Registers a class twice, as "-empty" and as "-filled". The inner lambda captures by value
// because it runs after Add has returned; for vl_szName that copies only the pointer, so pass a
// string literal.
void Add(const char *vl_szClass, const char *vl_szName, int vl_nType, const QString &vl_sAction,
         std::function<std::unique_ptr<QWidget>(const QString &, const QString &, int, bool, const QString &)> vl_fn)
{
    for (bool full : {false, true})
        QxScreens::Add(QString::fromLatin1(vl_szClass),
                       QString::fromLatin1(vl_szName) + (full ? QStringLiteral("-filled") : QStringLiteral("-empty")),
                       [=](const QString &f) { return vl_fn(f, QString::fromLatin1(vl_szName), vl_nType, full, vl_sAction); });
}

// vl_nDiv is the division code stored in the action, not the number of cells: the states below
// pass 0 for one cell, 2 for six and 8 for sixty-four. vl_sCams should hold one comma-separated
// entry per cell.
std::unique_ptr<QWidget> MakePreview(const QString &vl_sFixtures, int vl_nDiv, const QString &vl_sCams)
{
    return Make<CDlg_EventActionPreview>(vl_sFixtures, QStringLiteral("preview-%1").arg(vl_nDiv), 11, true,
                                         QStringLiteral("Type=\"11\" Div=\"%1\" DivCam=\"%2\">").arg(vl_nDiv).arg(vl_sCams));
}

// Initialising this constant runs the lambda at program start, which is what registers the states;
// the value itself carries no information.
const bool vs_bAdded = [] {
    // RecordCount has to agree with the Record elements that follow, here two: the first camera of
    // each device.
    Add("CDlg_EventActionDeviceSelect", "record", 5,
        QStringLiteral("Type=\"5\" RecordCount=\"2\"><Record000 Dev=\"0\" DevCh=\"0\"/><Record001 Dev=\"1\" DevCh=\"0\"/>"),
        Make<CDlg_EventActionDeviceSelect>);
    Add("CDlg_EventActionDO", "output", 2, QStringLiteral("Type=\"2\" Dev=\"0\" DevCh=\"0\" DO=\"1\" Output=\"1\">"),
        Make<CDlg_EventActionDO>);
    Add("CDlg_EventActionPreset", "preset", 9, QStringLiteral("Type=\"9\" Dev=\"0\" DevCh=\"0\" ID=\"3\">"),
        Make<CDlg_EventActionPreset>);
    // SendTo names two of the three address book users and ends with a comma, so the filled dialog
    // shows a partial choice.
    Add("CDlg_EventActionEMail", "mail", 1,
        QStringLiteral("Type=\"1\" RecordCount=\"1\" FileType=\"1\" PreAlarmSec=\"3\" PostAlarmSec=\"4\" "
                       "SendTo=\"guard@example.org,night@example.org,\"><Record000 Dev=\"1\" DevCh=\"0\"/>"),
        Make<CDlg_EventActionEMail>);
    Add("CDlg_EventActionFTP", "ftp", 3,
        QStringLiteral("Type=\"3\" RecordCount=\"1\" FileType=\"0\"><Record000 Dev=\"0\" DevCh=\"1\"/>"),
        Make<CDlg_EventActionFTP>);
    Add("CDlg_EventActionExternalDO", "module-output", 13,
        QStringLiteral("Type=\"13\" Dev=\"1\" DevCh=\"0\" DO=\"1\" Output=\"1\">"), Make<CDlg_EventActionExternalDO>);
    Add("CDlg_EventActionPushNotify", "push", 14,
        QStringLiteral("Type=\"14\" Topic=\"door\" Event=\"Front door\" MSG=\"Someone rang\" Count=\"1\">"
                       "<Notify000 Dev=\"0\" DevCh=\"0\"/>"),
        Make<CDlg_EventActionPushNotify>);
    // Registered directly instead of through Add, since the filled previews need one state per
    // division. With the filled flag false, Make ignores the action text, so an empty one is
    // enough.
    QxScreens::Add("CDlg_EventActionPreview", "new-empty",
                   [](const QString &f) { return Make<CDlg_EventActionPreview>(f, QStringLiteral("preview"), 11, false, {}); });
    QxScreens::Add("CDlg_EventActionPreview", "division-1", [](const QString &f) { return MakePreview(f, 0, QStringLiteral("2")); });
    QxScreens::Add("CDlg_EventActionPreview", "division-6", [](const QString &f) { return MakePreview(f, 2, QStringLiteral("0,1,-1,3,4,-1")); });
    QxScreens::Add("CDlg_EventActionPreview", "division-64", [](const QString &f) {
        QStringList cams;
        // Every third entry is -1, starting with the first: -1,1,2,-1,4,5 and so on up to entry
        // 63, giving 22 entries of -1 among the 64.
        for (int i = 0; i < 64; ++i)
            cams << QString::number(i % 3 == 0 ? -1 : i);
        return MakePreview(f, 8, cams.join(u','));
    });
    return true;
}();
}
