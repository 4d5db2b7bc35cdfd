#include "eventengine/CActionItem_Buzz.h"
#include "eventengine/CActionItem_CamDO.h"
#include "eventengine/CActionItem_DisplayWnd.h"
#include "eventengine/CActionItem_Preview.h"
#include "eventengine/tests/EngineFixture.h"
#include "platform/QxMessage.h"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

// The display, preview and output actions on the blocks of a temporary instance. Each test
// builds one rule whose schedule entry holds the action nodes (loaded by no item: the test
// makes the actions itself on the rule's item) and reads the fields back.
namespace
{
    class OutputActions : public EngineFixture
    {
    protected:
        // One motion rule (or another type) on channel 0 with the given action nodes; the item
        // is moved into its schedule entry so the actions see their node.
        CEventItem_Base *Rule(const std::string &actions, int type = 0, const std::string &setAttrs = "")
        {
            WriteEventXml("<D000><C000 SetCount=\"1\"><Set000 Type=\"" + std::to_string(type) +
                          "\" SchCount=\"1\" " + setAttrs +
                          "><Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionSec=\"10\" Alarm=\"1\" "
                          "ActionCount=\"0\">" + actions + "</Sch000></Set000></C000></D000>");
            Build();
            CEventItem_Base *item = CamItem();
            if (item)
                PassAt(item, 12 * 60 * kMin);
            return item;
        }
        std::unique_ptr<CActionItem_Base> Make(CEventItem_Base *item, int type, int index)
        {
            std::unique_ptr<CActionItem_Base> a(CActionItem_Base::s_F_p_New(type, item, item->m_F_p_GetEngineEnv()));
            if (a)
                m_lastInit = a->m_F_b_Init(index);
            return a;
        }
        bool m_lastInit = false;
    };

    struct OutputCase
    {
        const char *name;
        int type;
        int index;
        std::function<int32_t()> field;
        int32_t raised;
        int32_t cleared;
    };
}

// Raise and clear values of every output action, and the clear by destruction.
TEST_F(OutputActions, RaiseAndClearValues)
{
    CEventItem_Base *item = Rule(
        "<Action000 Type=\"2\" Dev=\"0\" DevCh=\"0\" DO=\"1\" Output=\"1\"/>"
        "<Action001 Type=\"2\" Dev=\"0\" DevCh=\"0\" DO=\"2\" Output=\"0\"/>"
        "<Action002 Type=\"2\" Dev=\"0\" DevCh=\"0\" DO=\"3\"/>"
        "<Action003 Type=\"9\" Dev=\"0\" DevCh=\"0\" ID=\"3\"/>"
        "<Action004 Type=\"10\" PanCount=\"2\"><Pan000 Dev=\"0\" DevCh=\"1\"/><Pan001 Dev=\"-1\" DevCh=\"0\"/></Action004>"
        "<Action005 Type=\"13\" Dev=\"0\" DO=\"7\" Output=\"1\"/>"
        "<Action006 Type=\"13\" Dev=\"0\" DO=\"8\" Output=\"0\"/>");
    ASSERT_NE(item, nullptr);
    const OutputCase cases[] = {
        {"camera output 1", 2, 0, [this] { return m_ch0->nWantDO[1].Load(); }, 1, 0},
        {"camera output 0", 2, 1, [this] { return m_ch0->nWantDO[2].Load(); }, 0, 1},
        {"camera output missing", 2, 2, [this] { return m_ch0->nWantDO[3].Load(); }, -1, -1},
        {"preset 3", 9, 3, [this] { return m_ch0->nWantPreset.Load(); }, 3, -1},
        {"auto-pan", 10, 4, [this] { return m_devInfo->chInfo[1].nAutoPan.Load(); }, 1, 0},
        {"external output 1", 13, 5, [this] { return m_ioInfo->nDOWant[7].Load(); }, 1, 0},
        {"external output 0", 13, 6, [this] { return m_ioInfo->nDOWant[8].Load(); }, 0, 1},
    };
    for (const OutputCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto action = Make(item, c.type, c.index);
        ASSERT_TRUE(action);
        EXPECT_TRUE(m_lastInit);
        EXPECT_TRUE(action->m_F_b_Alarm());
        EXPECT_EQ(c.field(), c.raised);
        EXPECT_TRUE(action->m_F_b_CancelAlarm());
        EXPECT_EQ(c.field(), c.cleared);
        // Raised again, then destroyed while raised: the clear value again.
        action->m_F_b_Alarm();
        EXPECT_EQ(c.field(), c.raised);
        action.reset();
        EXPECT_EQ(c.field(), c.cleared);
    }
    // Auto-pan's unusable child does not count; the output action names its request.
    auto pan = Make(item, 10, 4);
    EXPECT_EQ(pan->m_F_s_GetActionResult(), QStringLiteral("0:1,"));
    auto out = Make(item, 2, 0);
    EXPECT_EQ(out->m_F_s_GetActionResult(), QStringLiteral("Dev000_DevCh000_DO1_1"));
    auto ext = Make(item, 13, 5);
    EXPECT_EQ(ext->m_F_s_GetActionResult(), QStringLiteral("ExternalDev000_DO7_1"));
    // A second preset alarm while raised is refused and writes nothing.
    auto preset = Make(item, 9, 3);
    EXPECT_TRUE(preset->m_F_b_Alarm());
    m_ch0->nWantPreset = -1; // the driver took the request
    EXPECT_FALSE(preset->m_F_b_Alarm());
    EXPECT_EQ(m_ch0->nWantPreset.Load(), -1);
    EXPECT_TRUE(preset->m_F_b_CancelAlarm());
    EXPECT_FALSE(preset->m_F_b_CancelAlarm());
}

