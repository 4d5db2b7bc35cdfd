/*
 * Runs the set-up channel of one WebSocket connection, driven by repeated calls of m_S_Poll. The
 * first call answers the upgrade; later ones collect bytes that m_F_s_Feed cuts into frames and
 * m_F_s_Frame checks, joins and answers. A binary message goes on to m_F_s_HandleMessage, which
 * parses a command code and text, and to m_F_b_Dispatch, which checks the user's right before
 * running the command. Incomplete frames and unfinished fragmented messages are kept in members
 * between calls, and vm_bAlive turns false once the connection is to end. The commands work on the
 * system document taken from the environment, which m_S_Save writes to disk.
 */
#include "webworker/websetup/CRequestProcWS.h"

#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"
#include "base/net/CWsHead.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxMessage.h"
#include "platform/QxSystem.h"
#include "webworker/websetup/CSetupMsg.h"
#include "webworker/websetup/CWsFrame.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace
{
    // Two more slots than devices: slots 64 and 65 are closed and emptied with the others in
    // m_S_RegisterDrivers but get no driver there.
    constexpr int kDeviceSlots = 66;
    constexpr int kDevices = 64;
    constexpr int kSendTimeOutMs = 10000;
    constexpr char kHandshake[] = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Accept: %s\r\n\r\n";
    // The console's window as the set-up message names it, then its program-table name.
    const QString kConsoleWnd[] = {QStringLiteral("Velmorant Kiv.exe"), QStringLiteral("Velmorant Kiv")};

    // Folds a null socket and an invalid one into -1, so the caller has a single value to test.
    int Fd(CStdSocket *s) { return s && s->m_F_b_CheckSocketValid() ? int(s->m_F_n_GetSocket()) : -1; }
}

CRequestProcWS::CRequestProcWS(CStdSocket *pl_pSocket, CEnvObj *pl_pEnv, const char *pl_szKey)
    : CRequestProcWS(pl_pSocket, pl_pEnv, pl_szKey, stDef_Options())
{
}

// A null environment is allowed: the system document is then null too, and the methods that need
// either one test for it.
CRequestProcWS::CRequestProcWS(CStdSocket *pl_pSocket, CEnvObj *pl_pEnv, const char *pl_szKey,
                               stDef_Options vl_stOptions)
    : vm_pSocket(pl_pSocket), vm_pEnv(pl_pEnv), vm_pSystem(pl_pEnv ? pl_pEnv->m_F_p_GetSystemXML() : nullptr),
      vm_sKey(pl_szKey ? pl_szKey : ""), vm_stOptions(std::move(vl_stOptions)), vm_objDoc(vm_pSystem)
{
    if (vm_sKey.size() > CWsFrame::vs_nMaxKey)
        vm_sKey.resize(CWsFrame::vs_nMaxKey);
    // Hooks the caller left empty get the real host functions, and supplied ones stay. The driver
    // hook must be filled before m_S_RegisterDrivers runs, because that method calls it without a
    // test.
    if (!vm_stOptions.fnDisplays)
        vm_stOptions.fnDisplays = CSetupHost::s_F_v_Displays;
    if (!vm_stOptions.fnJoystick)
        vm_stOptions.fnJoystick = CSetupHost::s_F_o_Joystick;
    if (!vm_stOptions.fnRoots)
        vm_stOptions.fnRoots = CSetupHost::s_F_v_FixedRoots;
    if (!vm_stOptions.fnCreateDriver)
        vm_stOptions.fnCreateDriver = [](int vl_nType) { return CDevice::s_F_p_CreateNew(vl_nType); };
    m_S_RegisterDrivers();
}

CRequestProcWS::~CRequestProcWS() = default;

// The owner's pointer is cleared first, so it does not point at a dead object afterwards. The
// object must come from new, and nothing may touch a member after the delete.
void CRequestProcWS::m_S_DeleteSelf(CRequestProcBase **pl_ppSelf)
{
    if (pl_ppSelf)
        *pl_ppSelf = nullptr;
    delete this;
}

