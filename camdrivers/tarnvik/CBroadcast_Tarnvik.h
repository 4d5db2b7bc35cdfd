#pragma once

#include "base/net/CBroadcastBast.h"
#include "global/device/CDevice_Base.h"

#include <QByteArray>

#include <cstdint>

struct stDef_SearchCamInfo;

// LAN search of Tarnvik cameras: a 124-byte "DVS-SEARCH" request to 239.255.255.250:1900
// from port 1900 of every local IPv4 address; each reply carrying this search's tag goes to
// the search record's callback as a type-1 result.
class CBroadcast_Tarnvik : public CBroadcastBast
{
public:
    static constexpr const char *vs_szGroup = "239.255.255.250";
    static constexpr int vs_nPort = 1900;
    static constexpr int vs_nRequestLen = 124;
    // A reply must reach past its last field, the port at 318.
    static constexpr int vs_nReplyLen = 320;

    explicit CBroadcast_Tarnvik(nsBase::stDef_SearchInfo *pl_pInfo);

    void m_S_AnalysisData(CMemManage *pl_pReply) override;

    uint32_t m_F_n_GetTag() const { return vm_nTag; }
    static QByteArray s_F_a_MakeRequest(uint32_t vl_nTag);
    // One reply of vl_nLen bytes taken apart; false when it is not an answer to this
    // search, is cut before its fields end or names no usable IPv4 address.
    static bool s_F_b_ParseReply(const char *pl_pData, int vl_nLen, uint32_t vl_nTag, stDef_SearchCamInfo &vl_stInfo);

private:
    nsBase::stDef_SearchInfo *vm_pInfo;
    uint32_t vm_nTag;
};
