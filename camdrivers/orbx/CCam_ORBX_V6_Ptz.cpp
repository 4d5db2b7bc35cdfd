/*
 * Turns command codes into HTTP requests that move a camera, reads its tour and preset lists, and
 * runs a device search. A command goes from m_S_ExecCommand, mostly through m_S_ExecPTZCmd, to
 * m_S_SendPath, which blocks until the request is over or its wait runs out and reports no result.
 * m_F_n_GetCamInfo makes its own request and gives the answer to one of two parsers, which build
 * one "number:name" line per entry. Both request paths take address and login from the object's
 * members and decrypt the password for each request.
 */
#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/orbx/CBroadcast_ORBX.h"
#include "camdrivers/orbx/CUploadAudio_ORBX.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "global/crypto/CWinAES_QX.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

namespace
{
    constexpr int vs_nPtzTimeOutMs = 3000;
    constexpr int vs_nStopTimeOutMs = 2000;
    constexpr int vs_nInfoTimeOutMs = 2000;
    constexpr int vs_nRequestWaitMs = 10000;

    // A 16-bit direction: above 0x8000 counts as -1, anything else as itself.
    int Direction(uint32_t vl_nBits)
    {
        // With 0xFFFF the result is -1, with 1 it is 1 and with 0 it is 0, so the caller can
        // multiply it by a speed.
        return vl_nBits > 0x8000 ? -1 : int(vl_nBits);
    }

    int ToInt(uint64_t vl_nValue)
    {
        // Limited before it is narrowed, as a larger 64-bit value would not fit an int: 5000000000
        // gives 2147483647 here.
        return int(std::min<uint64_t>(vl_nValue, uint64_t(INT_MAX)));
    }

    // The line end after vl_nFrom (LF or CR), or the text's end.
    qsizetype LineEnd(const QByteArray &vl_text, qsizetype vl_nFrom)
    {
        // For a CR LF pair the result is the CR, so a name cut here carries neither byte. A result
        // equal to the text's size means that no line end was found.
        qsizetype i = vl_nFrom;
        while (i < vl_text.size() && vl_text[i] != '\n' && vl_text[i] != '\r')
            ++i;
        return i;
    }

    void AppendEntry(QString &vl_sOut, int vl_nNumber, const QByteArray &vl_name)
    {
        // The limit counts bytes and applies before decoding. Both parsers cut the name within one
        // line, so the LF added below is the only one in an entry.
        const QByteArray name = vl_name.left(CCam_ORBX_V6::vs_nMaxListName);
        vl_sOut += QString::asprintf("%d:", vl_nNumber) + QString::fromLocal8Bit(name) + QLatin1Char('\n');
    }
}

