#pragma once

#include "record/playback/CRenderObj.h"

class CPlaybackDecVideo;
class CVDecBase;

// Decodes the due video frame of a slot into its playback picture.
class CRenderObj_V final : public CRenderObj
{
public:
    CRenderObj_V(CPtrListCS *pl_pQueue, CEnvObj *pl_pEnv, stDef_SystemInfo *pl_pSys, uint32_t vl_nSlot,
                 CPlaybackDecVideo *pl_pPicture);
    ~CRenderObj_V() override;

    // 0: nothing queued, or the picture is not the play time's; otherwise the play time is
    // reached (the picture is the time's, or nothing is due yet).
    int m_F_n_Render(uint64_t vl_nTm, bool vl_bForward) override;
    CPlaybackDecVideo *m_F_p_GetPicture() const { return vm_pPicture; }

private:
    void m_S_MakeDecoder(uint32_t vl_nCodec);

    CPlaybackDecVideo *vm_pPicture;
    CVDecBase *vm_pDecoder = nullptr;
};
