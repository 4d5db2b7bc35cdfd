/*
 * Answers XML requests over loopback TCP by turning them into ONVIF calls. One worker thread waits
 * on the listening socket and a wake pipe, and takes connections one at a time: read a document,
 * serve it, send any answer, close. Requests share one cached ONVIF client, which the worker uses
 * and m_S_Stop releases after the thread has ended. Starting opens the sockets before the thread,
 * and stopping wakes and joins the thread before the pipe goes.
 */
#include "services/onvifproxy/COnvifServiceDlg.h"

#include "base/xml/CXmlObj.h"
#include "platform/QxInstance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
    // The steady clock keeps read deadlines right when the system time is changed.
    int64_t NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // A vector value of the request: a decimal number in hundredths, narrowed to float.
    float Hundredths(const QString &vl_s)
    {
        bool ok = false;
        const double v = vl_s.toDouble(&ok);
        // "50" becomes 0.5 and "-100" becomes -1.0; missing or unreadable text becomes 0. "150"
        // becomes 1.5, which the client refuses to send.
        return ok ? float(v) / 100.0f : 0.0f;
    }
}

COnvifServiceDlg::~COnvifServiceDlg()
{
    // A std::thread still joinable at its destruction would end the process.
    m_S_Stop();
}

// Falls back to the default port when the file does not load, the value is absent, or it lies
// outside 1 to 65535. Without the range check 70000 would be cut to 4464 by the 16-bit cast in
// m_F_b_Start.
int COnvifServiceDlg::s_F_n_ReadPort()
{
    CXmlObj doc;
    const QString path = QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/system.xml");
    if (!doc.m_F_b_LoadXMLFile(path))
        return vs_nDefaultPort;
    const LONG port = doc.m_F_n_GetValueInt(QStringLiteral("/root/ServerSetup"), QStringLiteral("OnvifPort"),
                                           vs_nDefaultPort);
    return port > 0 && port <= 65535 ? int(port) : vs_nDefaultPort;
}

// Call it only while stopped, since assigning to a running std::thread ends the process. On
// failure it returns false and leaves the system error in vm_nStartErr.
bool COnvifServiceDlg::m_F_b_Start(int vl_nPort)
{
    vm_nStartErr = 0;
    vm_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (vm_nListen < 0)
    {
        vm_nStartErr = errno;
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(vl_nPort));
    // Bound to loopback, so only programs on this machine can connect.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(vm_nListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(vm_nListen, 10) != 0 ||
        pipe2(vm_nWake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        // Taken before the clean-up, whose calls may overwrite errno. The pipe is the last step to
        // fail, so only the listener needs closing.
        vm_nStartErr = errno;
        shutdown(vm_nListen, SHUT_RDWR);
        close(vm_nListen);
        vm_nListen = -1;
        return false;
    }
    // An earlier stop left this true, and the worker would leave its loop at once.
    vm_bStop = false;
    vm_thWorker = std::thread([this] { m_S_WorkerRun(); });
    return true;
}

// Can be called again: closed descriptors are set to -1 and the thread is joined only if joinable.
// A request being served is finished first, so the join can last as long as its reads and ONVIF
// calls.
void COnvifServiceDlg::m_S_Stop()
{
    vm_bStop = true;
    if (vm_nWake[1] >= 0)
    {
        // The worker polls without a time limit; this byte wakes it.
        const char b = 1;
        [[maybe_unused]] const ssize_t n = write(vm_nWake[1], &b, 1);
    }
    if (vm_nListen >= 0)
    {
        shutdown(vm_nListen, SHUT_RDWR);
        close(vm_nListen);
        vm_nListen = -1;
    }
    if (vm_thWorker.joinable())
        vm_thWorker.join();
    // Closed only after the join, because the worker polls the read end. The client below waits
    // for the same reason.
    for (int &fd : vm_nWake)
        if (fd >= 0)
        {
            close(fd);
            fd = -1;
        }
    vm_pClient.reset();
}

