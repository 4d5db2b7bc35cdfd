#pragma once

#include "outside/Kvl_Database/CDatabaseRead_Base.h"

#include <memory>

// Reads the system log of the log folders.
class CDatabaseRead_System : public CDatabaseRead_Base
{
public:
    struct stDef_Log
    {
        uint64_t u64Time = 0;  // ms since 1970 UTC
        int32_t nLogType = 0;
        CMemManage memText;    // UTF-16, zero-terminated
        QString m_F_s_Text() const { return s_F_s_BufferText(memText); }
    };

    using CDatabaseRead_Base::CDatabaseRead_Base;
    ~CDatabaseRead_System() override;

    // Collects the records from vl_nStart to vl_nEnd (both included) of one log type (-1 all),
    // at most vl_nLimit of them: the oldest first, or with vl_bOldestFirst false the newest
    // first. vl_nReserved is not used (pass -1). Replaces the result of an earlier search.
    void m_S_Search(uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nLogType, int vl_nReserved, int vl_nLimit,
                    bool vl_bOldestFirst);
    // The record at the position (owned by the reader); the position moves on.
    stDef_Log *m_F_p_GetFitLogNext(POSITION &vl_pos) const;

private:
    std::vector<std::unique_ptr<stDef_Log>> vm_lstLog;
};