void CCam_ORBX_V6::m_S_SendPath(const char *pl_szPath, int vl_nTimeOutMs) const
{
    if (!pl_szPath || !*pl_szPath)
        return;
    CHTTP http;
    // Named arrays, because the pointers given to m_S_Init must stay valid while the request runs.
    const QByteArray ip = vm_sIP.toUtf8();
    const QByteArray user = vm_sUser.toUtf8();
    const QByteArray pass = CWinAES_QX::s_F_sz_Decrypt(vm_sPwd).toUtf8();
    if (!http.m_S_Init(ip.constData(), user.constData(), pass.constData(), vm_nHttpPort))
        return;
    if (http.m_F_n_HTTPGetData(pl_szPath, vl_nTimeOutMs) == 0)
        return;
    // Wait for the answer before the client goes, at most vs_nRequestWaitMs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(vs_nRequestWaitMs);
    // Only state 1 keeps the loop going. The calling thread is held here, so a caller that sends
    // two commands starts the second when the first has ended or its wait is used up.
    while (http.m_F_n_GetRunningState() == 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Builds the path and sends it. "move=up" with speed 50 becomes "com/ptz.cgi?move=up&speed=50"; a
// speed below 1 leaves the speed parameter out. A raw command is taken as the whole path and its
// speed is ignored.
void CCam_ORBX_V6::m_S_ExecPTZCmd(const char *pl_szCmd, int vl_nSpeed, bool vl_bRaw)
{
    if (!pl_szCmd)
        return;
    QByteArray path;
    if (vl_bRaw)
        path = pl_szCmd;
    else if (vl_nSpeed < 1)
        path = QByteArray("com/ptz.cgi?") + pl_szCmd;
    else
        path = QByteArray("com/ptz.cgi?") + pl_szCmd + "&speed=" + QByteArray::number(vl_nSpeed);
    m_S_SendPath(path.constData(), vs_nPtzTimeOutMs);
}

void CCam_ORBX_V6::m_S_ExecCommand(int vl_nCode, uint64_t vl_nValue, int64_t vl_nPos, bool vl_bFisheye,
                                   int vl_nProfile, int vl_nWindow)
{
    // For these codes vl_nValue is a tour or preset number, not a speed, so it must not be cut to
    // 100: a value of 250 selects tour 250 with code 10, but means speed 100 with code 1.
    const bool numbered = vl_nCode == 10 || vl_nCode == 11 || vl_nCode == 23;
    const int speed = numbered ? ToInt(vl_nValue) : int(std::min<uint64_t>(vl_nValue, 100));

    auto fisheye = [&](const char *pl_szMove) {
        // The path already carries the speed and does not start with "com/ptz.cgi?", hence the raw
        // call with speed 0.
        const QByteArray path = QString::asprintf("fisheyectrl.cgi?Move=%s&Speed=%d&Profile=%d&Window=%d", pl_szMove,
                                                  speed, vl_nProfile, vl_nWindow)
                                    .toLatin1();
        CSFunc::s_S_Debug("CCam_ORBX_V6: %s", path.constData());
        m_S_ExecPTZCmd(path.constData(), 0, true);
    };
    // Moves that have a fisheye-view form: the normal command, then the view's move.
    struct stDef_Move
    {
        int nCode;
        const char *pl_szNormal;
        const char *pl_szView;
    };
    // Searched before the switch below, and a match returns, so a code listed here never reaches
    // the switch. vl_bFisheye, the profile and the window matter to these codes alone. A null view
    // move marks a direction that the view form has to put together from two moves.
    static const stDef_Move moves[] = {
        {0, "move=upleft", "leftup"},    {1, "move=up", "up"},         {2, "move=upright", "rightup"},
        {3, "move=left", "left"},        {4, "move=right", "right"},   {5, "move=downleft", nullptr},
        {6, "move=down", "down"},        {7, "move=downright", "rightdown"}, {8, "move=home", "home"},
        {18, "rzoom=1", "tele"},         {19, "rzoom=-1", "wide"},
    };
    for (const stDef_Move &m : moves)
    {
        if (m.nCode != vl_nCode)
            continue;
        if (!vl_bFisheye)
            m_S_ExecPTZCmd(m.pl_szNormal, speed, false);
        else if (m.pl_szView)
            fisheye(m.pl_szView);
        else
        {
            // Code 5, down-left, is the entry without a view move: it goes out as two requests,
            // left and then down, both with the same speed.
            fisheye("left");
            fisheye("down");
        }
        return;
    }

    switch (vl_nCode)
    {
    case 10:
        m_S_ExecPTZCmd(QString::asprintf("tournum=%d&tour=on", speed).toLatin1().constData(), 0, false);
        break;
    case 11:
        m_S_ExecPTZCmd(QString::asprintf("tournum=%d&tour=off", speed).toLatin1().constData(), 0, false);
        break;
    case 12:
        m_S_ExecPTZCmd("continuousirismove=-100", 0, false);
        break;
    case 13:
        m_S_ExecPTZCmd("continuousirismove=100", 0, false);
        break;
    case 14:
        // Any value other than 0 switches on; code 17 reads its value the same way.
        m_S_ExecPTZCmd(vl_nValue ? "autoiris=on" : "autoiris=off", 0, false);
        break;
    case 15:
        m_S_ExecPTZCmd("rfocus=-100", 0, false);
        break;
    case 16:
        m_S_ExecPTZCmd("rfocus=100", 0, false);
        break;
    case 17:
        m_S_ExecPTZCmd(vl_nValue ? "autofocus=on" : "autofocus=off", 0, false);
        break;
    case 20:
        m_S_ExecPTZCmd("autopan=on", speed, false);
        break;
    case 21:
        m_S_ExecPTZCmd("autopan=off", speed, false);
        break;
    case 23:
        m_S_ExecPTZCmd(QString::asprintf("gotoserverpresetno=%d", speed).toLatin1().constData(), 0, false);
        break;
    case 24:
    {
        // The low 32 bits hold two directions, pan in the lower 16 and tilt in the upper 16. With
        // vl_nPos 0x0001FFFF and speed 50, pan is -1 * 50 * 10 = -500 and tilt is 1 * 50 * 10 =
        // 500.
        const uint32_t pos = uint32_t(uint64_t(vl_nPos) & 0xFFFFFFFFu);
        const int pan = Direction(pos & 0xFFFF) * speed * 10;
        const int tilt = Direction(pos >> 16) * speed * 10;
        m_S_SendPath(QString::asprintf("com/ptz.cgi?continuouspantiltmove=%d,%d", pan, tilt).toLatin1().constData(),
                     vs_nPtzTimeOutMs);
        break;
    }
    case 25:
        // The same path that code 24 yields at speed 0, but sent with the shorter time-out.
        m_S_SendPath("com/ptz.cgi?continuouspantiltmove=0,0", vs_nStopTimeOutMs);
        break;
    default:
        break; // 9, 22 and unknown codes send nothing
    }
}

// Lists the tours of an answer. In "GuardTour.G2.Name=Day" the name is "Day", and "2.Name", the
// text between key and '=', goes to s_F_n_ToInt, cut to 12 bytes. Without any key the result is
// empty.
QString CCam_ORBX_V6::s_F_s_ParseTours(const QByteArray &vl_answer)
{
    static const QByteArray key("GuardTour.G");
    QString out;
    qsizetype at = 0;
    while ((at = vl_answer.indexOf(key, at)) >= 0)
    {
        const qsizetype numberAt = at + key.size();
        const qsizetype eq = vl_answer.indexOf('=', numberAt);
        if (eq < 0)
            break;
        const qsizetype end = LineEnd(vl_answer, eq + 1);
        // An entry counts only when a line end follows it, so a last line that may be cut short is
        // left out.
        if (end >= vl_answer.size())
            break;
        const int number = s_F_n_ToInt(vl_answer.mid(numberAt, std::min<qsizetype>(eq - numberAt, 12)));
        AppendEntry(out, number, vl_answer.mid(eq + 1, end - eq - 1));
        at = end;
    }
    return out;
}

// Lists the presets of an answer: the name stands between '=' and '~', the number after the next
// ':'. "P=Door~x:4" gives the name "Door" and the number text "4". Lines without '=' are passed
// over, and unlike in s_F_s_ParseTours the last line needs no line end.
QString CCam_ORBX_V6::s_F_s_ParsePresets(const QByteArray &vl_answer)
{
    QString out;
    qsizetype at = 0;
    while ((at = vl_answer.indexOf('=', at)) >= 0)
    {
        // An entry's parts stay on its own line: a line without them ends the list.
        const qsizetype end = LineEnd(vl_answer, at + 1);
        const qsizetype tilde = vl_answer.indexOf('~', at + 1);
        if (tilde < 0 || tilde >= end)
            break;
        const qsizetype colon = vl_answer.indexOf(':', tilde + 1);
        if (colon < 0 || colon >= end)
            break;
        const int number = s_F_n_ToInt(vl_answer.mid(colon + 1, std::min<qsizetype>(end - colon - 1, 12)));
        AppendEntry(out, number, vl_answer.mid(at + 1, tilde - at - 1));
        at = colon + 1;
    }
    return out;
}

// Fetches tours (kind 0) or presets (kind 1) as text. vl_nText carries the address of the caller's
// QString. Returns -1 for a null address, a negative request result as it is, 0 for no answer and
// 1 otherwise, which includes other kinds and a list without entries. The text is cleared first,
// so a failed request leaves it empty.
int CCam_ORBX_V6::m_F_n_GetCamInfo(int vl_nKind, uint64_t, int64_t vl_nText)
{
    auto *text = reinterpret_cast<QString *>(static_cast<intptr_t>(vl_nText));
    if (!text)
        return -1;
    text->clear();
    if (vl_nKind != 0 && vl_nKind != 1)
        return 1;
    const char *path =
        vl_nKind == 0 ? "config.cgi?action=list&group=Guardtour.*.Name" : "config.cgi?action=list&group=PTZ.PresetPos.*.Pos";
    CHTTP http;
    CMemManage mem;
    const QByteArray ip = vm_sIP.toUtf8();
    const QByteArray user = vm_sUser.toUtf8();
    const QByteArray pass = CWinAES_QX::s_F_sz_Decrypt(vm_sPwd).toUtf8();
    const long r = http.m_F_n_HTTPGetDataDirect(ip.constData(), user.constData(), pass.constData(), vm_nHttpPort, path,
                                                &mem, vs_nInfoTimeOutMs);
    const char *data = mem.m_F_p_GetMemPoint() ? mem.m_F_p_GetStrCHAR() : nullptr;
    const size_t size = data ? size_t(mem.m_F_n_GetMemSize()) : 0;
    // Copies up to the first zero byte, and never past the size of the block if there is none.
    const QByteArray answer = data ? QByteArray(data, qsizetype(strnlen(data, size))) : QByteArray();
    if (r <= 0 || answer.isEmpty())
        return r < 0 ? int(r) : 0;
    *text = vl_nKind == 0 ? s_F_s_ParseTours(answer) : s_F_s_ParsePresets(answer);
    return 1;
}

CUploadAudio_Base *CCam_ORBX_V6::m_F_p_GetUploadAudioObject()
{
    // Gives null rather than an exception if the allocation fails. The object is not kept here, so
    // its release is up to the caller.
    return new (std::nothrow) CUploadAudio_ORBX(vm_nDevIndex, vm_pSystemXml);
}

bool CCam_ORBX_V6::m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *pl_pInfo)
{
    // The thread works on pl_pInfo itself, not on a copy, so the structure must stay valid until
    // the closing callback has returned.
    vm_objSearchThread.m_F_n_CreaetThreadByCount(1, m_F_n_SearchThreadProc, pl_pInfo);
    return true;
}

unsigned long CCam_ORBX_V6::m_F_n_SearchThreadProc(void *pl_pInfo)
{
    auto *info = static_cast<nsBase::stDef_SearchInfo *>(pl_pInfo);
    if (!info)
        return 0;
    const int seconds = std::max(info->nSearchTime, 0);
    {
        // The inner block destroys the search object before the closing callback below is made.
        CBroadcast_ORBX search(info);
        search.m_S_Broadcast(seconds);
        // The full search time on a steady clock (whole wall-clock seconds could end a
        // one-second search at once), then the replies that came in before it ended.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until)
            if (!search.m_F_b_GetData())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        search.m_S_StopThread();
        while (search.m_F_b_GetData())
        {
        }
    }
    if (info->pCallback)
    {
        // An entry with nDevType 0 tells the receiver that the search is over. It is sent even if
        // nothing was found or the search time was 0.
        stDef_SearchCamInfo end;
        end.nDevType = 0;
        info->pCallback(0, info->pUser, &end);
    }
    return 0;
}
