/*
 * Edits a camera's motion windows through awaited config.cgi requests and turns its event stream
 * into one flag byte per window. A list answer becomes records in pixels of the editor's area, and
 * an update scales the pixels back to camera units. Adding a window chains list, add, list and
 * update, and finds the new window by comparing the two lists. Update and remove go to the
 * connection in vm_pConn and send nothing while there is none. The level reader has its own client
 * and buffer, so it does not touch what the requests use.
 */
#include "camdrivers/orbx/CMotionAction_ORBX.h"

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/orbx/COrbxQuery.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
    constexpr int vs_nCamScale = 10000;

    QByteArray Key(const char *pl_szFormat, int vl_n)
    {
        // The window number goes into the key: "Motion.M%d.Left=" with 3 gives "Motion.M3.Left=".
        return COrbxQuery::s_F_a_Format(pl_szFormat, vl_n);
    }

    int Clamp(long long v)
    {
        // A plain cast would drop the high bits of a value outside int and could turn a huge
        // coordinate into a small one.
        return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
    }

    // The value's 8-bit text in the record's 64-byte field; false when it is empty or does
    // not fit with its terminator.
    bool TakeText(const QByteArray &vl_raw, char (&vl_field)[64])
    {
        // The pass through QString can change the number of bytes, so the length is tested on the
        // result. 63 bytes still fit, 64 do not.
        const QByteArray text = QString::fromLocal8Bit(vl_raw).toLocal8Bit();
        if (text.isEmpty() || text.size() >= qsizetype(sizeof(vl_field)))
            return false;
        memcpy(vl_field, text.constData(), size_t(text.size()));
        vl_field[text.size()] = 0;
        return true;
    }

    // Position of the text in [from, end) of the part, or -1.
    long Find(const char *pl_p, size_t vl_nLen, size_t vl_nFrom, const char *pl_szText)
    {
        const size_t n = strlen(pl_szText);
        // The sum i + n keeps memcmp inside the part. Written as vl_nLen - n, the unsigned bound
        // would wrap when the text is longer than the part.
        for (size_t i = vl_nFrom; i + n <= vl_nLen; ++i)
            if (memcmp(pl_p + i, pl_szText, n) == 0)
                return long(i);
        return -1;
    }

    // Leading decimal number at pos (none gives 0), saturated.
    int NumberAt(const char *pl_p, size_t vl_nLen, size_t vl_nPos)
    {
        size_t end = vl_nPos;
        // The 16-character limit leaves room for more digits than the largest int has (10), and
        // the length test stops at the end of the part, which needs no terminator here.
        while (end < vl_nLen && end - vl_nPos < 16 && ((pl_p[end] >= '0' && pl_p[end] <= '9') || pl_p[end] == '-'))
            ++end;
        return CCam_ORBX_V6::s_F_n_ToInt(QByteArray(pl_p + vl_nPos, qsizetype(end - vl_nPos)));
    }
}

CMotionAction_ORBX::CMotionAction_ORBX()
{
    vm_pStreamHttp = std::make_unique<CHTTP>();
    vm_pRequestHttp = std::make_unique<CHTTP>();
    // The size has to match vm_nEventBufSize, which the level reader uses to clear and fill this
    // buffer.
    vm_pEventBuf.reset(new char[vs_nEventBufSize]());
}

CMotionAction_ORBX::~CMotionAction_ORBX() = default;

void CMotionAction_ORBX::m_S_DeleteSelf(CMotionActionBase **pl_ppHolder)
{
    // The destructor is protected, so holders free the object through this method. After the
    // delete only the parameter may be used, no member; the holder's pointer must therefore lie
    // outside the object.
    delete this;
    if (pl_ppHolder)
        *pl_ppHolder = nullptr;
}

namespace
{
    // Nearest whole number of n / d (d > 0), halves away from zero.
    long long RoundDiv(long long n, long long d)
    {
        // Integer division cuts towards zero, so a negative n is rounded as its positive
        // counterpart and negated: -7 / 10 gives -((7 + 5) / 10) = -1, while (-7 + 5) / 10 would
        // give 0.
        return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
    }
}

// Both directions round to the nearest value, so that a pixel that goes to the camera and is
// listed again comes back unchanged (truncating both ways lost a pixel on each update).
int CMotionAction_ORBX::s_F_n_ToArea(long long vl_nCam, int vl_nSize)
{
    // For a width of 360, camera value 2778 gives 1000080 / 10000, rounded to pixel 100;
    // s_F_n_ToCam(100, 360) gives 2778 again.
    return Clamp(RoundDiv(vl_nCam * vl_nSize, vs_nCamScale));
}

