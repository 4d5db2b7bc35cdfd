#pragma once

#include "record/rpb/RPBDef.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The receiving half of the remote-playback transport, without the socket: cuts a byte
// stream into 1440-byte package windows, re-synchronises on the start code, and puts
// messages together from their first and follow packages. Complete messages and file
// content go to a receiver. Memory stays bounded whatever the bytes say: a message above
// vs_nMaxMessage is skipped, and no message grows past the total its first package gave.
// No lock: one object per receiving thread.
class CRPBAssembler
{
public:
    class IReceiver
    {
    public:
        virtual ~IReceiver() = default;
        // A complete message other than a file.
        virtual void m_S_OnMessage(int vl_nType, const BYTE *pl_pData, uint32_t vl_nLen) = 0;
        // A file message with content begins: true when the receiver opened its target.
        virtual bool m_F_b_FileOpen() = 0;
        virtual void m_S_FileWrite(const BYTE *pl_pData, uint32_t vl_nLen) = 0;
        // The open target ends: kept when complete, else removed.
        virtual void m_S_FileClose(bool vl_bComplete) = 0;
        // A file message ended (every follow package counted), with or without content.
        virtual void m_S_FileDone() = 0;
    };

    static constexpr uint32_t vs_nMaxMessage = 64u << 20;

    explicit CRPBAssembler(IReceiver *pl_pReceiver) : vm_pReceiver(pl_pReceiver) {}
    CRPBAssembler(const CRPBAssembler &) = delete;
    CRPBAssembler &operator=(const CRPBAssembler &) = delete;

    // Appends received bytes and handles every whole package window they complete.
    void m_S_Feed(const BYTE *pl_pData, size_t vl_nLen);
    // Drops an unfinished window (the stream went quiet in the middle of one).
    void m_S_DropPartial() { vm_vWindow.clear(); }
    // Closes and removes a file being received; forgets the unfinished message.
    void m_S_Abandon();
    // One package of exactly 1440 bytes: 0 first, 1 follow, -1 any other kind.
    int m_F_n_Package(const BYTE *pl_pPackage);

    // Offset of the first start code lying wholly within the bytes, or -1.
    static long s_F_n_FindStart(const BYTE *pl_p, size_t vl_n);

    size_t m_F_n_Pending() const { return vm_vWindow.size(); }
    size_t m_F_n_Buffered() const { return vm_vMsg.capacity() + vm_vWindow.capacity(); }

    // Bytes in, number of complete messages out: the whole receive path over a byte
    // stream, for fuzzing and for tests. The receiver may be null.
    static int s_F_n_ParseBytes(const BYTE *pl_pData, size_t vl_nLen, IReceiver *pl_pReceiver = nullptr);

private:
    void m_S_Complete();
    void m_S_CloseFile(bool vl_bComplete);

    IReceiver *vm_pReceiver;
    std::vector<BYTE> vm_vWindow; // bytes of the window being filled
    std::vector<BYTE> vm_vMsg;    // message being assembled
    bool vm_bActive = false;      // a first package was seen and its message is not over
    bool vm_bSkip = false;        // oversize: counted, not kept
    bool vm_bFileOpen = false;
    uint32_t vm_nNumber = 0;
    int vm_nType = 0;
    uint32_t vm_nTotal = 0;
    uint32_t vm_nFollows = 0;
    uint32_t vm_nFollowSeen = 0;
    uint64_t vm_nFileExpected = 0; // content bytes of a file message
    uint64_t vm_nFileWritten = 0;
};
