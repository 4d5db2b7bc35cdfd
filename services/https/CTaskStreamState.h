#pragma once

#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "services/https/CPtzSender.h"
#include "services/https/CTaskStreamBase.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// "stream.cgi?type=state": the inputs and outputs of the user's cameras, the disk figures
// and the schedule and monitoring switches as binary messages, every 10 ms what changed;
// the page sets outputs (message 2) and moves PTZ cameras (message 3) over the same stream.
class CTaskStreamState : public CTaskStreamBase
{
public:
    static constexpr int vs_nPassMs = 10;
    static constexpr int vs_nDiskEvery = 300; // passes between disk messages

    explicit CTaskStreamState(std::string vl_sUser = {});
    ~CTaskStreamState() override;

    void m_S_Reset() override;

    // Message 1 (inputs) or 2 (outputs) of the changes since the last call, empty when
    // nothing changed; the last states are updated.
    std::string m_F_s_Changes(bool vl_bOutputs);
    // Message 4 from the system block.
    std::string m_F_s_Disks() const;

protected:
    bool m_F_b_OnMessage(const BYTE *pl_pData, size_t vl_nLen, size_t vl_nHeadLen) override;
    void m_S_SendLoop() override;

private:
    // The system block and the device blocks of the user's cameras; false when one is missing.
    bool m_F_b_Open();
    void m_S_SetOutput(int vl_nDev, int vl_nOutput, int vl_nState);
    void m_S_Ptz(const BYTE *pl_pData);

    struct stDef_Device
    {
        CShmDev_QX shm;
        std::array<uint8_t, 5> arrIn{};
        std::array<uint8_t, 5> arrOut{};
    };
    CShmSystem vm_objSystem;
    bool vm_bSystem = false;
    std::vector<std::unique_ptr<stDef_Device>> vm_arrDev;
    CPtzSender vm_objPtz;
};
