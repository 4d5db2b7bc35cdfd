#pragma once

#include "base/CStdThread.h"

#include <QString>

#include <cstdint>
#include <memory>

class CEnvObj;
class CModBus;
class CXmlObj;

// The settings of one module, attributes of "/root/IOBox/I%03d" of "iobox.xml".
struct stDef_IOModuleSetting
{
    QString sProtocol;    // "Protocol": "TCP" or "RS485"
    int nDINum = -1;      // "DINum"
    int nDONum = -1;      // "DONum"
    int nCOMPort = -1;    // "COMPort"
    int nBaudRate = 0;    // "BaudRate"
    QString sParity;      // "Pariy" (so spelled); its first character is used
    int nDataBits = 0;    // "DataBits"
    QString sIP;          // "IP"
    int nPort = 0;        // "Port"

    static stDef_IOModuleSetting s_F_st_Read(CXmlObj &vl_objDoc, int vl_nModule);
    // Empty when the module may start; otherwise why not.
    QString m_F_s_Invalid() const;
};

// One external I/O module: its Modbus client and its poll thread, which copies the module's
// inputs into the module's block and drives its outputs to the wanted states, a pass about
// every 200 ms. Only the dialog's thread starts and stops it.
class CExternalIOWorker
{
public:
    static constexpr int vs_nMaxPoints = 16;   // inputs and outputs the block holds
    static constexpr int vs_nStopWaitMs = 1000;
    static constexpr int vs_nPassPauseMs = 200;

    CExternalIOWorker();
    ~CExternalIOWorker();
    CExternalIOWorker(const CExternalIOWorker &) = delete;
    CExternalIOWorker &operator=(const CExternalIOWorker &) = delete;

    // Reads the module's settings from the document and starts it when they are complete;
    // true when it runs. A running start is stopped first. Without the thread only
    // m_F_b_PollOnce polls (benchmark).
    bool m_F_b_StartModule(CEnvObj *pl_pEnv, CXmlObj *pl_pDoc, int vl_nModule, bool vl_bThread = true);
    // Stops the thread (up to 1000 ms) and releases the client.
    void m_S_Stop();
    bool m_F_b_IsRunning() const { return vm_pModule != nullptr; }

    // The body of one poll pass of a started module, without the pause (tests, benchmark);
    // false when the module is not started or its block does not exist.
    bool m_F_b_PollOnce();

private:
    struct stDef_Module;
    static unsigned long s_F_n_PollProc(void *pl_pArg);
    static bool s_F_b_Poll(stDef_Module &vl_mod);

    CStdThread vm_objThread;
    std::unique_ptr<stDef_Module> vm_pModule;
};
