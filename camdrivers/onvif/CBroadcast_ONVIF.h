#pragma once

#include "base/net/CBroadcastBast.h"
#include "global/device/CDevice_Base.h"

#include <QByteArray>

#include <cstdint>

struct stDef_SearchCamInfo;

// WS-Discovery search for ONVIF video transmitters: a probe to 239.255.255.250:3702 from
// every local IPv4 address; each reply with a usable device service address goes to the
// search record's callback as a type-3 result.
class CBroadcast_ONVIF : public CBroadcastBast
{
public:
    static constexpr const char *vs_szGroup = "239.255.255.250";
    static constexpr int vs_nPort = 3702;

    explicit CBroadcast_ONVIF(nsBase::stDef_SearchInfo *pl_pInfo);

    void m_S_AnalysisData(CMemManage *pl_pReply) override;

    // The probe with a new UUID in "MessageID".
    static QByteArray s_F_sz_MakeProbe();
    // One reply taken apart; false when it names no usable device address (nothing to report).
    static bool s_F_b_ParseReply(const QByteArray &vl_szReply, stDef_SearchCamInfo &vl_stInfo);

private:
    nsBase::stDef_SearchInfo *vm_pInfo;
    uint64_t vm_nCreateTick;
};
