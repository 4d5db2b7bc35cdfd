#pragma once

#include "services/externalio/CExternalIOWorker.h"
#include "services/servicekit/CServiceDlg.h"

class CXmlObj;

// The external I/O service's hidden dialog (slot 12): one worker per module 0 to 99 of
// "iobox.xml" whose "Used" is above 0. Timer 10000 (100 ms) writes the tick first and
// restarts every module from the document read anew when the I/O-module stamp changes; the
// first pass does so too when the stamp was not 0 at the start.
class CExternalIOServiceDlg : public CServiceDlg
{
public:
    static constexpr int vs_nModules = 100;

    explicit CExternalIOServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr);
    ~CExternalIOServiceDlg() override;

    // Starts every used module of the document.
    void m_S_StartModules();
    // Stops every module, reads "iobox.xml" again and starts the used ones.
    void m_S_RebuildModules();

    CExternalIOWorker &m_F_r_Worker(int vl_nModule) { return vm_arrWorker[vl_nModule]; }

protected:
    void m_S_OnStartWork() override { m_S_StartModules(); }
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    void m_S_StopModules();

    CXmlObj *vm_pDoc = nullptr;
    CExternalIOWorker vm_arrWorker[vs_nModules];
    bool vm_bFirstPass = true;
};
