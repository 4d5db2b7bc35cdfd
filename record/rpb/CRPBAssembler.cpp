/*
 * Turns an arbitrary cut of received bytes back into messages. m_S_Feed fills a window of one
 * package, brings it into step with the start code and passes it to m_F_n_Package, which collects
 * data from one first package and its follow packages until the announced count is reached;
 * m_S_Complete then reports the result. Ordinary messages are gathered in memory, while file
 * content is passed on piece by piece. Whatever breaks a message off goes through m_S_Abandon or
 * m_S_CloseFile(false), so the receiver sees an opened file closed as incomplete.
 */
#include "record/rpb/CRPBAssembler.h"

#include <algorithm>
#include <cstring>

// The bound is written as i + 4 <= vl_n, so fewer than 4 bytes give -1 without an unsigned
// underflow. In a window of 1440 bytes the last place tried is 1436. A null pointer gives -1 too.
long CRPBAssembler::s_F_n_FindStart(const BYTE *pl_p, size_t vl_n)
{
    for (size_t i = 0; pl_p && i + 4 <= vl_n; ++i)
        if (std::memcmp(pl_p + i, RPBDef::vs_szStartCode, 4) == 0)
            return long(i);
    return -1;
}

void CRPBAssembler::m_S_Feed(const BYTE *pl_pData, size_t vl_nLen)
{
    constexpr size_t kPkg = RPBDef::vs_nPackageSize;
    size_t used = 0;
    while (used < vl_nLen || vm_vWindow.size() >= kPkg)
    {
        // Whole packages in place, while the stream is in step.
        if (vm_vWindow.empty() && vl_nLen - used >= kPkg &&
            std::memcmp(pl_pData + used, RPBDef::vs_szStartCode, 4) == 0)
        {
            m_F_n_Package(pl_pData + used);
            used += kPkg;
            continue;
        }
        if (vm_vWindow.size() < kPkg)
        {
            // Takes no more than the window lacks: with 1000 bytes held and 600 arriving, 440 go
            // in and 160 stay for the next round.
            const size_t take = std::min(kPkg - vm_vWindow.size(), vl_nLen - used);
            vm_vWindow.insert(vm_vWindow.end(), pl_pData + used, pl_pData + used + take);
            used += take;
            if (vm_vWindow.size() < kPkg)
                break;
        }
        const long at = s_F_n_FindStart(vm_vWindow.data(), kPkg);
        if (at < 0)
        {
            // Without a start code in the whole window the stream is out of step, so the message
            // being built can't be continued and goes as well.
            m_S_Abandon();
            vm_vWindow.clear();
            continue;
        }
        if (at > 0)
        {
            // The package began before this window: drop what lies in front of its start
            // code and read its missing end.
            vm_vWindow.erase(vm_vWindow.begin(), vm_vWindow.begin() + at);
            continue;
        }
        m_F_n_Package(vm_vWindow.data());
        vm_vWindow.clear();
    }
}

void CRPBAssembler::m_S_Abandon()
{
    if (vm_bFileOpen)
        m_S_CloseFile(false);
    vm_bActive = false;
    vm_vMsg.clear();
}

void CRPBAssembler::m_S_CloseFile(bool vl_bComplete)
{
    // Cleared before the receiver is told, so one opened file gets one close.
    vm_bFileOpen = false;
    if (vm_pReceiver)
        vm_pReceiver->m_S_FileClose(vl_bComplete);
}

