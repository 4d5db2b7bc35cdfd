// The action dialogs of the event-rule editor, pressed as a person would on the offscreen
// platform: what they list, when OK is allowed and what the working copy holds afterwards.
#include "console/eventrules/ui/CDlg_EventActionDO.h"
#include "console/eventrules/ui/CDlg_EventActionDeviceSelect.h"
#include "console/eventrules/ui/CDlg_EventActionExternalDO.h"
#include "console/eventrules/ui/CDlg_EventActionPreset.h"
#include "console/eventrules/ui/CDlg_EventActionPreview.h"
#include "console/eventrules/ui/CDlg_EventActionPushNotify.h"
#include "console/eventrules/ui/CDlg_EventActionSend.h"
#include "console/eventrules/ui/CDlg_EventSetting.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"

#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "testkit/SimOrbx.h"
#include "global/crypto/CWinAES_QX.h"
#include "testkit/CTestDevice.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "gui/list/CListCtrlEx.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace EventActionDialogTests
{
using namespace IOBoxDlgDriver;

// Five camera rows: device 0 with two channels, device 2, device 5 with two channels.
const char *kSystem = "<root><Device><D005 Name=\"e\"><C000 Name=\"east\"/><C002 Name=\"east2\"/></D005>"
                      "<D000><C000 Name=\"front\"/><C001 Name=\"back\"/></D000><D002><C000 Name=\"yard\"/></D002>"
                      "</Device><AddressBook UserCount=\"3\"><ABUser000 E_Mail=\"a@x.org\"/>"
                      "<ABUser001 E_Mail=\"B@x.org\"/><ABUser002 E_Mail=\"c@x.org\"/></AddressBook></root>";
// Path of the one action slot the fixture can hold. It has to match the nesting built in the
// Fixture constructor and the zero indices set in Place.
const char *kAction = "Local/C000/Set000/Sch000/Action000";
const char *kSch = "Local/C000/Set000/Sch000";

// A working copy with one schedule, the action slot's attributes and the system document.
struct Fixture
{
    // vl_sAction is what follows "<Action000 ": the attributes, the closing ">" and any children,
    // but not the end tag, which is added here. vl_nCount is written as ActionCount without being
    // checked against the text, so a test with a stored action passes 1 and one with a free slot
    // passes 0.
    explicit Fixture(const std::string &vl_sAction = std::string(), int vl_nCount = 0, const char *vl_szSystem = kSystem)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before the environment is created.
        std::ofstream(QxInstance::ConfigDir() + "/system.xml") << vl_szSystem;
        env = std::make_unique<CEnvObj>();
        const std::string action = vl_sAction.empty() ? std::string() : "<Action000 " + vl_sAction + "</Action000>";
        doc.m_F_r_Xml().m_F_b_LoadXML(QString::fromStdString(
            "<root><Local><C000 SetCount=\"1\"><Set000 Type=\"5\" SchCount=\"1\"><Sch000 ActionCount=\"" +
            std::to_string(vl_nCount) + "\">" + action + "</Sch000></Set000></C000></Local></root>"));
    }
    // Points a dialog at the fixture's single action slot. It must run before the dialog is shown,
    // and the fixture must outlive the dialog, which is given raw pointers to the environment and
    // the document.
    template <class T>
    void Place(T &dlg, int type)
    {
        stDef_ActionDlgArgs a;
        a.pEnv = env.get();
        a.pDoc = &doc;
        // Owner -1 goes with the Local branch, which has no device number in its path.
        a.nOwner = -1;
        a.nKind = 0;
        a.nChannel = 0;
        a.nSet = 0;
        a.nSch = 0;
        a.nAction = 0;
        a.nType = type;
        dlg.m_S_SetPlace(a);
        // Only some dialogs have this field, so the assignment is compiled just for those. If the
        // field were renamed, the test would still compile and the type would silently stay unset.
        if constexpr (requires { dlg.vm_nActionType; })
            dlg.vm_nActionType = type;
    }
    QString Xml() const { return doc.m_F_r_Xml().m_F_s_GetXML(); }
    // The default -99 makes a missing value stand out from 0 and -1, which the dialogs do store.
    int Int(const char *path, const char *key, int def = -99) const
    {
        return int(doc.m_F_r_Xml().m_F_n_GetValueInt(QString::fromLatin1(path), QString::fromLatin1(key), def));
    }
    QString Str(const char *key) const
    {
        return doc.m_F_r_Xml().m_F_s_GetValue(QString::fromLatin1(kAction), QString::fromLatin1(key), QStringLiteral("<none>"));
    }
    // Reads the count and then that many numbered children as device and channel. With "Display"
    // and a count of 3 it visits Display000 to Display002. A child missing below the count shows
    // up as -9, while children beyond the count are not seen, so a test for leftovers has to look
    // for them itself.
    std::vector<std::pair<int, int>> Entries(const char *prefix, const char *countKey) const
    {
        std::vector<std::pair<int, int>> out;
        const int n = Int(kAction, countKey, 0);
        for (int i = 0; i < n; ++i)
        {
            const QString e = QString::fromLatin1(kAction) + QString::asprintf("/%s%03d", prefix, i);
            out.emplace_back(int(doc.m_F_r_Xml().m_F_n_GetValueInt(e, "Dev", -9)),
                             int(doc.m_F_r_Xml().m_F_n_GetValueInt(e, "DevCh", -9)));
        }
        return out;
    }

    // The order of these members matters: the temporary instance is made first and destroyed last,
    // so its folder is there for as long as the environment lives.
    QxTest::TempInstance inst;
    std::unique_ptr<CEnvObj> env;
    CEventRuleDoc doc;
};