int CMotionAction_ORBX::s_F_n_ToCam(long long vl_nPixel, int vl_nSize)
{
    // A size of zero or less gives 0, which also keeps the division from running with a zero
    // divisor.
    return vl_nSize > 0 ? Clamp(RoundDiv(vl_nPixel * vs_nCamScale, vl_nSize)) : 0;
}

std::vector<CMotionActionBase::stDef_MotionWnd> CMotionAction_ORBX::s_F_list_ParseList(const QByteArray &vl_answer)
{
    // A window enters the list only when all the values read here are present; otherwise its
    // record is dropped. nIndex keeps the camera's number, so it can differ from the position in
    // the list: with M0 and M2 present, M2 stands at position 1 with nIndex 2.
    std::vector<stDef_MotionWnd> list;
    for (int w = 0; w < vs_nMaxWnd; ++w)
    {
        stDef_MotionWnd rec;
        memset(&rec, 0, sizeof(rec));
        rec.nIndex = w;
        auto value = [&](const char *fmt) { return CCam_ORBX_V6::s_F_a_RawValue(vl_answer, Key(fmt, w)); };
        // ImageSource serves only as the sign that the window exists; its value is not kept.
        if (value("Motion.M%d.ImageSource=").isEmpty())
            continue;
        if (!TakeText(value("Motion.M%d.WindowType="), rec.szWindowType))
            continue;
        const QByteArray sens = value("Motion.M%d.Sensitivity=");
        const QByteArray size = value("Motion.M%d.ObjectSize=");
        // The texts are tested before the conversion, because afterwards a missing value would
        // look like a real 0.
        if (sens.isEmpty() || size.isEmpty())
            continue;
        rec.nSensitivity = CCam_ORBX_V6::s_F_n_ToInt(sens);
        rec.nObjectSize = CCam_ORBX_V6::s_F_n_ToInt(size);
        if (!TakeText(value("Motion.M%d.Name="), rec.szName))
            continue;
        const QByteArray left = value("Motion.M%d.Left=");
        const QByteArray right = value("Motion.M%d.Right=");
        const QByteArray top = value("Motion.M%d.Top=");
        const QByteArray bottom = value("Motion.M%d.Bottom=");
        if (left.isEmpty() || right.isEmpty() || top.isEmpty() || bottom.isEmpty())
            continue;
        // Left and right scale with the width, top and bottom with the height: camera value 5000
        // becomes 180 across and 120 down.
        rec.nLeft = s_F_n_ToArea(CCam_ORBX_V6::s_F_n_ToInt(left), vs_nAreaWidth);
        rec.nRight = s_F_n_ToArea(CCam_ORBX_V6::s_F_n_ToInt(right), vs_nAreaWidth);
        rec.nTop = s_F_n_ToArea(CCam_ORBX_V6::s_F_n_ToInt(top), vs_nAreaHeight);
        rec.nBottom = s_F_n_ToArea(CCam_ORBX_V6::s_F_n_ToInt(bottom), vs_nAreaHeight);
        list.push_back(rec);
    }
    return list;
}

void CMotionAction_ORBX::m_S_ListWnd(const stDef_CamConnection &vl_stConn)
{
    // Clearing first means that a failed request leaves an empty list, not the windows of an
    // earlier one.
    vm_listWnd.clear();
    const QByteArray ip = vl_stConn.sIP.toLocal8Bit();
    const QByteArray user = vl_stConn.sUser.toLocal8Bit();
    const QByteArray pass = vl_stConn.sPass.toLocal8Bit();
    CMemManage answer;
    const long r = vm_pRequestHttp->m_F_n_HTTPGetDataDirect(ip.constData(), user.constData(), pass.constData(),
                                                            vl_stConn.nHttpPort, "config.cgi?action=list&group=Motion",
                                                            &answer, vs_nTimeOutMs);
    if (r < 0 || !answer.m_F_p_GetMemPoint())
        return;
    const char *p = answer.m_F_p_GetStrCHAR();
    // The text ends at its first NUL or at the end of the memory block, whichever comes first.
    vm_listWnd = s_F_list_ParseList(QByteArray(p, qsizetype(strnlen(p, size_t(answer.m_F_n_GetMemSize())))));
}

