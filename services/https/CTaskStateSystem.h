#pragma once

#include "global/shm/CShmDev_QX.h"
#include "services/https/CTaskBase.h"

#include <array>
#include <memory>
#include <vector>

// "state.cgi?type=system": an event stream (text/event-stream) of the cameras' input and
// output changes, checked every 100 ms, until the page sends anything or goes away.
class CTaskStateSystem : public CTaskBase
{
public:
    ~CTaskStateSystem() override;

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;
    void m_S_Reset() override;

    // The lines of the changes since the last call ("data: " before the first), empty when
    // nothing changed; the last states are updated.
    std::string m_F_s_Changes();
    // Opens the device blocks of the snapshot's cameras; false when one is missing.
    bool m_F_b_OpenDevices(const stDef_HttpsConfig &vl_stConfig);

private:
    struct stDef_Device
    {
        CShmDev_QX shm;
        std::array<uint8_t, 5> arrIn{};
        std::array<uint8_t, 5> arrOut{};
    };
    std::vector<std::unique_ptr<stDef_Device>> vm_arrDev;
};