// Ticks the check box of a row as a click on it does.
void Tick(CListCtrlEx *pl_pList, int vl_nRow)
{
    CRect rc;
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper; the
    // calling script goes on.
    ASSERT_TRUE(pl_pList->GetSubItemRect(vl_nRow, 0, 0, rc));
    // The 6 taken off here is added again at the click, which lands on the middle of the row: a
    // row from 20 to 40 gives top 24 and a click at y = 30.
    const int top = int(rc.top + (rc.bottom - rc.top) / 2 - 6);
    QTest::mouseClick(pl_pList->viewport(), Qt::LeftButton, {}, QPoint(int(rc.left) + 10, top + 6));
    QTest::qWait(0); // the list posts its notification
    QCoreApplication::processEvents();
}

void ClickRow(CListCtrlEx *pl_pList, int vl_nRow)
{
    // Clicks at half the row's width, well away from the check box at the left, so the row is
    // selected without its tick changing.
    QRect rc = pl_pList->visualItemRect(pl_pList->topLevelItem(vl_nRow));
    QTest::mouseClick(pl_pList->viewport(), Qt::LeftButton, {}, QPoint(rc.left() + rc.width() / 2, rc.center().y()));
}

QStringList Column(CListCtrlEx *pl_pList, int vl_nCol)
{
    QStringList out;
    for (int r = 0; r < pl_pList->GetItemCount(); ++r)
        out << pl_pList->GetItemText(r, vl_nCol);
    return out;
}

QStringList Items(QComboBox *pl_pBox)
{
    QStringList out;
    for (int i = 0; i < pl_pBox->count(); ++i)
        out << pl_pBox->itemText(i);
    return out;
}

// Shows the dialog modally, runs the script on it and returns the result.
template <class T>
int RunDlg(T &vl_dlg, std::function<void(T *)> vl_fn)
{
    // The script has to be armed before exec(), which does not return until the dialog closes. It
    // then runs inside the dialog's own event loop and must end by closing the dialog; otherwise
    // only a Guard in the test ends the wait.
    WhenModal<T>(std::move(vl_fn));
    return vl_dlg.exec();
}

using PairList = std::vector<std::pair<int, int>>;

// Camera rows in device order, a row per channel; checked rows win over the selected one;
// a new slot raises ActionCount once, a re-edit never; Cancel writes nothing.
TEST(EventActionDeviceSelect, ChosenRowsAndTheActionCount)
{
    Fixture f;
    // Created before the dialog opens, so its timer runs during exec(). The check of guard.fired
    // at the end tells a normal finish from a forced one.
    Guard guard;
    QStringList ids, names;
    {
        CDlg_EventActionDeviceSelect dlg;
        f.Place(dlg, 0);
        const QString before = f.Xml();
        EXPECT_EQ(RunDlg<CDlg_EventActionDeviceSelect>(dlg, [&](CDlg_EventActionDeviceSelect *d) {
                      ids = Column(d->m_F_p_List(), 1);
                      names = Column(d->m_F_p_List(), 2);
                      EXPECT_EQ(d->windowTitle(), QStringLiteral("Display On Channel"));
                      // Ticked out of order on purpose: the entries are expected in row order,
                      // whatever the order of the clicks.
                      for (int r : {4, 0, 2})
                          Tick(d->m_F_p_List(), r);
                      // Row 3 is selected but not ticked. It must not appear in the result,
                      // because ticks take precedence over the selection.
                      ClickRow(d->m_F_p_List(), 3);
                      EXPECT_EQ(f.Xml(), before); // nothing before OK
                      Click(d->m_F_p_OkButton());
                  }),
                  QDialog::Accepted);
    }
    // The shown number is the device number plus one, so devices 0, 2 and 5 give C001, C003 and
    // C006, and two channels of a device share it. The system text lists device 5 first, which
    // shows that the rows are sorted.
    EXPECT_EQ(ids, (QStringList{"C001 ", "C001 ", "C003 ", "C006 ", "C006 "}));
    EXPECT_EQ(names, (QStringList{"front", "back", "yard", "east", "east2"}));
    EXPECT_EQ(f.Entries("Display", "DisplayCount"), (PairList{{0, 0}, {2, 0}, {5, 2}}));
    EXPECT_EQ(f.Int(kAction, "DisplayCount"), 3);
    EXPECT_EQ(f.Int(kAction, "Type"), 0);
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);

    // Re-edit: the three come back ticked; clearing them all leaves the selected row alone.
    std::vector<bool> ticks;
    {
        CDlg_EventActionDeviceSelect dlg;
        f.Place(dlg, 0);
        RunDlg<CDlg_EventActionDeviceSelect>(dlg, [&](CDlg_EventActionDeviceSelect *d) {
            for (int r = 0; r < d->m_F_p_List()->GetItemCount(); ++r)
                ticks.push_back(d->m_F_p_List()->GetCheck(r, 0));
            // The second click on a ticked row clears it. With no tick left, the selected row 3,
            // device 5 channel 0, becomes the only entry.
            for (int r : {0, 2, 4})
                Tick(d->m_F_p_List(), r);
            ClickRow(d->m_F_p_List(), 3);
            Click(d->m_F_p_OkButton());
        });
    }
    EXPECT_EQ(ticks, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(f.Entries("Display", "DisplayCount"), (PairList{{5, 0}}));
    EXPECT_EQ(f.Int(kAction, "Display001", -5), -5);
    // The slot already existed, so storing it again must leave the count at 1.
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);

    // Cancel after changes: the copy as it was.
    const QString before = f.Xml();
    {
        CDlg_EventActionDeviceSelect dlg;
        f.Place(dlg, 0);
        EXPECT_EQ(RunDlg<CDlg_EventActionDeviceSelect>(dlg, [&](CDlg_EventActionDeviceSelect *d) {
                      Tick(d->m_F_p_List(), 1);
                      Click(d->m_F_p_CancelButton());
                  }),
                  QDialog::Rejected);
    }
    EXPECT_EQ(f.Xml(), before);
    EXPECT_FALSE(guard.fired);
}