// Serves connections strictly in turn; others wait in the listen queue. An interrupted poll is
// repeated, and another poll error ends the worker.
void COnvifServiceDlg::m_S_WorkerRun()
{
    while (!vm_bStop)
    {
        pollfd p[2] = {{vm_nListen, POLLIN, 0}, {vm_nWake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (vm_bStop || (p[1].revents & POLLIN))
            break;
        const int fd = accept4(vm_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        // One failed accept, such as a peer that has already gone, does not end the service.
        if (fd < 0)
            continue;
        m_S_ServeConnection(fd);
    }
}

// The protocol has no length field, so a request is complete once it parses as XML. When the peer
// half-closes, whatever has arrived is accepted and m_F_sz_Serve decides whether it is a document.
bool COnvifServiceDlg::s_F_b_ReadRequest(int vl_nFd, QByteArray &vl_szRequest)
{
    // Read until the document is whole or the peer half-closes, within the wait and the size.
    const int64_t end = NowMs() + vs_nReadWaitMs;
    char buf[vs_nMaxRequest + 1];
    for (;;)
    {
        // The deadline covers the whole request, so a peer sending byte by byte cannot extend it.
        const int64_t left = end - NowMs();
        if (left <= 0)
            return false;
        pollfd p{vl_nFd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            return false;
        const ssize_t n = recv(vl_nFd, buf, sizeof buf, 0);
        if (n < 0)
            return false;
        if (n == 0)
            return !vl_szRequest.isEmpty();
        vl_szRequest.append(buf, n);
        if (vl_szRequest.size() > vs_nMaxRequest)
            return false;
        // Bytes after a zero byte do not count.
        const qsizetype nul = vl_szRequest.indexOf('\0');
        const QByteArray text = nul < 0 ? vl_szRequest : vl_szRequest.left(nul);
        // Parsing is tried only when the text ends in '>', trailing blanks aside. "<root><a>"
        // passes this test but does not parse, so reading goes on.
        if (text.trimmed().endsWith('>'))
        {
            CXmlObj doc;
            if (doc.m_F_b_LoadXML(QString::fromUtf8(text)))
                return true;
        }
    }
}

void COnvifServiceDlg::m_S_ServeConnection(int vl_nFd)
{
    QByteArray request;
    if (s_F_b_ReadRequest(vl_nFd, request))
    {
        const qsizetype nul = request.indexOf('\0');
        // The buffer still holds what followed a zero byte, so it is cut here again.
        QByteArray answer = m_F_sz_Serve(nul < 0 ? request : request.left(nul));
        if (!answer.isEmpty())
        {
            qsizetype sent = 0;
            // send may take only part of the answer, so it goes on from the bytes already sent.
            // The wait applies to each part, not to the whole.
            while (sent < answer.size())
            {
                pollfd p{vl_nFd, POLLOUT, 0};
                if (poll(&p, 1, vs_nReadWaitMs) <= 0)
                    break;
                // MSG_NOSIGNAL turns a peer that has hung up into an error return; otherwise
                // SIGPIPE could end the process.
                const ssize_t n = send(vl_nFd, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
        }
    }
    shutdown(vl_nFd, SHUT_RDWR);
    close(vl_nFd);
}

// An empty result means the connection closes without an answer: the text is no XML, or ip, uid or
// a non-negative functype is missing. An empty pwd is allowed.
QByteArray COnvifServiceDlg::m_F_sz_Serve(const QByteArray &vl_szRequest)
{
    CXmlObj doc;
    if (!doc.m_F_b_LoadXML(QString::fromUtf8(vl_szRequest)))
        return QByteArray();
    const QString device = QStringLiteral("/root/Device");
    const std::string ip = doc.m_F_s_GetValue(device, QStringLiteral("ip")).toStdString();
    const std::string uid = doc.m_F_s_GetValue(device, QStringLiteral("uid")).toStdString();
    const std::string pwd = doc.m_F_s_GetValue(device, QStringLiteral("pwd")).toStdString();
    const LONG functype = doc.m_F_n_GetValueInt(device, QStringLiteral("functype"), -1);
    if (ip.empty() || uid.empty() || functype < 0)
        return QByteArray();

    // One cached client, for the device and credentials of the last request.
    if (!vm_pClient || vm_pClient->m_F_r_IP() != ip || vm_pClient->m_F_r_User() != uid ||
        vm_pClient->m_F_r_Pass() != pwd)
    {
        // A new client has discovered nothing yet; one that is kept still knows its service
        // addresses.
        vm_pClient = std::make_unique<COnvifInterFace>(ip, uid, pwd);
        vm_pClient->m_S_Setup(10);
    }
    COnvifInterFace &client = *vm_pClient;

    QByteArray answer;
    switch (functype)
    {
    case 5:
    {
        const QString ptz = QStringLiteral("/root/Device/PTZ");
        const LONG type = doc.m_F_n_GetValueInt(ptz, QStringLiteral("Type"), 0);
        const std::string token = doc.m_F_s_GetValue(ptz, QStringLiteral("ProfileToken")).toStdString();
        const float x = Hundredths(doc.m_F_s_GetValue(ptz, QStringLiteral("Vector2D_X")));
        const float y = Hundredths(doc.m_F_s_GetValue(ptz, QStringLiteral("Vector2D_Y")));
        const float z = Hundredths(doc.m_F_s_GetValue(ptz, QStringLiteral("Vector1D_Zoom")));
        const int64_t timeout = doc.m_F_s_GetValue(ptz, QStringLiteral("Timeout"), QStringLiteral("-1")).toLongLong();
        const bool ptStop = doc.m_F_n_GetValueInt(ptz, QStringLiteral("PanTiltStop"), 0) != 0;
        const bool zoomStop = doc.m_F_n_GetValueInt(ptz, QStringLiteral("ZoomStop"), 0) != 0;
        // Discovery runs once per cached client, so repeated moves skip it. If it fails, nothing
        // is sent.
        if (!client.m_F_b_Connected() && !client.m_F_b_GetServices())
            break;
        switch (type)
        {
        case 0:
            client.m_F_b_AbsoluteMove(token, x, y, z);
            break;
        case 1:
            client.m_F_b_RelativeMove(token, x, y, z);
            break;
        case 2:
            client.m_F_b_ContinuousMove(token, x, y, z, timeout);
            break;
        case 3:
            client.m_F_b_Stop(token, ptStop, zoomStop);
            break;
        case 4:
            client.m_F_b_GotoHomePosition(token);
            break;
        default:
            break;
        }
        break;
    }
    case 1:
        // Services come first, since the profile request needs the media address. The calls do not
        // depend on each other's success.
        client.m_F_b_GetServices();
        client.m_F_b_GetDeviceInformation();
        client.m_F_b_GetCapabilities();
        client.m_F_b_GetProfiles();
        break;
    case 2:
        answer = m_F_sz_RecordingsAnswer();
        break;
    default:
        break;
    }
    // Every accepted request without recording data gets this text, so it says nothing about
    // whether a move succeeded.
    return answer.isEmpty() ? QByteArrayLiteral("false") : answer;
}

// Needs vm_pClient set, as m_F_sz_Serve does. Returns empty when the query fails or finds no
// recordings, which the caller turns into "false".
QByteArray COnvifServiceDlg::m_F_sz_RecordingsAnswer()
{
    COnvifInterFace &client = *vm_pClient;
    // Discovered anew each time, as the recording, search and replay addresses are needed below. A
    // failed interface query only leaves out the N nodes.
    client.m_F_b_GetServices();
    client.m_F_b_GetNetworkInterfaces();
    if (!client.m_F_b_GetRecordings() || client.m_F_r_Recordings().empty())
        return QByteArray();
    CXmlObj doc;
    if (!doc.m_F_b_LoadXML(QStringLiteral("<root></root>")))
        return QByteArray();
    const auto &recs = client.m_F_r_Recordings();
    auto num = [](int64_t v) { return QString::number(qlonglong(v)); };
    doc.m_F_b_SetValue(QStringLiteral("/root"), QStringLiteral("Count"), num(int64_t(recs.size())));
    for (size_t i = 0; i < recs.size(); ++i)
    {
        const COnvifInterFace::stDef_Recording &r = recs[i];
        // Numbers start at 0 and are padded to three digits: the first track of the second
        // recording is /root/R001/T000. Count and TrackCount tell a reader where to stop.
        const QString node = QString::asprintf("/root/R%03d", int(i));
        doc.m_F_b_SetValue(node, QStringLiteral("StreamUri"), QString::fromStdString(r.szReplayUri));
        doc.m_F_b_SetValue(node, QStringLiteral("RecordingToken"), QString::fromStdString(r.szToken));
        doc.m_F_b_SetValue(node, QStringLiteral("EarliestRecording"), num(r.nEarliest));
        doc.m_F_b_SetValue(node, QStringLiteral("LatestRecording"), num(r.nLatest));
        doc.m_F_b_SetValue(node, QStringLiteral("TrackCount"), num(int64_t(r.arrTrack.size())));
        for (size_t t = 0; t < r.arrTrack.size(); ++t)
        {
            const COnvifInterFace::stDef_Track &tr = r.arrTrack[t];
            const QString tnode = node + QString::asprintf("/T%03d", int(t));
            doc.m_F_b_SetValue(tnode, QStringLiteral("Token"), QString::fromStdString(tr.szToken));
            doc.m_F_b_SetValue(tnode, QStringLiteral("Type"), num(tr.nType));
            doc.m_F_b_SetValue(tnode, QStringLiteral("DataFrom"), num(tr.nDataFrom));
            doc.m_F_b_SetValue(tnode, QStringLiteral("DataTo"), num(tr.nDataTo));
        }
    }
    const auto &nets = client.m_F_r_NetInterfaces();
    // These nodes have no count of their own. An interface without information still takes its
    // number, with blank values.
    for (size_t i = 0; i < nets.size(); ++i)
    {
        const QString node = QString::asprintf("/root/N%03d", int(i));
        doc.m_F_b_SetValue(node, QStringLiteral("HwAddress"), QString::fromStdString(nets[i].szHwAddress));
        doc.m_F_b_SetValue(node, QStringLiteral("Name"), QString::fromStdString(nets[i].szName));
    }
    return doc.m_F_s_GetXML().toUtf8();
}
