/*
 * Sets a camera driver up from the stored configuration, takes it down again, and holds the text
 * helpers that read camera answers. Initialisation copies the device node's address and login into
 * members, then, for a live host, prepares the watched motion windows, two HTTP clients and the
 * sub-stream ring. Both value readers go through s_F_a_RawValue, and the motion list is converted
 * by s_F_n_ToInt. Setting pages are passed to the UI hook, which may be absent, so each use checks
 * for it.
 */
#include "camdrivers/orbx/CCam_ORBX_V6.h"

#include "camdrivers/CDriverUiHook.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DeviceInfo.h"

#include <climits>
#include <cstring>

namespace
{
    QString DeviceNode(int vl_nDev)
    {
        return QString::asprintf("/root/Device/D%03d", vl_nDev);
    }

    // The answer as text: it ends at its first NUL byte.
    QByteArray TextView(const char *pl_p, size_t vl_nSize)
    {
        if (!pl_p)
            return QByteArray();
        // The result borrows the caller's memory without copying it, so it must not outlive that
        // buffer; strnlen keeps the scan inside vl_nSize when there is no NUL.
        return QByteArray::fromRawData(pl_p, qsizetype(strnlen(pl_p, vl_nSize)));
    }
}

CCam_ORBX_V6::CCam_ORBX_V6() : vm_pEnv(&CAppEnv::vs_objEnv), vm_pPollBuf(new char[vs_nPollBufSize]())
{
    vm_objCommThread.m_S_SetStopFlag();
}

CCam_ORBX_V6::~CCam_ORBX_V6()
{
    vm_objSearchThread.m_S_SetStopFlag();
    vm_objSearchThread.m_F_n_CloseThread(500);
    vm_listProfile.clear();
    vm_nProfileNum = 0;
    vm_bRunning = false;
    // The worker has to be closed before the clients, the poll buffer and the ring go; released
    // earlier, they could vanish under a running pass.
    if (vm_objCommThread.m_F_b_IsCreate())
        vm_objCommThread.m_F_n_CloseThread(vs_nCommCloseMs);
    vm_pStatusHttp.reset();
    vm_pOutputHttp.reset();
    vm_pPollBuf.reset();
    if (vm_pSubRing)
        vm_pSubRing->m_S_DeleteSelf(&vm_pSubRing);
}

int CCam_ORBX_V6::m_F_n_Init(nsBase::stDef_DevInit vl_stInit)
{
    if (CDevice::m_F_n_Init(vl_stInit) <= 0)
        return 0;
    const QString dev = DeviceNode(vm_nDevIndex);
    vm_sUser = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("UID"));
    vm_sPwd = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("PWD"));
    vm_sIP = vm_pSystemXml->m_F_s_GetValue(dev, QStringLiteral("IP"));
    vm_nHttpPort = int(vm_pSystemXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80));

    vm_pDevInfo = vl_stInit.pDevInfo;
    vm_pMonitor = static_cast<BYTE *>(vl_stInit.pReserved);
    if (!vm_pDevInfo || !vm_pMonitor)
        return 1;

    vm_bRunning = false;
    m_S_ParseMotionList(vm_pDevInfo->chRecord[0].szMotionSetting, nsBase::s_F_n_MotionSettingWidth(0));

    const QByteArray ip = vm_sIP.toUtf8();
    const QByteArray user = vm_sUser.toUtf8();
    const QByteArray pass = CWinAES_QX::s_F_sz_Decrypt(vm_sPwd).toUtf8();
    for (std::unique_ptr<CHTTP> *client : {&vm_pStatusHttp, &vm_pOutputHttp})
    {
        client->reset(new CHTTP);
        // A refusal is only logged: the client object stays set, so m_F_b_HasCommClients is true
        // afterwards and initialisation still returns 1.
        if (!(*client)->m_S_Init(ip.constData(), user.constData(), pass.constData(), vm_nHttpPort))
            CSFunc::s_S_Debug("CCam_ORBX_V6: device %d: address or user name too long for the camera client",
                              vm_nDevIndex);
    }

    if (vm_pSubRing)
        vm_pSubRing->m_S_DeleteSelf(&vm_pSubRing);
    vm_pSubRing = vm_pEnv->m_F_p_NewShmEncVideo(vm_nDevIndex, 0, 1, false);
    return 1;
}

void CCam_ORBX_V6::m_S_ParseMotionList(const char *pl_szList, int vl_nSize)
{
    for (bool &w : vm_bWatched)
        w = false;
    const QByteArray list = TextView(pl_szList, size_t(vl_nSize));
    for (const QByteArray &piece : list.split(':'))
    {
        // Empty pieces must be skipped because s_F_n_ToInt turns them into 0, which would mark
        // window 0. With "3:7:12:" windows 3 and 7 are set, 12 is out of range and the piece after
        // the last colon is empty.
        if (piece.isEmpty())
            continue;
        const int n = s_F_n_ToInt(piece);
        if (n >= 0 && n < vs_nMotionWindows)
            vm_bWatched[n] = true;
    }
}

