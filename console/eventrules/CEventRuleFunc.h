#pragma once

#include <QString>

#include <functional>
#include <vector>

class CXmlObj;
namespace nsBase
{
    struct stDef_DeviceInfo;
}

// A language text by key with its English default (CEnvObj::m_F_n_LoadString in the
// console); without one the default is used.
using pfnDef_LangText = std::function<QString(const QString &vl_sKey, const QString &vl_sDefault)>;

// The rules of the event-rule windows that need no window: action descriptions, the events
// a source may still get, schedule overlaps and the actions a schedule may still get. The
// windows only show what these give.
class CEventRuleFunc
{
public:
    // -- actions --
    // True for the action types that get a row: 0 to 14 except 7, 8 and 12.
    static bool s_F_b_ActionHasRow(int vl_nType);
    // The name key of an action type ("Display_On_Channel" ...); empty for a type without one.
    static QString s_F_s_ActionNameKey(int vl_nType);
    static QString s_F_s_ActionDescKey(int vl_nType);
    // The type column text: the name key's language text, default the key with "_" as " ".
    static QString s_F_s_ActionTypeText(int vl_nType, const pfnDef_LangText &vl_fnText = {});
    // The description column of the action node; a null text for a type without a row.
    static QString s_F_s_ActionDescription(const CXmlObj &vl_objDoc, const QString &vl_sAction,
                                           const pfnDef_LangText &vl_fnText = {});
    // The action codes a schedule may still get, highest first: every code but 7, 8 and 12;
    // 0, 4, 5, 6, 10, 11 and 14 only while the schedule holds none of them.
    static std::vector<int> s_F_v_OfferedActions(const CXmlObj &vl_objDoc, const QString &vl_sSchedule);

    // -- events --
    // The name entry of an event code: 0 gives 1, 1 to 4 give 2, 5 to 19 give code - 2,
    // anything else 0.
    static int s_F_n_GetAlarmEventIndex(int vl_nCode);
    // The event-type name key of an entry ("Motion_Alarm" ...); empty for entry 0 or out of range.
    static QString s_F_s_AlarmEventKey(int vl_nIndex);
    static QString s_F_s_EventDescKey(int vl_nCode);

    // What a camera channel can detect, from its device block.
    struct stDef_CamCaps
    {
        bool bMotion = false, bPIR = false, bTamper = false, bAudio = false;
        bool bIVS = false, bFace = false, bObject = false, bCrossLine = false;
        int nDICount = 0;
        // Null block: a camera of no known abilities (only what every camera offers).
        static stDef_CamCaps s_F_st_Read(const nsBase::stDef_DeviceInfo *pl_pDev, int vl_nCh);
    };
    struct stDef_Candidate
    {
        int nCode = -1;
        int nDINum = -1;  // the input of a digital-input row, else -1
        QString sName;    // with "_<input>" for an input row
        QString sDesc;
    };
    // The events the channel may still get, in list order. Owner -1 is the recorder; kind 1
    // an I/O module with vl_nModuleDI inputs; else a camera with the abilities given.
    static std::vector<stDef_Candidate> s_F_v_EventCandidates(const CXmlObj &vl_objDoc, int vl_nOwner, int vl_nKind,
                                                              int vl_nCh, const stDef_CamCaps &vl_stCaps,
                                                              int vl_nModuleDI, const pfnDef_LangText &vl_fnText = {});

    // -- schedules --
    // Minutes shown for stored values: a start outside 0..1438 shows 0 (00:00), an end
    // outside 1..1439 shows 1439 (23:59).
    static int s_F_n_ShownStart(int vl_nStartTm);
    static int s_F_n_ShownEnd(int vl_nEndTm);
    // The first other schedule of the set (skipping vl_nEditing) that conflicts: on a day
    // marked in both, start or end lies inside its period, ends included. -1 when none.
    static int s_F_n_ScheduleConflict(const CXmlObj &vl_objDoc, const QString &vl_sSet, int vl_nEditing,
                                      const QString &vl_sWeekday, int vl_nStart, int vl_nEnd);

    // -- other --
    // Cells of a division type 0..8 (1, 4, 6, 9, 16, 25, 32, 49, 64); 0 outside.
    static int s_F_n_DivCellCount(int vl_nDiv);
    // The preset list of a camera's answer ("%d:%s" lines): the entries as shown ("%d : " and
    // the line) and the preset number each stores (the number before ':', so gaps in a
    // camera's list never shift it).
    struct stDef_Preset
    {
        QString sText;
        int nID = 0;
    };
    static std::vector<stDef_Preset> s_F_v_PresetEntries(const QString &vl_sAnswer);
};
