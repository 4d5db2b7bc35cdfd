#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

class CXmlObj;
class CUploadAudio_Base;
struct stDef_SearchCamInfo; // the search result record, defined by the driver library

namespace nsBase
{
    struct stDef_DeviceInfo;

    // Records passed by value to the driver operations.
    struct stDef_DevInit
    {
        int nDevIndex = -1;
        CXmlObj *pSystemXml = nullptr;
        BYTE *pDevChIndex = nullptr;       // the device's 384-byte slice of the stream-request table
        stDef_DeviceInfo *pDevInfo = nullptr; // the device block, null when it does not exist
        void *pReserved = nullptr;         // the device service passes the alarm-monitor byte
    };

    struct stDef_DevInit_For_Setting
    {
        int nSetting = 0;
        int nDevIndex = -1;
        CXmlObj *pSystemXml = nullptr;
        BYTE *pDevChIndex = nullptr;
    };

    struct stDef_DevInit_For_OnvifProfileG
    {
        int nDevIndex = -1;
        CXmlObj *pSystemXml = nullptr;
        BYTE *pDevChIndex = nullptr;
    };

    // Browser controls: only the device index is read here.
    struct stDef_DevInit_OCX
    {
        int nDevIndex = -1;
    };

    struct stDef_StreamStart
    {
        int nStream = 0;         // 0 main, 1 sub
        uint64_t nCurTime = 0;   // ms since 1970
        uint64_t nStartTime = 0; // replay only
        uint64_t nEndTime = 0;   // replay only
    };

    struct stDef_StreamStop
    {
        int nStream = 0;
        uint64_t nCurTime = 0;
    };

    struct stDef_StreamNotify
    {
        int nStream = 0; // 0 main, 1 sub
        int nValue = 0;
    };
    static_assert(sizeof(stDef_StreamNotify) == 8);

    // A LAN search request. The callback gets (device type, user data, result); its result
    // is not read.
    using pfnDef_SearchCallback = int (*)(int vl_nDevType, void *pl_pUser, stDef_SearchCamInfo *pl_pInfo);
    struct stDef_SearchInfo
    {
        void *pUser = nullptr;
        int nSearchTime = 0; // seconds
        pfnDef_SearchCallback pCallback = nullptr;
    };
}

// Root of every camera driver. Hosts hold drivers through this type and release them with
// s_S_DeleteSelf, which lets the driver free itself from its own library.
class CDevice_Base
{
public:
    // Size of a device's slice of the stream-request table: 64 channels x 2 streams x 3 bytes.
    static constexpr int vs_nSliceSize = 384;

    CDevice_Base() = default;
    CDevice_Base(const CDevice_Base &) = default;
    CDevice_Base &operator=(const CDevice_Base &) = default;

    virtual void m_S_DeleteSelf() = 0;
    virtual bool m_F_b_CheckFisheyeMode(unsigned vl_nMode);
    virtual int m_F_n_Init(nsBase::stDef_DevInit_OCX vl_stInit);
    // 1 when the device has an address in the system document, else 0.
    virtual int m_F_n_Init(nsBase::stDef_DevInit vl_stInit);
    virtual bool m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG vl_stInit);
    virtual bool m_F_b_Init(nsBase::stDef_DevInit_For_Setting vl_stInit);
    virtual bool m_F_b_StreamStart(int vl_nCh, nsBase::stDef_StreamStart vl_stStart, int vl_nKind) = 0;
    virtual bool m_F_b_StreamStop(int vl_nCh, nsBase::stDef_StreamStop vl_stStop) = 0;
    // Writes the in-service byte of one stream's request record.
    virtual bool m_F_b_StreamNotify(int vl_nCh, nsBase::stDef_StreamNotify vl_stNotify);
    virtual CUploadAudio_Base *m_F_p_GetUploadAudioObject() = 0;
    virtual bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *pl_pInfo) = 0;
    virtual void m_S_ExecCommand(int vl_nCommand, uint64_t vl_nValue, int64_t vl_nExtra, bool vl_bFisheye,
                                 int vl_nProfile, int vl_nWindow) = 0;
    virtual int m_F_n_GetCamInfo(int vl_nKind, uint64_t vl_nValue, int64_t vl_nExtra) = 0;
    virtual int m_F_n_DetectDev(int vl_nMode) = 0;
    virtual bool m_F_b_AdvSettingPage(bool vl_bClose) = 0;
    virtual void m_S_CommStart() = 0;
    virtual void m_S_CommStop() = 0;

    int m_F_n_GetDevType() const { return vm_nDevType; }
    int m_F_n_GetDevIndex() const { return vm_nDevIndex; }
    int m_F_n_GetSetting() const { return vm_nSetting; }
    CXmlObj *m_F_p_GetSystemXml() const { return vm_pSystemXml; }
    BYTE *m_F_p_GetDevChIndex() const { return vm_pDevChIndex; }

    // The real factory lives in the driver library; the base makes nothing.
    static CDevice_Base *s_F_p_CreateNew(int vl_nType);
    static void s_S_DeleteSelf(CDevice_Base **pl_ppDev);

protected:
    // Declared after the operations above so that it takes the slot after them.
    virtual ~CDevice_Base() = default;

    // Reads "DevType" of the device's element when it is not known yet.
    void m_S_ReadDevType();

    int vm_nDevIndex = -1;
    int vm_nSetting = 0;
    int vm_nDevType = -1;
    CXmlObj *vm_pSystemXml = nullptr;
    BYTE *vm_pDevChIndex = nullptr;
};
