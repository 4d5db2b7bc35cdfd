// States of the event-rule editor and its dialogs for the screens program: the editor empty
// and with a camera's sets, schedules and actions, the add-event list of a module, the
// schedule dialog of a motion, a schedule-trigger and an HTTP-notify set, the add-action list
// of a new schedule and the HTTP-notify dialog of a named event.
#include "console/eventrules/CEventRuleDoc.h"
#include "console/eventrules/ui/CDlg_EventAddAction.h"
#include "console/eventrules/ui/CDlg_EventAddEvent.h"
#include "console/eventrules/ui/CDlg_EventHTTPNotifyEvent.h"
#include "console/eventrules/ui/CDlg_EventSchedule.h"
#include "console/eventrules/ui/CDlg_EventSetting.h"
#include "console/eventrules/ui/screens/ScreensRuleEnv.h"
#include "gui/screens/QxScreens.h"

#include <memory>

namespace ScreensEventRules
{
// Registers ready-made dialog states under a class name and a state name, each with a maker that
// builds the dialog on demand. A maker first obtains an environment filled from the XML texts
// here, then, except for the main editor, a working copy of its own from kSetsForDialogs. It fills
// the dialog's public fields, shows it and hands it over. The fields must be set before show(),
// and the set and schedule numbers must fit the XML, because the texts and the makers are tied
// together only by those indices.
const char *kSystem = "<root><Device><D000><C000 Name=\"Front door\"/></D000><D001><C000 Name=\"Yard\"/></D001>"
                      "</Device></root>";
const char *kModules = "<root><IOBox><I000 Used=\"1\" Name=\"Gate\" DINum=\"4\"/></IOBox></root>";
// The counts repeat the number of numbered children, so they change together: SetCount 3 goes with
// Set000 to Set002, and ActionCount 3 with Action000 to Action002.
const char *kEvents =
    "<root><D000><C000 SetCount=\"3\">"
    "<Set000 Type=\"0\" SchCount=\"2\">"
    "<Sch000 Weekday=\"0111110\" StartTm=\"480\" EndTm=\"1080\" Alarm=\"1\" MotionWnd=\"0\" ActionSec=\"10\" ActionCount=\"3\">"
    "<Action000 Type=\"5\" RecordCount=\"2\"><Record000 Dev=\"0\" DevCh=\"0\"/><Record001 Dev=\"1\" DevCh=\"0\"/></Action000>"
    "<Action001 Type=\"2\" Dev=\"0\" DO=\"1\" Output=\"1\"/>"
    "<Action002 Type=\"4\" Path=\"/usr/share/sounds/bell.wav\"/></Sch000>"
    "<Sch001 Weekday=\"1000001\" StartTm=\"0\" EndTm=\"1439\" Alarm=\"0\" MotionWnd=\"-1\" ActionSec=\"0\" ActionCount=\"0\"/>"
    "</Set000>"
    "<Set001 Type=\"2\" DINum=\"1\" SchCount=\"0\"/>"
    "<Set002 Type=\"19\" HttpNotifyEventID=\"0\" HttpNotifyEventName=\"Visitor\" HttpNotifyEventMsg=\"bell\" "
    "EventChkSec=\"10\" SchCount=\"0\"/>"
    "</C000></D000>"
    "<I000><C000 SetCount=\"1\"><Set000 Type=\"16\" DINum=\"1\" SchCount=\"0\"/></C000></I000>"
    "<Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"0\"/></C000></Local></root>";
const char *kSetsForDialogs =
    "<root><D000><C000 SetCount=\"3\"><Set000 Type=\"0\" SchCount=\"0\"/><Set001 Type=\"7\" SchCount=\"0\"/>"
    "<Set002 Type=\"19\" HttpNotifyEventID=\"0\" HttpNotifyEventName=\"Visitor\" HttpNotifyEventMsg=\"bell\" "
    "EventChkSec=\"10\" SchCount=\"1\"><Sch000 ActionCount=\"0\"/></Set002></C000></D000>"
    "<I000><C000 SetCount=\"1\"><Set000 Type=\"16\" DINum=\"1\" SchCount=\"0\"/></C000></I000></root>";

// The state name becomes part of the environment's name, so "camera" gives "events-camera" and two
// states do not ask for the same one. Without vl_bFull the system and event documents are bare
// roots and the module text is a null pointer instead of an empty document.
CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, bool vl_bFull)
{
    return ScreensRuleEnv::Env(vl_sFixtures, QStringLiteral("events-") + vl_sName,
                               {{"system.xml", vl_bFull ? kSystem : "<root><Device/></root>"},
                                {"iobox.xml", vl_bFull ? kModules : nullptr},
                                {"event.xml", vl_bFull ? kEvents : "<root/>"}});
}

