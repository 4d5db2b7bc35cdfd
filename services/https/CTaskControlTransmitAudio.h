#pragma once

#include "services/https/CTaskBase.h"
#include "services/https/CTransmitAudio.h"

#include <string>

// "ctrl.cgi?type=tramsmitaudio": a chunked POST of talk audio, each chunk handed on to the
// camera as it arrives. Needs the two-way-audio right and the camera in "Preview".
class CTaskControlTransmitAudio : public CTaskBase
{
public:
    // Largest chunk taken.
    static constexpr size_t vs_nMaxChunk = 1024 * 1024;

    explicit CTaskControlTransmitAudio(std::string vl_sUser) : vm_sUser(std::move(vl_sUser)) {}
    ~CTaskControlTransmitAudio() override;

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;
    void m_S_Reset() override;

    // One step of a chunked body at the front of vl_sBody: 1 a chunk was taken off (its bytes
    // in vl_sChunk; empty for the last chunk once its closing line arrived), 0 more bytes
    // needed, -1 malformed.
    static int s_F_n_TakeChunk(std::string &vl_sBody, std::string &vl_sChunk, bool &vl_bLast);

private:
    std::string vm_sUser;
    CTransmitAudio vm_objAudio;
};
