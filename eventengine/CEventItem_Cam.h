#pragma once

#include "eventengine/CEventItem_Base.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_EncRing.h"

class CShmEncVideo_QX;

// An item of a camera channel: inputs and event record in the channel part of the device
// block, connection from the status word of the channel's main-stream ring (taken when the
// item is made, or on a later check once the streaming service has made it).
class CEventItem_Cam : public CEventItem_Base
{
public:
    CEventItem_Cam(ChannelEvent *pl_pChannel, CEventEngineEnvObj *pl_pEnv);
    ~CEventItem_Cam() override;

    bool m_F_b_GetAlarmStatus() override;
    void m_S_AlarmSet() override;
    void m_S_AlarmReset() override;
    bool m_F_b_IsCamConnect() override;

protected:
    // Takes the channel part and the main-stream ring of the item's device and channel.
    void m_S_Attach();
    // True when the main-stream ring is held; tries to take it when not (item thread only).
    bool m_F_b_HaveRing();
    void m_S_SetSchActive(bool vl_bActive) override;
    // The channel input byte (0..26); -1 without the channel part.
    int m_F_n_GetInput(int vl_nIndex) const;
    // Common step, then raise when the input byte equals the alarm level.
    bool m_F_b_ChkInputIsLevel(int vl_nIndex);
    bool m_F_b_TypeInRecord() const { return vm_nEventType >= 0 && vm_nEventType < nsBase::QX_EVENT_TYPES; }

    nsBase::stDef_DevChInfo *vm_pChInfo = nullptr;
    CShmEncVideo_QX *vm_pRing = nullptr;
    stDef_EncVideoInfo *vm_pRingHeader = nullptr;
};

class CEventItem_CamMotion : public CEventItem_Cam
{
public:
    using CEventItem_Cam::CEventItem_Cam;
    bool m_F_b_ChkEvent() override;

private:
    // "MotionWnd" of the matched schedule entry, read when the entry was loaded.
    QString vm_sMotionKey;
    int vm_nMotionWnd = -1;
};

class CEventItem_CamDI : public CEventItem_Cam
{
public:
    using CEventItem_Cam::CEventItem_Cam;
    bool m_F_b_ChkEvent() override;
};

class CEventItem_CamDisconnect : public CEventItem_Cam
{
public:
    using CEventItem_Cam::CEventItem_Cam;
    bool m_F_b_ChkEvent() override;
};

// Raises when its schedule entry begins and again IntervalSec after each raise.
class CEventItem_CamSchedule : public CEventItem_Cam
{
public:
    using CEventItem_Cam::CEventItem_Cam;
    bool m_F_b_ChkEvent() override;
    void m_S_SchChange() override { vm_nNextRaiseSec = 0; }
    void m_S_AlarmSet() override;

private:
    uint64_t vm_nNextRaiseSec = 0;
};

#define QX_CAM_INPUT_KIND(name, input)                                           \
    class name : public CEventItem_Cam                                           \
    {                                                                            \
    public:                                                                      \
        using CEventItem_Cam::CEventItem_Cam;                                    \
        bool m_F_b_ChkEvent() override { return m_F_b_ChkInputIsLevel(input); }  \
    };

QX_CAM_INPUT_KIND(CEventItem_CamPIR, nsBase::QX_EV_PIR)
QX_CAM_INPUT_KIND(CEventItem_CamTamper, nsBase::QX_EV_TAMPER)
QX_CAM_INPUT_KIND(CEventItem_CamAudioDetect, nsBase::QX_EV_AUDIO)
QX_CAM_INPUT_KIND(CEventItem_CamFaceDetection, nsBase::QX_EV_FACE)
QX_CAM_INPUT_KIND(CEventItem_CamObjectDetection, nsBase::QX_EV_OBJECT)
QX_CAM_INPUT_KIND(CEventItem_CamCrossLine, nsBase::QX_EV_CROSS_LINE)
#undef QX_CAM_INPUT_KIND

// No input of the channel is assigned to IVS: its rule loads schedules and actions and
// never raises.
class CEventItem_CamIVS : public CEventItem_Cam
{
public:
    using CEventItem_Cam::CEventItem_Cam;
};

// An event that a camera posted to the HTTP worker, which fills one of the 16 notify slots
// of the channel part. The slot's texts come from outside: they are read only within their
// fields and always end there.
class CEventItem_CamHttpNotifyEvent : public CEventItem_Cam
{
public:
    static constexpr uint64_t vs_nHoldMs = 5000;

    using CEventItem_Cam::CEventItem_Cam;
    // Reads the slot number, name and message of the set, then the base initialisation.
    bool m_F_b_Init(int vl_nSet);
    bool m_F_b_GetAlarmStatus() override;
    void m_S_AlarmSet() override;
    void m_S_AlarmReset() override;
    bool m_F_b_ChkEvent() override;
    int m_F_n_GetSlot() const { return vm_nSlot; }

private:
    bool m_F_b_HaveSlot() const;

    int vm_nSlot = -1;
    uint64_t vm_nLastStamp = 0;
};
