#pragma once

#include "eventengine/CActionItem_Base.h"

class CPipeClient_SMTP;
class CXmlObj;

// Type 1: one e-mail per alarm, handed to the mail service through the shared mail-pipe
// client without waiting for its answer. The attachments are the event image files of the
// target cameras, written into a folder of the action below the private temporary folder;
// the mail service deletes them after sending, and the folder goes once it is empty.
class CActionItem_SMTP : public CActionItem_Base
{
public:
    CActionItem_SMTP(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_SMTP() override;

    bool m_F_b_Init(int vl_nActionIndex) override;
    // Starts one mail unless the previous one is still being prepared; true in every case.
    bool m_F_b_Alarm() override;
    bool m_F_b_CancelAlarm() override { return true; }
    void m_S_CleanBuf();

    // The language key of an event type's alarm name (empty for unknown types).
    static QString s_F_s_AlarmKey(int vl_nEventType);
    // The process's mail-pipe client, shared by every mail action.
    static CPipeClient_SMTP &s_F_o_PipeClient();

    int m_F_n_GetTargetCount() const { return int(vm_lstTarget.size()); }
    bool m_F_b_IsSending() { return vm_thMain.m_F_b_IsCreate(); }

private:
    static unsigned long s_F_n_ThreadRunMain(void *pl_pSelf);
    void m_S_MainThread();
    QString m_F_s_Body(const QString &vl_sAlarmName) const;
    // Removes the action's folder when nothing is left in it.
    void m_S_RemoveEmptyFolder() const;

    int vm_nFileType = 0;
    uint64_t vm_nPreAlarm = 2000;
    uint64_t vm_nPostAlarm = 1000;
    CXmlObj *vm_pSystemXml = nullptr;
    CStdThread vm_thMain;
    std::mutex vm_mtxMain;          // held by the main thread for its run
    bool vm_bSendWithoutPicture = false;
    // What the main run needs of the alarm, taken on the item's thread.
    EVENT_FILE_DATA_S vm_stEvent{};
    QString vm_sIdentity;
    QString vm_sFolder;             // the action's folder below the temporary folder
};
