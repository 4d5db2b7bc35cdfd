#pragma once

#include <QString>

class CDevice_Base;
class CEnvObj;
class CXmlObj;
namespace nsBase { struct stDef_DeviceInfo; struct stDef_DevChIndex; }

// Makes a camera driver of a device type; null when the type has no driver. Drivers are
// released through CDevice_Base::s_S_DeleteSelf. The program passes the driver library's
// factory; tests pass a scripted one.
using pfnDef_CreateDriver = CDevice_Base *(*)(int vl_nDevType);

// The configuration load of the system manager: the drivers of the configured devices,
// their device blocks, the I/O-module blocks and the stream requests, all made anew on
// every load. Runs on one thread (the dialog's).
class CDevConfigLoad
{
public:
    CDevConfigLoad(CEnvObj *pl_pEnv, pfnDef_CreateDriver pl_fnCreate);

    // Drops every driver of this process, clears the in-service and audio requests of the
    // 64 device slots (viewer bits stay; those of devices not loaded are cleared at the end),
    // remakes the 101 I/O-module blocks and then, for each device element of the system
    // document, makes and initialises the driver, fills its device block and puts the
    // streams of its enabled channel in service. Blocks of devices not loaded are let go.
    // Returns the devices loaded.
    int m_F_n_Load();
    // The next load runs over programs that are still running (the system manager started
    // again): the stream requests of the loaded devices and what the other programs wrote
    // into the device blocks (schedule state, events, alarms) stay as they are, and a
    // device's configuration fields are rewritten only where they differ. The recording
    // goes on through it. Off again after that load.
    void m_S_KeepRunningState() { vm_bKeepRunning = true; }

    // Element names accepted: "D000" to "D063" for devices, "C000" to "C063" for channels.
    // The number, or -1 for any other name.
    static int s_F_n_DeviceNumber(const QString &vl_sName);
    static int s_F_n_ChannelNumber(const QString &vl_sName);

    static constexpr int vs_nDevices = 64;
    static constexpr const char *vs_szIOMark = "11";

private:
    void m_S_ReleaseDrivers();
    void m_S_CloseUnused(const bool *pl_pLoaded);
    void m_S_ResetIOBlocks();
    static void s_S_ClearServiceRequests(nsBase::stDef_DevChIndex &vl_idx);
    bool m_F_b_LoadDevice(CXmlObj *pl_pXml, int vl_nDev, bool vl_bKeep);
    // Fills a device block's configuration fields (a zeroed block).
    static void s_S_FillDevice(nsBase::stDef_DeviceInfo &vl_info, CXmlObj *pl_pXml, int vl_nDev, const QString &vl_sPath,
                               int vl_nType, int *pl_pCh);

    CEnvObj *vm_pEnv;
    pfnDef_CreateDriver vm_fnCreate;
    bool vm_bKeepRunning = false;
};
