// Division groups, digital outputs and the tool box; the tool-box and menu page texts.
#include "webworker/websetup/CRequestProcWS.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "webworker/websetup/CSetupMsg.h"

namespace
{
    using CSetupMsg::s_F_n_Number;
    using CSetupMsg::s_F_s_Field;

    constexpr int kCameraOutputs = 5;
    constexpr int kModuleOutputs = nsBase::QX_EXTIO_POINTS;
    // Views of each fisheye view mode.
    constexpr int kFisheyeViews[] = {0, 1, 4, 6, 9, 1, 4, 9, 1, 2};

    // Text after the first colon, so "DoID:3" gives "3" and any later colon stays in the result.
    // Without a colon the result is empty, which s_F_n_Number reads as 0.
    QString AfterColon(const QString &vl_sText)
    {
        const qsizetype at = vl_sText.indexOf(QLatin1Char(':'));
        return at < 0 ? QString() : vl_sText.mid(at + 1);
    }

    // Pads the number to three digits (7 gives /root/Group/G007), because m_S_AddGroup reads the
    // number back from the last three characters of the name.
    QString GroupPath(long g) { return QString::asprintf("/root/Group/G%03ld", g); }
}

bool CRequestProcWS::m_F_b_IsFisheye(long vl_nDev) const
{
    const QString cap =
        vm_pSystem->m_F_s_GetValue(QString::asprintf("/root/Device/D%03ld/C000", vl_nDev), QStringLiteral("CamCapability"));
    // The flag is the 23rd character of the capability text. The size check comes first, so a
    // device with no text or a shorter one counts as not fisheye and is never indexed past its
    // end.
    return cap.size() > 22 && cap[22] == QLatin1Char('1');
}

// The text is the division type followed by one comma-separated field per cell. A cell starts with
// a three-digit device number; for a fisheye camera a colon, the view mode and one "#" part per
// view follow. With "005:2#10&1&2&3#..." the cell gets Dev 5, device D005 gets Mode 2, which has
// four views, and Wnd000 gets Zoom 10 and PanTile "1,2,3".
void CRequestProcWS::m_S_AddGroup(const QString &vl_sText)
{
    QStringList names;
    vm_pSystem->m_F_n_GetChildKey(QStringLiteral("/root/Group"), names);
    long g = 0;
    // The new number is one above the highest in use, so gaps are not filled: with G000 and G004
    // present the new group is G005. With no groups it is G000.
    for (const QString &name : names)
    {
        if (name.startsWith(QLatin1Char('#')))
            continue;
        g = std::max(g, s_F_n_Number(name.right(3)) + 1);
    }
    const QStringList fields = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char(','));
    const long type = s_F_n_Number(s_F_s_Field(fields, 0));
    const QString group = GroupPath(g);
    vm_objDoc.m_F_b_SetValue(group, QStringLiteral("DivType"), type);
    vm_objDoc.m_F_b_SetValue(group, QStringLiteral("Name"), QStringLiteral("New Gruop"));
    vm_objDoc.m_F_b_SetValue(group, QStringLiteral("Remark"), QString());
    // The type comes from the request and indexes a table, so it is bounded first. A type outside
    // 0 to 8 still creates the group, but with no cells.
    const int cells = (type >= 0 && type < 9) ? CPreDef_Base::s_nDivWndCountArray[type] : 0;
    for (int c = 0; c < cells; ++c)
    {
        // Field 0 is the type, so cell c is in field c + 1. A field missing at the end reads as
        // empty and stores device 0.
        const QString field = s_F_s_Field(fields, c + 1);
        const long d = s_F_n_Number(field.left(3));
        const QString cell = group + QString::asprintf("/Ch%03d", c);
        vm_objDoc.m_F_b_SetValue(cell, QStringLiteral("Dev"), d);
        // A negative number is stored in the cell as it stands, but it names no device node, so
        // the fisheye settings are left out.
        if (d < 0 || !m_F_b_IsFisheye(d))
            continue;
        const QStringList parts = AfterColon(field).split(QLatin1Char('#'));
        const long mode = s_F_n_Number(s_F_s_Field(parts, 0));
        // The mode belongs to the camera's node and not to the cell, so all groups showing this
        // camera share it. If one request names the camera twice, the later cell's mode stays.
        vm_objDoc.m_F_b_SetValue(QString::asprintf("/root/Device/D%03ld/C000", d), QStringLiteral("Mode"), mode);
        const int views = (mode >= 0 && mode < long(std::size(kFisheyeViews))) ? kFisheyeViews[mode] : 0;
        for (int v = 0; v < views; ++v)
        {
            // Part 0 holds the mode, so view v is in part v + 1. A missing part leaves Zoom empty
            // and PanTile as ",,".
            const QStringList view = s_F_s_Field(parts, v + 1).split(QLatin1Char('&'));
            const QString wnd = cell + QString::asprintf("/Wnd%03d", v);
            vm_objDoc.m_F_b_SetValue(wnd, QStringLiteral("Zoom"), s_F_s_Field(view, 0));
            vm_objDoc.m_F_b_SetValue(wnd, QStringLiteral("PanTile"),
                                     s_F_s_Field(view, 1) + QLatin1Char(',') + s_F_s_Field(view, 2) +
                                         QLatin1Char(',') + s_F_s_Field(view, 3));
        }
    }
    m_S_Save(emVal_SaveConsole, 0);
}

