#pragma once

#include "base/CStdThread.h"
#include "eventengine/stDef_EventFileData.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CEnvObj;
class CShmEncVideo_QX;
class CEventEngineEnvObj;
class CEventItem_Base;

// One action of an event rule. The event item makes its actions when it enters a schedule
// entry, alarms and cancels them with its own alarm and releases them when the entry
// changes or the item stops; all on the item's check thread.
//
// Action classes install a maker for their type code with s_F_p_SetFactory; a type without
// a maker builds no action.
class CActionItem_Base
{
public:
    using FnNew = CActionItem_Base *(*)(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    static constexpr int vs_nTypeCount = 16; // type codes 0..15
    static constexpr int vs_nSnapshotPreAlarmSec = 2;
    static constexpr int vs_nSnapshotPostAlarmSec = 1;
    static constexpr int vs_nMaxPreAlarmSec = 5;
    static constexpr int vs_nMaxPostAlarmSec = 5;

    // The request of one event image file.
    struct stDef_FileInfo
    {
        std::atomic<bool> bStop{false};      // set by another thread to end the writer early
        int nCam = -1;                       // the target camera (its low 8 bits in the header)
        CShmEncVideo_QX *pRing = nullptr;    // owned
        std::string sCamName;                // UTF-8
        uint64_t nPreAlarm = 0;              // ms before the alarm time
        uint64_t nPostAlarm = 0;             // ms after it
        QString sFileName;                   // empty: nothing is written
        QString sTempName;                   // written here first when not empty, then renamed
        EVENT_FILE_DATA_S stEvent{};         // the event record as the alarm left it
        ~stDef_FileInfo();
    };

    // One target camera of a clip-making action.
    struct stDef_ClipTarget
    {
        int nDev = -1;
        int nCh = -1;
        int nStream = 1;                     // clips come from the sub stream
        stDef_FileInfo stInfo;
        CStdThread thWriter;
        CActionItem_Base *pOwner = nullptr;
        std::mutex mtxPass;                  // held by the writer for its whole run
        ~stDef_ClipTarget();                 // waits up to 3000 ms for the writer, then its run
    };

    CActionItem_Base(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    virtual ~CActionItem_Base();
    CActionItem_Base(const CActionItem_Base &) = delete;
    CActionItem_Base &operator=(const CActionItem_Base &) = delete;

    // Reads the action's node; true when the action can work (it is kept either way).
    virtual bool m_F_b_Init(int vl_nActionIndex) = 0;
    virtual bool m_F_b_Alarm() = 0;
    virtual bool m_F_b_CancelAlarm() = 0;
    // Nulls the holder's pointer and deletes the object; a null address does nothing.
    virtual void m_S_DeleteSelf(CActionItem_Base **pl_pSelf);

    QString m_F_s_GetActionResult() const { return vm_sActionResult; }
    int m_F_n_GetActionType() const { return vm_nType; }
    int m_F_n_GetActionIndex() const { return vm_nActionIndex; }
    // "%s/Action%03d" of the schedule path.
    QString m_F_s_GetActionKey() const;

    // Writes one event image file (called on a writer thread): true when the writing loop ran.
    static bool m_F_b_CreateEventImgFile(stDef_FileInfo &vl_stFileInfo);

    // The maker of a type code (null: none); returns the previous maker.
    static FnNew s_F_p_SetFactory(int vl_nType, FnNew pl_pFn);
    // A new action of the type, or null when the type has no maker.
    static CActionItem_Base *s_F_p_New(int vl_nType, CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);

protected:
    // Ends and releases the targets (stop flags, up to vl_nWaitMs for each writer).
    void m_S_CleanTargets(int vl_nWaitMs);
    // Reads the targets of the action node: count attribute and children ("Record%03d" or
    // "Snapshot%03d"); each valid one adds "%d:%d," to the result text.
    void m_S_BuildTargets(const QString &vl_sCountAttr, const QString &vl_sChildFormat);
    // The "%d:%d," text of the children of an action node whose "Dev" and "DevCh" are both 0
    // or above (count attribute, child name format).
    QString m_F_s_ReadTargetText(const QString &vl_sNode, const QString &vl_sCountAttr,
                                 const QString &vl_sChildFormat) const;
    // The clip window of the mail and FTP actions: "FileType" 0 the snapshot window, else
    // "PreAlarmSec" and "PostAlarmSec" (unsigned, at most 5 s); gives the window kind.
    int m_F_n_ReadClipWindow(uint64_t &vl_nPre, uint64_t &vl_nPost) const;
    // Opens the target's ring and fills its request for this alarm; false to skip the target.
    bool m_F_b_FillTarget(stDef_ClipTarget &vl_target, uint64_t vl_nPre, uint64_t vl_nPost);
    // Starts the target's writer for one run: the file, then its removal when the writer was
    // stopped or the file is empty.
    static void s_S_StartWriter(stDef_ClipTarget &vl_target);
    static unsigned long s_F_n_WriterRun(void *pl_pTarget);

    std::vector<std::unique_ptr<stDef_ClipTarget>> vm_lstTarget;
    CEventItem_Base *vm_pEventItem = nullptr;
    CEventEngineEnvObj *vm_pEngineEnv = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    QString vm_sSchKey;       // "%s/Set%03d/Sch%03d" of the owning schedule entry
    QString vm_sDeviceKey;    // the event item's channel key
    QString vm_sActionResult;
    int vm_nActionIndex = -1;
    int vm_nType = -1;
    int vm_nEventType = -1;
    int vm_nSetIndex = -1;
    unsigned char vm_byActive = 0;
    int vm_nHttpNotifyEventID = -1;
};
