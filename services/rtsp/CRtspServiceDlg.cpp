/*
 * Keeps one streaming server running and reports its health through the heartbeat record. Starting
 * work fills the record and launches the server on the ports read from the system XML; a changed
 * system stamp stops it and goes through the same start again. The tick timer refreshes the record
 * until a self-check fails, and from then on this object neither ticks nor rebuilds.
 */
#include "services/rtsp/CRtspServiceDlg.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_HeartBeat.h"
#include "global/supervise/CWndChkAp.h"
#include "platform/QxInstance.h"
#include "platform/QxLog.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace
{
    // The worker's file name as the program table gives it.
    const QString kWorkerExe = QStringLiteral("Kiv_HttpProcessProgram.exe");

    // Text that is not a whole number gives -1: " 554 " gives 554, "80a" gives -1.
    int PortNumber(const QString &text)
    {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        return ok ? v : -1;
    }
}

CRtspServiceDlg::CRtspServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv)
{
    // The record is filled when the dialog opens; a fresh tick first, so that no reader
    // sees it alive with an old one.
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
    {
        hb->dwTick = QxSys::GetTickCount();
        hb->dwTimeOut = vs_nTimeOutMs;
    }
}

CRtspServiceDlg::~CRtspServiceDlg()
{
    // The stop comes first, so the record still names this process while the server thread is
    // being waited for.
    m_S_Stop();
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
    {
        hb->hWnd = HWND(0);
        hb->dwProcessId = DWORD(0);
    }
}

QString CRtspServiceDlg::s_F_s_WorkerPath()
{
    return QString::fromStdString(QxInstance::ProgramDir()) + QLatin1Char('/') + QxProcess::ProgramName(kWorkerExe);
}

void CRtspServiceDlg::m_S_OnStartWork()
{
    stDef_HeartBeat *hb = m_F_p_GetHeartBeat();
    // Stays zero while the window, tick and timeout are refilled; the 1 is written last, after the
    // start.
    hb->dwAlive = DWORD(0);
    m_S_NewSupervisionWindow();
    hb->dwTick = QxSys::GetTickCount();
    hb->dwTimeOut = vs_nTimeOutMs;
    m_S_Start();
    hb->dwAlive = DWORD(1);
}

void CRtspServiceDlg::m_S_NewSupervisionWindow()
{
    // Assigning alone would build the new object before destroying the old one; the reset makes
    // sure that two never exist together.
    vm_pChk.reset();
    vm_pChk = std::make_unique<CWndChkAp>();
    vm_pChk->m_S_Create(m_F_h_GetHwnd(), this);
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
        hb->hWnd = vm_pChk->m_F_h_GetHwnd();
}

void CRtspServiceDlg::m_S_ReadPorts()
{
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    vm_sRtspPort = xml ? xml->m_F_s_GetValue(QStringLiteral("ServerSetup"), QStringLiteral("RtspPort"), QStringLiteral("554"))
                       : QStringLiteral("554");
    vm_sHttpPort = xml ? xml->m_F_s_GetValue(QStringLiteral("ServerSetup"), QStringLiteral("HttpPort"), QStringLiteral("80"))
                       : QStringLiteral("80");
}

void CRtspServiceDlg::m_S_Start()
{
    m_S_ReadPorts();
    int used = CSFunc::s_F_n_ChkPort(vm_sRtspPort);
    // An answer of 2 counts as a port in use. The HTTP port is asked about only when the RTSP port
    // did not give 2, so one taken port is enough to enter the branch below.
    if (used != 2)
        used = CSFunc::s_F_n_ChkPort(vm_sHttpPort);
    if (used == 2)
    {
        // No one reads a message box of a background program: the text goes to the
        // system log, and the program ends; the watchdog starts it again later.
        QString text;
        vm_pEnv->m_F_n_LoadString(QStringLiteral("UsedPort"), text, QStringLiteral("port has is used."));
        const QByteArray line = QStringLiteral("RtspService: %1 (RTSP port %2, HTTP port %3)")
                                    .arg(text, vm_sRtspPort, vm_sHttpPort)
                                    .toUtf8();
        QxLog::Event(line.constData());
        m_S_EndDialog(vs_nIDCANCEL);
        return;
    }
    CRtspServerThread::stDef_Config cfg;
    cfg.pEnv = vm_pEnv;
    cfg.nRtspPort = PortNumber(vm_sRtspPort);
    cfg.nHttpPort = PortNumber(vm_sHttpPort);
    cfg.sWorker = s_F_s_WorkerPath().toStdString();
    // A failed start is only logged; the dialog stays open and keeps ticking until a self-check
    // fails.
    if (!vm_objServer.m_F_n_Start(cfg))
        CSFunc::s_S_Debug("RtspService: the server thread could not start");
}