bool CMotionAction_ORBX::m_F_b_Request(const stDef_CamConnection &vl_stConn, const QByteArray &vl_path)
{
    if (vl_path.size() > COrbxQuery::vs_nMaxPath)
    {
        CSFunc::s_S_Debug("CMotionAction_ORBX: a request of %lld bytes does not fit the HTTP client; not sent",
                          static_cast<long long>(vl_path.size()));
        return false;
    }
    const QByteArray ip = vl_stConn.sIP.toLocal8Bit();
    const QByteArray user = vl_stConn.sUser.toLocal8Bit();
    const QByteArray pass = vl_stConn.sPass.toLocal8Bit();
    CMemManage answer;
    // The result reflects only the client's return code; the text of the answer is dropped unread.
    return vm_pRequestHttp->m_F_n_HTTPGetDataDirect(ip.constData(), user.constData(), pass.constData(),
                                                    vl_stConn.nHttpPort, vl_path.constData(), &answer,
                                                    vs_nTimeOutMs) >= 0;
}

void CMotionAction_ORBX::m_S_AddWnd(const stDef_CamConnection &vl_stConn)
{
    if (vm_listWnd.empty())
        m_S_ListWnd(vl_stConn);
    // Marks the window numbers known before the add. If M0 and M1 were listed and the second list
    // also has M2, then M2 is the new one.
    bool had[vs_nMaxWnd] = {};
    for (const stDef_MotionWnd &w : vm_listWnd)
        if (w.nIndex >= 0 && w.nIndex < vs_nMaxWnd)
            had[w.nIndex] = true;
    m_F_b_Request(vl_stConn, "config.cgi?action=add&group=Motion&template=motion");
    // The add request's result is not used; this second list decides. If no new number turns up,
    // the loop below ends without an update.
    m_S_ListWnd(vl_stConn);
    for (const stDef_MotionWnd &w : vm_listWnd)
    {
        if (w.nIndex < 0 || w.nIndex >= vs_nMaxWnd || had[w.nIndex])
            continue;
        // The defaults go into a copy, so the record in vm_listWnd keeps the values the camera
        // listed.
        stDef_MotionWnd fresh = w;
        fresh.nSensitivity = vs_nDefaultSensitivity;
        fresh.nObjectSize = vs_nDefaultObjectSize;
        // m_S_UpdateWnd takes its connection from vm_pConn, so without this the update of the new
        // window would be dropped. A connection set earlier is kept.
        if (!vm_pConn)
            vm_pConn = std::make_unique<stDef_CamConnection>(vl_stConn);
        m_S_UpdateWnd(fresh);
        return;
    }
}

QByteArray CMotionAction_ORBX::s_F_a_UpdatePath(stDef_MotionWnd &vl_stWnd)
{
    stDef_MotionWnd &w = vl_stWnd;
    // A value outside 0 to 100 is replaced by the default, not moved to the nearest limit: 150
    // becomes 90. The changes are made in the caller's record.
    if (w.nSensitivity < 0 || w.nSensitivity > 100)
        w.nSensitivity = vs_nDefaultSensitivity;
    if (w.nObjectSize < 0 || w.nObjectSize > 100)
        w.nObjectSize = vs_nDefaultObjectSize;
    if (w.nLeft < 0)
        w.nLeft = 0;
    // The last pixel column is 359, so a right edge of 360 becomes 359 and goes out as 9972.
    if (w.nRight >= vs_nAreaWidth)
        w.nRight = vs_nAreaWidth - 1;
    if (w.nTop < 0)
        w.nTop = 0;
    if (w.nBottom >= vs_nAreaHeight)
        w.nBottom = vs_nAreaHeight - 1;
    // An empty path tells the caller that the number is no camera window. The limits above have
    // already been applied to the record by then.
    if (w.nIndex < 0 || w.nIndex >= vs_nMaxWnd)
        return QByteArray();
    // strnlen stays inside the field even if it holds no terminator. Encoding keeps a '&' in the
    // name from starting a new parameter; "Door 1" becomes "Door+1".
    const QByteArray name = COrbxQuery::s_F_a_Encode(QByteArray(w.szName, qsizetype(strnlen(w.szName, 64))));
    const QByteArray type =
        COrbxQuery::s_F_a_Encode(QByteArray(w.szWindowType, qsizetype(strnlen(w.szWindowType, 64))));
    const int n = w.nIndex;
    // Each value is preceded by the window number, so the arguments run in pairs and must follow
    // the order of the format exactly.
    return COrbxQuery::s_F_a_Format("config.cgi?action=update&Motion.M%d.Top=%d&Motion.M%d.Bottom=%d&Motion.M%d.Right=%d"
                                "&Motion.M%d.Left=%d&Motion.M%d.Name=%s&Motion.M%d.Sensitivity=%d"
                                "&Motion.M%d.ObjectSize=%d&Motion.M%d.WindowType=%s",
                                n, s_F_n_ToCam(w.nTop, vs_nAreaHeight), n, s_F_n_ToCam(w.nBottom, vs_nAreaHeight), n,
                                s_F_n_ToCam(w.nRight, vs_nAreaWidth), n, s_F_n_ToCam(w.nLeft, vs_nAreaWidth), n,
                                name.constData(), n, w.nSensitivity, n, w.nObjectSize, n, type.constData());
}

