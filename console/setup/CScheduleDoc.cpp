/*
 * Keeps the recording schedule in one XML document and converts between its day elements and lists
 * of blocks. Paths are built from camera, weekday or date; reading a day filters out invalid
 * blocks, and writing a day replaces the element whole. The static list functions work on the
 * caller's copy of a day, so an edit reaches the document only when that day is written back, and
 * the disk only through m_F_b_Save. The special dates follow the same pattern of read, edit the
 * list, write.
 */
#include "console/setup/CScheduleDoc.h"

#include "global/env/CPreDef_Base.h"

#include <QDate>

#include <algorithm>

namespace
{
// The order must match the field order in Field(): index f names the attribute here and the struct
// member there.
const QString kAttrs[8] = {QStringLiteral("RecordType"), QStringLiteral("DayMinuteStart"),
                           QStringLiteral("DayMinuteEnd"), QStringLiteral("PreAlarm"),
                           QStringLiteral("PostAlarm"), QStringLiteral("DIID"),
                           QStringLiteral("DIMode"), QStringLiteral("EventForceRecord")};

// Gives a pointer into the passed block, so one loop over 0 to 7 serves both reading and writing.
// The index is not checked.
int32_t *Field(CScheduleDoc::stDef_SchInfo &vl_st, int vl_n)
{
    int32_t *f[8] = {&vl_st.nRecordType, &vl_st.nStartMinute, &vl_st.nEndMinute, &vl_st.nPreAlarm,
                     &vl_st.nPostAlarm,  &vl_st.nDIID,        &vl_st.nDIMode,    &vl_st.nEventForce};
    return f[vl_n];
}

const QString kSpecialDay = QStringLiteral("/root/Schedule/SpecialDay");
}

CScheduleDoc::CScheduleDoc()
{
    // Starts with a root element, so days can be written before any file is loaded.
    vm_objXml.m_F_b_LoadXML(QStringLiteral("<root/>"));
}

bool CScheduleDoc::m_F_b_Load(const QString &vl_sPath)
{
    if (vm_objXml.m_F_b_LoadXMLFile(vl_sPath))
        return true;
    // Whatever was loaded before is gone after a failure; editing goes on from an empty schedule.
    vm_objXml.m_F_b_LoadXML(QStringLiteral("<root/>"));
    return false;
}

bool CScheduleDoc::m_F_b_Save(const QString &vl_sPath)
{
    return vm_objXml.m_F_b_Save(vl_sPath);
}

bool CScheduleDoc::s_F_b_IsValidBlock(const stDef_SchInfo &vl_st)
{
    return vl_st.nStartMinute < vl_st.nEndMinute && vl_st.nRecordType >= 1 && vl_st.nRecordType <= 4;
}

QString CScheduleDoc::s_F_s_CameraPath(int vl_nCamera)
{
    return QString::asprintf("/root/Schedule/C%03d", vl_nCamera);
}

QString CScheduleDoc::s_F_s_WeekDayPath(int vl_nCamera, int vl_nDay)
{
    // A day outside 0 to 6 is moved to the nearest end, so 9 gives the path of day 6. Camera 7
    // gives a path starting with /root/Schedule/C007.
    return s_F_s_CameraPath(vl_nCamera) + u'/' + CPreDef_Base::vs_SchNameWeekDay[std::clamp(vl_nDay, 0, 6)].toString();
}

QString CScheduleDoc::s_F_s_SpecialDayPath(int vl_nCamera, int vl_nDate)
{
    return s_F_s_CameraPath(vl_nCamera) + u'/' + CPreDef_Base::vs_SchNameSpecialDay.toString() +
           QString::asprintf("/Day%d", vl_nDate);
}

