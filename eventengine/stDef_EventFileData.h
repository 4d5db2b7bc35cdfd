#pragma once

#include <cstddef>
#include <cstdint>

// The event record of an event item: the first 128 bytes of every event image file.
#pragma pack(push, 1)
struct EVENT_FILE_DATA_S
{
    static constexpr uint32_t vs_nMagic = 0x23655324; // bytes 24 53 65 23 in file order

    uint32_t nMagic;
    uint32_t nVersion;        // 1
    uint64_t nQorvID;
    char szSource[5];         // "C%03d" camera or recorder ("C-01"), "I%03d" I/O module
    int32_t nInput;           // -1 for kinds without an input
    uint64_t nAlarmTime;      // ms since 1970 UTC of the latest raise; 0 before the first
    int32_t nEventType;
    uint8_t byReserved[91];
};
#pragma pack(pop)

static_assert(sizeof(EVENT_FILE_DATA_S) == 128);
static_assert(offsetof(EVENT_FILE_DATA_S, nQorvID) == 8);
static_assert(offsetof(EVENT_FILE_DATA_S, szSource) == 16);
static_assert(offsetof(EVENT_FILE_DATA_S, nInput) == 21);
static_assert(offsetof(EVENT_FILE_DATA_S, nAlarmTime) == 25);
static_assert(offsetof(EVENT_FILE_DATA_S, nEventType) == 33);
static_assert(offsetof(EVENT_FILE_DATA_S, byReserved) == 37);