void CRtspServiceDlg::m_S_Stop() { vm_objServer.m_S_Stop(1000); }

void CRtspServiceDlg::m_S_OnRebuild(unsigned vl_nChanged)
{
    if (!(vl_nChanged & QX_STAMP_SYSTEM) || vm_bTickStopped)
        return;
    // The server works on the same environment object, so its stop is requested and waited for
    // before the XML is closed.
    m_S_Stop();
    if (CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML())
        xml->m_F_b_Close(); // read again from the file on next use
    vm_pChk.reset();
    QThread::msleep(100);
    m_S_NewSupervisionWindow();
    // Both sleeps block this thread, so no timer work runs meanwhile. With up to 1000 ms for the
    // stop, the pauses add up to about 4.1 s, below the 10000 ms timeout in the record.
    QThread::msleep(3000);
    m_S_Start();
}

void CRtspServiceDlg::m_S_OnTimerWork(UINT vl_nId)
{
    if (vl_nId == vs_nTimerTick)
    {
        if (!vm_bTickStopped)
            m_S_WriteTick();
        return;
    }
    if (vl_nId == vs_nTimerCheck && !vm_bTickStopped)
    {
        const int r = m_F_n_SelfCheck();
        // One failure is enough, and 0 (no usable port) counts the same as -1 (no good answer).
        if (r < 1)
        {
            vm_bTickStopped = true;
            CSFunc::s_S_Debug("RtspService: self-check failed (%d); the heartbeat stops", r);
        }
    }
}

// The request enters through the HTTP port served on the server thread's context, so a loop that
// hangs is noticed even though this dialog's own timers still fire.
int CRtspServiceDlg::m_F_n_SelfCheck()
{
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    QString user = QStringLiteral("admin"), pass;
    if (xml)
    {
        user = xml->m_F_s_GetValue(QStringLiteral("User/User000"), QStringLiteral("UID"), QStringLiteral("admin"));
        pass = xml->m_F_s_GetValue(QStringLiteral("User/User000"), QStringLiteral("PWD"), QString());
    }
    // The stored password is encrypted text; a missing or empty one skips the decryption and is
    // sent empty.
    if (!pass.isEmpty())
        pass = CWinAES_QX::s_F_sz_Decrypt(pass);
    const int port = PortNumber(vm_sHttpPort);
    if (port <= 0)
        return 0;
    // The byte arrays are named because the raw pointers taken from them must stay valid during
    // the whole call.
    const QByteArray u = user.toLocal8Bit(), p = pass.toLocal8Bit();
    CHTTP http;
    CMemManage answer;
    const long n = http.m_F_n_HTTPGetDataDirect("127.0.0.1", u.constData(), p.constData(), port,
                                                "cgi-bin/logininfo.cgi", &answer, vs_nSelfCheckWaitMs);
    // An empty answer (0) becomes -1 like an error, which keeps 0 for the port case above.
    return n >= 1 ? 1 : -1;
}

void CRtspServiceDlg::m_S_OnClose()
{
    // Stops the server before the base class closes the dialog; the later stop in the destructor
    // then finds no run and returns at once.
    m_S_Stop();
    CServiceDlg::m_S_OnClose();
}