// "GroupID:7" removes G007. False means only that the text does not mention GroupID; a number with
// no such group still saves and returns true.
bool CRequestProcWS::m_F_b_RemoveGroup(const QString &vl_sText)
{
    if (!vl_sText.contains(QStringLiteral("GroupID")))
        return false;
    const long g = s_F_n_Number(AfterColon(vl_sText));
    const QString child = QString::asprintf("G%03ld", g);
    if (CXmlObj::s_F_b_IsValidName(child))
        vm_objDoc.m_F_b_RemoveNods(QStringLiteral("/root/Group"), child);
    m_S_Save(emVal_SaveConsole, 1);
    return true;
}

// Expects "Device:2,DoID:1,x,SwitchType:1,DevType:Camera", where the third field is not read. The
// wanted state is only placed in shared memory, so true means the request was acceptable, not that
// an output has switched. A missing block also gives true.
bool CRequestProcWS::m_F_b_SwitchOutput(const QString &vl_sText)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char(','));
    const QString dev = s_F_s_Field(f, 0), out = s_F_s_Field(f, 1), sw = s_F_s_Field(f, 3), kind = s_F_s_Field(f, 4);
    if (!dev.startsWith(QStringLiteral("Device:")) || !out.startsWith(QStringLiteral("DoID:")) ||
        !sw.startsWith(QStringLiteral("SwitchType:")) || !kind.startsWith(QStringLiteral("DevType:")))
        return false;
    const long n = s_F_n_Number(AfterColon(dev)), k = s_F_n_Number(AfterColon(out)), s = s_F_n_Number(AfterColon(sw));
    const QString type = AfterColon(kind);
    // The ranges are checked before the block is looked up, because the output number k indexes an
    // array in shared memory.
    if (type == QLatin1String("Camera"))
    {
        // Channel 0 of a camera has five outputs.
        if (n < 0 || n > 64 || k < 0 || k >= kCameraOutputs || (s != 0 && s != 1))
            return false;
        CShmDev_QX *blk = vm_pEnv ? vm_pEnv->m_F_p_GetShmDevInfo(int(n), false) : nullptr;
        if (blk && blk->m_F_p_GetData())
            blk->m_F_p_GetData()->chInfo[0].nWantDO[k] = int32_t(s);
        return true;
    }
    if (type == QLatin1String("ExternalIO"))
    {
        if (n < 0 || n > 164 || k < 0 || k >= kModuleOutputs || (s != 0 && s != 1))
            return false;
        // Modules share one numbering with the devices, so the devices below n that have an HTTP
        // port are subtracted. With D000 to D002 in use, n = 4 becomes module 1. The result is
        // checked against the module count before it selects a block.
        long module = n;
        for (long i = 0; i < n && i < 64; ++i)
            if (vm_pSystem->m_F_n_GetValueInt(QString::asprintf("/root/Device/D%03ld", i), QStringLiteral("HttpPort"), 0) > 0)
                --module;
        if (module < 0 || module >= nsBase::QX_EXTIO_MODULES)
            return false;
        CShmExternalIO *blk = vm_pEnv ? vm_pEnv->m_F_p_GetShmExternalIOInfo(int(module), false) : nullptr;
        if (blk && blk->m_F_p_GetData())
            blk->m_F_p_GetData()->nDOWant[k] = int32_t(s);
        return true;
    }
    // A well-formed request for another device type is accepted and changes nothing.
    return true;
}

