#pragma once

#include "eventengine/CActionItem_Base.h"

class CEventUploader;

// Type 3: at each alarm one event image file per target camera into "FTPNew" of the
// configuration folder, for the uploader. A clip is written under a name beginning with
// "." (which the uploader's scan skips) and renamed when complete; an empty clip is deleted.
// A new alarm is refused while clips of the previous one are still being written.
class CActionItem_FTP : public CActionItem_Base
{
public:
    CActionItem_FTP(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_FTP() override;

    bool m_F_b_Init(int vl_nActionIndex) override;
    bool m_F_b_Alarm() override;
    bool m_F_b_CancelAlarm() override { return true; }
    void m_S_CleanBuf() { m_S_CleanTargets(100); }

    int m_F_n_GetTargetCount() const { return int(vm_lstTarget.size()); }
    uint64_t m_F_n_GetPreAlarm() const { return vm_nPreAlarm; }
    uint64_t m_F_n_GetPostAlarm() const { return vm_nPostAlarm; }
    QString m_F_s_GetExtension() const;

private:
    int vm_nFileType = 0;
    uint64_t vm_nPreAlarm = 2000;
    uint64_t vm_nPostAlarm = 1000;
    CEventUploader *vm_pUploader = nullptr;
};
