/*
 * Turns the event rule document's numeric codes into console texts and works out which events and
 * actions may still be added. Nothing here writes to the document or keeps state; the functions
 * read it through const references, with CEventRuleDoc building the paths. An action code leads
 * straight to its keys, while an event code first passes through an index that merges the four
 * digital inputs. Keys then go to the caller's language function, with a built-in text as
 * fallback. Stored list counts are clamped to the children present before they are walked, so a
 * damaged count cannot run a loop past them.
 */
#include "console/eventrules/CEventRuleFunc.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/CEventRuleDoc.h"
#include "global/shm/stDef_DeviceInfo.h"

#include <algorithm>
#include <array>

namespace
{
    const QString kType = QStringLiteral("Type");
    const QString kDev = QStringLiteral("Dev");

    // Name and description keys of the action codes 0..14.
    struct ActionKeys
    {
        const char *name;
        const char *desc;
    };
    // Indexed directly by action code, so the order is fixed. The empty rows 7, 8 and 12 are the
    // codes s_F_b_ActionHasRow refuses; a code given a row here must be admitted there too, or its
    // keys stay unreachable.
    constexpr ActionKeys kActions[15] = {
        {"Display_On_Channel", "Display_Message_On_Live_Preview"},
        {"e-Mail", "Send_Notice_Mail"},
        {"DO", "Trigger_Digital_Output"},
        {"FTP", "Upload_Image_To_FTP_Site"},
        {"Play_Alarm_Sound", "Play_Alarm_Sound"},
        {"Record", "Record_Video"},
        {"Snapshot", "Snapshot_image"},
        {"", ""},
        {"", ""},
        {"Preset", "Go_To_Preset"},
        {"Navigation", "Start_Navigation"},
        {"Preview", "Switch_Live_Preview_Group"},
        {"", ""},
        {"External_DO", "Trigger_External_Digital_Output"},
        {"PushNotify", "Push_Notify"},
    };

    // The event-type name keys by name entry.
    constexpr const char *kEventNames[18] = {
        "",          "Motion_Alarm",   "DI_Alarm",         "HDD_Err_Alarm", "Disconnect_Alarm", "Schedule_Trigger",
        "PIR_Alarm", "CameraTamper",   "AudioDetection",   "SMART_Event",   "IVS",              "Face_Detection",
        "Object_Detection", "Cross_Line", "External_DI_Alarm", "Extended_Field", "Snapshot",     "HttpNotifyEvent",
    };

    // Indexed by the event code itself, unlike kEventNames, which is indexed by the result of
    // s_F_n_GetAlarmEventIndex. The four digital inputs therefore have a row each here but share
    // one name there.
    constexpr const char *kEventDesc[20] = {
        "Detect_the_image_motion_status",
        "Detect_digital_input_0_change_status",
        "Detect_digital_input_1_change_status",
        "Detect_digital_input_2_change_status",
        "Detect_digital_input_3_change_status",
        "Detect_HDD_error",
        "Detect_camera_disconnected",
        "Detect_schedule_trigger",
        "PIR_alarm",
        "Camera_tamper",
        "Audio_detection",
        "HDD_S.M.A.R.T",
        "Intelligent_video_analysis",
        "Face_detection",
        "Object_detection",
        "Cross_line",
        "Detect_External_DI_Change_Status",
        "Extended_Field",
        "Snapshot",
        "HttpNotify_Description",
    };

    // Action codes s_F_v_OfferedActions withholds once the schedule holds one. The remaining codes
    // with a row (1, 2, 3, 9 and 13) may be repeated.
    constexpr int kOncePerSchedule[] = {0, 4, 5, 6, 10, 11, 14};

    // Makes a readable fallback from a key: "Go_To_Preset" becomes "Go To Preset".
    QString Spaced(const QString &key)
    {
        QString s = key;
        s.replace(u'_', u' ');
        return s;
    }

