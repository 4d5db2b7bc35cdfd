#pragma once

#include "services/https/CRecordCursor.h"
#include "services/https/CTaskBase.h"

#include <string>

// "data.cgi?type=record": one camera's recording of a time range as a chunked body of
// blocks (a head block whenever codec or picture size changes, then frames, video and
// audio merged by time), paced at one block per 10 ms. Needs the playback right and the
// camera in the user's "Preview".
class CTaskDataRecord : public CTaskBase
{
public:
    static constexpr int vs_nBlockPauseMs = 10;

    explicit CTaskDataRecord(std::string vl_sUser) : vm_sUser(std::move(vl_sUser)) {}
    ~CTaskDataRecord() override;

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;
    void m_S_Reset() override;

private:
    std::string vm_sUser;
    CRecordCursor vm_objCursor;
};
