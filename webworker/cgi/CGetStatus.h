#pragma once

// The text blocks of the status push: recorder, cameras and I/O modules, built afresh from
// the blocks, rings and documents each time.

#include <string>

class CEnvObj;
class CXmlObj;
struct stDef_SystemInfo;

class CGetStatus
{
public:
    CGetStatus(CEnvObj *pl_pEnv, CXmlObj *pl_pSystem);
    virtual ~CGetStatus();
    CGetStatus(const CGetStatus &) = delete;
    CGetStatus &operator=(const CGetStatus &) = delete;

    std::string m_F_s_GetLocalStatus();
    std::string m_F_s_GetCameraStatus();
    std::string m_F_s_GetCameraEvent();
    std::string m_F_s_GetExternalIOStatus();
    std::string m_F_s_GetExternalIOEvent();

    // The recorder's fixed event lines.
    static std::string s_F_s_GetLocalEvent();
    // The Enable, NetState and RecordState lines, shared with the one-shot status text.
    std::string m_F_s_EnableLine();
    static std::string s_F_s_NetStateLine();
    static std::string s_F_s_RecordStateLine();

    // A whole block for the type and device selections.
    std::string m_F_s_Block(const std::string &vl_sType, const std::string &vl_sDevice);

private:
    CEnvObj *vm_pEnv;
    CXmlObj *vm_pSystem;
    CXmlObj *vm_pIOBox;
    stDef_SystemInfo *vm_pShm;
};