    // The language function may be empty; the default is then used as it stands.
    QString Text(const pfnDef_LangText &fn, const QString &key, const QString &def)
    {
        return fn ? fn(key, def) : def;
    }

    // Leading decimal number of a text (optional sign); 0 without one.
    int LeadingInt(const QString &t)
    {
        const QString s = t.trimmed();
        int i = 0;
        bool neg = false;
        if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
            neg = s[i++] == u'-';
        long long v = 0;
        // Stops taking digits once the value reaches 100000000, so at most 999999999 comes out and
        // the cast to int cannot overflow, however long the digit run is.
        for (; i < s.size() && s[i].isDigit() && v < 100000000; ++i)
            v = v * 10 + s[i].digitValue();
        return int(neg ? -v : v);
    }

    // The types already used by the sets of a channel, and their "DINum" values.
    void SetsOf(const CXmlObj &xml, const QString &channel, std::vector<int> &types, std::vector<int> &inputs)
    {
        // Appends one entry per set to both vectors, so the same position in each describes the
        // same set. A missing value goes in as -1, which matches no event code and no input
        // number.
        QStringList all;
        xml.m_F_n_GetChildKey(channel, all);
        // Names starting with '#' are not child elements and must not raise the bound.
        const int present = int(std::count_if(all.begin(), all.end(), [](const QString &n) { return !n.startsWith(u'#'); }));
        const int count = std::clamp<int>(xml.m_F_n_GetValueInt(channel, QStringLiteral("SetCount"), 0), 0, present);
        for (int i = 0; i < count; ++i)
        {
            const QString set = CEventRuleDoc::s_F_s_Child(channel, QStringLiteral("Set"), i);
            types.push_back(xml.m_F_n_GetValueInt(set, kType, -1));
            inputs.push_back(xml.m_F_n_GetValueInt(set, QStringLiteral("DINum"), -1));
        }
    }

    // The count key of a node, bounded by its child elements.
    int BoundedCount(const CXmlObj &xml, const QString &node, const QString &key)
    {
        QStringList all;
        xml.m_F_n_GetChildKey(node, all);
        const int present = int(std::count_if(all.begin(), all.end(), [](const QString &n) { return !n.startsWith(u'#'); }));
        // A missing or negative count gives 0, and one above the children present is cut to their
        // number: a stored 9 over 2 children gives 2.
        return std::clamp<int>(xml.m_F_n_GetValueInt(node, key, 0), 0, present);
    }
}

// -- actions --

bool CEventRuleFunc::s_F_b_ActionHasRow(int vl_nType)
{
    // Guards each lookup in kActions: it keeps the index within 0 to 14 and leaves out the empty
    // rows.
    return vl_nType >= 0 && vl_nType <= 14 && vl_nType != 7 && vl_nType != 8 && vl_nType != 12;
}

QString CEventRuleFunc::s_F_s_ActionNameKey(int vl_nType)
{
    return s_F_b_ActionHasRow(vl_nType) ? QString::fromLatin1(kActions[vl_nType].name) : QString();
}

QString CEventRuleFunc::s_F_s_ActionDescKey(int vl_nType)
{
    return s_F_b_ActionHasRow(vl_nType) ? QString::fromLatin1(kActions[vl_nType].desc) : QString();
}

QString CEventRuleFunc::s_F_s_ActionTypeText(int vl_nType, const pfnDef_LangText &vl_fnText)
{
    const QString key = s_F_s_ActionNameKey(vl_nType);
    // The key serves twice, as the lookup key and, with spaces, as the default text. A code
    // without a row gives an empty string and never reaches the language function.
    return key.isEmpty() ? QString() : Text(vl_fnText, key, Spaced(key));
}

