/*
 * Runs one Modbus module from its settings to its poll passes. A start reads and checks the
 * settings, sets up a client and hands the module's state to the poll thread. Each pass then
 * copies inputs from the module to the shared block and moves outputs towards the states wanted
 * there. The thread uses the state through a plain pointer, so the state may be freed only once
 * the thread has ended.
 */
#include "services/externalio/CExternalIOWorker.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmExternalIO.h"
#include "outside/Kvl_Modbus/CModBus.h"

#include <algorithm>

namespace
{
    // The read buffer handed to the client with every read.
    constexpr int kReadBuf = 272;
}

// Kept apart from the worker on the heap so that a thread that fails to stop in time can go on
// using it after the worker has let go.
struct CExternalIOWorker::stDef_Module
{
    CEnvObj *pEnv = nullptr;
    int nModule = -1;
    int nInputs = 0;   // inputs read, 0..16
    int nOutputs = 0;  // outputs driven, 0..16
    std::unique_ptr<CModBus> pClient;
};

// The defaults for missing attributes are values that m_F_s_Invalid refuses where the protocol
// needs them: -1 for the serial port, where 0 is valid, and 0 for the baud rate, data bits and TCP
// port.
stDef_IOModuleSetting stDef_IOModuleSetting::s_F_st_Read(CXmlObj &vl_objDoc, int vl_nModule)
{
    const QString node = QString::asprintf("/root/IOBox/I%03d", vl_nModule);
    stDef_IOModuleSetting s;
    s.sProtocol = vl_objDoc.m_F_s_GetValue(node, QStringLiteral("Protocol"));
    s.nDINum = vl_objDoc.m_F_n_GetValueInt(node, QStringLiteral("DINum"), -1);
    s.nDONum = vl_objDoc.m_F_n_GetValueInt(node, QStringLiteral("DONum"), -1);
    s.nCOMPort = vl_objDoc.m_F_n_GetValueInt(node, QStringLiteral("COMPort"), -1);
    s.nBaudRate = vl_objDoc.m_F_n_GetValueInt(node, QStringLiteral("BaudRate"), 0);
    s.sParity = vl_objDoc.m_F_s_GetValue(node, QStringLiteral("Pariy"));
    s.nDataBits = vl_objDoc.m_F_n_GetValueInt(node, QStringLiteral("DataBits"), 0);
    s.sIP = vl_objDoc.m_F_s_GetValue(node, QStringLiteral("IP"));
    s.nPort = vl_objDoc.m_F_n_GetValueInt(node, QStringLiteral("Port"), 0);
    return s;
}

// Only the settings of the chosen protocol are checked, so a TCP module may lack a baud rate. The
// point counts are not judged here, as the start limits them.
QString stDef_IOModuleSetting::m_F_s_Invalid() const
{
    if (sProtocol == u"TCP")
    {
        if (sIP.isEmpty())
            return QStringLiteral("TCP without an address");
        // Ports 1 and 65535 pass; 0, the default for a missing one, and 65536 do not.
        if (nPort <= 0 || nPort > 65535)
            return QStringLiteral("TCP port %1 is not 1 to 65535").arg(nPort);
        return QString();
    }
    if (sProtocol == u"RS485")
    {
        if (nCOMPort < 0)
            return QStringLiteral("RS485 without a serial port");
        if (nBaudRate <= 0)
            return QStringLiteral("RS485 without a baud rate");
        if (nDataBits <= 0)
            return QStringLiteral("RS485 without data bits");
        if (sParity.isEmpty())
            return QStringLiteral("RS485 without a parity");
        return QString();
    }
    return QStringLiteral("protocol \"%1\" is neither TCP nor RS485").arg(sProtocol);
}

CExternalIOWorker::CExternalIOWorker() = default;

CExternalIOWorker::~CExternalIOWorker() { m_S_Stop(); }

void CExternalIOWorker::m_S_Stop()
{
    if (vm_objThread.m_F_n_CloseThread(vs_nStopWaitMs) != 0 && vm_pModule)
    {
        // The late pass still uses the module's client: it is left to it, never freed.
        CSFunc::s_S_Debug("ExternalIO: module %03d did not stop within %d ms; its client is left to it",
                          vm_pModule->nModule, vs_nStopWaitMs);
        (void)vm_pModule.release();
        return;
    }
    // The thread has ended by now, so nothing else is using the client while it disconnects.
    if (vm_pModule && vm_pModule->pClient)
        vm_pModule->pClient->m_S_ModBusDisconnect();
    vm_pModule.reset();
}

