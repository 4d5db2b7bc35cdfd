#pragma once

// The recording schedule document "schedule.xml" as the console edits it: reading and
// writing whole days, the special dates, the overlap rule of a day's blocks and copying a
// day to other days and cameras. No window: the schedule dialog and the camera page's
// delete both use it.

#include "base/xml/CXmlObj.h"
#include "global/engines/CSchEngManager.h"

#include <QList>
#include <QString>

#include <array>

class CScheduleDoc
{
public:
    // One block: record type, start minute, end minute, pre-alarm, post-alarm, DI index,
    // DI mode, event force record.
    using stDef_SchInfo = CSchEng::stDef_Period;
    using DayList = QList<stDef_SchInfo>;
    using WeekLists = std::array<DayList, 7>;

    static constexpr int vs_nCameras = 64;
    static constexpr int vs_nLastMinute = 1439;
    // A day cannot hold more blocks than minutes; a larger stored Count is cut to this.
    static constexpr int vs_nMaxCount = 1440;
    // The special-date list is read up to this many entries.
    static constexpr int vs_nMaxSpecialDates = 4096;

    CScheduleDoc();
    CScheduleDoc(const CScheduleDoc &) = delete;
    CScheduleDoc &operator=(const CScheduleDoc &) = delete;

    // Loads the file; a missing or malformed file gives "<root/>" and false.
    bool m_F_b_Load(const QString &vl_sPath);
    bool m_F_b_Save(const QString &vl_sPath);
    CXmlObj &m_F_r_Xml() { return vm_objXml; }

    static stDef_SchInfo s_F_st_DefaultBlock() { return stDef_SchInfo{1, 0, vs_nLastMinute, 5, 5, 0, 1, 0}; }
    static bool s_F_b_IsValidBlock(const stDef_SchInfo &vl_st);
    static QString s_F_s_CameraPath(int vl_nCamera);
    static QString s_F_s_WeekDayPath(int vl_nCamera, int vl_nDay);
    static QString s_F_s_SpecialDayPath(int vl_nCamera, int vl_nDate);

    // Reading rules: no Count gives the default block, Count <= 0 none, otherwise the
    // blocks with start < end and type 1 to 4.
    DayList m_F_list_ReadDay(const QString &vl_sDayPath) const;
    // Writing rules: the day element is replaced whole, Count written last.
    bool m_F_b_WriteDay(const QString &vl_sDayPath, const DayList &vl_list);
    void m_S_ReadWeek(int vl_nCamera, WeekLists &vl_week) const;
    void m_S_WriteWeek(int vl_nCamera, const WeekLists &vl_week);

    // Special dates (yyyymmdd) in stored order; zero entries are skipped.
    QList<int> m_F_list_ReadSpecialDates() const;
    void m_S_WriteSpecialDates(const QList<int> &vl_list);
    // Inserts the date in order; false (nothing changes) for a date before today, a date
    // already listed or a date that is no calendar date.
    static bool s_F_b_AddSpecialDate(QList<int> &vl_list, int vl_nDate, int vl_nToday);
    // Removes the date from the list and its Day element from every given camera.
    void m_S_DeleteSpecialDate(QList<int> &vl_list, int vl_nDate, const QList<int> &vl_cameras);
    // The camera's whole schedule (the camera page's delete).
    bool m_F_b_RemoveCamera(int vl_nCamera);

    // Inclusive overlap of b with any block of the day other than index vl_nSkip.
    static bool s_F_b_Overlaps(const DayList &vl_list, const stDef_SchInfo &vl_b, int vl_nSkip = -1);
    // Adds b (target -1) or replaces the target block, then puts the day in start order;
    // false when b overlaps another block (the day stays as it was).
    static bool s_F_b_ApplyBlock(DayList &vl_list, const stDef_SchInfo &vl_b, int vl_nTarget = -1);
    static DayList s_F_list_Sorted(const DayList &vl_list);
    // Writes the copied day to weekday vl_nDay (-1: all seven) of every given camera.
    void m_S_PasteToAllCameras(const DayList &vl_copied, int vl_nDay, const QList<int> &vl_cameras);

    // Device numbers 0 to 63 whose /root/Device/D%03d IP is not empty.
    static QList<int> s_F_list_ConfiguredCameras(const CXmlObj *pl_pSystem);
    static int s_F_n_DateNumber(int vl_nYear, int vl_nMonth, int vl_nDay) { return vl_nYear * 10000 + vl_nMonth * 100 + vl_nDay; }

private:
    CXmlObj vm_objXml;
};