// Builds the one-line summary of an action from its stored values, in a layout chosen by "Type". A
// missing or rowless type gives an empty string. Device numbers are stored from 0 and shown from
// 1, while DO numbers are shown as stored.
QString CEventRuleFunc::s_F_s_ActionDescription(const CXmlObj &vl_objDoc, const QString &vl_sAction,
                                                const pfnDef_LangText &vl_fnText)
{
    const int type = vl_objDoc.m_F_n_GetValueInt(vl_sAction, kType, -1);
    if (!s_F_b_ActionHasRow(type))
        return QString();
    const auto value = [&](const char *key, const QString &def) {
        return vl_objDoc.m_F_s_GetValue(vl_sAction, QString::fromLatin1(key), def);
    };
    const auto number = [&](const char *key, int def) {
        return int(vl_objDoc.m_F_n_GetValueInt(vl_sAction, QString::fromLatin1(key), def));
    };
    // The camera list of the action's sub-entries.
    const auto cameras = [&](QString &out) {
        QString key, prefix;
        if (!CEventRuleDoc::s_F_b_SubEntryKind(type, key, prefix))
            return;
        // Each sub-entry adds its device number plus one and a comma, so devices 0 and 4 give
        // "C001,C005,". A sub-entry without "Dev" reads as -1 and shows as C000.
        const int count = BoundedCount(vl_objDoc, vl_sAction, key);
        for (int i = 0; i < count; ++i)
            out += QString::asprintf("C%03d,", int(vl_objDoc.m_F_n_GetValueInt(
                                                   CEventRuleDoc::s_F_s_Child(vl_sAction, prefix, i), kDev, -1)) + 1);
        // Drops the last comma, and does nothing to an empty text. It cuts whatever ends the
        // string, so callers pass a string holding nothing but this list; that is why type 14
        // collects its cameras in a separate one.
        out.chop(1);
    };
    const auto fileKind = [&]() {
        return number("FileType", 0) != 0 ? Text(vl_fnText, QStringLiteral("Record"), QStringLiteral("Record"))
                                          : Text(vl_fnText, QStringLiteral("Snapshot"), QStringLiteral("Snapshot"));
    };
    // A missing "Output" counts as 1 and shows as True; 0 or less shows as False.
    const auto onOff = [&]() { return number("Output", 1) > 0 ? QStringLiteral("True") : QStringLiteral("False"); };

    QString out;
    switch (type)
    {
    case 0:
    case 5:
    case 6:
    case 10:
        cameras(out);
        break;
    case 1:
    {
        cameras(out);
        QString to = value("SendTo", QString());
        // The last character of "SendTo" is cut unconditionally, so the stored text is expected to
        // end in a separator.
        to.chop(1);
        out += QStringLiteral("; ") + fileKind() + QStringLiteral("; ") + to;
        break;
    }
    case 2:
        // Device 2 with DO 1 and Output 0 reads "C003; DO_1; False".
        out = QString::asprintf("C%03d; DO_%d; ", number("Dev", -1) + 1, number("DO", 0)) + onOff();
        break;
    case 3:
        cameras(out);
        out += QStringLiteral("; ") + fileKind();
        break;
    case 4:
        out = value("Path", QString());
        break;
    case 9:
        out = QString::asprintf("C%03d; ID:%d", number("Dev", -1) + 1, number("ID", -1));
        break;
    case 11:
    {
        // "Div" is a layout code, not a number of cells: code 2 shows as 6.
        out = Text(vl_fnText, QStringLiteral("Division"), QStringLiteral("Division")) + u':' +
              QString::number(s_F_n_DivCellCount(number("Div", 0))) + QStringLiteral("; ") +
              Text(vl_fnText, QStringLiteral("Camera"), QStringLiteral("Camera")) + u':';
        const QString cells = value("DivCam", QString());
        // Splitting an empty string still yields one empty cell, which would show as a single
        // "None"; the test prevents that.
        if (!cells.isEmpty())
            for (const QString &cell : cells.split(u','))
            {
                // Cells hold camera numbers from 0, and a negative or empty cell means no camera:
                // "0,3,-1" shows as "1,4,None". LeadingInt gives 0 for an empty cell, so emptiness
                // needs its own test or the cell would show as camera 1.
                const int v = LeadingInt(cell);
                out += (!cell.isEmpty() && v >= 0) ? QString::number(v + 1)
                                                   : Text(vl_fnText, QStringLiteral("None"), QStringLiteral("None"));
                out += u',';
            }
        out.chop(1);
        break;
    }
    case 13:
        out = QString::asprintf("I%03d; DO_%d; ", number("Dev", -1) + 1, number("DO", 0)) + onOff();
        break;
    case 14:
    {
        // The camera list ends the text, so the last character goes from the whole text.
        out = value("Topic", QString()) + QStringLiteral(" | ");
        QString list;
        cameras(list);
        out = list.isEmpty() ? out.chopped(1) : out + list;
        break;
    }
    default:
        break;
    }
    return out;
}

