#pragma once

// Where a named property of a tag lives, as the tag database tells a client:
// the kind of property, the tag's handle and the numbers that address the
// property inside the tag, so that later requests can name it directly.
#include "CommonModelExport.h"

#include <cstdint>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API ClientTagPropertyLocation {
public:
    enum Kind : uint32_t {
        KindNone = 0,
        KindConfig = 1,
        KindData = 2,
        KindTagFunction = 3,
        KindAlarm = 4,
        KindTimer = 5,
    };
    // Below this link version the record starts with its own u16 version 1.
    static constexpr unsigned short NoRecordVersionFrom = 48;

    // LoadLocation results.
    enum LoadResult : unsigned {
        LoadOk = 0,
        LoadBadRecordVersion = 1,   // an old-format record whose version is not 1
        LoadBadKind = 9,            // a kind above 5
    };

    // u16 record version (below link version 48), u8 kind, u32 tag, the
    // kind's numbers, bool indexed and the u32 index when indexed.
    void SaveLocation(unsigned short version, CBinaryOutput& out) const;
    // 0 on success; 1 or 9 leave the rest of the record unread.
    unsigned LoadLocation(unsigned short version, CBinaryInput& in);
    // "Tag %d, " then the kind's numbers and "[%d]" when indexed.
    void PrintLocation(CTextOutput& out) const;

    uint32_t m_Kind = KindNone;
    uint32_t m_Tag = 0;        // the tag's handle
    uint32_t m_Alarm = 0;      // kind 4
    uint32_t m_Timer = 0;      // kind 5
    uint32_t m_Offset = 0;     // property offset or index (kinds 1, 2, 4, 5)
    uint16_t m_Function = 0;   // tag function id (kind 3)
    bool m_Indexed = false;    // an array index follows
    uint32_t m_Index = 0;
};