// The working copy the dialogs work on, one per state.
CEventRuleDoc *Doc()
{
    // The dialogs keep raw pointers to these documents after their maker has returned, so the list
    // holds them until the program ends. Growing the vector moves the unique_ptrs and not the
    // documents, which keeps earlier pointers valid.
    static std::vector<std::unique_ptr<CEventRuleDoc>> docs;
    docs.push_back(std::make_unique<CEventRuleDoc>());
    docs.back()->m_F_r_Xml().m_F_b_LoadXML(QString::fromLatin1(kSetsForDialogs));
    return docs.back().get();
}

std::unique_ptr<QWidget> MakeEditor(const QString &vl_sFixtures, bool vl_bFull)
{
    auto dlg = std::make_unique<CDlg_EventSetting>(Env(vl_sFixtures, vl_bFull ? "camera" : "empty", vl_bFull));
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> MakeAddEvent(const QString &vl_sFixtures)
{
    auto dlg = std::make_unique<CDlg_EventAddEvent>();
    dlg->vm_pEnv = Env(vl_sFixtures, QStringLiteral("add-event"), true);
    dlg->vm_pEventDoc = Doc();
    dlg->vm_nOwner = 0;
    dlg->vm_nChannel = 0;
    // Kind 1 goes with the I000 branch of the XML, a module; the makers below use kind 0 for the
    // camera branch D000.
    dlg->vm_nOwnerKind = 1;
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> MakeSchedule(const QString &vl_sFixtures, int vl_nSet)
{
    auto dlg = std::make_unique<CDlg_EventSchedule>();
    // The set number goes into the name, giving "schedule-0" to "schedule-2", since this maker
    // serves three states.
    dlg->vm_pEnv = Env(vl_sFixtures, QStringLiteral("schedule-%1").arg(vl_nSet), true);
    dlg->vm_pEventDoc = Doc();
    dlg->vm_nOwner = 0;
    dlg->vm_nChannel = 0;
    dlg->vm_nOwnerKind = 0;
    dlg->vm_nSet = vl_nSet;
    // No stored schedule has the index -1, so the dialog opens for one that does not exist yet.
    dlg->vm_nSch = -1;
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> MakeAddAction(const QString &vl_sFixtures)
{
    // Static because the dialog receives its address and outlives this call; a local variable
    // would leave a dangling pointer.
    static int chosen = -1;
    auto dlg = std::make_unique<CDlg_EventAddAction>();
    dlg->vm_pEnv = Env(vl_sFixtures, QStringLiteral("add-action"), true);
    dlg->vm_pEventDoc = Doc();
    dlg->vm_nOwner = 0;
    dlg->vm_nChannel = 0;
    // Set 2 is the one set in kSetsForDialogs that has a schedule, and its Sch000 has no actions
    // yet.
    dlg->vm_nSet = 2;
    dlg->vm_nSch = 0;
    dlg->vm_nOwnerKind = 0;
    dlg->vm_pnChosenType = &chosen;
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> MakeHttpNotify(const QString &vl_sFixtures)
{
    auto dlg = std::make_unique<CDlg_EventHTTPNotifyEvent>();
    dlg->vm_pEnv = Env(vl_sFixtures, QStringLiteral("http-notify"), true);
    dlg->vm_pEventDoc = Doc();
    dlg->vm_nOwner = 0;
    dlg->vm_nChannel = 0;
    dlg->vm_nOwnerKind = 0;
    // Set 2 carries the event name "Visitor"; sets 0 and 1 have no HTTP-notify attributes.
    dlg->vm_nSet = 2;
    dlg->show();
    return dlg;
}

// The lambda is called on the spot, so the states are registered during static initialisation,
// before main. Only makers are handed over, because widgets cannot be built before the application
// object exists. The numbers given to MakeSchedule are positions in kSetsForDialogs, so reordering
// its sets would put the wrong dialog under a state's name.
const bool vs_bAdded = [] {
    QxScreens::Add("CDlg_EventSetting", "empty", [](const QString &f) { return MakeEditor(f, false); });
    QxScreens::Add("CDlg_EventSetting", "camera-sets-schedules-actions", [](const QString &f) { return MakeEditor(f, true); });
    QxScreens::Add("CDlg_EventAddEvent", "module-inputs", [](const QString &f) { return MakeAddEvent(f); });
    QxScreens::Add("CDlg_EventSchedule", "motion", [](const QString &f) { return MakeSchedule(f, 0); });
    QxScreens::Add("CDlg_EventSchedule", "schedule-trigger", [](const QString &f) { return MakeSchedule(f, 1); });
    QxScreens::Add("CDlg_EventSchedule", "http-notify", [](const QString &f) { return MakeSchedule(f, 2); });
    QxScreens::Add("CDlg_EventAddAction", "new-schedule", [](const QString &f) { return MakeAddAction(f); });
    QxScreens::Add("CDlg_EventHTTPNotifyEvent", "named-event", [](const QString &f) { return MakeHttpNotify(f); });
    return true;
}();
}
