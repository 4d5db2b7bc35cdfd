/*
 * Sends one search request from the constructor and hands each matching reply to the search
 * record's callback. The tick count taken at construction goes out as a tag, and s_F_b_ParseReply
 * drops replies that carry another one. Request and reply are fixed layouts read by byte offset,
 * with numbers stored low byte first.
 */
#include "camdrivers/tarnvik/CBroadcast_Tarnvik.h"

#include "camdrivers/CDevice.h"

#include "base/CMemManage.h"
#include "base/net/CIPv4Text.h"
#include "platform/QxSystem.h"

#include <cstring>

namespace
{
    void PutU32(QByteArray &vl_a, int vl_nAt, uint32_t vl_nValue)
    {
        // Low byte first whatever the host's byte order: 224 becomes E0 00 00 00.
        for (int i = 0; i < 4; ++i)
            vl_a[vl_nAt + i] = char((vl_nValue >> (8 * i)) & 0xFF);
    }

    uint32_t GetU32(const unsigned char *pl_p)
    {
        // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would
        // overflow when shifted by 24.
        return uint32_t(pl_p[0]) | uint32_t(pl_p[1]) << 8 | uint32_t(pl_p[2]) << 16 | uint32_t(pl_p[3]) << 24;
    }

    // A text of at most vl_nMax bytes that ends at its NUL or at the field's end.
    QString Text(const char *pl_p, int vl_nMax)
    {
        return QString::fromLocal8Bit(pl_p, qsizetype(qstrnlen(pl_p, size_t(vl_nMax))));
    }
}

CBroadcast_Tarnvik::CBroadcast_Tarnvik(nsBase::stDef_SearchInfo *pl_pInfo)
    : vm_pInfo(pl_pInfo), vm_nTag(QxSys::GetTickCount())
{
    // vm_nTag is already set by the initialiser list. vm_pInfo is kept as a pointer, so the record
    // must outlive this object.
    const QByteArray request = s_F_a_MakeRequest(vm_nTag);
    m_S_BroadcastInfo(vs_szGroup, vs_nPort, vs_nPort, request.constData(), int(request.size()));
}

QByteArray CBroadcast_Tarnvik::s_F_a_MakeRequest(uint32_t vl_nTag)
{
    // Zero-filled, so the bytes not written below go out as 0.
    QByteArray a(vs_nRequestLen, '\0');
    memcpy(a.data(), "DVS-SEARCH", 10);
    PutU32(a, 100, 24);
    const unsigned char magic[8] = {0xE8, 0xFC, 0x20, 0x10, 0, 0, 0, 0};
    memcpy(a.data() + 104, magic, sizeof magic);
    PutU32(a, 112, vl_nTag);
    PutU32(a, 116, 224);
    PutU32(a, 120, 1);
    return a;
}

bool CBroadcast_Tarnvik::s_F_b_ParseReply(const char *pl_pData, int vl_nLen, uint32_t vl_nTag,
                                          stDef_SearchCamInfo &vl_stInfo)
{
    // The length is checked before the content is read. The last byte used is 319, so 320 bytes
    // cover each access below.
    if (!pl_pData || vl_nLen < vs_nReplyLen || memcmp(pl_pData, "DVS-SEARCH", 10) != 0)
        return false;
    const auto *u = reinterpret_cast<const unsigned char *>(pl_pData);
    if (GetU32(u + 112) != vl_nTag)
        return false;
    const QString ip = Text(pl_pData + 231, 318 - 231);
    // Parsed before the first write to vl_stInfo, which therefore stays untouched whenever the
    // result is false.
    if (!CIPv4Text::s_F_b_Parse(ip))
        return false;
    vl_stInfo.nDevType = 1;
    vl_stInfo.sCamName = Text(pl_pData + 129, 209 - 129);
    vl_stInfo.sModelName = Text(pl_pData + 209, 225 - 209);
    vl_stInfo.sMac = QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", u[225], u[226], u[227], u[228], u[229], u[230]);
    vl_stInfo.sIP = ip;
    // Low byte first: 0x90 0x1F gives 0x1F90 = 8080.
    vl_stInfo.nHttpPort = int(u[318]) | int(u[319]) << 8;
    return true;
}

void CBroadcast_Tarnvik::m_S_AnalysisData(CMemManage *pl_pReply)
{
    if (!pl_pReply || !pl_pReply->m_F_p_GetMemPoint() || !vm_pInfo || !vm_pInfo->pCallback)
        return;
    // Lives on the stack, so the callback must copy what it wants to keep.
    stDef_SearchCamInfo info;
    if (!s_F_b_ParseReply(pl_pReply->m_F_p_GetStrCHAR(), int(pl_pReply->m_F_n_GetMemSize()), vm_nTag, info))
        return;
    vm_pInfo->pCallback(1, vm_pInfo->pUser, &info);
}