// OK follows the list: no rows, a cleared selection, the header's check-all.
TEST(EventActionDeviceSelect, OkFollowsTheList)
{
    Guard guard;
    {
        Fixture f({}, 0, "<root><Device/></root>");
        CDlg_EventActionDeviceSelect dlg;
        // The same dialog class serves several action types and takes its title from the type: 0
        // gave "Display On Channel" above, and 10 gives "Navigation".
        f.Place(dlg, 10);
        bool enabled = true;
        RunDlg<CDlg_EventActionDeviceSelect>(dlg, [&](CDlg_EventActionDeviceSelect *d) {
            enabled = d->m_F_p_OkButton()->isEnabled();
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Navigation"));
            Click(d->m_F_p_CancelButton());
        });
        EXPECT_FALSE(enabled);
    }
    Fixture f;
    CDlg_EventActionDeviceSelect dlg;
    f.Place(dlg, 6);
    std::vector<bool> states;
    RunDlg<CDlg_EventActionDeviceSelect>(dlg, [&](CDlg_EventActionDeviceSelect *d) {
        CListCtrlEx *l = d->m_F_p_List();
        // With neither a selected nor a ticked row there is nothing to store, so OK must be off.
        l->clearSelection();
        states.push_back(d->m_F_p_OkButton()->isEnabled());
        l->OnChangeAllCheckBoxStatus(0, 1); // the header's check-all box
        // The button may follow the header box only once the event loop has run, so the state is
        // polled. If the wait fails, the macro leaves the script with the dialog still open, and
        // the guard then closes it.
        QTRY_VERIFY_WITH_TIMEOUT(d->m_F_p_OkButton()->isEnabled(), 10000);
        states.push_back(d->m_F_p_OkButton()->isEnabled());
        l->OnChangeAllCheckBoxStatus(0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!d->m_F_p_OkButton()->isEnabled(), 10000);
        states.push_back(d->m_F_p_OkButton()->isEnabled());
        l->OnChangeAllCheckBoxStatus(0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(d->m_F_p_OkButton()->isEnabled(), 10000);
        Click(d->m_F_p_OkButton());
    });
    EXPECT_EQ(states, (std::vector<bool>{false, true, false}));
    // Type 6 stores its rows under "Snapshot" names where type 0 uses "Display"; the check-all box
    // took in all five cameras.
    EXPECT_EQ(f.Int(kAction, "SnapshotCount"), 5);
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
    EXPECT_FALSE(guard.fired);
}

// Outputs from the device block of the camera's channel; the state from "Output".
TEST(EventActionDO, OutputsFromTheDeviceBlock)
{
    Fixture f("Type=\"2\" Dev=\"0\" DevCh=\"1\" DO=\"1\" Output=\"1\">", 1);
    CShmDev_QX *shm = f.env->m_F_p_GetShmDevInfo(0, true);
    ASSERT_NE(shm, nullptr);
    // The two channels get different counts, 2 and 3, so the list shows which channel it was
    // filled from. The stored action names channel 1 and must open with DO 0 and DO 1 only.
    shm->m_F_p_GetData()->chRecord[1].nDONum.Store(2);
    shm->m_F_p_GetData()->chRecord[0].nDONum.Store(3);
    shm->m_F_p_GetData()->nEnabledCh.Store(0);
    Guard guard;
    QStringList cams, outs, outsAfterChange;
    QString out, state, stateAfterChange;
    CDlg_EventActionDO dlg;
    f.Place(dlg, 2);
    RunDlg<CDlg_EventActionDO>(dlg, [&](CDlg_EventActionDO *d) {
        cams = Items(d->m_F_p_Cameras());
        outs = Items(d->m_F_p_Outputs());
        out = d->m_F_p_Outputs()->currentText();
        state = d->m_F_p_States()->currentText();
        Choose(d->m_F_p_Cameras(), QStringLiteral("C001 front")); // its block names channel 0
        outsAfterChange = Items(d->m_F_p_Outputs());
        stateAfterChange = d->m_F_p_States()->currentText();
        // DO 2 exists only on channel 0, so choosing it works only if the list was refilled after
        // the camera change.
        Choose(d->m_F_p_Outputs(), QStringLiteral("DO 2"));
        Click(d->m_F_p_OkButton());
    });
    EXPECT_EQ(cams, (QStringList{"C001 front", "C001 back", "C003 yard", "C006 east", "C006 east2"}));
    EXPECT_EQ(outs, (QStringList{"DO 0", "DO 1"}));
    EXPECT_EQ(out, QStringLiteral("DO 1"));
    EXPECT_EQ(state, QStringLiteral("True"));
    EXPECT_EQ(outsAfterChange, (QStringList{"DO 0", "DO 1", "DO 2"}));
    // The stored Output of 1 opened as "True"; after the change of camera the state is back at
    // "False", and 0 is stored.
    EXPECT_EQ(stateAfterChange, QStringLiteral("False"));
    EXPECT_EQ(f.Int(kAction, "Dev"), 0);
    EXPECT_EQ(f.Int(kAction, "DevCh"), 0);
    EXPECT_EQ(f.Int(kAction, "DO"), 2);
    EXPECT_EQ(f.Int(kAction, "Output"), 0);
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1); // a re-edit
    EXPECT_FALSE(guard.fired);
}

