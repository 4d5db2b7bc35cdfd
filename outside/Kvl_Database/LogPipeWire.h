#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// Messages on the two log pipes. One message carries one or more records:
//
//   message head (12 bytes): u32 magic "QXLG", u16 version, u16 record count, u32 total length
//   per record: u16 operation, u16 0, u32 body length, body
//   system body: u64 time, i32 log type, i32 second, i32 third, u32 text units, UTF-16 text
//   event body:  u64 start, u64 end, i32 type, char source[8], i32 input, u8 reserved[8],
//                u8 device kind, u8 set number, u16 device number, u32 units x 3, three UTF-16 texts
//
// Little-endian. The reader checks every length against the message before it takes a byte,
// and refuses the whole message when one record is malformed.
namespace QxLogWire
{
    constexpr uint32_t kMagic = 0x474C5851; // "QXLG"
    constexpr uint16_t kVersion = 1;
    constexpr uint32_t kMaxMessage = 64 * 1024;  // a longer message is dropped by the pipe
    constexpr uint16_t kMaxRecords = 1024;       // per message
    constexpr uint32_t kMaxTextUnits = 4096;     // per text; clients cut longer texts

    enum emDef_Op : uint16_t
    {
        OpSystemAdd = 1,
        OpEventAdd = 2,
        OpEventUpdate = 3,
    };

    struct stDef_MsgHead
    {
        uint32_t u32Magic;
        uint16_t u16Version;
        uint16_t u16Count;
        uint32_t u32Length;
    };
    static_assert(sizeof(stDef_MsgHead) == 12);
    static_assert(offsetof(stDef_MsgHead, u16Count) == 6 && offsetof(stDef_MsgHead, u32Length) == 8);

    struct stDef_RecHead
    {
        uint16_t u16Op;
        uint16_t u16Reserved;
        uint32_t u32Length;
    };
    static_assert(sizeof(stDef_RecHead) == 8);

    struct stDef_SystemFixed
    {
        uint64_t u64Time;
        int32_t nLogType;
        int32_t nSecond;
        int32_t nThird;
        uint32_t u32TextUnits;
    };
    static_assert(sizeof(stDef_SystemFixed) == 24);

    struct stDef_EventFixed
    {
        uint64_t u64Start;
        uint64_t u64End;
        int32_t nType;
        char szSource[8];
        int32_t nInput;
        uint8_t arrReserved[8];
        uint8_t u8DevKind;
        uint8_t u8SetNo;
        uint16_t u16DevNum;
        uint32_t arrTextUnits[3];
    };
    static_assert(sizeof(stDef_EventFixed) == 56);
    static_assert(offsetof(stDef_EventFixed, szSource) == 20 && offsetof(stDef_EventFixed, nInput) == 28);
    static_assert(offsetof(stDef_EventFixed, u8DevKind) == 40 && offsetof(stDef_EventFixed, u16DevNum) == 42);
    static_assert(offsetof(stDef_EventFixed, arrTextUnits) == 44);

    struct stDef_SystemRec
    {
        uint64_t u64Time = 0;
        int32_t nLogType = 0;
        int32_t nSecond = -1;
        int32_t nThird = 1;
        std::u16string sText;
    };

    struct stDef_EventRec
    {
        bool bUpdate = false;
        uint64_t u64Start = 0;
        uint64_t u64End = 0;
        int32_t nType = 0;
        char szSource[8] = {}; // always terminated once decoded
        int32_t nInput = -1;
        uint8_t u8DevKind = 0;
        uint8_t u8SetNo = 0;
        uint16_t u16DevNum = 0;
        std::u16string arrText[3];
    };

    using Record = std::variant<stDef_SystemRec, stDef_EventRec>;

    // One record as it sits in a message (record head and body); texts longer than
    // kMaxTextUnits are cut.
    std::vector<unsigned char> EncodeRecord(const Record &rec);
    // A message of already encoded records (their total must fit kMaxMessage).
    std::vector<unsigned char> EncodeMessage(const std::vector<const std::vector<unsigned char> *> &records);
    // Room a message head takes.
    constexpr uint32_t kHeadSize = sizeof(stDef_MsgHead);

    // Decodes a whole message; only the operations in the mask (bit 1 << op) are accepted.
    // false, with the reason in *why, when anything is wrong; nothing is appended then.
    bool DecodeMessage(const unsigned char *data, size_t len, unsigned opMask, std::vector<Record> &out,
                       std::string *why);
}
