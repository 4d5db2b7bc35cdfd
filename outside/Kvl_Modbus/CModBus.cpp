/*
 * Turns point numbers into libmodbus requests to one module and looks after the link they travel
 * on. A set-up call builds the context without connecting; a read or write then takes the mutex,
 * lets m_F_b_EnsureConnected open the link if it is down, sends one request and hands a failure to
 * m_S_AfterFailure. That method decides whether the link survives and starts the pause that later
 * calls run into. The private helpers do not lock: their callers must hold vm_mtx, which is not
 * recursive.
 */
#include "outside/Kvl_Modbus/CModBus.h"

#include "base/CSFunc.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int kPoints = 0xFFFF; // highest point number that has an address

    // An exception answer of the module: the link works, the request did not.
    bool IsException(int err)
    {
        // An exception code arrives as MODBUS_ENOBASE + code. The upper bound matters because
        // libmodbus numbers its own errors, such as a bad CRC, directly above it, and those must
        // count as a broken link.
        return err > MODBUS_ENOBASE && err <= MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET;
    }

    void SetTimeOuts(modbus_t *ctx)
    {
        // libmodbus takes seconds and microseconds apart and refuses a microsecond part above
        // 999999: 300 ms goes in as 0 s and 300000 us. A constant of 1000 ms or more would have to
        // be split.
        modbus_set_response_timeout(ctx, 0, uint32_t(CModBus::vs_nTimeOutMs) * 1000u);
        modbus_set_byte_timeout(ctx, 0, uint32_t(CModBus::vs_nByteTimeOutMs) * 1000u);
    }
}

struct CModBus::stDef_Impl
{
    modbus_t *ctx = nullptr;
    std::string target;              // for the diagnostics: "host:port" or the device path
    bool connected = false;
    bool failing = false;            // the last attempt failed; reported once
    Clock::time_point nextTry{};     // no connection attempt before this
};

CModBus::CModBus() : vm_pImpl(std::make_unique<stDef_Impl>()) {}

CModBus::~CModBus()
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    m_S_Release();
}

std::string CModBus::s_F_s_SerialDevice(int vl_nComPort)
{
    const std::string name = "QX_COM" + std::to_string(vl_nComPort);
    // The variable is looked up before the range check, so even COM0 can be given a device; an
    // empty value counts as unset. Without a variable COM12 becomes /dev/ttyS11.
    if (const char *set = std::getenv(name.c_str()); set && *set)
        return set;
    if (vl_nComPort < 1)
        return std::string();
    return "/dev/ttyS" + std::to_string(vl_nComPort - 1);
}

void CModBus::m_S_Release()
{
    if (vm_pImpl->ctx)
    {
        // modbus_free does not close the socket or serial device, so the close has to come first
        // or the descriptor leaks.
        modbus_close(vm_pImpl->ctx);
        modbus_free(vm_pImpl->ctx);
    }
    *vm_pImpl = stDef_Impl();
}

void CModBus::m_S_InitModBusTCP(const char *pl_szAddress, int vl_nPort, int vl_nUnit)
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    // The old set-up goes before the arguments are checked, so a refused call leaves ctx null
    // instead of keeping the former connection.
    m_S_Release();
    const std::string addr = pl_szAddress ? pl_szAddress : "";
    if (addr.empty() || vl_nPort < 1 || vl_nPort > 65535)
    {
        CSFunc::s_S_Debug("Modbus: TCP set-up refused (address \"%s\", port %d)", addr.c_str(), vl_nPort);
        return;
    }
    const std::string port = std::to_string(vl_nPort);
    modbus_t *ctx = modbus_new_tcp_pi(addr.c_str(), port.c_str());
    if (!ctx)
    {
        CSFunc::s_S_Debug("Modbus: TCP set-up for %s:%d refused (%s)", addr.c_str(), vl_nPort, modbus_strerror(errno));
        return;
    }
    modbus_set_slave(ctx, (vl_nUnit >= 1 && vl_nUnit <= 247) ? vl_nUnit : 1);
    SetTimeOuts(ctx);
    vm_pImpl->ctx = ctx;
    vm_pImpl->target = addr + ":" + port;
}

void CModBus::m_S_InitModBusRS485(int vl_nComPort, int vl_nBaudRate, char vl_cParity, int vl_nDataBits,
                                  int vl_nStopBits)
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    m_S_Release();
    const std::string dev = s_F_s_SerialDevice(vl_nComPort);
    // Lower case is accepted: 'e' - 'a' + 'A' gives 'E'. Other characters pass unchanged to the
    // check below.
    const char parity = char(vl_cParity >= 'a' && vl_cParity <= 'z' ? vl_cParity - 'a' + 'A' : vl_cParity);
    if (dev.empty() || vl_nBaudRate <= 0 || vl_nDataBits < 5 || vl_nDataBits > 8 ||
        (parity != 'N' && parity != 'E' && parity != 'O'))
    {
        CSFunc::s_S_Debug("Modbus: serial set-up refused (COM%d \"%s\", %d baud, parity '%c', %d data bits)",
                          vl_nComPort, dev.c_str(), vl_nBaudRate, vl_cParity ? vl_cParity : '-', vl_nDataBits);
        return;
    }
    modbus_t *ctx = modbus_new_rtu(dev.c_str(), vl_nBaudRate, parity, vl_nDataBits, vl_nStopBits == 2 ? 2 : 1);
    if (!ctx)
    {
        CSFunc::s_S_Debug("Modbus: serial set-up for %s refused (%s)", dev.c_str(), modbus_strerror(errno));
        return;
    }
    modbus_set_slave(ctx, 1);
    SetTimeOuts(ctx);
    vm_pImpl->ctx = ctx;
    vm_pImpl->target = dev;
}

