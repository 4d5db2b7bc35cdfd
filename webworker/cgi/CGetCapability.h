#pragma once

// The recorder's information (model, version, network, cameras, languages) and the
// feature flags of its cameras, as one answer document.

#include <QString>

#include <string>

class CEnvObj;
class CXmlObj;
struct stDef_SystemInfo;

class CGetCapability
{
public:
    CGetCapability(CEnvObj *pl_pEnv, CXmlObj *pl_pSystem);
    virtual ~CGetCapability();
    CGetCapability(const CGetCapability &) = delete;
    CGetCapability &operator=(const CGetCapability &) = delete;

    // vl_bSystemInfo: the system-information form (port defaults, the extra attributes).
    void m_S_ReadNetworkInfo(bool vl_bSystemInfo);
    void m_S_AddLocalCapability(bool vl_bSystemInfo);
    void m_S_AddCameraCapability(int vl_nCam);
    std::string m_F_s_Envelope(const char *pl_szId, bool vl_bBlanks);

    enum emDef_Net
    {
        emDef_MAC, emDef_LocalIP, emDef_Gateway, emDef_Mask, emDef_DNS1, emDef_DNS2, emDef_HttpPort,
        emDef_RtspPort, emDef_Adapter, emDef_ExternalIP, emDef_ExternalPort, emDef_PublicIP, emDef_NetCount
    };
    QString m_F_s_Net(int vl_nIndex) const { return vm_sNet[vl_nIndex]; }

private:
    CEnvObj *vm_pEnv;
    CXmlObj *vm_pSystem;
    stDef_SystemInfo *vm_pShm;
    CXmlObj *vm_pDoc;
    QString vm_sNet[emDef_NetCount];
};
