#pragma once

// Wire layouts of the remote-playback protocol: fixed 1440-byte packages that start with
// "$St#", the requests (first data byte = request code) and the answer entries.
// Little-endian, packed; every offset is checked below.

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>

namespace RPBDef
{
    inline constexpr int vs_nPackageSize = 1440;
    inline constexpr int vs_nFirstData = 1417;  // data bytes of a first package
    inline constexpr int vs_nFollowData = 1418; // data bytes of a follow package
    inline constexpr char vs_szStartCode[4] = {'$', 'S', 't', '#'};

    // Content types of a first package.
    enum emDef_Content : int
    {
        emDef_Request = 0,
        emDef_GopV = 4,
        emDef_GopA = 5,
        emDef_IdxV = 6,
        emDef_IdxA = 7,
        emDef_ProfileV = 8,
        emDef_ProfileA = 9,
        emDef_RecDates = 10,
        emDef_RecPeriods = 11,
        emDef_File = 12,
        emDef_GopT = 14,
        emDef_IdxT = 15,
        emDef_ProfileT = 16,
        emDef_BackupDat = 17,
        emDef_BackupImg = 18,
        emDef_MaxContent = 18,
    };

    // Request codes.
    enum emDef_Request : int
    {
        emDef_ReqRecDates = 2,
        emDef_ReqRecPeriods = 3,
        emDef_ReqIndex = 4,
        emDef_ReqGopV = 6,
        emDef_ReqGopA = 7,
        emDef_ReqBackupInfo = 9,
        emDef_ReqFile = 10,
        emDef_ReqPlayerExe = 11,
        emDef_ReqKeepAlive = 12,
        emDef_ReqDropBuffer = 13,
        emDef_ReqDropDone = 14,
        emDef_ReqGopT = 15,
        emDef_ReqIndex2 = 16,
        emDef_ReqBackupDat = 17,
        emDef_ReqBackupImg = 18,
    };

#pragma pack(push, 1)
    struct struct_PACKAGE_FIRST
    {
        char szStart[4];
        uint32_t nNumber;
        BYTE nKind; // 0
        uint32_t nTotal;
        uint32_t nFollows;
        BYTE nContent;
        uint32_t nLen;
    };
    static_assert(sizeof(struct_PACKAGE_FIRST) == 22);
    static_assert(offsetof(struct_PACKAGE_FIRST, nNumber) == 4);
    static_assert(offsetof(struct_PACKAGE_FIRST, nKind) == 8);
    static_assert(offsetof(struct_PACKAGE_FIRST, nTotal) == 9);
    static_assert(offsetof(struct_PACKAGE_FIRST, nFollows) == 13);
    static_assert(offsetof(struct_PACKAGE_FIRST, nContent) == 17);
    static_assert(offsetof(struct_PACKAGE_FIRST, nLen) == 18);
    static_assert(sizeof(struct_PACKAGE_FIRST) + vs_nFirstData <= vs_nPackageSize);

    struct struct_PACKAGE_FOLLOW
    {
        char szStart[4];
        uint32_t nNumber;
        BYTE nKind; // 1
        uint32_t nSeq;
        uint32_t nOffset;
        uint32_t nLen;
    };
    static_assert(sizeof(struct_PACKAGE_FOLLOW) == 21);
    static_assert(offsetof(struct_PACKAGE_FOLLOW, nSeq) == 9);
    static_assert(offsetof(struct_PACKAGE_FOLLOW, nOffset) == 13);
    static_assert(offsetof(struct_PACKAGE_FOLLOW, nLen) == 17);
    static_assert(sizeof(struct_PACKAGE_FOLLOW) + vs_nFollowData <= vs_nPackageSize);

    // UTC time in three words: year | month << 12; day | hour << 5 | minute << 10;
    // second | millisecond << 6.
    struct struct_TIME
    {
        uint16_t w[3];
    };
    static_assert(sizeof(struct_TIME) == 6);

    struct struct_REQUEST_REC_DATES
    {
        BYTE nCode;
        uint16_t nMark; // 0xFFFF
        uint16_t nYear1;
        BYTE nMonth1;
        BYTE nDay1;
        uint16_t nYear2;
        BYTE nMonth2;
        BYTE nDay2;
    };
    static_assert(sizeof(struct_REQUEST_REC_DATES) == 11);
    static_assert(offsetof(struct_REQUEST_REC_DATES, nYear1) == 3);
    static_assert(offsetof(struct_REQUEST_REC_DATES, nMonth1) == 5);
    static_assert(offsetof(struct_REQUEST_REC_DATES, nYear2) == 7);
    static_assert(offsetof(struct_REQUEST_REC_DATES, nDay2) == 10);

    // Followed by nTypeCount u16 record modes, then two bytes without meaning.
    struct struct_REQUEST_REC_PERIOD_LIST
    {
        BYTE nCode;
        uint16_t nChannel; // +1000: sub stream
        struct_TIME stStart;
        struct_TIME stEnd;
        uint16_t nTypeCount;
    };
    static_assert(sizeof(struct_REQUEST_REC_PERIOD_LIST) == 17);
    static_assert(offsetof(struct_REQUEST_REC_PERIOD_LIST, stStart) == 3);
    static_assert(offsetof(struct_REQUEST_REC_PERIOD_LIST, stEnd) == 9);
    static_assert(offsetof(struct_REQUEST_REC_PERIOD_LIST, nTypeCount) == 15);

    struct struct_REQUEST_INDEX : struct_REQUEST_REC_PERIOD_LIST
    {
    };
    static_assert(sizeof(struct_REQUEST_INDEX) == 17);