// Bad numbers: no write anywhere, init false, results as the node says.
TEST_F(OutputActions, MissingOrNegativeTargets)
{
    CEventItem_Base *item = Rule("<Action000 Type=\"2\" Dev=\"-1\" DevCh=\"0\" DO=\"0\" Output=\"1\"/>"
                                 "<Action001 Type=\"9\" Dev=\"0\" DevCh=\"-1\" ID=\"3\"/>"
                                 "<Action002 Type=\"13\" Output=\"1\"/>"
                                 "<Action003 Type=\"2\" Dev=\"5\" DevCh=\"0\" DO=\"0\" Output=\"1\"/>"
                                 "<Action004 Type=\"2\" Dev=\"0\" DevCh=\"0\" DO=\"9\" Output=\"1\"/>"
                                 "<Action005 Type=\"13\" Dev=\"4\" DO=\"0\" Output=\"1\"/>"
                                 "<Action006 Type=\"13\" Dev=\"0\" DO=\"16\" Output=\"1\"/>");
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(m_devInfo),
                                      reinterpret_cast<uint8_t *>(m_devInfo) + sizeof *m_devInfo);
    const std::vector<uint8_t> ioBefore(reinterpret_cast<uint8_t *>(m_ioInfo),
                                        reinterpret_cast<uint8_t *>(m_ioInfo) + sizeof *m_ioInfo);
    const struct
    {
        int type, index;
        bool init;
    } cases[] = {{2, 0, false}, {9, 1, false}, {13, 2, false}, {2, 3, true}, {2, 4, true}, {13, 5, true}, {13, 6, true}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.index);
        auto action = Make(item, c.type, c.index);
        EXPECT_EQ(m_lastInit, c.init);
        action->m_F_b_Alarm();
        action->m_F_b_CancelAlarm();
        action->m_F_b_Alarm();
    }
    EXPECT_EQ(Make(item, 2, 0)->m_F_s_GetActionResult(), QStringLiteral("Dev-01_DevCh000_DO0_1"));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<uint8_t *>(m_devInfo)));
    EXPECT_TRUE(std::equal(ioBefore.begin(), ioBefore.end(), reinterpret_cast<uint8_t *>(m_ioInfo)));
}

