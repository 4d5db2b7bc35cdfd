#pragma once

#include "eventengine/CActionItem_Base.h"
#include "platform/WinTypes.h"

// Type 11: asks the console to show a division layout of cameras. The layout text
// ("<Div>;<DivCam>", UTF-8, at most 199 bytes) goes into the event channel's preview field
// when the schedule entry starts (for an HTTP-notify event into that event's preview
// field); each alarm posts the event preview message to the console's main window, whose
// handle heads the system block.
class CActionItem_Preview : public CActionItem_Base
{
public:
    static constexpr UINT vs_nMsgPreview = 7000;       // WPARAM device, LPARAM channel
    static constexpr UINT vs_nMsgNotifyPreview = 7100; // WPARAM device, LPARAM HTTP-notify event id

    CActionItem_Preview(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);

    bool m_F_b_Init(int vl_nActionIndex) override;
    // False when already active or the device or channel is negative.
    bool m_F_b_Alarm() override;
    // False when not active.
    bool m_F_b_CancelAlarm() override;

private:
    int vm_nDev = -1;
    int vm_nCh = -1;
};