// ---- camera answers ----

QByteArray CCam_ORBX_V6::s_F_a_RawValue(const QByteArray &vl_answer, const QByteArray &vl_key)
{
    // indexOf finds an empty key at position 0, which would return the answer's first line as the
    // value.
    if (vl_key.isEmpty())
        return QByteArray();
    const QByteArray text = TextView(vl_answer.constData(), size_t(vl_answer.size()));
    // The match is not tied to a line start: the key "FPS=" also hits "MaxFPS=30", so a caller has
    // to pass enough of the name.
    const qsizetype at = text.indexOf(vl_key);
    if (at < 0)
        return QByteArray();
    const qsizetype from = at + vl_key.size();
    const qsizetype lf = text.indexOf('\n', from);
    if (lf < 0)
        return QByteArray();
    // Copies the bytes, because text is only a view of the answer. A CR before the LF stays in the
    // value.
    return QByteArray(text.constData() + from, std::min<qsizetype>(lf - from, vs_nMaxValue));
}

int CCam_ORBX_V6::m_F_n_GetValue(const CMemManage *pl_objAnswer, const QString &vl_sKey, QString &vl_sValue)
{
    vl_sValue.clear();
    if (!pl_objAnswer || !pl_objAnswer->m_F_p_GetMemPoint())
        return 0;
    const QByteArray answer = TextView(pl_objAnswer->m_F_p_GetStrCHAR(), size_t(pl_objAnswer->m_F_n_GetMemSize()));
    vl_sValue = QString::fromLocal8Bit(s_F_a_RawValue(answer, vl_sKey.toUtf8()));
    return int(vl_sValue.size());
}

QString CCam_ORBX_V6::m_F_s_ParserString(const QByteArray &vl_answer, const QString &vl_sKey)
{
    return QString::fromLocal8Bit(s_F_a_RawValue(vl_answer, vl_sKey.toUtf8()));
}

int CCam_ORBX_V6::s_F_n_ToInt(const QByteArray &vl_text)
{
    qsizetype i = 0;
    const qsizetype n = vl_text.size();
    while (i < n && (vl_text[i] == ' ' || vl_text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (vl_text[i] == '-' || vl_text[i] == '+'))
        negative = vl_text[i++] == '-';
    int64_t v = 0;
    for (; i < n && vl_text[i] >= '0' && vl_text[i] <= '9'; ++i)
    {
        v = v * 10 + (vl_text[i] - '0');
        // The clamp sits one above INT_MAX so that INT_MIN stays reachable: "-2147483648" is kept
        // exactly, while "99999999999" ends as 2147483647. Clamping at each digit also keeps v *
        // 10 far within int64_t.
        if (v > int64_t(INT_MAX) + 1)
            v = int64_t(INT_MAX) + 1; // saturate; more digits change nothing
    }
    if (negative)
        return int(-v < INT_MIN ? INT_MIN : -v);
    return int(v > INT_MAX ? INT_MAX : v);
}

// ---- user interface ----

bool CCam_ORBX_V6::m_F_b_AdvSettingPage(bool vl_bClose)
{
    CDriverUiHook *hook = s_F_p_GetUiHook();
    if (!hook)
    {
        CSFunc::s_S_Debug("CCam_ORBX_V6: no user interface for the setting sheet");
        return true;
    }
    hook->m_F_b_AdvSettingPage(this, vm_pParentWnd, vl_bClose);
    return true;
}

void *CCam_ORBX_V6::m_F_p_GetMotionSettingBase(void *pl_pParent)
{
    if (!vm_pSystemXml)
        return nullptr;
    // Reads the node of the selected device, not of the device index: vm_nSetting 5 gives
    // "/root/Device/D005/C000".
    const QString cap = vm_pSystemXml->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d/C%03d", vm_nSetting, 0),
                                                      QStringLiteral("CamCapability"));
    if (cap.size() < 29)
        return nullptr;
    CDriverUiHook *hook = s_F_p_GetUiHook();
    return hook ? hook->m_F_p_GetMotionSettingBase(this, pl_pParent) : nullptr;
}

void CCam_ORBX_V6::m_S_RunSheet()
{
    if (CDriverUiHook *hook = s_F_p_GetUiHook())
        hook->m_F_b_AdvSettingPage(this, vm_pParentWnd, false);
}

// pl_szKey names the question's text in the string table; the caption comes from the "Update"
// entry, and the message box's result goes back unchanged.
int CCam_ORBX_V6::m_F_n_Ask(const char *pl_szKey, unsigned vl_nType, int vl_nDefault)
{
    QString caption, text;
    vm_pEnv->m_F_n_LoadString(QStringLiteral("Update"), caption, QString());
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), text, QString());
    return m_F_n_MessageBox(text, caption, vl_nType, vl_nDefault);
}
