#pragma once

#include "record/playback/stDef_Playback.h"

#include "base/CPtrListCS.h"

#include <cstdint>

class CEnvObj;
struct stDef_SystemInfo;

// Takes the frames that are due from one playback queue and shows or sounds them.
// Used by one thread at a time (the engine's render thread, or the owner while it is stopped).
class CRenderObj
{
public:
    CRenderObj(CPtrListCS *pl_pQueue, CEnvObj *pl_pEnv, stDef_SystemInfo *pl_pSys, uint32_t vl_nSlot)
        : vm_pQueue(pl_pQueue), vm_pEnv(pl_pEnv), vm_pSys(pl_pSys), vm_nSlot(vl_nSlot)
    {
    }
    virtual ~CRenderObj() = default;
    CRenderObj(const CRenderObj &) = delete;
    CRenderObj &operator=(const CRenderObj &) = delete;

    virtual int m_F_n_Render(uint64_t vl_nTm, bool vl_bForward) = 0;

protected:
    // Releases the head when another frame follows it: the last frame stays for redrawing.
    void m_S_DropHead();

    CPtrListCS *vm_pQueue;
    CEnvObj *vm_pEnv;
    stDef_SystemInfo *vm_pSys;
    uint32_t vm_nCodec = 0xFFFFFFFFu;
    uint32_t vm_nSlot;
};
