/*
 * A driver for tests whose stream calls report success without doing anything.
 */
#pragma once

#include "global/device/CDevice_Base.h"

// The smallest driver: counts its releases.
class CTestDevice : public CDevice_Base
{
public:
    explicit CTestDevice(int *pl_pDeleted = nullptr) : vm_pDeleted(pl_pDeleted) {}
    void m_S_DeleteSelf() override
    {
        // Counted before the delete, as vm_pDeleted must not be read afterwards; the caller's int
        // has to outlive the device.
        if (vm_pDeleted)
            ++*vm_pDeleted;
        delete this;
    }
    bool m_F_b_StreamStart(int, nsBase::stDef_StreamStart, int) override { return true; }
    bool m_F_b_StreamStop(int, nsBase::stDef_StreamStop) override { return true; }

private:
    int *vm_pDeleted;
};
