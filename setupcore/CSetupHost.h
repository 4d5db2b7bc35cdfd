#pragma once

// What the set-up pages learn of the recorder's own machine: its monitors, its first
// joystick, the fixed local disks under which folders may be chosen, and their free space
// and serial numbers.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace CSetupHost
{
    struct stDef_Display
    {
        QString sDesc; // the display device's description
        int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
        int nFlags = 0; // 1 for the primary monitor
        int nBits = 0, nHz = 0;
    };

    struct stDef_Joystick
    {
        bool bFound = false;
        QString sName;
        int nAxes = 0, nButtons = 0;
    };

    // Connected DRM connectors of /sys/class/drm, side by side from the left in the order
    // listed, the first primary; the preferred mode (first line of "modes") gives the size.
    std::vector<stDef_Display> s_F_v_Displays();
    // The first attached joystick, opened for the call.
    stDef_Joystick s_F_o_Joystick();
    // Mount points of fixed local disks (block devices whose disk is not removable), in
    // mount-table order.
    QStringList s_F_v_FixedRoots();
    // The root sysfs is read from ("/sys"; empty restores it).
    void s_S_SetSysRoot(const QString &vl_sRoot);
    // The serial number of the disk that holds a mounted path (the device's serial, a virtio
    // disk's serial, or the SCSI unit serial number page); empty when unknown.
    QString s_F_s_DiskSerial(const QString &vl_sPath);
    // Bytes free to the caller on the path's volume, in MiB; 0 when it cannot be read.
    uint64_t s_F_n_FreeMB(const QString &vl_sPath);
}