void CMotionAction_ORBX::m_S_UpdateWnd(stDef_MotionWnd &vl_stWnd)
{
    const QByteArray path = s_F_a_UpdatePath(vl_stWnd);
    if (path.isEmpty())
    {
        CSFunc::s_S_Debug("CMotionAction_ORBX: window %d is not a camera window; not sent", vl_stWnd.nIndex);
        return;
    }
    // Without a kept connection nothing is sent or logged. The held list is not changed either; it
    // shows the update only after the next m_S_ListWnd.
    if (vm_pConn)
        m_F_b_Request(*vm_pConn, path);
}

void CMotionAction_ORBX::m_S_RemoveWnd(int vl_nWnd)
{
    // The number goes straight into the group name, so it is checked before the request is built.
    // The held list keeps the window until it is read again.
    if (vl_nWnd < 0 || vl_nWnd >= vs_nMaxWnd)
    {
        CSFunc::s_S_Debug("CMotionAction_ORBX: window %d is not a camera window; not removed", vl_nWnd);
        return;
    }
    if (vm_pConn)
        m_F_b_Request(*vm_pConn, COrbxQuery::s_F_a_Format("config.cgi?action=remove&group=Motion.M%d", vl_nWnd));
}

void CMotionAction_ORBX::s_S_ParseLevels(const char *pl_szPart, size_t vl_nLen, unsigned char *pl_flags)
{
    if (!pl_szPart || !pl_flags)
        return;
    // Searching stops at the first NUL, so zeroed space behind a short part is not scanned.
    const size_t len = strnlen(pl_szPart, vl_nLen);
    size_t from = 0;
    for (;;)
    {
        // The three fields are looked for in this order, each behind the one before.
        // "Motion:group=2;level=15;threshold=10" sets flag 2; with level=5 it sets nothing. An
        // entry that lacks a field ends the scan, and flags set before it stay.
        const long g = Find(pl_szPart, len, from, "Motion:group=");
        if (g < 0)
            return;
        const size_t gv = size_t(g) + strlen("Motion:group=");
        const long l = Find(pl_szPart, len, gv, "level=");
        if (l < 0)
            return;
        const size_t lv = size_t(l) + strlen("level=");
        const long t = Find(pl_szPart, len, lv, "threshold=");
        if (t < 0)
            return;
        const size_t tv = size_t(t) + strlen("threshold=");
        const int group = NumberAt(pl_szPart, len, gv);
        const int level = NumberAt(pl_szPart, len, lv);
        const int threshold = NumberAt(pl_szPart, len, tv);
        // The test for a non-zero level matters when the threshold is 0, which a level of 0 would
        // otherwise reach. The group range protects pl_flags, which must hold vs_nMaxWnd bytes.
        if (level != 0 && level >= threshold && group >= 0 && group < vs_nMaxWnd)
            pl_flags[group] = 1;
        // Going on behind this threshold makes sure that the loop advances and does not read the
        // same entry twice.
        from = tv;
    }
}

int CMotionAction_ORBX::m_F_n_GetMotionLevel(CMemManage *pl_objFlags, int &vl_nPause)
{
    // Set before the first return, so the caller gets a pause on failure too.
    vl_nPause = 100;
    if (!pl_objFlags || !pl_objFlags->m_F_p_MemAlloc(vs_nMaxWnd))
        return 0;
    // s_S_ParseLevels only sets flags and never clears one, so they have to start at zero.
    pl_objFlags->m_S_ZeroMem();
    memset(vm_pEventBuf.get(), 0, size_t(vm_nEventBufSize));
    // This call passes no address or login; the client must have got them through
    // m_S_SetConnection.
    const long r = vm_pStreamHttp->m_F_n_MultiPartStreamGet("eventdetectiondata.cgi", vm_pEventBuf.get(),
                                                            vm_nEventBufSize, vs_nLevelTimeOutMs);
    if (r <= 0)
        return 0;
    s_S_ParseLevels(vm_pEventBuf.get(), size_t(std::min<long>(r, vm_nEventBufSize)),
                    pl_objFlags->m_F_p_GetMemPoint());
    // 1 means that a part was read, even when no flag is set; 0 means that the flags say nothing
    // about motion.
    return 1;
}