CScheduleDoc::DayList CScheduleDoc::m_F_list_ReadDay(const QString &vl_sDayPath) const
{
    DayList list;
    const LONG count = vm_objXml.m_F_n_GetValueInt(vl_sDayPath, QStringLiteral("Count"), -1);
    // Read as the schedule engine reads it: -1 is a day never edited.
    if (count == -1)
    {
        list.append(s_F_st_DefaultBlock());
        return list;
    }
    // Limited before the cast to int: a Count of 5000 becomes 1440. With 0 or a negative Count
    // other than -1 the loop does not run and the day is empty.
    const int n = int(std::min<LONG>(count, vs_nMaxCount));
    for (int i = 0; i < n; ++i)
    {
        const QString sch = vl_sDayPath + QString::asprintf("/Sch%03d", i);
        stDef_SchInfo st{};
        // A missing Sch element reads as all zeros, so its type 0 and equal start and end make the
        // validity test drop it.
        for (int f = 0; f < 8; ++f)
            *Field(st, f) = int32_t(vm_objXml.m_F_n_GetValueInt(sch, kAttrs[f], 0));
        if (s_F_b_IsValidBlock(st))
            list.append(st);
    }
    return list;
}

bool CScheduleDoc::m_F_b_WriteDay(const QString &vl_sDayPath, const DayList &vl_list)
{
    const int slash = vl_sDayPath.lastIndexOf(u'/');
    const QString parent = vl_sDayPath.left(slash);
    // Removed first, because a shorter list would otherwise leave old Sch elements behind.
    vm_objXml.m_F_b_RemoveNods(parent, vl_sDayPath.mid(slash + 1));
    bool ok = true;
    for (int i = 0; i < vl_list.size(); ++i)
    {
        const QString sch = vl_sDayPath + QString::asprintf("/Sch%03d", i);
        // A copy, since Field() needs a block it may point into for writing.
        stDef_SchInfo st = vl_list[i];
        for (int f = 0; f < 8; ++f)
            ok = vm_objXml.m_F_b_SetValue(sch, kAttrs[f], LONG(*Field(st, f))) && ok;
    }
    // An empty list still gets Count 0; without it the day would read as never edited and come
    // back as the default block.
    return vm_objXml.m_F_b_SetValue(vl_sDayPath, QStringLiteral("Count"), LONG(vl_list.size())) && ok;
}

void CScheduleDoc::m_S_ReadWeek(int vl_nCamera, WeekLists &vl_week) const
{
    for (int k = 0; k < 7; ++k)
        vl_week[k] = m_F_list_ReadDay(s_F_s_WeekDayPath(vl_nCamera, k));
}

void CScheduleDoc::m_S_WriteWeek(int vl_nCamera, const WeekLists &vl_week)
{
    for (int k = 0; k < 7; ++k)
        m_F_b_WriteDay(s_F_s_WeekDayPath(vl_nCamera, k), vl_week[k]);
}

QList<int> CScheduleDoc::m_F_list_ReadSpecialDates() const
{
    QList<int> list;
    const int count = int(std::clamp<LONG>(vm_objXml.m_F_n_GetValueInt(kSpecialDay, QStringLiteral("Count"), 0), 0,
                                           vs_nMaxSpecialDates));
    for (int i = 0; i < count; ++i)
    {
        const int day = int(vm_objXml.m_F_n_GetValueInt(kSpecialDay, QString::asprintf("Day%d", i), 0));
        // Skipped entries leave no gap, and m_S_WriteSpecialDates numbers the rest anew from Day0.
        if (day != 0)
            list.append(day);
    }
    return list;
}

void CScheduleDoc::m_S_WriteSpecialDates(const QList<int> &vl_list)
{
    vm_objXml.m_F_b_RemoveNods(QStringLiteral("/root/Schedule"), QStringLiteral("SpecialDay"));
    for (int i = 0; i < vl_list.size(); ++i)
        vm_objXml.m_F_b_SetValue(kSpecialDay, QString::asprintf("Day%d", i), LONG(vl_list[i]));
    vm_objXml.m_F_b_SetValue(kSpecialDay, QStringLiteral("Count"), LONG(vl_list.size()));
}

bool CScheduleDoc::s_F_b_AddSpecialDate(QList<int> &vl_list, int vl_nDate, int vl_nToday)
{
    // Splits the number into its date parts: 20240229 gives 2024, 2 and 29, which is valid, while
    // 20230229 is refused.
    if (!QDate(vl_nDate / 10000, vl_nDate / 100 % 100, vl_nDate % 100).isValid())
        return false;
    if (vl_nDate < vl_nToday || vl_list.contains(vl_nDate))
        return false;
    // The first later date marks the place; with none, the date goes to the end. This keeps the
    // list ascending only if it already was.
    auto it = std::find_if(vl_list.begin(), vl_list.end(), [vl_nDate](int d) { return d > vl_nDate; });
    vl_list.insert(it, vl_nDate);
    return true;
}

