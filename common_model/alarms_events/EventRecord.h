#pragma once

// The fixed 512-byte event record of the event log: what the historic table
// stores per event and what event queues carry. Every number is little-endian
// and every text is UTF-8 in a fixed area, its byte count in the u16 before
// it; unused bytes of an area and the reserved tail are zero.
#include "CommonModelExport.h"

#include <bit>
#include <cstddef>
#include <cstdint>

struct EventRecord {
    // Event types.
    enum : uint8_t { TypeSimple = 0, TypeTracking = 1, TypeCondition = 2 };

    // Sizes of the text areas.
    static constexpr unsigned SourceSize = 150;
    static constexpr unsigned MessageSize = 150;
    static constexpr unsigned UserNameSize = 32;
    static constexpr unsigned ClientComputerSize = 64;
    static constexpr unsigned ConditionNameSize = 32;
    static constexpr unsigned ReservedSize = 58;

    int64_t m_EventTime;           // 100-ns units since 1601 (CZVTimestamp value)
    uint16_t m_WordA;              // 0 in every added event
    uint16_t m_WordB;              // 1 in every added event
    uint16_t m_Severity;
    uint8_t m_EventType;           // TypeSimple, TypeTracking, TypeCondition
    uint8_t m_EventCategoryId;
    uint16_t m_SourceLength;       // 0..150
    uint8_t m_Source[SourceSize];
    uint16_t m_MessageLength;      // 0..150
    uint8_t m_Message[MessageSize];
    uint16_t m_UserNameLength;     // 0..32
    uint8_t m_UserName[UserNameSize];
    uint16_t m_ClientComputerLength; // 0..64
    uint8_t m_ClientComputer[ClientComputerSize];
    uint16_t m_ConditionNameLength;  // 0..32
    uint8_t m_ConditionName[ConditionNameSize];
    uint8_t m_Reserved[ReservedSize];
};

// The record is stored and sent as its raw bytes: its layout is a file format.
static_assert(std::endian::native == std::endian::little, "event records are stored in host byte order");
static_assert(sizeof(EventRecord) == 512);
static_assert(offsetof(EventRecord, m_WordA) == 8);
static_assert(offsetof(EventRecord, m_WordB) == 10);
static_assert(offsetof(EventRecord, m_Severity) == 12);
static_assert(offsetof(EventRecord, m_EventType) == 14);
static_assert(offsetof(EventRecord, m_EventCategoryId) == 15);
static_assert(offsetof(EventRecord, m_SourceLength) == 16);
static_assert(offsetof(EventRecord, m_Source) == 18);
static_assert(offsetof(EventRecord, m_MessageLength) == 168);
static_assert(offsetof(EventRecord, m_Message) == 170);
static_assert(offsetof(EventRecord, m_UserNameLength) == 320);
static_assert(offsetof(EventRecord, m_UserName) == 322);
static_assert(offsetof(EventRecord, m_ClientComputerLength) == 354);
static_assert(offsetof(EventRecord, m_ClientComputer) == 356);
static_assert(offsetof(EventRecord, m_ConditionNameLength) == 420);
static_assert(offsetof(EventRecord, m_ConditionName) == 422);
static_assert(offsetof(EventRecord, m_Reserved) == 454);