// A camera without a block: empty output list, OK stores DO -1; a new action raises the count.
TEST(EventActionDO, NoBlockLeavesTheListEmpty)
{
    Fixture f;
    Guard guard;
    CDlg_EventActionDO dlg;
    f.Place(dlg, 2);
    // Starts at -1, so the expected 0 can only come from a script that really ran and read the
    // list.
    int outs = -1;
    QString state;
    RunDlg<CDlg_EventActionDO>(dlg, [&](CDlg_EventActionDO *d) {
        outs = d->m_F_p_Outputs()->count();
        state = d->m_F_p_States()->currentText();
        Click(d->m_F_p_OkButton());
    });
    EXPECT_EQ(outs, 0);
    EXPECT_EQ(state, QStringLiteral("False"));
    EXPECT_EQ(f.Int(kAction, "DO"), -1);
    EXPECT_EQ(f.Int(kAction, "Type"), 2);
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
    EXPECT_FALSE(guard.fired);
}

// A device object that answers the preset query with a fixed text.
class FixedPresets : public CTestDevice
{
public:
    explicit FixedPresets(QString vl_sText) : vm_sText(std::move(vl_sText)) {}
    // Answers only kind 1 with a non-null text pointer; anything else gets -1. As in the real
    // driver call further down, the address of the caller's QString travels as an integer in the
    // last argument, and the string has to live until the call returns.
    int m_F_n_GetCamInfo(int vl_nKind, uint64_t, int64_t vl_nText) override
    {
        ++vm_nAsked;
        auto *t = reinterpret_cast<QString *>(static_cast<intptr_t>(vl_nText));
        if (vl_nKind != 1 || !t)
            return -1;
        *t = vm_sText;
        return 1;
    }
    QString vm_sText;
    std::atomic<int> vm_nAsked{0};
};

// The real ORBX driver of device 0 against the simulated camera: the lines it gives, and OK
// on the second storing that preset's own number.
TEST(EventActionPreset, ListsTheCamerasPresetsAndStoresTheChosenNumber)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "simorbx or python3 missing";
    SimOrbx::Camera cam;
    // The preset numbers 1 and 3 leave a gap, so the position in the list and the camera's own
    // number differ for the second entry.
    ASSERT_TRUE(cam.Start("PTZ.PresetPos.P1.Pos=Door~10.5,2.0,1:1\nPTZ.PresetPos.P3.Pos=Gate~1,1,1:3\n"));
    Fixture f; // the instance whose key the password is stored with
    const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString();
    const std::string sys = "<root><Device><D000 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"" + pwd +
                            "\" HttpPort=\"" + std::to_string(cam.Port()) +
                            "\"><C000 Name=\"ptz\"/></D000><D001><C000 Name=\"plain\"/></D001></Device></root>";
    CXmlObj *system = f.env->m_F_p_GetSystemXML();
    ASSERT_NE(system, nullptr);
    // Replaces the system document in memory, because the simulator's port and the encrypted
    // password are known only now, after the fixture has written its file.
    ASSERT_TRUE(system->m_F_b_LoadXML(QString::fromStdString(sys)));
    CDevice *dev = CDevice::s_F_p_CreateNew(0);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->m_F_n_Init(nsBase::stDef_DevInit{0, system, nullptr, nullptr, nullptr}), 1);
    {
        QString text;
        // Asks the driver directly first, so a fault in the driver or simulator is reported here
        // and not as a wrong list in the dialog.
        const int r = dev->m_F_n_GetCamInfo(1, 0, int64_t(reinterpret_cast<intptr_t>(&text)));
        ASSERT_EQ(r, 1) << text.toStdString();
        ASSERT_EQ(text, QStringLiteral("1:Door\n3:Gate\n"));
    }
    // Only device 0 gets an object. Device 1 stays without one and provides the case of a camera
    // that cannot be asked.
    f.env->m_F_b_SetObjDevice(0, dev);

    Guard guard;
    QStringList presets, afterChange, afterBack;
    bool listDisabledWhileAsking = false;
    CDlg_EventActionPreset dlg;
    f.Place(dlg, 9);
    RunDlg<CDlg_EventActionPreset>(dlg, [&](CDlg_EventActionPreset *d) {
        // The dialog starts asking as soon as it opens and fills the list later, so reading the
        // entries before the query has ended would give an incomplete list.
        QTRY_VERIFY_WITH_TIMEOUT(!d->m_F_b_Asking(), 30000);
        presets = Items(d->m_F_p_Presets());
        Choose(d->m_F_p_Cameras(), QStringLiteral("C002 plain")); // no device object: empty, usable
        QTRY_VERIFY_WITH_TIMEOUT(!d->m_F_b_Asking(), 30000);
        afterChange = Items(d->m_F_p_Presets());
        // Slows the camera's answer so that the state while asking can still be seen in the
        // statement right after the choice.
        ASSERT_TRUE(cam.SetDelay(300));
        Choose(d->m_F_p_Cameras(), QStringLiteral("C001 ptz"));
        listDisabledWhileAsking = d->m_F_b_Asking() && !d->m_F_p_Presets()->isEnabled();
        QTRY_VERIFY_WITH_TIMEOUT(!d->m_F_b_Asking(), 30000);
        afterBack = Items(d->m_F_p_Presets());
        // value(1) gives an empty string when the list is too short. Choose then finds no entry,
        // and the check of the stored ID fails instead of the test crashing.
        Choose(d->m_F_p_Presets(), afterBack.value(1));
        Click(d->m_F_p_OkButton());
    });
    // A row shows its position, then the driver's line with the preset's number: "2 : 3:Gate" is
    // the second row and preset 3. The ID stored below must be 3, not 2.
    EXPECT_EQ(presets, (QStringList{"1 : 1:Door", "2 : 3:Gate"}));
    EXPECT_TRUE(afterChange.isEmpty());
    EXPECT_TRUE(listDisabledWhileAsking);
    EXPECT_EQ(afterBack, presets); // asked again, not cached
    EXPECT_EQ(f.Int(kAction, "ID"), 3);
    EXPECT_EQ(f.Int(kAction, "Type"), 9);
    EXPECT_EQ(f.Int(kAction, "Dev"), 0);
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
    EXPECT_FALSE(guard.fired);
}