// Lists the action codes that can still be added to the schedule, in descending order from 14.
std::vector<int> CEventRuleFunc::s_F_v_OfferedActions(const CXmlObj &vl_objDoc, const QString &vl_sSchedule)
{
    const int count = BoundedCount(vl_objDoc, vl_sSchedule, QStringLiteral("ActionCount"));
    std::vector<int> used;
    for (int i = 0; i < count; ++i)
        used.push_back(vl_objDoc.m_F_n_GetValueInt(CEventRuleDoc::s_F_s_Child(vl_sSchedule, QStringLiteral("Action"), i),
                                                   kType, -1));
    std::vector<int> out;
    for (int code = 14; code >= 0; --code)
    {
        if (!s_F_b_ActionHasRow(code))
            continue;
        const bool once = std::find(std::begin(kOncePerSchedule), std::end(kOncePerSchedule), code) !=
                          std::end(kOncePerSchedule);
        if (once && std::find(used.begin(), used.end(), code) != used.end())
            continue;
        out.push_back(code);
    }
    return out;
}

// -- events --

int CEventRuleFunc::s_F_n_GetAlarmEventIndex(int vl_nCode)
{
    // Maps an event code to its entry in kEventNames. Codes 1 to 4, the digital inputs, share
    // entry 2, so the codes after them sit two lower: 5 gives 3 and 19 gives 17.
    if (vl_nCode == 0)
        return 1;
    if (vl_nCode >= 1 && vl_nCode <= 4)
        return 2;
    if (vl_nCode >= 5 && vl_nCode <= 19)
        return vl_nCode - 2;
    // Entry 0 stands for an unknown code; s_F_s_AlarmEventKey gives an empty key for it.
    return 0;
}

QString CEventRuleFunc::s_F_s_AlarmEventKey(int vl_nIndex)
{
    return (vl_nIndex > 0 && vl_nIndex < 18) ? QString::fromLatin1(kEventNames[vl_nIndex]) : QString();
}

QString CEventRuleFunc::s_F_s_EventDescKey(int vl_nCode)
{
    return (vl_nCode >= 0 && vl_nCode < 20) ? QString::fromLatin1(kEventDesc[vl_nCode]) : QString();
}

// Reads what a camera supports from its device record; without a device the defaults stay. The
// flags come from the record of channel 0 whatever channel is asked for, and only the digital
// input count follows vl_nCh.
CEventRuleFunc::stDef_CamCaps CEventRuleFunc::stDef_CamCaps::s_F_st_Read(const nsBase::stDef_DeviceInfo *pl_pDev,
                                                                         int vl_nCh)
{
    stDef_CamCaps c;
    if (!pl_pDev)
        return c;
    const char *cap = pl_pDev->chRecord[0].szCapability;
    // Each flag is the character '1' at a fixed position. The highest position read is 28, so the
    // capability field must hold at least 29 characters.
    c.bPIR = cap[18] == '1';
    c.bTamper = cap[19] == '1';
    c.bAudio = cap[20] == '1';
    c.bIVS = cap[23] == '1';
    c.bFace = cap[24] == '1';
    c.bObject = cap[25] == '1';
    c.bCrossLine = cap[26] == '1';
    c.bMotion = cap[28] == '1';
    // A channel outside the record array leaves the input count at its default.
    if (vl_nCh >= 0 && vl_nCh < nsBase::QX_DEV_CHANNELS)
        c.nDICount = pl_pDev->chRecord[vl_nCh].nDINum.Load();
    return c;
}

