#pragma once

#include "services/https/CRecordCursor.h"
#include "services/https/CTaskStreamBase.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// "stream.cgi?type=pb": a recording over WebSocket. The page opens a camera, stream and time
// range and gets the index tables; then it asks for GOPs by number, video and audio apart,
// and gets each GOP's bytes as stored. One video and one audio GOP go out per 10 ms pass.
// Needs the playback right and the camera in the user's "Preview".
class CTaskStreamPB : public CTaskStreamBase
{
public:
    // Messages of the page.
    static constexpr BYTE vs_nMsgOpen = 0;   // u8 camera, u8 stream, u64 start, u64 end
    static constexpr BYTE vs_nMsgCancel = 1; // empties both request lists
    static constexpr BYTE vs_nMsgVideo = 2;  // u32 n, n u32 GOP numbers
    static constexpr BYTE vs_nMsgAudio = 3;
    static constexpr size_t vs_nOpenSize = 19;
    // Messages to the page.
    static constexpr BYTE vs_nMsgIndex = 0;     // u32 A, B, C, D, then the four tables
    static constexpr BYTE vs_nMsgCancelled = 1;
    static constexpr BYTE vs_nMsgVideoGop = 2;  // u32 GOP number, u32 n, the GOP's bytes
    static constexpr BYTE vs_nMsgAudioGop = 3;

    static constexpr size_t vs_nWorkArea = 13045312; // largest GOP sent
    static constexpr size_t vs_nMaxQueued = 4096;    // GOP numbers a request list holds
    static constexpr int vs_nPassMs = 10;

    explicit CTaskStreamPB(std::string vl_sUser) : CTaskStreamBase(std::move(vl_sUser)) {}
    ~CTaskStreamPB() override;

    // Refuses a user without the playback right (401), else the upgrade.
    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;
    void m_S_Reset() override;

protected:
    bool m_F_b_OnMessage(const BYTE *pl_pData, size_t vl_nLen, size_t vl_nHeadLen) override;
    void m_S_SendLoop() override;

private:
    bool m_F_b_Open(const BYTE *pl_pData);
    bool m_F_b_SendGop(bool vl_bAudio, uint32_t vl_nGop);

    CRecordCursor vm_objCursor;
    std::deque<uint32_t> vm_lstVideo; // guarded by vm_mtxList
    std::deque<uint32_t> vm_lstAudio;
    bool vm_bCancel = false;
    std::mutex vm_mtxList;
    std::vector<char> vm_arrWork; // the sender's; grows to the largest GOP sent
};