// Two event-recording rules on one camera: 1, 2, 1, 0; a clear at 0 stays at 0.
TEST_F(OutputActions, EventRecordingCount)
{
    CEventItem_Base *item = Rule("<Action000 Type=\"5\" RecordCount=\"2\"><Record000 Dev=\"0\" DevCh=\"0\"/>"
                                 "<Record001 Dev=\"0\" DevCh=\"-1\"/></Action000>");
    auto first = Make(item, 5, 0);
    auto second = Make(item, 5, 0);
    EXPECT_EQ(first->m_F_s_GetActionResult(), QStringLiteral("0:0,"));
    std::vector<int> seen;
    EXPECT_TRUE(first->m_F_b_Alarm());
    seen.push_back(m_devInfo->nEventRecordCount);
    EXPECT_FALSE(first->m_F_b_Alarm());
    EXPECT_TRUE(second->m_F_b_Alarm());
    seen.push_back(m_devInfo->nEventRecordCount);
    EXPECT_TRUE(first->m_F_b_CancelAlarm());
    seen.push_back(m_devInfo->nEventRecordCount);
    EXPECT_TRUE(second->m_F_b_CancelAlarm());
    seen.push_back(m_devInfo->nEventRecordCount);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 0}));
    EXPECT_FALSE(second->m_F_b_CancelAlarm());
    first->m_F_b_Alarm();
    m_devInfo->nEventRecordCount = 0; // the engine's reset
    first.reset();
    EXPECT_EQ(m_devInfo->nEventRecordCount.Load(), 0);
}

// Display marks: a target listed twice counts twice, two rules stack, the cancel and the
// destructor lower exactly what was raised; the source is noted in the target device.
TEST_F(OutputActions, DisplayMarks)
{
    CEventItem_Base *item = Rule("<Action000 Type=\"0\" DisplayCount=\"4\"><Display000 Dev=\"0\" DevCh=\"0\"/>"
                                 "<Display001 Dev=\"0\" DevCh=\"0\"/><Display002 Dev=\"0\" DevCh=\"1\"/>"
                                 "<Display003 Dev=\"9\" DevCh=\"0\"/></Action000>"
                                 "<Action001 Type=\"0\" DisplayCount=\"1\"><Display000 Dev=\"0\" DevCh=\"1\"/></Action001>",
                                 2); // digital input 1
    ASSERT_NE(item, nullptr);
    // The fixture's fake holds type 0: the display actions are made by their class.
    auto make = [&](int index) {
        auto a = std::make_unique<CActionItem_DisplayWnd>(item, item->m_F_p_GetEngineEnv());
        EXPECT_TRUE(a->m_F_b_Init(index));
        return a;
    };
    auto first = make(0);
    auto second = make(1);
    EXPECT_EQ(first->m_F_s_GetActionResult(), QStringLiteral("0:0,0:0,0:1,9:0,"));
    auto &ch1 = m_devInfo->chInfo[1];
    EXPECT_TRUE(first->m_F_b_Alarm());
    EXPECT_TRUE(second->m_F_b_Alarm());
    EXPECT_TRUE(first->m_F_b_Alarm()); // raised already: nothing more
    EXPECT_EQ(m_ch0->nDisplayCount[2].Load(), 2);
    EXPECT_EQ(ch1.nDisplayCount[2].Load(), 2);
    EXPECT_EQ(m_ch0->nDisplayCount[0].Load(), 0);
    EXPECT_EQ(m_devInfo->nDisplayDev.Load(), 0);
    EXPECT_EQ(m_devInfo->nDisplayInput.Load(), 1);
    EXPECT_TRUE(first->m_F_b_CancelAlarm());
    EXPECT_TRUE(first->m_F_b_CancelAlarm());
    EXPECT_EQ(m_ch0->nDisplayCount[2].Load(), 0);
    EXPECT_EQ(ch1.nDisplayCount[2].Load(), 1);
    second.reset(); // destroyed while raised
    EXPECT_EQ(ch1.nDisplayCount[2].Load(), 0);
    // Never below 0: a reset to 0 while raised stays at 0.
    first->m_F_b_Alarm();
    m_ch0->nDisplayCount[2] = 0;
    first.reset();
    EXPECT_EQ(m_ch0->nDisplayCount[2].Load(), 0);
    EXPECT_EQ(ch1.nDisplayCount[2].Load(), 0);
}