void CRequestProcWS::m_S_RegisterDrivers()
{
    if (!vm_pEnv)
        return;
    // All slots are emptied before the first driver is made, so a device that gets no driver below
    // leaves an empty slot and not an earlier one.
    for (int d = 0; d < kDeviceSlots; ++d)
    {
        vm_pEnv->m_F_n_CloseShmDevInfo(d, true);
        vm_pEnv->m_F_b_SetObjDevice(d, nullptr);
    }
    CShmDevChIndex *table = vm_pEnv->m_F_p_GetShmDevChIndex(false);
    BYTE *base = table ? reinterpret_cast<BYTE *>(table->m_F_p_GetData()) : nullptr;
    for (int d = 0; d < kDevices; ++d)
    {
        // Device 5 is read from "/root/Device/D005". A missing DevType gives -1, which is handed
        // to the creator like any other type; a null result leaves the slot empty.
        const long type =
            vm_pSystem->m_F_n_GetValueInt(QString::asprintf("/root/Device/D%03d", d), QStringLiteral("DevType"), -1);
        CDevice *dev = vm_stOptions.fnCreateDriver(int(type));
        if (!dev)
            continue;
        nsBase::stDef_DevInit init;
        init.nDevIndex = d;
        init.pSystemXml = vm_pSystem;
        // The pointers lie 384 bytes apart: device 2 gets base + 66 + 768, which is base + 834.
        // Without the shared table the driver gets null.
        init.pDevChIndex = base ? base + 66 + d * 384 : nullptr;
        init.pDevInfo = nullptr;
        // Only a result above zero counts as success. The driver is then handed to the
        // environment; otherwise it is released here, since nothing else holds it.
        if (dev->m_F_n_Init(init) > 0)
            vm_pEnv->m_F_b_SetObjDevice(d, dev);
        else
            s_S_Release(dev);
    }
}

void CRequestProcWS::m_S_Handshake()
{
    const std::string accept = CWsFrame::s_F_s_Accept(vm_sKey);
    // Set before anything can fail, so a later m_S_Poll does not try the handshake again.
    vm_bHandshake = true;
    if (accept.empty())
    {
        // No digest, no channel: the loop ends at once.
        CSFunc::s_S_Debug("WebSocket accept value failed");
        return;
    }
    // The accept value the WebSocket standard defines is 28 characters long, so 64 spare bytes are
    // enough. n is the length snprintf wanted to write, so the buffer must stay larger than the
    // longest answer.
    char answer[sizeof kHandshake + 64];
    const int n = snprintf(answer, sizeof answer, kHandshake, accept.c_str());
    if (vm_pSocket)
        vm_pSocket->m_F_n_SendSocket(answer, long(n), kSendTimeOutMs);
    vm_bAlive = true;
}

