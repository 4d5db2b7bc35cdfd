#pragma once

// The worker's camera drivers: one fresh driver per configured device, registered with the
// environment, for the commands that act through a driver.

class CDevice_Base;
class CXmlObj;

namespace CgiDrivers
{
    using pfnDef_Factory = CDevice_Base *(*)(int vl_nDevType);
    // The factory the rebuild uses (the driver library's by default); tests put their own.
    void s_S_SetFactory(pfnDef_Factory pl_pFactory);
    // Drops every driver and device view of the environment, then makes, initialises and
    // registers a driver for each configured device 0..63.
    void s_S_Rebuild(CXmlObj *pl_pSystem);
    // The registered driver of a device, or null (also out of range).
    CDevice_Base *s_F_p_Get(long long vl_nDev);
}