// Lists the events that can still be added as a set to one source. The recorder, an I/O module and
// a camera each have their own branch, and what the channel's existing sets already use is left
// out. An invalid source has an empty path and gives an empty list.
std::vector<CEventRuleFunc::stDef_Candidate> CEventRuleFunc::s_F_v_EventCandidates(
    const CXmlObj &vl_objDoc, int vl_nOwner, int vl_nKind, int vl_nCh, const stDef_CamCaps &vl_stCaps,
    int vl_nModuleDI, const pfnDef_LangText &vl_fnText)
{
    std::vector<stDef_Candidate> out;
    const QString channel = CEventRuleDoc::s_F_s_ChannelPath(vl_nOwner, vl_nKind, vl_nCh);
    if (channel.isEmpty())
        return out;
    std::vector<int> types, inputs;
    SetsOf(vl_objDoc, channel, types, inputs);
    const auto has = [](const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    const auto add = [&](int code, int input) {
        stDef_Candidate c;
        c.nCode = code;
        c.nDINum = input;
        // The name goes through the merged index, the description uses the code directly. For code
        // 3 with input 2 the fallback name is "DI_Alarm_2", the suffix being the input number
        // counted from 0.
        const QString key = s_F_s_AlarmEventKey(s_F_n_GetAlarmEventIndex(code));
        c.sName = Text(vl_fnText, key, key);
        if (input >= 0)
            c.sName += QStringLiteral("_%1").arg(input);
        const QString desc = s_F_s_EventDescKey(code);
        c.sDesc = Text(vl_fnText, desc, Spaced(desc));
        out.push_back(c);
    };

    if (vl_nOwner == -1)
    {
        if (!has(types, 5))
            add(5, -1);
        return out;
    }
    if (vl_nKind == 1)
    {
        if (!has(types, 7))
            add(7, -1);
        // The block holds 16 inputs; a larger count offers no more.
        const int count = std::clamp(vl_nModuleDI, 0, 16);
        // All inputs of a module share code 16, so they are told apart by "DINum" instead of type:
        // with 4 inputs and sets on 0 and 2, inputs 1 and 3 are offered.
        for (int k = 0; k < count; ++k)
            if (!has(inputs, k))
                add(16, k);
        return out;
    }
    for (int code = 0; code <= 19; ++code)
    {
        bool offered = false;
        switch (code)
        {
        case 0: offered = vl_stCaps.bMotion; break;
        // Code 1 is input 0, so a channel with 2 inputs is offered codes 1 and 2.
        case 1: case 2: case 3: case 4: offered = code - 1 < vl_stCaps.nDICount; break;
        case 6: case 7: case 19: offered = true; break;
        case 8: offered = vl_stCaps.bPIR; break;
        case 9: offered = vl_stCaps.bTamper; break;
        case 10: offered = vl_stCaps.bAudio; break;
        case 12: offered = vl_stCaps.bIVS; break;
        case 13: offered = vl_stCaps.bFace; break;
        case 14: offered = vl_stCaps.bObject; break;
        case 15: offered = vl_stCaps.bCrossLine; break;
        // Codes 5, 11, 16, 17 and 18 end up here and are not offered for a camera.
        default: break;
        }
        // Code 19 is exempt from the check for used types, since a camera channel may hold several
        // HTTP-notify sets.
        if (!offered || (code != 19 && has(types, code)))
            continue;
        add(code, (code >= 1 && code <= 4) ? code - 1 : -1);
    }
    return out;
}

// -- schedules --

int CEventRuleFunc::s_F_n_ShownStart(int vl_nStartTm) { return (vl_nStartTm >= 0 && vl_nStartTm <= 1438) ? vl_nStartTm : 0; }

// An end outside 1 to 1439 shows as 1439, which is 23:59. Shown starts stop at 1438, so every
// start leaves room for a later end; the two values are not compared here.
int CEventRuleFunc::s_F_n_ShownEnd(int vl_nEndTm) { return (vl_nEndTm >= 1 && vl_nEndTm <= 1439) ? vl_nEndTm : 1439; }

// Returns the number of the first schedule of the set that meets both the time test and the
// weekday test, or -1 when none does.
int CEventRuleFunc::s_F_n_ScheduleConflict(const CXmlObj &vl_objDoc, const QString &vl_sSet, int vl_nEditing,
                                           const QString &vl_sWeekday, int vl_nStart, int vl_nEnd)
{
    const int count = BoundedCount(vl_objDoc, vl_sSet, QStringLiteral("SchCount"));
    for (int i = 0; i < count; ++i)
    {
        // A schedule being edited must not conflict with its own stored version. A negative
        // vl_nEditing, for a new schedule, skips nothing.
        if (i == vl_nEditing)
            continue;
        const QString sch = CEventRuleDoc::s_F_s_Child(vl_sSet, QStringLiteral("Sch"), i);
        const QString days = vl_objDoc.m_F_s_GetValue(sch, QStringLiteral("Weekday"), QStringLiteral("0000000"));
        const int s = vl_objDoc.m_F_n_GetValueInt(sch, QStringLiteral("StartTm"), 0);
        const int e = vl_objDoc.m_F_n_GetValueInt(sch, QStringLiteral("EndTm"), 0);
        // Bounds are inclusive: 540 to 600 and 600 to 660 meet at minute 600.
        const bool inside = (vl_nStart >= s && vl_nStart <= e) || (vl_nEnd >= s && vl_nEnd <= e);
        if (!inside)
            continue;
        // The times matter only if both schedules have a '1' at the same weekday position. A
        // schedule without "Weekday" reads as all zeros and never conflicts, and the size checks
        // keep short strings from being read past their end.
        for (int d = 0; d < 7 && d < days.size() && d < vl_sWeekday.size(); ++d)
            if (days[d] == u'1' && vl_sWeekday[d] == u'1')
                return i;
    }
    return -1;
}

// -- other --

int CEventRuleFunc::s_F_n_DivCellCount(int vl_nDiv)
{
    // Cells per layout code; the 9 in the range test must follow the length of this table. Codes
    // outside it give 0.
    static constexpr std::array<int, 9> kCells = {1, 4, 6, 9, 16, 25, 32, 49, 64};
    return (vl_nDiv >= 0 && vl_nDiv < 9) ? kCells[size_t(vl_nDiv)] : 0;
}

// Turns a device's answer, one preset per line, into list entries.
std::vector<CEventRuleFunc::stDef_Preset> CEventRuleFunc::s_F_v_PresetEntries(const QString &vl_sAnswer)
{
    std::vector<stDef_Preset> out;
    const QStringList lines = vl_sAnswer.split(u'\n');
    // The first empty line ends the list, so a final line break adds no entry, and anything after
    // a blank line is ignored.
    for (int p = 0; p < lines.size() && !lines[p].isEmpty(); ++p)
    {
        stDef_Preset e;
        e.sText = QStringLiteral("%1 : ").arg(p + 1) + lines[p];
        const int colon = lines[p].indexOf(u':');
        bool ok = false;
        // The number before the colon is the preset's ID; without a valid one, the line's position
        // counted from 1 is used. As second line, "5:Gate" gives the text "2 : 5:Gate" and ID 5,
        // while plain "Gate" there gives ID 2.
        const int id = colon > 0 ? lines[p].left(colon).trimmed().toInt(&ok) : 0;
        e.nID = ok ? id : p + 1;
        out.push_back(e);
    }
    return out;
}