// The first call only shakes hands. Each later call gathers one batch of input, feeds it to the
// frame parser and sends all resulting answers in one go.
void CRequestProcWS::m_S_Poll()
{
    if (!vm_bHandshake)
    {
        m_S_Handshake();
        return;
    }
    const int fd = Fd(vm_pSocket);
    if (fd < 0)
    {
        vm_bAlive = false;
        return;
    }
    // What arrives until 100 ms pass without data, bounded.
    std::vector<char> chunk(vs_nMaxFrame);
    std::string in;
    for (;;)
    {
        // The limit counts both the bytes left over from earlier calls and the new ones, so a fast
        // sender cannot keep this loop running or grow the buffer without end.
        if (vm_vBuffer.size() + in.size() >= vs_nMaxBuffered)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            break;
        const size_t want = std::min(chunk.size(), vs_nMaxBuffered - vm_vBuffer.size() - in.size());
        // poll may report data that is gone by the time it is read. The flag turns that into
        // EAGAIN, which just goes round the loop, where a blocking read would stall the worker.
        const ssize_t n = recv(fd, chunk.data(), want, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        {
            // The peer is gone: nothing more can arrive.
            vm_bAlive = false;
            break;
        }
        if (n > 0)
            in.append(chunk.data(), size_t(n));
    }
    // This comes after the check for a lost peer on purpose of order: bytes that arrived before
    // the end are still parsed and answered, even with vm_bAlive already false.
    if (in.empty())
        return;
    const std::string out = m_F_s_Feed(in.data(), in.size());
    if (!out.empty() && vm_pSocket)
        vm_pSocket->m_F_n_SendSocket(out.data(), long(out.size()), kSendTimeOutMs);
}

// Works on whole frames and keeps the rest. If the buffer holds an 11-byte frame and 4 bytes of
// the next, the first pass moves at to 11, the second uses nothing, and the 4 bytes stay for the
// next call. Answers to several frames are joined in order.
std::string CRequestProcWS::m_F_s_Feed(const char *pl_data, size_t vl_nSize)
{
    vm_vBuffer.insert(vm_vBuffer.end(), pl_data, pl_data + vl_nSize);
    std::string out;
    size_t at = 0;
    bool done = false;
    while (!done && at < vm_vBuffer.size())
    {
        size_t used = 0;
        out += m_F_s_Frame(vm_vBuffer.data() + at, vm_vBuffer.size() - at, used, done);
        if (used == 0)
            break;
        at += used;
    }
    // After a close or a protocol error, whatever follows in the buffer is dropped unread.
    if (done)
        vm_vBuffer.clear();
    else
        vm_vBuffer.erase(vm_vBuffer.begin(), vm_vBuffer.begin() + long(at));
    return out;
}

// Refuses the codes 1004 to 1006 and 1015, as well as 1016 to 2999 and all below 1000 or above
// 4999. The standard keeps 1005, 1006 and 1015 for local use, so they may not appear in a frame.
bool CRequestProcWS::s_F_b_CloseCodeValid(uint16_t vl_nCode)
{
    return (vl_nCode >= 1000 && vl_nCode <= 1003) || (vl_nCode >= 1007 && vl_nCode <= 1014) ||
           (vl_nCode >= 3000 && vl_nCode <= 4999);
}

// Handles the one frame at the start of the data and returns the bytes to send. pl_nUsed stays 0
// while the frame is incomplete, which tells m_F_s_Feed to wait; pl_bDone tells it to stop for
// good.
std::string CRequestProcWS::m_F_s_Frame(const char *pl_data, size_t vl_nSize, size_t &pl_nUsed, bool &pl_bDone)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(pl_data);
    CWsFrame::stDef_Frame f;
    pl_nUsed = 0;
    const CWsFrame::emDef_Parse r = CWsFrame::s_F_n_Parse(bytes, vl_nSize, vs_nMaxFrame, f);
    // The base framing a client must keep is judged as soon as the head is there.
    CWsHead::stDef_Head h;
    const bool headThere = CWsHead::s_F_n_Parse(bytes, vl_nSize, h) == CWsHead::emVal_Whole;
    const bool broken = headThere && !CWsHead::s_F_b_ClientHeadValid(h);
    // A bad head is not waited on: it falls through to the error below even though its payload has
    // not arrived.
    if (r == CWsFrame::emVal_NeedMore && !broken)
        return std::string();
    const std::string protocolError = CWsFrame::s_F_s_Close(1002);
    // pl_nUsed is still 0 here, but pl_bDone makes m_F_s_Feed clear the buffer, so the same bytes
    // are not parsed again.
    if (r == CWsFrame::emVal_TooLarge || broken)
    {
        vm_bAlive = false;
        pl_bDone = true;
        return protocolError;
    }
    // The count must cover head, mask and payload, since m_F_s_Feed steps by it: a masked text of
    // five bytes takes 2 + 4 + 5 = 11.
    pl_nUsed = f.nTotal;
    std::string payload = CWsFrame::s_F_s_Payload(bytes, f);
    const auto fail = [&] {
        vm_bAlive = false;
        pl_bDone = true;
        return protocolError;
    };
    // A fragmented message: its first frame names the kind, continuations follow (control
    // frames may come between), the final one completes it. Another data frame before that
    // end, or a continuation of nothing, breaks the protocol.
    int opcode = f.nOpcode;
    if (opcode == CWsFrame::emVal_Continuation)
    {
        // Zero means that no message is open. It cannot clash with a stored kind, because only the
        // text and binary opcodes are kept and zero is the continuation's own.
        if (!vm_nFragmentOp)
            return fail();
        // A joined message has the same limit as a single frame. The sum is tested before the
        // append, so many small continuations cannot pass it.
        if (vm_sFragment.size() + payload.size() > vs_nMaxFrame)
            return fail();
        vm_sFragment += payload;
        if (vm_nFragmentOp == CWsFrame::emVal_Binary)
            vm_bActivity = true;
        if (!h.bFin)
            return std::string();
        // From here the joined message is treated like one that came in a single frame. The
        // fragment state is reset so that the next data frame may start a new message.
        opcode = vm_nFragmentOp;
        payload = std::move(vm_sFragment);
        vm_sFragment.clear();
        vm_nFragmentOp = 0;
    }
    else if (opcode == CWsFrame::emVal_Text || opcode == CWsFrame::emVal_Binary)
    {
        if (vm_nFragmentOp)
            return fail();
        if (!h.bFin)
        {
            vm_nFragmentOp = opcode;
            vm_sFragment = std::move(payload);
            if (opcode == CWsFrame::emVal_Binary)
                vm_bActivity = true;
            return std::string();
        }
    }
    vm_bReply = true;
    std::string reply;
    switch (opcode)
    {
    case CWsFrame::emVal_Binary:
        vm_bActivity = true;
        // 0x82 is the final-frame bit 0x80 plus opcode 2, binary. In the same way 0x81 below is a
        // final text frame and 0x8A a final pong.
        reply = CWsFrame::s_F_s_Build(0x82, m_F_s_HandleMessage(payload));
        break;
    case CWsFrame::emVal_Text:
        // Text is echoed up to its first zero byte; without one, find gives npos and substr
        // returns it whole.
        reply = CWsFrame::s_F_s_Build(0x81, payload.substr(0, payload.find('\0')));
        break;
    case CWsFrame::emVal_Close:
        // A status, when there is one, must be a whole code that a peer may send.
        if (payload.size() == 1 || (payload.size() >= 2 && !s_F_b_CloseCodeValid(uint16_t(
                                                                (uint8_t(payload[0]) << 8) | uint8_t(payload[1])))))
            return fail();
        vm_bAlive = false;
        pl_bDone = true;
        reply = CWsFrame::s_F_s_Close(1000);
        break;
    case CWsFrame::emVal_Pong:
        vm_bActivity = true;
        vm_bReply = false;
        break;
    case CWsFrame::emVal_Ping:
        // A control frame may carry at most 125 bytes. A longer ping takes the default branch and
        // ends the connection.
        if (payload.size() <= 125)
        {
            reply = CWsFrame::s_F_s_Build(0x8A, payload);
            break;
        }
        [[fallthrough]];
    default:
        // Continuations, reserved opcodes and oversized control frames mean nothing here.
        vm_bAlive = false;
        pl_bDone = true;
        reply = protocolError;
        break;
    }
    if (!vm_bReply)
        reply.clear();
    vm_bReply = true;
    return reply;
}