namespace
{
    // A window registered like the console's main window, its handle in slot 0 of the system
    // block. Each message is kept with the preview texts as they stood when it arrived.
    struct Console
    {
        struct Seen
        {
            UINT msg;
            WPARAM wParam;
            LPARAM lParam;
            std::string text;
        };
        explicit Console(nsBase::stDef_DevChInfo *vl_pCh)
            : ch(vl_pCh), endpoint(QStringLiteral("QX_Console"), [this](const QxMsg::Message &m) {
                  std::lock_guard lock(mtx);
                  const char *text = m.msg == 7100 && m.lParam >= 0 && m.lParam < 16 ? ch->szNotifyPreview[m.lParam]
                                                                                    : ch->szPreviewText;
                  seen.push_back({m.msg, m.wParam, m.lParam, std::string(text)});
                  return LRESULT(0);
              })
        {
        }
        std::vector<Seen> Wait(size_t n)
        {
            QxTest::Await([&] {
                std::lock_guard lock(mtx);
                return seen.size() >= n;
            }, 5000);
            std::lock_guard lock(mtx);
            return seen;
        }
        nsBase::stDef_DevChInfo *ch;
        std::mutex mtx;
        std::vector<Seen> seen;
        QxMsg::Endpoint endpoint;
    };
}

// Preview: the layout text is in place when 7000 (device, channel) arrives; a long text is
// cut to 199 bytes; '%' is kept; one message per alarm.
TEST_F(OutputActions, PreviewPostsToTheConsole)
{
    const std::string longDiv(250, '7');
    CEventItem_Base *item = Rule("<Action000 Type=\"11\" Div=\"1\" DivCam=\"0,3,5,7\"/>"
                                 "<Action001 Type=\"11\" Div=\"" + longDiv + "\" DivCam=\"x\"/>"
                                 "<Action002 Type=\"11\" Div=\"%s%n\"/>");
    Console console(m_ch0);
    ASSERT_TRUE(console.endpoint.IsValid());
    m_info->hb[0].hWnd = console.endpoint.Handle();
    CActionItem_Preview preview(item, item->m_F_p_GetEngineEnv());
    EXPECT_TRUE(preview.m_F_b_Init(0));
    EXPECT_TRUE(preview.m_F_b_Alarm());
    EXPECT_FALSE(preview.m_F_b_Alarm());
    const auto seen = console.Wait(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, 7000u);
    EXPECT_EQ(seen[0].wParam, 0u);
    EXPECT_EQ(seen[0].lParam, 0);
    EXPECT_EQ(seen[0].text, "1;0,3,5,7");
    EXPECT_TRUE(preview.m_F_b_CancelAlarm());
    EXPECT_FALSE(preview.m_F_b_CancelAlarm());

    CActionItem_Preview cut(item, item->m_F_p_GetEngineEnv());
    cut.m_F_b_Init(1);
    EXPECT_EQ(std::string(m_ch0->szPreviewText), longDiv.substr(0, 199));
    CActionItem_Preview percent(item, item->m_F_p_GetEngineEnv());
    percent.m_F_b_Init(2);
    EXPECT_EQ(std::string(m_ch0->szPreviewText), "%s%n;");
}

// A multi-byte character is never cut in half.
TEST_F(OutputActions, PreviewTextCutOnACharacter)
{
    std::string div(198, 'a');
    div += "\xC3\xA9"; // bytes 198 and 199
    CEventItem_Base *item = Rule("<Action000 Type=\"11\" Div=\"" + div + "\"/>");
    CActionItem_Preview preview(item, item->m_F_p_GetEngineEnv());
    preview.m_F_b_Init(0);
    EXPECT_EQ(std::string(m_ch0->szPreviewText), std::string(198, 'a'));
}