    // Followed by nCount u32 GOP numbers, then four bytes without meaning.
    struct struct_REQUEST_GROUPS
    {
        BYTE nCode;
        uint32_t nCount;
    };
    static_assert(sizeof(struct_REQUEST_GROUPS) == 5);

    // Followed by C u16 channels, T u16 record modes and the answer-file name with its zero.
    struct struct_REQUEST_BACKUP_INFO
    {
        BYTE nCode;
        struct_TIME stStart;
        struct_TIME stEnd;
        uint16_t nChCount;
        uint16_t nTypeCount;
        uint16_t nReserved;
    };
    static_assert(sizeof(struct_REQUEST_BACKUP_INFO) == 19);
    static_assert(offsetof(struct_REQUEST_BACKUP_INFO, stEnd) == 7);
    static_assert(offsetof(struct_REQUEST_BACKUP_INFO, nChCount) == 13);
    static_assert(offsetof(struct_REQUEST_BACKUP_INFO, nTypeCount) == 15);

    // Followed by the UTF-8 path and its zero, then the name and its zero. Also the layout
    // of a file entry in the send queue.
    struct struct_REQUEST_FILE
    {
        BYTE nCode;
        BYTE nDelete;
        uint16_t nPathLen;
        uint16_t nNameLen;
    };
    static_assert(sizeof(struct_REQUEST_FILE) == 6);

    struct struct_REQUEST_PLAYER_EXE
    {
        BYTE nCode;
        uint16_t nLen2;
        uint16_t nLen1;
    };
    static_assert(sizeof(struct_REQUEST_PLAYER_EXE) == 5);

    // Followed by the UTF-8 path of a .dat file and its zero.
    struct struct_REQUEST_BACKUP_DAT
    {
        BYTE nCode;
        uint32_t nFirst;
        uint32_t nCount;
    };
    static_assert(sizeof(struct_REQUEST_BACKUP_DAT) == 9);

    // Followed by nCount u32 GOP numbers (-1: the file header), then the UTF-8 path of a .img
    // file and its zero.
    struct struct_REQUEST_BACKUP_IMG
    {
        BYTE nCode;
        BYTE nReserved;
        uint16_t nCount;
    };
    static_assert(sizeof(struct_REQUEST_BACKUP_IMG) == 4);

    // Answer entries.
    struct struct_PERIOD_ENTRY
    {
        uint16_t nChannel;
        BYTE nRecMode;
        uint64_t nFirstTime;
        uint64_t nLastTime;
    };
    static_assert(sizeof(struct_PERIOD_ENTRY) == 19);

    struct struct_PROFILE_V
    {
        uint64_t nFirstTime;
        uint64_t nLastTime;
        uint32_t nCodec;
        uint32_t nSize;
        BYTE nRecMode;
        int64_t nDepth;
        char szDevName[66];
        uint16_t nWidth;
        uint16_t nHeight;
    };
    static_assert(sizeof(struct_PROFILE_V) == 103);
    static_assert(offsetof(struct_PROFILE_V, nRecMode) == 24);
    static_assert(offsetof(struct_PROFILE_V, szDevName) == 33);
    static_assert(offsetof(struct_PROFILE_V, nWidth) == 99);

    struct struct_PROFILE_A
    {
        uint64_t nFirstTime;
        uint64_t nLastTime;
        uint32_t nCodec;
        uint32_t nSize;
        BYTE nRecMode;
        int64_t nDepth;
        BYTE nChannels;
        BYTE nBitsPerSample;
        uint16_t nSampleRate;
    };
    static_assert(sizeof(struct_PROFILE_A) == 37);
    static_assert(offsetof(struct_PROFILE_A, nChannels) == 33);

    struct struct_GOP_IDX
    {
        uint64_t nTime;
        uint16_t nFileNo;
    };
    static_assert(sizeof(struct_GOP_IDX) == 10);

    struct struct_BACKUP_IDX
    {
        uint64_t nTime;
        uint32_t nReserved;
        uint32_t nSize;
    };
    static_assert(sizeof(struct_BACKUP_IDX) == 16);

    // Head of a GOP answer and of each backup GOP piece; a piece ends with one spare byte.
    struct struct_GOP_HEAD
    {
        uint32_t nNumber;
        uint32_t nSize;
    };
    static_assert(sizeof(struct_GOP_HEAD) == 8);
#pragma pack(pop)

    // A recording query as the clients ask it: times in ms (UTC), the record-mode mask as a
    // text of '0'/'1' (character m for mode m), the channel (-1 any; + 1000 for the sub
    // stream).
    struct st_PB_SearchInfo
    {
        uint64_t nStartTime = 0;
        uint64_t nEndTime = 0;
        char szRecMode[64] = {};
        int nChannel = -1;
    };

    // The number of follow packages of a message.
    constexpr uint32_t s_F_n_FollowCount(uint64_t vl_nLen)
    {
        return vl_nLen <= uint64_t(vs_nFirstData)
                   ? 0
                   : uint32_t((vl_nLen - vs_nFirstData + vs_nFollowData - 1) / vs_nFollowData);
    }
    static_assert(s_F_n_FollowCount(1417) == 0 && s_F_n_FollowCount(1418) == 1 && s_F_n_FollowCount(2835) == 1 &&
                  s_F_n_FollowCount(2836) == 2);

    // UTC ms <-> packed time; a time that does not pack or unpack gives zero.
    struct_TIME s_F_st_PackTime(uint64_t vl_nTime);
    uint64_t s_F_n_UnpackTime(const struct_TIME &vl_stTime);
}