// Driver answers the list survives: a 1 MB line, lines without a number, an empty line.
TEST(EventActionPreset, OddDriverAnswers)
{
    struct Case
    {
        const char *name;
        QString text;
        QStringList rows;
        int id; // stored on OK with the first row
    };
    // 1 << 20 is 1,048,576 characters after the "7:".
    const QString big = QStringLiteral("7:") + QString(1 << 20, u'x');
    // A row shows at most the first 256 characters of the driver's line, yet the number is still
    // read from its start. Reading ends at the first empty line, so "5:b" is not listed, and lines
    // without a leading number take up no position. With no rows at all, OK stores 0.
    const Case cases[] = {
        {"a 1 MB line", big, {QStringLiteral("1 : ") + big.left(256)}, 7},
        {"stops at an empty line", QStringLiteral("2:a\n\n5:b\n"), {"1 : 2:a"}, 2},
        {"lines without a number", QStringLiteral("x:a\n:b\n4:c\r\n"), {"1 : 4:c"}, 4},
        {"empty", QString(), {}, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The stored ID 99 matches none of the answers, so a value left over from before would
        // show up in the check.
        Fixture f("Type=\"9\" Dev=\"0\" DevCh=\"0\" ID=\"99\">", 1);
        auto *dev = new FixedPresets(c.text);
        f.env->m_F_b_SetObjDevice(0, dev);
        Guard guard;
        QStringList rows;
        const QString before = f.Xml();
        CDlg_EventActionPreset dlg;
        f.Place(dlg, 9);
        RunDlg<CDlg_EventActionPreset>(dlg, [&](CDlg_EventActionPreset *d) {
            QTRY_VERIFY_WITH_TIMEOUT(!d->m_F_b_Asking(), 30000);
            rows = Items(d->m_F_p_Presets());
            EXPECT_EQ(f.Xml(), before);
            Click(d->m_F_p_OkButton());
        });
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(f.Int(kAction, "ID"), c.id);
        EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
        EXPECT_FALSE(guard.fired);
    }
}

// Recipients matched exactly; chosen ones written each with ","; the seconds disabled for
// snapshots but written.
TEST(EventActionEMail, RecipientsCamerasAndSeconds)
{
    // The recipients hold one exact match, one differing in case, an empty entry and one that is
    // not in the address book. Only the first may come back ticked.
    Fixture f("Type=\"1\" RecordCount=\"1\" FileType=\"0\" PreAlarmSec=\"4\" PostAlarmSec=\"3\" "
              "SendTo=\"a@x.org,b@x.org,,gone@x.org,\"><Record000 Dev=\"2\" DevCh=\"0\"/>",
              1);
    Guard guard;
    std::vector<bool> mailTicks, camTicks;
    bool secondsEnabled = true, secondsAfterRecord = false;
    CDlg_EventActionEMail dlg;
    f.Place(dlg, 1);
    RunDlg<CDlg_EventActionEMail>(dlg, [&](CDlg_EventActionEMail *d) {
        for (int r = 0; r < d->m_F_p_Recipients()->GetItemCount(); ++r)
            mailTicks.push_back(d->m_F_p_Recipients()->GetCheck(r, 0));
        for (int r = 0; r < d->m_F_p_CamList()->GetItemCount(); ++r)
            camTicks.push_back(d->m_F_p_CamList()->GetCheck(r, 0));
        secondsEnabled = d->m_F_p_PreAlarm()->isEnabled() || d->m_F_p_PostAlarm()->isEnabled();
        // Switches to "Record" and back, so the seconds are seen both enabled and disabled, and OK
        // is pressed while they are disabled.
        Choose(d->m_F_p_FileType(), QStringLiteral("Record"));
        secondsAfterRecord = d->m_F_p_PreAlarm()->isEnabled() && d->m_F_p_PostAlarm()->isEnabled();
        Choose(d->m_F_p_FileType(), QStringLiteral("Snapshot"));
        Tick(d->m_F_p_Recipients(), 2);
        Tick(d->m_F_p_CamList(), 0);
        Click(d->m_F_p_OkButton());
    });
    EXPECT_EQ(mailTicks, (std::vector<bool>{true, false, false})); // "B@x.org" is not "b@x.org"
    EXPECT_EQ(camTicks, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_FALSE(secondsEnabled);
    EXPECT_TRUE(secondsAfterRecord);
    // The text is rebuilt from the ticked rows: the entries that matched no row are gone, the new
    // one is added, and a comma also follows the last.
    EXPECT_EQ(f.Str("SendTo"), QStringLiteral("a@x.org,c@x.org,"));
    // Row 0 was ticked after the stored device 2 but is written first, since the entries follow
    // the rows.
    EXPECT_EQ(f.Entries("Record", "RecordCount"), (PairList{{0, 0}, {2, 0}}));
    EXPECT_EQ(f.Int(kAction, "FileType"), 0);
    EXPECT_EQ(f.Int(kAction, "PreAlarmSec"), 4);
    EXPECT_EQ(f.Int(kAction, "PostAlarmSec"), 3);
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
    EXPECT_FALSE(guard.fired);
}

// A new FTP action opens with "Snapshot", 2 and 1; a SendTo of 10,000 commas is no recipient;
// an empty address book keeps OK off.
TEST(EventActionEMail, NewActionsAndOddStoredValues)
{
    Guard guard;
    {
        Fixture f;
        CDlg_EventActionFTP dlg;
        f.Place(dlg, 3);
        QString type, pre, post;
        RunDlg<CDlg_EventActionFTP>(dlg, [&](CDlg_EventActionFTP *d) {
            type = d->m_F_p_FileType()->currentText();
            pre = d->m_F_p_PreAlarm()->currentText();
            post = d->m_F_p_PostAlarm()->currentText();
            // FTP has no recipients, so the list does not exist at all, and no SendTo may be
            // written either.
            EXPECT_EQ(d->m_F_p_Recipients(), nullptr);
            Click(d->m_F_p_OkButton());
        });
        EXPECT_EQ(QStringList({type, pre, post}), (QStringList{"Snapshot", "2", "1"}));
        EXPECT_EQ(f.Int(kAction, "Type"), 3);
        // Nothing was ticked, so the row that is selected when the dialog opens, the first camera,
        // is stored.
        EXPECT_EQ(f.Entries("Record", "RecordCount"), (PairList{{0, 0}}));
        EXPECT_EQ(f.Int(kAction, "PreAlarmSec"), 2);
        EXPECT_EQ(f.Str("SendTo"), QStringLiteral("<none>"));
        EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
    }
    {
        // PreAlarmSec 77 is not among the choices, so the box must fall back to "0". The commas
        // contain only empty entries, which must tick nothing.
        Fixture f("Type=\"1\" SendTo=\"" + std::string(10000, ',') + "\" PreAlarmSec=\"77\">", 1);
        CDlg_EventActionEMail dlg;
        f.Place(dlg, 1);
        std::vector<bool> ticks;
        const QString before = f.Xml();
        RunDlg<CDlg_EventActionEMail>(dlg, [&](CDlg_EventActionEMail *d) {
            for (int r = 0; r < d->m_F_p_Recipients()->GetItemCount(); ++r)
                ticks.push_back(d->m_F_p_Recipients()->GetCheck(r, 0));
            EXPECT_EQ(d->m_F_p_PreAlarm()->currentText(), QStringLiteral("0"));
            EXPECT_EQ(f.Xml(), before);
            Click(d->m_F_p_OkButton());
        });
        EXPECT_EQ(ticks, (std::vector<bool>{false, false, false}));
        EXPECT_EQ(f.Str("SendTo"), QStringLiteral("a@x.org,")); // the selected row
        EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
    }
    {
        // There is one camera but no address book, so the missing recipients alone keep OK off.
        Fixture f({}, 0, "<root><Device><D000><C000/></D000></Device></root>");
        CDlg_EventActionEMail dlg;
        f.Place(dlg, 1);
        bool ok = true;
        RunDlg<CDlg_EventActionEMail>(dlg, [&](CDlg_EventActionEMail *d) {
            ok = d->m_F_p_OkButton()->isEnabled();
            Click(d->m_F_p_CancelButton());
        });
        EXPECT_FALSE(ok);
    }
    EXPECT_FALSE(guard.fired);
}

// Modules in use only; a module that is gone opens on the first listed one; no outputs: -1.
TEST(EventActionExternalDO, ModulesOutputsAndStates)
{
    // The stored module 1 does not occur in the list written next, so the dialog has to fall back
    // to another one.
    Fixture f("Type=\"13\" Dev=\"1\" DevCh=\"0\" DO=\"1\">", 1);
    // Written after the fixture is built, because the folder belongs to its temporary instance,
    // and before the dialog is created.
    std::ofstream(QxInstance::ConfigDir() + "/iobox.xml")
        << "<root><IOBox><I000 Used=\"0\" Name=\"off\" DONum=\"4\"/><I002 Used=\"1\" Name=\"hall\" DONum=\"0\"/>"
           "<I007 Used=\"1\" Name=\"gate\" DONum=\"2\"/></IOBox></root>";
    Guard guard;
    QStringList modules, outs;
    QString module, state;
    CDlg_EventActionExternalDO dlg;
    f.Place(dlg, 13);
    const QString before = f.Xml();
    RunDlg<CDlg_EventActionExternalDO>(dlg, [&](CDlg_EventActionExternalDO *d) {
        modules = Items(d->m_F_p_Modules());
        module = d->m_F_p_Modules()->currentText();
        outs = Items(d->m_F_p_Outputs());
        state = d->m_F_p_States()->currentText();
        EXPECT_EQ(f.Xml(), before);
        Click(d->m_F_p_OkButton());
    });
    // The label shows the module number plus one, so I002 appears as I003 and I007 as I008. I000
    // is left out because it is not in use.
    EXPECT_EQ(modules, (QStringList{"I003 hall", "I008 gate"}));
    EXPECT_EQ(module, QStringLiteral("I003 hall"));
    EXPECT_TRUE(outs.isEmpty());
    EXPECT_EQ(state, QStringLiteral("False"));
    // The module's own number 2 is stored, not the 3 in its label. It has no outputs, so DO
    // becomes -1 in place of the old 1.
    EXPECT_EQ(f.Int(kAction, "Dev"), 2);
    EXPECT_EQ(f.Int(kAction, "DO"), -1);
    EXPECT_EQ(f.Int(kAction, "Output"), 0);
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);

    // No module in use: OK off, lists empty.
    std::ofstream(QxInstance::ConfigDir() + "/iobox.xml") << "<root><IOBox><I000 Used=\"0\"/></IOBox></root>";
    // Declared before the dialog so that it is destroyed after it; the dialog holds only a
    // pointer.
    CXmlObj none;
    none.m_F_b_LoadXML(QStringLiteral("<root><IOBox><I000 Used=\"0\" DONum=\"3\"/></IOBox></root>"));
    CDlg_EventActionExternalDO empty;
    f.Place(empty, 13);
    empty.vm_pIOBoxXml = &none;
    bool ok = true;
    RunDlg<CDlg_EventActionExternalDO>(empty, [&](CDlg_EventActionExternalDO *d) {
        ok = d->m_F_p_OkButton()->isEnabled();
        // Neither count can be negative, so a sum of 0 means both lists are empty.
        EXPECT_EQ(d->m_F_p_Outputs()->count() + d->m_F_p_States()->count(), 0);
        Click(d->m_F_p_CancelButton());
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(guard.fired);
}

// OK is refused while a field is empty; ticked rows replace the older entries.
TEST(EventActionPushNotify, FieldsAndCameras)
{
    // The title is stored empty, to make the first OK fail, and the second entry names device 9,
    // which the system document lacks.
    Fixture f("Type=\"14\" Topic=\"t\" Event=\"\" MSG=\"m\" Count=\"3\"><Notify000 Dev=\"0\" DevCh=\"0\"/>"
              "<Notify001 Dev=\"9\" DevCh=\"0\"/><Notify002 Dev=\"2\" DevCh=\"0\"/>",
              1);
    Guard guard;
    std::vector<bool> ticks;
    bool openAfterEmpty = false;
    CDlg_EventActionPushNotify dlg;
    f.Place(dlg, 14);
    const QString before = f.Xml();
    RunDlg<CDlg_EventActionPushNotify>(dlg, [&](CDlg_EventActionPushNotify *d) {
        for (int r = 0; r < d->m_F_p_List()->GetItemCount(); ++r)
            ticks.push_back(d->m_F_p_List()->GetCheck(r, 0));
        Click(d->m_F_p_OkButton()); // the title is empty
        // Refusing must both keep the dialog open and leave the working copy as it was.
        openAfterEmpty = d->isVisible() && f.Xml() == before;
        Type(d->m_F_p_Title(), QStringLiteral("Title"));
        // Row 0 was ticked from the stored entries, so this click clears it, while the one on row
        // 4 sets a new tick.
        Tick(d->m_F_p_List(), 0);
        Tick(d->m_F_p_List(), 4);
        Click(d->m_F_p_OkButton());
    });
    EXPECT_EQ(ticks, (std::vector<bool>{true, false, true, false, false}));
    EXPECT_TRUE(openAfterEmpty);
    // Three stored entries become two: device 0 was cleared, device 9 has no row to carry it over,
    // and device 5 channel 2 is new.
    EXPECT_EQ(f.Entries("Notify", "Count"), (PairList{{2, 0}, {5, 2}}));
    EXPECT_EQ(f.Int(kAction, "Notify002/Dev", -5), -5);
    // Entries reads only as far as the count, so the old third element is looked up separately.
    // The default -5 means that it has been removed.
    EXPECT_EQ(f.Int("Local/C000/Set000/Sch000/Action000/Notify002", "Dev", -5), -5);
    EXPECT_EQ(f.Str("Event"), QStringLiteral("Title"));
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
    EXPECT_FALSE(guard.fired);
}

// The pixel colours of a cell as shown.
QRgb FrameOf(CWndQuadView *pl_pCell)
{
    // Pixel 0,0 is the outermost corner and so belongs to the frame. The mask drops the alpha
    // byte, which lets the result be compared with a plain RGB value.
    return pl_pCell->grab().toImage().pixel(0, 0) & 0xFFFFFF;
}
QRgb InsideOf(CWndQuadView *pl_pCell)
{
    // Two pixels in from the corner lies past the frame, on the cell's ground.
    return pl_pCell->grab().toImage().pixel(2, 2) & 0xFFFFFF;
}

// Nine camera arrays kept across division switches; only the shown one is stored; the
// selected cell is framed orange.
TEST(EventActionPreview, DivisionsCellsAndFrames)
{
    Fixture f;
    Guard guard;
    int cellsAt16 = 0, cellsAt4 = 0;
    QRgb selFrame = 0, otherFrame = 0, inside = 0;
    QString back16;
    CDlg_EventActionPreview dlg;
    f.Place(dlg, 11);
    RunDlg<CDlg_EventActionPreview>(dlg, [&](CDlg_EventActionPreview *d) {
        EXPECT_EQ(d->m_F_p_Cell(0)->vm_nCamera, 0);
        Choose(d->m_F_p_Divisions(), QStringLiteral("16"));
        // The dialog has 64 cell objects whatever the division, and a division only changes how
        // many are visible.
        for (int i = 0; i < 64; ++i)
            cellsAt16 += d->m_F_p_Cell(i)->isVisible() ? 1 : 0;
        QTest::mouseClick(d->m_F_p_Cell(5), Qt::LeftButton);
        Choose(d->m_F_p_Cameras(), QStringLiteral("9"));
        Choose(d->m_F_p_Divisions(), QStringLiteral("4"));
        for (int i = 0; i < 64; ++i)
            cellsAt4 += d->m_F_p_Cell(i)->isVisible() ? 1 : 0;
        QTest::mouseClick(d->m_F_p_Cell(1), Qt::LeftButton);
        Choose(d->m_F_p_Cameras(), QStringLiteral("3"));
        // Going back to 16 must bring back camera 9 in cell 5, although another camera was set in
        // the division of 4 in between.
        Choose(d->m_F_p_Divisions(), QStringLiteral("16"));
        back16 = QString::number(d->m_F_p_Cell(5)->vm_nCamera);
        Choose(d->m_F_p_Divisions(), QStringLiteral("4"));
        // Only selects the cell and gives it no camera, so the frame colours can be compared while
        // the stored list keeps its empty entry for it.
        QTest::mouseClick(d->m_F_p_Cell(2), Qt::LeftButton);
        selFrame = FrameOf(d->m_F_p_Cell(2));
        otherFrame = FrameOf(d->m_F_p_Cell(1));
        inside = InsideOf(d->m_F_p_Cell(2));
        Click(d->m_F_p_OkButton());
    });
    EXPECT_EQ(cellsAt16, 16);
    EXPECT_EQ(cellsAt4, 4);
    EXPECT_EQ(back16, QStringLiteral("9"));
    EXPECT_EQ(selFrame, 0xFF8000u);
    EXPECT_EQ(otherFrame, 0x808080u);
    EXPECT_EQ(inside, 0u);
    // Div is a position in the list of divisions, not the number of cells: the division of 4 is
    // stored as 1.
    EXPECT_EQ(f.Int(kAction, "Div"), 1);
    // Stored cameras count from 0 and shown ones from 1, so camera 3 is written as 2 and an empty
    // cell, 0 on screen, as -1. The camera set in the division of 16 is not stored.
    EXPECT_EQ(f.Str("DivCam"), QStringLiteral("-1,2,-1,-1"));
    EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
    EXPECT_FALSE(guard.fired);
}

// Stored values as they come: odd DivCam entries, more entries than cells, a division out of range.
TEST(EventActionPreview, StoredValues)
{
    struct Case
    {
        const char *attrs;
        std::vector<int> cells; // shown entries of the division
        const char *divCam;     // stored on OK
        int div;
    };
    // A cell shows the stored number plus one. Entries that are no number, empty, too large or
    // negative all become 0 and are written back as -1. A short list is filled up with -1, as with
    // Div 3 and its nine cells, and surplus entries are dropped, as "5,6" with the single cell of
    // Div 0. Division 42 is out of range and becomes 0.
    const Case cases[] = {
        {"Div=\"1\" DivCam=\"x,,999,-7\"", {0, 0, 0, 0}, "-1,-1,-1,-1", 1},
        {"Div=\"3\" DivCam=\"5\"", {6, 0, 0, 0, 0, 0, 0, 0, 0}, "5,-1,-1,-1,-1,-1,-1,-1,-1", 3},
        {"Div=\"0\" DivCam=\"4,5,6\"", {5}, "4", 0},
        {"Div=\"42\" DivCam=\"1\"", {2}, "1", 0},
        {"Div=\"2\" DivCam=\"0,1,2,3,4,5\"", {1, 2, 3, 4, 5, 6}, "0,1,2,3,4,5", 2},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.attrs);
        // The ">" added here closes the start tag, because the attribute texts in the table leave
        // it out.
        Fixture f(std::string("Type=\"11\" ") + c.attrs + ">", 1);
        Guard guard;
        std::vector<int> cells;
        const QString before = f.Xml();
        CDlg_EventActionPreview dlg;
        f.Place(dlg, 11);
        RunDlg<CDlg_EventActionPreview>(dlg, [&](CDlg_EventActionPreview *d) {
            // The loop stops at the first hidden cell, so the number of values collected also
            // checks how many cells the division shows.
            for (int i = 0; i < 64 && d->m_F_p_Cell(i)->isVisible(); ++i)
                cells.push_back(d->m_F_p_Cell(i)->vm_nCamera);
            EXPECT_EQ(f.Xml(), before);
            Click(d->m_F_p_OkButton());
        });
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(f.Str("DivCam"), QString::fromLatin1(c.divCam));
        EXPECT_EQ(f.Int(kAction, "Div"), c.div);
        EXPECT_EQ(f.Int(kSch, "ActionCount"), 1);
        EXPECT_FALSE(guard.fired);
    }
}

// The editor's table holds a dialog for every action type but the alarm sound's own chooser.
TEST(EventActionDialogs, Registered)
{
    // The table has to be filled before it is asked; this call does so without opening the editor.
    CDlg_EventActionBase::s_S_RegisterAll();
    // Only the listed numbers are checked. A new action type has to be added here as well, or its
    // missing registration goes unnoticed.
    for (int type : {0, 1, 2, 3, 5, 6, 9, 10, 11, 13, 14})
        EXPECT_TRUE(CDlg_EventSetting::s_F_b_HasActionDialog(type)) << type;
}
} // namespace EventActionDialogTests