// Relies on m_S_Feed for the full length and the start code; neither is checked here.
int CRPBAssembler::m_F_n_Package(const BYTE *pl_pPackage)
{
    const BYTE kind = pl_pPackage[8];
    if (kind == 0)
    {
        RPBDef::struct_PACKAGE_FIRST h;
        std::memcpy(&h, pl_pPackage, sizeof(h));
        // A new first package while a file is open means the old file's end was lost.
        if (vm_bFileOpen)
            m_S_CloseFile(false);
        vm_bActive = true;
        vm_nNumber = h.nNumber;
        vm_nType = h.nContent;
        vm_nTotal = h.nTotal;
        vm_nFollows = h.nFollows;
        vm_nFollowSeen = 0;
        vm_vMsg.clear();
        // The announced length is capped by the room in the package and by the message total, so
        // the copy can't run past either.
        const uint32_t len = std::min({h.nLen, uint32_t(RPBDef::vs_nFirstData), h.nTotal});
        const BYTE *data = pl_pPackage + sizeof(h);
        if (vm_nType == RPBDef::emDef_File)
        {
            vm_bSkip = true; // file bytes go to the receiver, never into memory
            vm_nFileWritten = 0;
            vm_nFileExpected = 0;
            if (len >= 2)
            {
                uint16_t n;
                std::memcpy(&n, data, 2);
                // File data start with a 16-bit name length, the name and a zero byte: a name of 5
                // characters makes a head of 8 bytes.
                const uint64_t head = uint64_t(n) + 3;
                vm_nFileExpected = vm_nTotal >= head ? vm_nTotal - head : 0;
                // The target is opened only if content already follows the name in this package; a
                // message with the name alone opens nothing but still ends in m_S_FileDone.
                if (head < len && vm_pReceiver && vm_pReceiver->m_F_b_FileOpen())
                {
                    vm_bFileOpen = true;
                    vm_pReceiver->m_S_FileWrite(data + head, uint32_t(len - head));
                    vm_nFileWritten = len - head;
                }
            }
        }
        else
        {
            vm_bSkip = vm_nTotal > vs_nMaxMessage;
            if (!vm_bSkip)
            {
                vm_vMsg.reserve(vm_nTotal);
                vm_vMsg.assign(data, data + len);
            }
        }
        if (vm_nFollows == 0)
            m_S_Complete();
        return 0;
    }
    if (kind == 1)
    {
        // A follow package without its first one, as after joining in the middle of a message, is
        // passed over.
        if (!vm_bActive)
            return 1;
        RPBDef::struct_PACKAGE_FOLLOW h;
        std::memcpy(&h, pl_pPackage, sizeof(h));
        // Counted even when the number belongs to another message: the end is found by count, and
        // the data left out then show up as a size that falls short.
        ++vm_nFollowSeen;
        if (h.nNumber == vm_nNumber)
        {
            const BYTE *data = pl_pPackage + sizeof(h);
            const uint32_t len = std::min(uint32_t(h.nLen), uint32_t(RPBDef::vs_nFollowData));
            if (vm_nType == RPBDef::emDef_File)
            {
                // The inner min keeps the subtraction from going below zero.
                const uint64_t room = vm_nFileExpected - std::min(vm_nFileExpected, vm_nFileWritten);
                const uint32_t n = uint32_t(std::min<uint64_t>(len, room));
                if (vm_bFileOpen && n)
                    vm_pReceiver->m_S_FileWrite(data, n);
                vm_nFileWritten += n;
            }
            else if (!vm_bSkip)
            {
                // Surplus data beyond the announced total are cut off.
                const uint32_t n = std::min<uint32_t>(len, vm_nTotal - uint32_t(vm_vMsg.size()));
                vm_vMsg.insert(vm_vMsg.end(), data, data + n);
            }
        }
        if (vm_nFollowSeen == vm_nFollows)
            m_S_Complete();
        return 1;
    }
    m_S_Abandon();
    return -1;
}

void CRPBAssembler::m_S_Complete()
{
    vm_bActive = false;
    if (vm_nType == RPBDef::emDef_File)
    {
        if (vm_bFileOpen)
            m_S_CloseFile(vm_nFileWritten == vm_nFileExpected);
        if (vm_pReceiver)
            vm_pReceiver->m_S_FileDone();
        return;
    }
    // A message with missing data is dropped silently.
    if (!vm_bSkip && vm_vMsg.size() == vm_nTotal && vm_pReceiver)
        vm_pReceiver->m_S_OnMessage(vm_nType, vm_vMsg.data(), vm_nTotal);
    vm_vMsg.clear();
    // A huge message must not keep its memory once it is over.
    if (vm_vMsg.capacity() > (1u << 20))
        vm_vMsg.shrink_to_fit();
}

int CRPBAssembler::s_F_n_ParseBytes(const BYTE *pl_pData, size_t vl_nLen, IReceiver *pl_pReceiver)
{
    // Passes each call on to the optional receiver and counts messages and ended files on the way;
    // m_F_b_FileOpen is false without a receiver, so no file is opened then.
    struct Counter : IReceiver
    {
        IReceiver *next;
        int n = 0;
        void m_S_OnMessage(int t, const BYTE *p, uint32_t l) override
        {
            ++n;
            if (next)
                next->m_S_OnMessage(t, p, l);
        }
        bool m_F_b_FileOpen() override { return next && next->m_F_b_FileOpen(); }
        void m_S_FileWrite(const BYTE *p, uint32_t l) override
        {
            if (next)
                next->m_S_FileWrite(p, l);
        }
        void m_S_FileClose(bool c) override
        {
            if (next)
                next->m_S_FileClose(c);
        }
        void m_S_FileDone() override
        {
            ++n;
            if (next)
                next->m_S_FileDone();
        }
    } counter;
    counter.next = pl_pReceiver;
    CRPBAssembler asm_(&counter);
    asm_.m_S_Feed(pl_pData, vl_nLen);
    // Closes a file that the bytes left unfinished; it isn't counted.
    asm_.m_S_Abandon();
    return counter.n;
}