// HTTP-notify rules: without an id nothing is written or posted, yet the action is active;
// with id 2 the text goes to that event's field and 7100 (device, id) is posted.
TEST_F(OutputActions, PreviewOfHttpNotifyRules)
{
    Console console(m_ch0);
    m_info->hb[0].hWnd = console.endpoint.Handle();
    {
        CEventItem_Base *item = Rule("<Action000 Type=\"11\" Div=\"4\" DivCam=\"1\"/>", 19);
        ASSERT_NE(item, nullptr);
        CActionItem_Preview preview(item, item->m_F_p_GetEngineEnv());
        preview.m_F_b_Init(0);
        EXPECT_TRUE(preview.m_F_b_Alarm());
        EXPECT_FALSE(preview.m_F_b_Alarm());
        EXPECT_TRUE(preview.m_F_b_CancelAlarm());
    }
    for (const auto &text : m_ch0->szNotifyPreview)
        EXPECT_EQ(text[0], 0);
    EXPECT_EQ(m_ch0->szPreviewText[0], 0);
    m_engine.reset();
    CEventItem_Base *item = Rule("<Action000 Type=\"11\" Div=\"4\" DivCam=\"1\"/>", 19, "HttpNotifyEventID=\"2\"");
    CActionItem_Preview preview(item, item->m_F_p_GetEngineEnv());
    preview.m_F_b_Init(0);
    EXPECT_TRUE(preview.m_F_b_Alarm());
    const auto seen = console.Wait(1);
    ASSERT_EQ(seen.size(), 1u); // the rule without an id posted nothing
    EXPECT_EQ(seen[0].msg, 7100u);
    EXPECT_EQ(seen[0].lParam, 2);
    EXPECT_EQ(seen[0].text, "4;1");
    EXPECT_EQ(m_ch0->szPreviewText[0], 0);
}

// The buzzer on the "null" sound device: a real file plays until the cancel; a missing file
// gives true, the player's error, and false while raised.
TEST_F(OutputActions, BuzzerSound)
{
    setenv("QX_AUDIO_DEVICE", "null", 1);
    QxTest::TempDir dir;
    const std::string wav = dir.Path("alarm.wav");
    ASSERT_EQ(QxTest::Shell("ffmpeg -loglevel error -f lavfi -i sine=frequency=800:duration=1 -ar 8000 -ac 1 "
                            "-c:a pcm_s16le -y " + wav),
              0);
    CEventItem_Base *item = Rule("<Action000 Type=\"4\" Path=\"" + wav + "\"/>"
                                 "<Action001 Type=\"4\" Path=\"" + dir.Path("missing.wav") + "\"/>");
    CActionItem_Buzz sound(item, item->m_F_p_GetEngineEnv());
    EXPECT_TRUE(sound.m_F_b_Init(0));
    EXPECT_TRUE(sound.m_F_b_Alarm());
    EXPECT_EQ(sound.m_F_s_GetLoadError(), QString());
    EXPECT_TRUE(sound.m_F_b_IsPlaying());
    EXPECT_FALSE(sound.m_F_b_Alarm());
    EXPECT_TRUE(sound.m_F_b_CancelAlarm());
    EXPECT_FALSE(sound.m_F_b_IsPlaying());
    EXPECT_FALSE(sound.m_F_b_CancelAlarm());

    CActionItem_Buzz missing(item, item->m_F_p_GetEngineEnv());
    missing.m_F_b_Init(1);
    EXPECT_TRUE(missing.m_F_b_Alarm());
    EXPECT_TRUE(missing.m_F_s_GetLoadError().startsWith(QStringLiteral("Open File Error : ")));
    EXPECT_FALSE(missing.m_F_b_IsPlaying());
    EXPECT_FALSE(missing.m_F_b_Alarm());
    unsetenv("QX_AUDIO_DEVICE");
}