void CScheduleDoc::m_S_DeleteSpecialDate(QList<int> &vl_list, int vl_nDate, const QList<int> &vl_cameras)
{
    // Only the caller's list loses the date here; the stored date list changes with the next
    // m_S_WriteSpecialDates, while the cameras' day elements go from the document at once.
    vl_list.removeAll(vl_nDate);
    for (int cam : vl_cameras)
        vm_objXml.m_F_b_RemoveNods(s_F_s_CameraPath(cam) + u'/' + CPreDef_Base::vs_SchNameSpecialDay.toString(),
                                   QString::asprintf("Day%d", vl_nDate));
}

bool CScheduleDoc::m_F_b_RemoveCamera(int vl_nCamera)
{
    if (vl_nCamera < 0 || vl_nCamera >= vs_nCameras)
        return false;
    return vm_objXml.m_F_b_RemoveNods(QStringLiteral("/root/Schedule"), QString::asprintf("C%03d", vl_nCamera));
}

bool CScheduleDoc::s_F_b_Overlaps(const DayList &vl_list, const stDef_SchInfo &vl_b, int vl_nSkip)
{
    const auto within = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    for (int i = 0; i < vl_list.size(); ++i)
    {
        if (i == vl_nSkip)
            continue;
        const stDef_SchInfo &x = vl_list[i];
        // Both ends count, so blocks 0-600 and 600-700 overlap but 0-599 and 600-700 do not. The
        // last two tests catch a new block that encloses an old one: for 100-500 against 200-300
        // neither new end lies inside the old block, but 200 lies inside the new one.
        if (within(vl_b.nStartMinute, x.nStartMinute, x.nEndMinute) ||
            within(vl_b.nEndMinute, x.nStartMinute, x.nEndMinute) ||
            within(x.nStartMinute, vl_b.nStartMinute, vl_b.nEndMinute) ||
            within(x.nEndMinute, vl_b.nStartMinute, vl_b.nEndMinute))
            return true;
    }
    return false;
}

CScheduleDoc::DayList CScheduleDoc::s_F_list_Sorted(const DayList &vl_list)
{
    // Each block goes before the first block that starts after its end.
    DayList out;
    for (const stDef_SchInfo &b : vl_list)
    {
        // Gives start order only for blocks that do not overlap: 0-599 goes before 600-700 because
        // 600 is greater than 599.
        auto it = std::find_if(out.begin(), out.end(),
                               [&b](const stDef_SchInfo &x) { return x.nStartMinute > b.nEndMinute; });
        out.insert(it, b);
    }
    return out;
}

bool CScheduleDoc::s_F_b_ApplyBlock(DayList &vl_list, const stDef_SchInfo &vl_b, int vl_nTarget)
{
    if (vl_nTarget >= vl_list.size())
        return false;
    // The target is skipped, so an edited block does not collide with its own old range; -1
    // matches no index and tests against the whole day.
    if (s_F_b_Overlaps(vl_list, vl_b, vl_nTarget))
        return false;
    if (vl_nTarget < 0)
        vl_list.append(vl_b);
    else
        vl_list[vl_nTarget] = vl_b;
    vl_list = s_F_list_Sorted(vl_list);
    return true;
}

void CScheduleDoc::m_S_PasteToAllCameras(const DayList &vl_copied, int vl_nDay, const QList<int> &vl_cameras)
{
    for (int cam : vl_cameras)
        for (int k = 0; k < 7; ++k)
            if (vl_nDay < 0 || vl_nDay == k)
                m_F_b_WriteDay(s_F_s_WeekDayPath(cam, k), vl_copied);
}

QList<int> CScheduleDoc::s_F_list_ConfiguredCameras(const CXmlObj *pl_pSystem)
{
    QList<int> list;
    if (!pl_pSystem)
        return list;
    for (int n = 0; n < vs_nCameras; ++n)
        if (!pl_pSystem->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d", n), QStringLiteral("IP")).isEmpty())
            list.append(n);
    return list;
}
