/*
 * Supplies the default behaviour that camera drivers inherit: taking over the setup record,
 * looking up the device type, writing stream notices and releasing through the driver's own
 * delete. The setup overloads store the index and, apart from the browser one, borrowed pointers
 * to the system document and the stream-request table. Later calls work through those pointers, so
 * both must outlive the driver's use of them.
 */
#include "global/device/CDevice_Base.h"

#include "base/xml/CXmlObj.h"

namespace
{
    QString DevicePath(int vl_nDev)
    {
        // Device 5 gives /root/Device/D005.
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }
}

bool CDevice_Base::m_F_b_CheckFisheyeMode(unsigned)
{
    return true;
}

int CDevice_Base::m_F_n_Init(nsBase::stDef_DevInit_OCX vl_stInit)
{
    vm_nDevIndex = vl_stInit.nDevIndex;
    return 1;
}

int CDevice_Base::m_F_n_Init(nsBase::stDef_DevInit vl_stInit)
{
    vm_nDevIndex = vl_stInit.nDevIndex;
    vm_pSystemXml = vl_stInit.pSystemXml;
    vm_pDevChIndex = vl_stInit.pDevChIndex;
    if (!vm_pSystemXml)
        return 0;
    const QString path = DevicePath(vm_nDevIndex);
    vm_nDevType = int(vm_pSystemXml->m_F_n_GetValueInt(path, QStringLiteral("DevType"), -1));
    const QString ip = vm_pSystemXml->m_F_s_GetValue(path, QStringLiteral("IP"));
    return ip.isEmpty() ? 0 : 1;
}

bool CDevice_Base::m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG vl_stInit)
{
    vm_nDevIndex = vl_stInit.nDevIndex;
    vm_pSystemXml = vl_stInit.pSystemXml;
    vm_pDevChIndex = vl_stInit.pDevChIndex;
    m_S_ReadDevType();
    return true;
}

bool CDevice_Base::m_F_b_Init(nsBase::stDef_DevInit_For_Setting vl_stInit)
{
    vm_nSetting = vl_stInit.nSetting;
    return m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG{vl_stInit.nDevIndex, vl_stInit.pSystemXml,
                                                              vl_stInit.pDevChIndex});
}

void CDevice_Base::m_S_ReadDevType()
{
    // -1 stands for unknown, so a type already found is not looked up again.
    if (vm_nDevType < 0 && vm_pSystemXml)
        vm_nDevType = int(vm_pSystemXml->m_F_n_GetValueInt(DevicePath(vm_nDevIndex), QStringLiteral("DevType"), -1));
}

bool CDevice_Base::m_F_b_StreamNotify(int vl_nCh, nsBase::stDef_StreamNotify vl_stNotify)
{
    if (!vm_pDevChIndex)
        return false;
    // The slice holds 64 channels of two streams; anything else would write past it.
    if (vl_nCh < 0 || vl_nCh >= 64 || vl_stNotify.nStream < 0 || vl_stNotify.nStream > 1)
        return false;
    // Three bytes per stream, two streams per channel: channel 5, sub stream, writes byte 3 * 11 =
    // 33. The highest, 3 * 127 = 381, lies inside the 384-byte slice.
    vm_pDevChIndex[3 * (vl_nCh * 2 + vl_stNotify.nStream)] = BYTE(vl_stNotify.nValue & 0xFF);
    return true;
}

CDevice_Base *CDevice_Base::s_F_p_CreateNew(int)
{
    return nullptr;
}

void CDevice_Base::s_S_DeleteSelf(CDevice_Base **pl_ppDev)
{
    if (!pl_ppDev || !*pl_ppDev)
        return;
    // The caller's pointer is cleared before the driver runs its own release, so it is not left
    // referring to a freed object.
    CDevice_Base *dev = *pl_ppDev;
    *pl_ppDev = nullptr;
    dev->m_S_DeleteSelf();
}
