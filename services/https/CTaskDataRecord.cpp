/*
 * Streams a recording as a chunked HTTP body. The query is checked first, then the user's right,
 * then the cursor is opened, and only after that does the answer head go out, because no error
 * status can follow it. Each block from the cursor becomes one chunk, with a pause in between, and
 * a zero chunk closes the body. The cursor is closed on every way out after it was opened, and
 * again by reset and destructor.
 */
#include "services/https/CTaskDataRecord.h"

#include "services/https/CHttpsConfig.h"
#include "services/https/CHttpsHead.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
    const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: "
                           "chunked\r\nConnection: keep-alive\r\n\r\n";
    const char kLastChunk[] = "0\r\n\r\n";
}

CTaskDataRecord::~CTaskDataRecord()
{
    vm_objCursor.m_S_Close();
}

void CTaskDataRecord::m_S_Reset()
{
    // The task can be used for a further request, so the cursor of the previous one must not stay
    // open.
    vm_objCursor.m_S_Close();
    CTaskBase::m_S_Reset();
}

bool CTaskDataRecord::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET"))
        return *done;
    const std::string &head = m_F_r_Head();
    const auto id = CHttpsHead::s_F_o_QueryInt(head, "id");
    const auto start = CHttpsHead::s_F_o_QueryInt(head, "starttime");
    const auto end = CHttpsHead::s_F_o_QueryInt(head, "endtime");
    const auto stream = CHttpsHead::s_F_o_QueryInt(head, "stream");
    // The ranges protect the casts below: an id of 4294967297 would become camera 1 as an int, and
    // a negative time would become a huge unsigned one.
    if (!id || !start || !end || !stream || *id < INT32_MIN || *id > INT32_MAX || *start < 0 || *end < 0 ||
        (*stream != 0 && *stream != 1))
    {
        m_S_SendFixed(vs_sz400);
        return true;
    }
    // Asked before the recording is opened, so a user without the right gets 401 whether or not a
    // recording exists.
    if (!CHttpsConfig::s_F_b_MayControl(*vm_pConfig, vm_sUser, CHttpsConfig::emDef_Playback, int(*id)))
    {
        m_S_SendFixed(vs_sz401);
        return true;
    }
    if (!vm_objCursor.m_F_b_Open(int(*id), uint64_t(*start), uint64_t(*end), int(*stream), &vm_pConfig->arrRecordPath))
    {
        m_S_SendFixed(vs_sz404);
        return true;
    }
    // The size less one leaves out the closing zero of the text, which must not reach the client.
    if (!m_F_b_Send(kAnswer, sizeof kAnswer - 1))
    {
        m_S_SetState(vs_nStateEnd);
        vm_objCursor.m_S_Close();
        return true;
    }

    // Each block goes out as one chunk in one write.
    std::vector<BYTE> block;
    std::string chunk;
    while (vm_objCursor.m_F_b_GetNextBlock(block))
    {
        // The size is written in hexadecimal: a block of 4096 bytes starts with "1000". A block
        // must not be empty, as size 0 would mark the end of the body.
        char size[24];
        const int n = std::snprintf(size, sizeof size, "%zX\r\n", block.size());
        chunk.assign(size, size_t(n));
        chunk.append(reinterpret_cast<const char *>(block.data()), block.size());
        chunk.append("\r\n", 2);
        if (!m_F_b_Send(chunk))
        {
            m_S_SetState(vs_nStateEnd);
            vm_objCursor.m_S_Close();
            return true;
        }
        // Holds this thread, and limits a download to about 100 blocks a second however fast the
        // client reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(vs_nBlockPauseMs));
    }
    // This chunk tells the client that the body is complete; the connection can then carry the
    // next request.
    if (!m_F_b_Send(kLastChunk, sizeof kLastChunk - 1))
        m_S_SetState(vs_nStateEnd);
    vm_objCursor.m_S_Close();
    return true;
}
