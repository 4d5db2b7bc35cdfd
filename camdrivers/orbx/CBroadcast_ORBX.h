#pragma once

#include "base/net/CBroadcastBast.h"

#include "global/device/CDevice_Base.h"

// The ORBX camera search: the 8-byte probe to 255.255.255.255:4416 from every local IPv4
// address, and each camera's reply handed to the search callback as one record.
class CBroadcast_ORBX : public CBroadcastBast
{
public:
    static constexpr int vs_nPort = 4416;
    static constexpr char vs_szProbe[8] = {0x41, 0x76, 0x43, 0x6D, 0x31, 0x30, 0x14, 0x00};

    explicit CBroadcast_ORBX(nsBase::stDef_SearchInfo *pl_pInfo);

    // Decodes one reply and calls the callback; replies that are not a camera's, or too
    // short to carry an address, give no callback.
    void m_S_AnalysisData(CMemManage *pl_pReply) override;
    // The same on raw bytes; true when the callback was called.
    bool m_F_b_Decode(const unsigned char *pl_pData, size_t vl_nLen);

private:
    nsBase::stDef_SearchInfo *vm_pInfo;
};
