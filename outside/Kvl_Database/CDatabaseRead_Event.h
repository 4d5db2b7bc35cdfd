#pragma once

#include "outside/Kvl_Database/CDatabaseRead_Base.h"

#include <memory>

// Reads the event log of the log folders. Types are event-name numbers (0 the empty name,
// 1 "Motion_Alarm" ... 17 "HttpNotifyEvent"), translated from the event codes the rows were
// written with.
class CDatabaseRead_Event : public CDatabaseRead_Base
{
public:
    struct stDef_Log
    {
        uint64_t u64StartTime = 0; // ms since 1970 UTC
        uint64_t u64EndTime = 0;   // 0 while the event lasts
        int32_t nLogType = 0;      // event-name number
        char szSource[8] = {};     // kind letter ('C' or 'I') and the source number ("C003", "C-01", "I012")
        int32_t nInput = -1;       // -1 none
        CMemManage memTextA;       // the event name, UTF-16, zero-terminated
        CMemManage memTextB;       // the event message

        char m_F_c_Kind() const { return szSource[0]; }
        int m_F_n_SourceNo() const;
        QString m_F_s_TextA() const { return s_F_s_BufferText(memTextA); }
        QString m_F_s_TextB() const { return s_F_s_BufferText(memTextB); }
    };

    // Kinds and the source values that mean "every source".
    static constexpr int vs_nKindCamera = 0;    // cameras and the recorder ('C')
    static constexpr int vs_nKindIOModule = 1;  // I/O modules ('I')
    static constexpr int vs_nSourceRecorder = -1; // the recorder itself ("C-01"); below it every camera source

    using CDatabaseRead_Base::CDatabaseRead_Base;
    ~CDatabaseRead_Event() override;

    // Collects the events that started from vl_nStart to vl_nEnd (both included): of one
    // event-name number (-1 all), of one kind, of one source (kind 0: -1 the recorder, 0..63 a
    // camera, below -1 all; kind 1: a module number, below 0 all), of one input (-1 all); at
    // most vl_nLimit of them, the oldest first unless vl_bOldestFirst is false.
    void m_S_Search(uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nNameNo, int vl_nKind, int vl_nSource, int vl_nInput,
                    int vl_nLimit, bool vl_bOldestFirst);
    stDef_Log *m_F_p_GetFitLogNext(POSITION &vl_pos) const;

private:
    std::vector<std::unique_ptr<stDef_Log>> vm_lstLog;
};