// Three outcomes: a message that cannot be parsed or a command that returns false gives the error
// message, a command with reply text gives a new message under the same code, and one without text
// sends the client's own payload back as confirmation.
std::string CRequestProcWS::m_F_s_HandleMessage(const std::string &vl_sPayload)
{
    int32_t code = 0;
    QString text;
    if (!CSetupMsg::s_F_b_Parse(vl_sPayload, code, text))
        return CSetupMsg::s_F_s_Error();
    QString reply;
    if (!m_F_b_Dispatch(code, text, reply))
        return CSetupMsg::s_F_s_Error();
    if (reply.isEmpty())
        return vl_sPayload;
    return CSetupMsg::s_F_s_Build(code, reply);
}

bool CRequestProcWS::m_F_b_Dispatch(int32_t vl_nCode, const QString &vl_sText, QString &pl_sReply)
{
    pl_sReply.clear();
    // The right is checked before anything else, so a user without it is refused even when there
    // is no system document.
    if (!s_F_b_MayRun(vl_nCode, vm_stOptions.stUser))
    {
        CSFunc::s_S_Debug("WebSetup: command %d refused, the user lacks its right", int(vl_nCode));
        return false;
    }
    // Without the document no command runs. True with an empty reply makes m_F_s_HandleMessage
    // echo the message.
    if (!vm_pSystem)
        return true;
    switch (vl_nCode)
    {
    case 0:
        m_S_AddGroup(vl_sText);
        return true;
    case 1:
        return m_F_b_RemoveGroup(vl_sText);
    case 2:
        return m_F_b_SwitchOutput(vl_sText);
    case 3:
        pl_sReply = m_F_s_ToolBoxTexts();
        return true;
    case 4:
        return m_F_b_SaveToolBox(vl_sText);
    case 5:
        pl_sReply = m_F_s_MenuTexts();
        return true;
    case 6:
        pl_sReply = m_F_s_SystemTexts();
        return true;
    case 7:
        pl_sReply = m_F_s_LanguageTexts(vl_sText);
        return true;
    case 8:
        pl_sReply = m_F_s_RegisterQorv();
        return true;
    case 9:
        pl_sReply = m_F_s_Folder(vl_sText);
        return true;
    case 10:
        pl_sReply = m_F_s_SaveSystem(vl_sText);
        return true;
    case 11:
        pl_sReply = m_F_s_CameraTexts();
        return true;
    case 12:
        pl_sReply = m_F_s_ReadDevice(vl_sText);
        return true;
    case 13:
        m_S_WriteDevice(vl_sText);
        return true;
    case 14:
        m_S_RemoveDevice(vl_sText);
        return true;
    case 15:
        pl_sReply = m_F_s_WriteUpdateDevice(vl_sText);
        return true;
    case 16:
        pl_sReply = m_F_s_DetectDevice(vl_sText);
        return true;
    case 17:
        pl_sReply = m_F_s_ListDevices();
        return true;
    case 18:
        pl_sReply = m_F_s_ReadAdvanced(vl_sText, false);
        return true;
    case 22:
        m_S_WriteAdvanced(vl_sText, false);
        return true;
    case 23:
        pl_sReply = m_F_s_ReadAdvanced(vl_sText, true);
        return true;
    case 24:
    case 25:
        m_S_WriteAdvanced(vl_sText, true);
        return true;
    case 26:
        pl_sReply = m_F_s_SearchCameras();
        return true;
    case 27:
        pl_sReply = m_F_s_AddFoundCameras(vl_sText);
        return true;
    case 28:
        pl_sReply = m_F_s_TemplateTexts();
        return true;
    case 29:
        m_S_WriteTemplate(vl_sText);
        return true;
    case 30:
        m_S_CopyDevice(vl_sText);
        return true;
    case 32:
        m_S_SaveTemplate(vl_sText);
        return true;
    case 33:
        pl_sReply = m_F_s_AccountTexts();
        return true;
    case 37:
        return m_F_b_SaveUsers(vl_sText);
    case 38:
        pl_sReply = m_F_s_AddressBookTexts();
        return true;
    case 39:
        m_S_SaveAddressBook(vl_sText);
        return true;
    case 40:
        pl_sReply = m_F_s_NotificationTexts();
        return true;
    case 41:
        pl_sReply = m_F_s_TestMail(vl_sText);
        return true;
    case 42:
        pl_sReply = m_F_s_SaveNotification(vl_sText);
        return true;
    case 43:
        pl_sReply = m_F_s_DisplayTexts();
        return true;
    case 44:
        pl_sReply = m_F_s_SaveDisplays(vl_sText);
        return true;
    case 45:
        pl_sReply = m_F_s_JoystickTexts();
        return true;
    case 46:
        pl_sReply = m_F_s_SaveJoystick(vl_sText);
        return true;
    case 47:
        m_S_DeviceCommand(vl_sText);
        return true;
    case 48:
        pl_sReply = m_F_s_CamList(vl_sText, 0);
        return true;
    case 49:
        pl_sReply = m_F_s_CamList(vl_sText, 1);
        return true;
    case 50:
        pl_sReply = m_F_s_SystemDocument();
        return true;
    case 51:
        pl_sReply = m_F_s_ExternalIODocument();
        return true;
    default:
        // Codes without a command answer the echo.
        return true;
    }
}

