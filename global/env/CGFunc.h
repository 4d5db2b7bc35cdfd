#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

namespace nsRecord
{
    struct stDef_FileInfo; // 16-byte head of a record file
}

// Helpers shared by several programs: the file-info checksum of record files, the
// unit's dynamic-address id, its public IPv4 address and the registration of that
// address with the dynamic-address server. No state.
class CGFunc
{
public:
    // Registration request, passed by value.
    struct stDef_QorvInfo
    {
        char szIP[16];          // public IPv4 address as text
        int nPort;              // the unit's HTTP port
        uint64_t nID;           // the unit's id
        char szServer[300];     // registration server host name; "https://host" for TLS
        int nServerPort;
        char szScript[300];     // path of the registration script, without the leading '/'
        char szUser[64];
        char szPassword[64];
        char szSuccess[64];     // text whose presence in the answer means success
    };

    // Results of m_F_n_UpdateQORV.
    enum
    {
        QORV_NO_ID = 0,
        QORV_BAD_IP = 1,
        QORV_REQUEST_FAILED = 2,
        QORV_REFUSED = 3,
        QORV_REGISTERED = 4,
    };

    // Registry key of the settings of the address-echo services: "EchoHost1" to
    // "EchoHost3" (text; an empty value leaves that service out) and "EchoPort" (number).
    static const char *const vs_szSettingsKey;

    CGFunc() = default;
    ~CGFunc() = default;

    // 16-bit sum of the bytes taken as signed bytes; 0 for null or length 0.
    static short s_F_n_CalChecksum(const BYTE *pData, unsigned nLen);
    // Writes the checksum of bytes 0-13 into bytes 14-15; false for null or a missing "#$".
    static bool s_F_b_CalFileInfoChecksum(nsRecord::stDef_FileInfo *pInfo);
    // True when the marker, the kind text and the checksum are all right.
    static bool s_F_b_ChkFileInfo(const nsRecord::stDef_FileInfo *pInfo, const char *pKind);
    // Id from "XX-XX-XX-XX-XX-XX" (any separators): decimal S then a check digit S % 7.
    // All bits set for null, a short text or a pair that is not hexadecimal.
    static uint64_t s_F_n_MacToQorv(const char *pMac);

    // Asks the address-echo services in turn; true with a dotted IPv4 address (at most
    // 15 characters and its terminator) in pOut, which must hold 16 bytes.
    bool m_F_b_GetPublicIP(char *pOut);
    // 0 id is 0; 1 address too short; 2 request failed; 3 no success word; 4 registered.
    int m_F_n_UpdateQORV(stDef_QorvInfo info);
};