bool CModBus::m_F_b_IsSetUp() const
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    return vm_pImpl->ctx != nullptr;
}

bool CModBus::m_F_b_EnsureConnected(bool vl_bForce)
{
    stDef_Impl &m = *vm_pImpl;
    if (!m.ctx)
        return false;
    if (m.connected)
        return true;
    if (!vl_bForce && Clock::now() < m.nextTry)
        return false;
    if (modbus_connect(m.ctx) != 0)
    {
        if (!m.failing)
            CSFunc::s_S_Debug("Modbus %s: no connection (%s)", m.target.c_str(), modbus_strerror(errno));
        m.failing = true;
        // The pause counts from the end of the attempt: one that starts at 0 ms and times out at
        // 300 ms holds back unforced attempts until 1300 ms.
        m.nextTry = Clock::now() + std::chrono::milliseconds(vs_nRetryMs);
        return false;
    }
    if (m.failing)
        CSFunc::s_S_Debug("Modbus %s: connected", m.target.c_str());
    m.failing = false;
    m.connected = true;
    return true;
}

void CModBus::m_S_Close()
{
    if (vm_pImpl->ctx && vm_pImpl->connected)
        modbus_close(vm_pImpl->ctx);
    vm_pImpl->connected = false;
}

void CModBus::m_S_AfterFailure()
{
    // Copied first because the logging and closing below may overwrite errno. For the same reason
    // callers must come here straight after the failed request.
    const int err = errno;
    if (IsException(err))
        return;
    stDef_Impl &m = *vm_pImpl;
    if (!m.failing)
        CSFunc::s_S_Debug("Modbus %s: connection dropped (%s)", m.target.c_str(), modbus_strerror(err));
    m.failing = true;
    m_S_Close();
    m.nextTry = Clock::now() + std::chrono::milliseconds(vs_nRetryMs);
}

int CModBus::m_F_b_ModBusConnect()
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    if (!m_F_b_EnsureConnected(true))
        return 0;
    // A module answers when it sends anything well formed, an exception included.
    uint8_t bit = 0;
    if (modbus_read_input_bits(vm_pImpl->ctx, 0, 1, &bit) == 1)
        return 1;
    if (IsException(errno))
        return 1;
    m_S_AfterFailure();
    return 0;
}

int CModBus::m_F_b_ReadDIStatus(int vl_nPoint, uint8_t *pl_pBuf) { return m_F_b_ReadPoint(false, vl_nPoint, pl_pBuf); }

int CModBus::m_F_b_ReadDOStatus(int vl_nPoint, uint8_t *pl_pBuf) { return m_F_b_ReadPoint(true, vl_nPoint, pl_pBuf); }

// One input (discrete input) or output (coil) point into pl_pBuf[0] as 0 or 1.
int CModBus::m_F_b_ReadPoint(bool vl_bCoil, int vl_nPoint, uint8_t *pl_pBuf)
{
    if (!pl_pBuf || vl_nPoint < 1 || vl_nPoint > kPoints)
        return 0;
    std::lock_guard<std::mutex> lock(vm_mtx);
    if (!m_F_b_EnsureConnected(false))
        return 0;
    uint8_t bit = 0;
    const int n = vl_bCoil ? modbus_read_bits(vm_pImpl->ctx, vl_nPoint - 1, 1, &bit)
                           : modbus_read_input_bits(vm_pImpl->ctx, vl_nPoint - 1, 1, &bit);
    if (n != 1)
    {
        m_S_AfterFailure();
        return 0;
    }
    // Reached after a successful read alone, so the caller's byte keeps its old value whenever 0
    // is returned.
    pl_pBuf[0] = bit ? 1 : 0;
    return 1;
}

int CModBus::m_F_b_SetDOStatus(int vl_nPoint, int vl_nState)
{
    if (vl_nPoint < 1 || vl_nPoint > kPoints)
        return 0;
    std::lock_guard<std::mutex> lock(vm_mtx);
    if (!m_F_b_EnsureConnected(false))
        return 0;
    if (modbus_write_bit(vm_pImpl->ctx, vl_nPoint - 1, vl_nState ? 1 : 0) != 1)
    {
        m_S_AfterFailure();
        return 0;
    }
    return 1;
}

void CModBus::m_S_ModBusDisconnect()
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    m_S_Close();
    // Clearing the pause lets the next call connect at once, even just after a loss.
    vm_pImpl->nextTry = {};
}
