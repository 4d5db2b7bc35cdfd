#pragma once

#include "services/hwstatus/CSmartSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Where the hardware status service reads the machine and how it sets the clock. The
// program takes the defaults; QX_HW_SYSFS, QX_HW_PROC, QX_HW_MOUNTINFO and QX_HW_SMARTCTL
// point it at other roots and another smartctl, and QX_HW_CLOCK_FILE makes it append each
// requested time to that file in place of setting the clock (tests).
struct stDef_HWSources
{
    std::string sSysfs = "/sys";
    std::string sProc = "/proc";
    std::string sMountInfo = "/proc/self/mountinfo";
    std::string sSmartctl = "/usr/sbin/smartctl";
    // Makes the S.M.A.R.T. source of each rebuild; null: the Linux source on the paths above.
    std::function<std::unique_ptr<CSmartSource>()> fnSmartSource;
    // Sets the wall clock to seconds since 1970 UTC; 0 or an errno. Null: the real clock.
    std::function<int(int64_t)> fnSetClock;

    static stDef_HWSources s_F_st_FromEnvironment();
};