// Viewers may run only 48 to 51, and 47 takes either of two rights. The default covers all other
// codes, including unknown ones, so a new command needs the system right until it gets its own
// case.
bool CRequestProcWS::s_F_b_MayRun(int32_t vl_nCode, const CWebUsers::stDef_User &vl_stUser)
{
    switch (vl_nCode)
    {
    case 48: // tour and preset lists of the live page's PTZ panel
    case 49:
    case 50: // the documents, without stored passwords
    case 51:
        return CWebUsers::s_F_b_IsViewer(vl_stUser);
    case 47:
        return CWebUsers::s_F_b_HasRight(vl_stUser, CWebUsers::emDef_PTZControl) ||
               CWebUsers::s_F_b_HasRight(vl_stUser, CWebUsers::emDef_SystemSetting);
    default:
        return CWebUsers::s_F_b_HasRight(vl_stUser, CWebUsers::emDef_SystemSetting);
    }
}

// vl_nHow is a set of bits, so the stamp and the console message can be asked for together or left
// out. The file is written first, so whoever reacts to either finds the document already on disk.
void CRequestProcWS::m_S_Save(int vl_nHow, unsigned vl_nWParam)
{
    if (!vm_pEnv)
        return;
    const QString file = vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml");
    if (!vm_objDoc.m_F_b_Save(file))
        CSFunc::s_S_Debug("WebSetup save failed");
    if (vl_nHow & emVal_SaveStamp)
    {
        CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
        if (shm && shm->m_F_p_GetData())
            shm->m_F_p_GetData()->qwStampSystem = uint64_t(QxSys::GetTickCount());
    }
    if (vl_nHow & emVal_SaveConsole)
    {
        // The names are tried in order and the search stops at the first window found, so at most
        // one window gets the message. With no window open nothing is sent.
        for (const QString &name : kConsoleWnd)
        {
            const HWND wnd = QxMsg::FindWindow(name);
            if (!wnd)
                continue;
            QxMsg::SendMessage(wnd, vs_nConsoleMsg, WPARAM(vl_nWParam), 0, vm_stOptions.nConsoleWaitMs);
            break;
        }
    }
}

// Without an environment there is no string table to ask, so the default itself is the answer.
QString CRequestProcWS::m_F_s_Text(const QString &vl_sKey, const QString &vl_sDefault)
{
    QString text;
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(vl_sKey, text, vl_sDefault);
    else
        text = vl_sDefault;
    return text;
}
