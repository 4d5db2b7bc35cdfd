/*
 * Allocates, hands out and frees the per-device memory of one browser control. m_F_n_Init fills
 * the device blocks and m_F_n_InitShm adds picture and audio buffers for chosen channels; after
 * that the getters return pointers that the environment still owns, or null. Releasing has two
 * stages: m_S_ReleaseMem drops what a connection used and leaves the blocks, which
 * m_S_ReleaseDeviceBlocks frees from the destructor. Both null the slots they free, so the
 * allocating methods can fill them again.
 */
#include "global/env/CEnvObj.h"

#include "global/browser/CDecVideo_OCX.h"
#include "global/device/CDevice_Base.h"
#include "global/browser/CMemDecAudio.h"
#include "global/browser/CMemDev_OCX.h"
#include "global/shm/stDef_DeviceInfo.h"

#include <QImage>

#include <new>

CEnvObj::CEnvObj()
{
    s_S_ReadSystemTimeZone(vm_stTimeZone);
}

CEnvObj::~CEnvObj()
{
    m_S_ReleaseMem();
    m_S_ReleaseDeviceBlocks();
    for (int i = 0; i < vs_nStatusImages; ++i)
        m_S_SetStatArrayImage(nullptr, i);
    for (unsigned i = 0; i < unsigned(vs_nPlaybackBufs); ++i)
        m_S_ClosePlaybackDecVideo(i);
}

int CEnvObj::m_F_n_Init()
{
    int result = 1;
    for (auto &dev : vm_pDev)
    {
        if (!dev)
            dev = new (std::nothrow) CMemDev_OCX;
        // An open block is left alone, because its m_F_n_Init returns 0 for an existing buffer and
        // a second call here would then report a failure.
        if (!dev)
            result = 0;
        else if (!dev->m_F_n_IsOpen() && !dev->m_F_n_Init(0))
            result = 0;
    }
    return result;
}

int CEnvObj::m_F_n_InitShm(const bool vl_bWanted[vs_nDevices])
{
    if (!vl_bWanted)
        return 0;
    int result = 1;
    for (int i = 0; i < vs_nDevices; ++i)
    {
        if (!vl_bWanted[i])
            continue;
        if (!vm_pDecVideo[i])
            vm_pDecVideo[i] = new (std::nothrow) CDecVideo_OCX;
        // Like the device blocks, an open picture buffer is not initialised again. The audio below
        // needs no such check, since its m_F_n_Init returns 1 for an existing buffer. A failure
        // lowers the result, but the remaining channels are still tried.
        if (!vm_pDecVideo[i] || (!vm_pDecVideo[i]->m_F_n_IsOpen() && !vm_pDecVideo[i]->m_F_n_Init(i, 0)))
            result = 0;
        if (!vm_pDecAudio[i])
            vm_pDecAudio[i] = new (std::nothrow) CMemDecAudio;
        if (!vm_pDecAudio[i] || !vm_pDecAudio[i]->m_F_n_Init())
            result = 0;
    }
    return result;
}

void CEnvObj::m_S_ReleaseMem()
{
    for (int i = 0; i < vs_nDevices; ++i)
    {
        CDevice_Base::s_S_DeleteSelf(&vm_pObjDevice[i]);
        if (vm_pDecAudio[i])
        {
            vm_pDecAudio[i]->m_S_ZeroMem();
            delete vm_pDecAudio[i];
            vm_pDecAudio[i] = nullptr;
        }
        if (vm_pDecVideo[i])
        {
            vm_pDecVideo[i]->m_S_ZeroMem();
            delete vm_pDecVideo[i];
            vm_pDecVideo[i] = nullptr;
        }
    }
}

void CEnvObj::m_S_ReleaseDeviceBlocks()
{
    for (CMemDev_OCX *&dev : vm_pDev)
    {
        if (!dev)
            continue;
        dev->m_S_ZeroMem();
        delete dev;
        dev = nullptr;
    }
}

CMemDev_OCX *CEnvObj::m_F_p_GetShmDevOcx(int vl_nDev) const
{
    return (vl_nDev < 0 || vl_nDev >= vs_nDevices) ? nullptr : vm_pDev[vl_nDev];
}

nsBase::stDef_DeviceInfo *CEnvObj::m_F_p_GetShmDevInfo(int vl_nDev) const
{
    CMemDev_OCX *dev = m_F_p_GetShmDevOcx(vl_nDev);
    // The shared record sits at the start of the block, so its address serves for both; a block
    // without a buffer gives null.
    return dev ? reinterpret_cast<nsBase::stDef_DeviceInfo *>(dev->m_F_p_GetData()) : nullptr;
}

CDecVideo_OCX *CEnvObj::m_F_p_GetShmDecVideo(int vl_nCh) const
{
    if (vl_nCh < 0 || vl_nCh >= vs_nDevices)
        return nullptr;
    CDecVideo_OCX *dec = vm_pDecVideo[vl_nCh];
    return (dec && dec->m_F_n_IsOpen()) ? dec : nullptr;
}

BYTE *CEnvObj::m_F_p_GetShmDecVideoData(int vl_nCh) const
{
    CDecVideo_OCX *dec = m_F_p_GetShmDecVideo(vl_nCh);
    return dec ? dec->m_F_p_GetData() : nullptr;
}

CMemDecAudio *CEnvObj::m_F_p_GetShmDecAudio(int vl_nCh) const
{
    if (vl_nCh < 0 || vl_nCh >= vs_nDevices)
        return nullptr;
    CMemDecAudio *audio = vm_pDecAudio[vl_nCh];
    return (audio && audio->m_F_n_IsOpen()) ? audio : nullptr;
}

int CEnvObj::m_F_n_LoadString(const QString &vl_sKey, QString &vl_sText, const QString &vl_sDefault) const
{
    return vm_objLang.m_F_n_GetLangStr(vl_sKey, vl_sText, vl_sDefault);
}

void CEnvObj::m_S_SetStatArrayImage(QImage *pl_pImage, int vl_nIndex)
{
    if (vl_nIndex < 0 || vl_nIndex >= vs_nStatusImages)
        return;
    // The slot takes the new picture before the search below, so a match there means another index
    // still holds the old one. Setting the same picture again frees nothing.
    QImage *old = vm_pStatusImage[vl_nIndex];
    vm_pStatusImage[vl_nIndex] = pl_pImage;
    if (!old || old == pl_pImage)
        return;
    // A picture set at two indexes is freed only when its last one lets go.
    for (QImage *other : vm_pStatusImage)
        if (other == old)
            return;
    delete old;
}