bool CExternalIOWorker::m_F_b_StartModule(CEnvObj *pl_pEnv, CXmlObj *pl_pDoc, int vl_nModule, bool vl_bThread)
{
    // The old module stops before the new settings are read, so a refused start leaves the worker
    // stopped and not running on its old settings.
    m_S_Stop();
    if (!pl_pEnv || !pl_pDoc)
        return false;
    const stDef_IOModuleSetting set = stDef_IOModuleSetting::s_F_st_Read(*pl_pDoc, vl_nModule);
    const QString why = set.m_F_s_Invalid();
    if (!why.isEmpty())
    {
        CSFunc::s_S_Debug("ExternalIO: module %03d not started: %s", vl_nModule, why.toUtf8().constData());
        return false;
    }

    auto mod = std::make_unique<stDef_Module>();
    mod->pEnv = pl_pEnv;
    mod->nModule = vl_nModule;
    // The block holds 16 inputs and 16 outputs; a larger count is held to that.
    mod->nInputs = std::clamp(set.nDINum, 0, vs_nMaxPoints);
    // A missing count of -1 becomes 0, so no points are polled; 20 becomes 16, which keeps the
    // poll loops inside the block's arrays.
    mod->nOutputs = std::clamp(set.nDONum, 0, vs_nMaxPoints);
    if (set.nDINum > vs_nMaxPoints || set.nDONum > vs_nMaxPoints)
        CSFunc::s_S_Debug("ExternalIO: module %03d: %d inputs and %d outputs held to %d and %d", vl_nModule,
                          set.nDINum, set.nDONum, mod->nInputs, mod->nOutputs);
    mod->pClient = std::make_unique<CModBus>();
    // For RS485 the check above has refused an empty parity, so there is a first character to
    // take: "Even" passes 'E'.
    if (set.sProtocol == u"TCP")
        mod->pClient->m_S_InitModBusTCP(set.sIP.toLocal8Bit().constData(), set.nPort, 1);
    else
        mod->pClient->m_S_InitModBusRS485(set.nCOMPort, set.nBaudRate, set.sParity.left(1).toLocal8Bit().at(0),
                                          set.nDataBits, 1);
    if (!mod->pClient->m_F_b_IsSetUp())
    {
        CSFunc::s_S_Debug("ExternalIO: module %03d not started: its connection was refused", vl_nModule);
        return false;
    }
    // The worker takes ownership only after the client is set up, so m_F_b_IsRunning stays false
    // after any earlier failure.
    vm_pModule = std::move(mod);
    if (vl_bThread && !vm_objThread.m_F_n_CreaetThread(&CExternalIOWorker::s_F_n_PollProc, vm_pModule.get()))
    {
        CSFunc::s_S_Debug("ExternalIO: module %03d: no poll thread", vl_nModule);
        vm_pModule.reset();
        return false;
    }
    CSFunc::s_S_Debug("ExternalIO: module %03d started (%s, %d inputs, %d outputs)", vl_nModule,
                      set.sProtocol.toUtf8().constData(), vm_pModule->nInputs, vm_pModule->nOutputs);
    return true;
}

bool CExternalIOWorker::m_F_b_PollOnce() { return vm_pModule && s_F_b_Poll(*vm_pModule); }

unsigned long CExternalIOWorker::s_F_n_PollProc(void *pl_pArg)
{
    // The result is dropped: a pass that found no block simply leaves the next one to look again
    // after the returned pause.
    s_F_b_Poll(*static_cast<stDef_Module *>(pl_pArg));
    return vs_nPassPauseMs;
}

bool CExternalIOWorker::s_F_b_Poll(stDef_Module &vl_mod)
{
    // The block is looked up on each pass, so one that appears after the start is picked up
    // without a restart.
    CShmExternalIO *shm = vl_mod.pEnv->m_F_p_GetShmExternalIOInfo(vl_mod.nModule, false);
    nsBase::stDef_ExternalIOInfo *io = shm ? shm->m_F_p_GetData() : nullptr;
    if (!io)
        return false;
    CModBus &mb = *vl_mod.pClient;
    uint8_t buf[kReadBuf] = {};
    // Input i has address i + 1 at the module. A failed read leaves the last value in the block.
    for (int i = 0; i < vl_mod.nInputs; ++i)
        if (mb.m_F_b_ReadDIStatus(i + 1, buf))
            io->nDI[i] = int32_t(buf[0]);
    for (int i = 0; i < vl_mod.nOutputs; ++i)
    {
        // Taken once, so the comparison and the command use the same value even if the shared
        // block changes during the pass.
        const int32_t want = io->nDOWant[i];
        // Only 0 and 1 are states; anything else asks for nothing.
        bool readBack = true;
        if ((want == 0 || want == 1) && want != io->nDO[i])
            readBack = mb.m_F_b_SetDOStatus(i + 1, want) != 0; // a failed set is tried again next pass
        // nDO holds what the module reports, not what was asked. With 1 wanted and 0 reported, a
        // set is sent and a read of 1 ends the matter; should the output later read 0 again, the
        // next pass sends the set anew.
        if (readBack && mb.m_F_b_ReadDOStatus(i + 1, buf))
            io->nDO[i] = int32_t(buf[0]);
    }
    // True says that the block was there and the pass ran, even if the module answered none of the
    // requests.
    return true;
}
