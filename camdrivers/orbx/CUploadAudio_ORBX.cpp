/*
 * Encodes queued audio packets and POSTs them to the camera one at a time. m_F_n_Init picks the
 * codec and prepares the HTTP client; a start then creates the encoder and after it the worker,
 * whose passes run m_F_n_RunPass. Stopping goes the other way round: the thread is closed before
 * the encoder is deleted. vm_pEnc doubles as the "uploading" flag, and vm_nPath carries the choice
 * of upload path from one pass to the next.
 */
#include "camdrivers/orbx/CUploadAudio_ORBX.h"

#include "base/CPtrListCS.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"
#include "codec/audio/CFfmpegEnc_G711.h"
#include "codec/audio/CFfmpegEnc_G726.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/stDef_DeviceInfo.h"

#include <memory>
#include <new>
#include <vector>

CUploadAudio_ORBX::CUploadAudio_ORBX(int vl_nDevIndex, CXmlObj *pl_pSystemXml) : vm_nDevIndex(vl_nDevIndex)
{
    // Set before m_F_n_Init runs, which reads the document at once and fails on a null one.
    vm_pSystemXml = pl_pSystemXml ? pl_pSystemXml : vm_pEnv->m_F_p_GetSystemXML();
    m_F_n_Init();
}

CUploadAudio_ORBX::~CUploadAudio_ORBX()
{
    // The worker was given this object's pointer, so it has to end before the members go.
    m_S_StopUpload();
}

void CUploadAudio_ORBX::m_S_DeleteSelf(CUploadAudio_Base **pl_ppSelf)
{
    // The caller's pointer is cleared while the object still exists; nothing may touch a member
    // after the delete.
    if (pl_ppSelf)
        *pl_ppSelf = nullptr;
    delete this;
}

int CUploadAudio_ORBX::m_F_n_Init()
{
    if (vm_nDevIndex > 64 || vm_nDevIndex < 0 || !vm_pSystemXml)
        return 0;
    const QString dev = QString::asprintf("/root/Device/D%03d", vm_nDevIndex);

    // The codec of the camera's own audio stream, when audio is on for the channel.
    int ch = -1;
    // ch stays -1 when the shared device record is missing. The codec lookup is then skipped and
    // vm_nCodec keeps the value it had.
    if (CShmDev_QX *shm = vm_pEnv->m_F_p_GetShmDevInfo(vm_nDevIndex, false))
        if (nsBase::stDef_DeviceInfo *info = shm->m_F_p_GetData())
            ch = info->nEnabledCh.Load();
    if (ch >= 0)
    {
        CShmEncAudio_QX *ring = vm_pEnv->m_F_p_NewShmEncAudio(vm_nDevIndex, ch, 0, false);
        const CShmEncAudio::st_AudioInfo *head = ring ? ring->m_F_p_GetData() : nullptr;
        const QString node = dev + QString::asprintf("/C%03d", ch);
        if (head && vm_pSystemXml->m_F_n_GetValueInt(node, QStringLiteral("EnableAudio"), 0) != 0)
        {
            const int codec = s_F_n_CodecOfName(head->szCodec, int(sizeof(head->szCodec)));
            // A codec name that is not known fails the whole init. The ring is released here
            // because this return bypasses the release below.
            if (codec < 0)
            {
                ring->m_S_DeleteSelf(&ring);
                return 0;
            }
            vm_nCodec = codec;
        }
        if (ring)
            ring->m_S_DeleteSelf(&ring);
    }

    const QByteArray user = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID")).toUtf8();
    const QByteArray pass =
        CWinAES_QX::s_F_sz_Decrypt(vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD"))).toUtf8();
    const QByteArray ip = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("IP")).toUtf8();
    const int port = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));
    if (!vm_pHttp->m_S_Init(ip.constData(), user.constData(), pass.constData(), port))
        CSFunc::s_S_Debug("CUploadAudio_ORBX: device %d: address or user name too long", vm_nDevIndex);
    vm_nReady = 1;
    return 1;
}

void CUploadAudio_ORBX::m_S_StartUpload()
{
    // A second start while an encoder exists does nothing, so there is one worker at most. Codecs
    // other than PCMU and G726 are refused.
    if (!vm_nReady || vm_pEnc || (vm_nCodec != vs_nCodecPCMU && vm_nCodec != vs_nCodecG726))
        return;
    if (vm_nCodec == vs_nCodecPCMU)
        vm_pEnc = new (std::nothrow) CFfmpegEnc_G711(true);
    else
        vm_pEnc = new (std::nothrow) CFfmpegEnc_G726(32000);
    if (!vm_pEnc)
        return;
    // Reset before the thread exists, so that the first pass already sees path 0.
    vm_nPath = 0;
    // The encoder must be in place first, since a pass without one only idles. If no thread can be
    // made the encoder is deleted again, which makes m_F_b_IsUploading false and lets a later
    // start try anew.
    if (!vm_objThread.m_F_n_CreaetThread(s_F_n_TreadRunAudioDataEnc, this))
        vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
}

void CUploadAudio_ORBX::m_S_StopUpload()
{
    if (vm_objThread.m_F_b_IsCreate())
        vm_objThread.m_F_n_CloseThread(vs_nStopMs);
    if (vm_pEnc)
        vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
}

unsigned long CUploadAudio_ORBX::s_F_n_TreadRunAudioDataEnc(void *pl_pSelf)
{
    return static_cast<CUploadAudio_ORBX *>(pl_pSelf)->m_F_n_RunPass();
}

unsigned long CUploadAudio_ORBX::m_F_n_RunPass()
{
    // The return value is the pause before the next pass: 10 when there is nothing to send, no
    // pause after a packet was handled, so that a backlog drains quickly.
    if (!vm_pEnc || !vm_pList || vm_pList->m_F_n_GetCount() <= 0)
        return 10;
    // Owns the packet from here on, so each return below frees it.
    std::unique_ptr<stDef_AudioPacket> packet(static_cast<stDef_AudioPacket *>(vm_pList->m_F_p_RemoveHead()));
    if (!packet || !packet->pSamples || packet->nLen <= 0)
        return 10;

    std::vector<unsigned char> coded;
    try
    {
        // The output buffer is as long as the input, and its size is passed on as the encoder's
        // limit.
        coded.resize(size_t(packet->nLen));
    }
    catch (...)
    {
        // Out of memory costs this one packet; the exception must not leave the thread function.
        return 10;
    }
    const int len = vm_pEnc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(packet->pSamples), packet->nLen,
                                           coded.data(), int(coded.size()));
    if (len <= 0)
        return CStdThread::vs_nNoSleep;
    const char *type = vm_nCodec == vs_nCodecPCMU ? "audio/basic" : "audio/32KADPCM";
    const QByteArray head = QString::asprintf("POST /%s HTTP/1.0\r\n"
                                              "Content-Type: %s\r\n"
                                              "Content-Length: %d\r\n"
                                              "Connection: Keep-Alive\r\n"
                                              "Cache-Control: no-cache\r\n",
                                              s_F_sz_UploadPath(vm_nPath), type, len)
                                .toLatin1();
    const long r = vm_pHttp->m_F_n_HTTPPostAudioData(head.constData(), reinterpret_cast<const char *>(coded.data()),
                                                     len, vs_nPostTimeOutMs);
    // The result of this POST decides the path of the next packet. A packet that failed is not
    // sent again.
    vm_nPath = s_F_n_NextPath(vm_nPath, r);
    return CStdThread::vs_nNoSleep;
}
