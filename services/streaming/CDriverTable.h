#pragma once

#include "global/device/CDevice_Base.h"

#include <QString>

#include <functional>

class CDevice;
class CXmlObj;

// Makes a driver for a device type; null when the type has none.
using pfnDef_CreateDriver = std::function<CDevice *(int vl_nType)>;

// The drivers of the configured devices 0 to 63, one per device element of the system
// document, made by an injectable factory (the driver library's by default) and owned here.
class CDriverTable
{
public:
    static constexpr int vs_nDevices = 64;

    // How a host initialises one device: fills the record (device index and document are
    // set already); false skips the device.
    using pfnDef_Prepare = std::function<bool(int vl_nDev, nsBase::stDef_DevInit &vl_stInit)>;

    explicit CDriverTable(const char *pl_szHost, pfnDef_CreateDriver pl_fnCreate = {});
    ~CDriverTable(); // releases every driver
    CDriverTable(const CDriverTable &) = delete;
    CDriverTable &operator=(const CDriverTable &) = delete;

    // The device number of an element name "D000" to "D063"; -1 for any other name.
    static int s_F_n_DeviceNumber(const QString &vl_sName);

    // Releases the drivers, then makes one per device element of "/root/Device" in document
    // order. A driver whose initialisation answers 0 or less is released again when
    // vl_bReleaseOnFail is set. Returns the number of drivers kept.
    int m_F_n_Load(CXmlObj *pl_pXml, const pfnDef_Prepare &pl_fnPrepare, bool vl_bReleaseOnFail);
    void m_S_ReleaseAll();

    CDevice *m_F_p_Get(int vl_nDev) const
    {
        return (vl_nDev >= 0 && vl_nDev < vs_nDevices) ? vm_pDev[vl_nDev] : nullptr;
    }
    int m_F_n_Count() const;

private:
    const char *vm_szHost; // names the program in diagnostics
    pfnDef_CreateDriver vm_fnCreate;
    CDevice *vm_pDev[vs_nDevices] = {};
};
