#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Modbus client of one external I/O module, over TCP or a serial line (RTU), on libmodbus.
//
// Choices of this client:
// - Points: input n (from 1) is discrete input n-1 (function 02), output n is coil n-1
//   (read with function 01, set with function 05, write single coil).
// - Unit id: the third argument of m_S_InitModBusTCP (1 when it is not 1..247); unit 1 on
//   a serial line.
// - Serial line: COM port n is the device named by the environment setting "QX_COM<n>",
//   by default /dev/ttyS<n-1> (no default for n below 1). Parity 'N', 'E' or 'O' (libmodbus
//   has no mark or space parity); 5 to 8 data bits; a stop-bit value of 2 means two stop
//   bits, any other value one. No RS-485 line control: the adapter drives the line.
// - Time-outs: 300 ms for a connection and for an answer, 100 ms between the bytes of one.
// - Connection: made at the first call after the set-up and again at a later call after a
//   loss; after a failed attempt or a loss the next attempt waits 1000 ms and the calls in
//   between fail at once, so a module that does not answer costs at most one time-out per
//   second. A wrong or garbled answer drops the connection (the next call starts afresh);
//   an exception answer of the module keeps it.
// Every call is safe from any thread; calls on one client run one after another.
class CModBus
{
public:
    static constexpr int vs_nTimeOutMs = 300;
    static constexpr int vs_nByteTimeOutMs = 100;
    static constexpr int vs_nRetryMs = 1000;

    CModBus();
    ~CModBus();
    CModBus(const CModBus &) = delete;
    CModBus &operator=(const CModBus &) = delete;

    // Set-up of a connection; an earlier one is closed. A refused set-up (empty address,
    // port outside 1..65535, unknown serial device, unsupported parameters) is written to the
    // diagnostics and leaves the client without one: every call then fails.
    void m_S_InitModBusTCP(const char *pl_szAddress, int vl_nPort, int vl_nUnit);
    void m_S_InitModBusRS485(int vl_nComPort, int vl_nBaudRate, char vl_cParity, int vl_nDataBits,
                             int vl_nStopBits);
    // Connects now (without waiting for the retry pause) and asks the module for input 1 and
    // output 1: nonzero when the module answered (an exception answer counts as an answer).
    int m_F_b_ModBusConnect();
    // Input / output state of point vl_nPoint (from 1) into pl_pBuf[0] (0 or 1); nonzero when
    // read. The buffer must hold one byte.
    int m_F_b_ReadDIStatus(int vl_nPoint, uint8_t *pl_pBuf);
    int m_F_b_ReadDOStatus(int vl_nPoint, uint8_t *pl_pBuf);
    // Sets output vl_nPoint (from 1): on for a nonzero state; nonzero when the module took it.
    int m_F_b_SetDOStatus(int vl_nPoint, int vl_nState);
    // Closes the connection; the set-up stays, so a later call connects again.
    void m_S_ModBusDisconnect();

    // True while a set-up is held (the last m_S_Init... was accepted).
    bool m_F_b_IsSetUp() const;
    // The serial device of COM port vl_nComPort; empty when there is none.
    static std::string s_F_s_SerialDevice(int vl_nComPort);

private:
    struct stDef_Impl;

    bool m_F_b_EnsureConnected(bool vl_bForce);
    void m_S_AfterFailure();
    int m_F_b_ReadPoint(bool vl_bCoil, int vl_nPoint, uint8_t *pl_pBuf);
    void m_S_Close();
    void m_S_Release();

    mutable std::mutex vm_mtx;
    std::unique_ptr<stDef_Impl> vm_pImpl;
};
