#pragma once

#include "services/https/CTaskBase.h"
#include "platform/WinTypes.h"

// "data.cgi?type=eventsearch": camera events, then I/O-module events, of the event log in
// the configuration folder, at most "limit" together; "null" when none.
class CTaskDataJsonEventSearch : public CTaskBase
{
public:
    // Times are written in that zone (null: UTC).
    explicit CTaskDataJsonEventSearch(const TIME_ZONE_INFORMATION *pl_pZone) : vm_pZone(pl_pZone) {}

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;

    // The answer document of a search body. A body beyond the JSON reader's limits gives
    // null with *pl_pRefused set.
    static Json::Value s_F_j_Search(const std::string &vl_sConfigFolder, const std::string &vl_sBody,
                                    const TIME_ZONE_INFORMATION *pl_pZone, bool *pl_pRefused = nullptr);

private:
    const TIME_ZONE_INFORMATION *vm_pZone;
};