// The four fields must come in the order of the keys, as in
// "DigitalInput:1&DigitalOutput:0&PTZControl:1&DivisionGroup:1". A missing or misplaced one ends
// the request with false and without a save.
bool CRequestProcWS::m_F_b_SaveToolBox(const QString &vl_sText)
{
    static const char *const keys[] = {"DigitalInput", "DigitalOutput", "PTZControl", "DivisionGroup"};
    const QStringList f = CSetupMsg::s_F_v_Fields(vl_sText, QLatin1Char('&'));
    for (int i = 0; i < 4; ++i)
    {
        const QString key = QLatin1String(keys[i]);
        const QString field = s_F_s_Field(f, i);
        if (!field.startsWith(key + QLatin1Char(':')))
            return false;
        vm_objDoc.m_F_b_SetValue(QStringLiteral("/root/ToolBox/ToolList"), key, field.mid(key.size() + 1));
    }
    m_S_Save(emVal_SaveConsole, 4);
    return true;
}

// The reply has 18 items told apart by position alone: 13 labels, the four tool settings and the
// wait text. Adding or moving a key shifts everything after it for the reader.
QString CRequestProcWS::m_F_s_ToolBoxTexts()
{
    static const char *const keys[] = {"ToolBox_List", "Primary", "Secondary", "To_Right", "To_Left",
                                       "To_Up",        "To_Down", "OK",        "Cancel",   "DI",
                                       "DO",           "PTZControl", "Division_Group"};
    QStringList items;
    for (const char *key : keys)
        items << m_F_s_Text(QLatin1String(key), QString());
    // Uses the attributes that m_F_b_SaveToolBox writes, in the same order, with "1" as the
    // fallback value.
    for (const char *attr : {"DigitalInput", "DigitalOutput", "PTZControl", "DivisionGroup"})
        items << vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/ToolBox/ToolList"), QLatin1String(attr),
                                             QStringLiteral("1"));
    items << m_F_s_Text(QStringLiteral("Wait"), QString());
    return items.join(QLatin1Char('&'));
}

// Each of the 12 texts is followed by "&", the last one too, so cutting the reply gives an empty
// 13th field. m_F_s_ToolBoxTexts has no such trailing separator.
QString CRequestProcWS::m_F_s_MenuTexts()
{
    static const char *const keys[] = {"System_Setting", "LiveView",     "System",   "Camera",
                                       "User",           "Address_Book", "Notification", "Muti_Monitor",
                                       "Joystick",       "MotionDetection", "Wait",   "ConnectFail"};
    QString out;
    for (const char *key : keys)
    {
        const QString k = QLatin1String(key);
        // These two keys pass a fallback text of their own; the others pass an empty one.
        const QString def = k == QLatin1String("Muti_Monitor") ? QStringLiteral("MultiMonitor")
                            : k == QLatin1String("Joystick")   ? QStringLiteral("Joystick")
                                                                : QString();
        out += m_F_s_Text(k, def) + QLatin1Char('&');
    }
    return out;
}
