#pragma once

// One value read from history, as history reads hand it to clients: its
// time, quality, kind (the history quality flags) and value, and the flag
// byte of the stored record it came from.
#include "ZVTagDatabaseExport.h"

#include <cstdint>

#include "ElementaryType.h"
#include "Value.h"

class CBinaryOutput;

class TAG_DATABASE_API CHistoricDataRecord {
public:
    // History quality flags (the kind).
    enum Kind : uint16_t {
        KindExtraData = 1,
        KindInterpolated = 2,
        KindRaw = 4,
        KindCalculated = 8,
        KindNoBound = 16,
        KindNoData = 32,
        KindDataLost = 64,
        KindConversion = 128,
        KindPartial = 256,
    };

    // All zero, no value.
    CHistoricDataRecord() = default;
    // A time with a kind only (quality 0, no value): a missing bound, no data.
    CHistoricDataRecord(int64_t timestamp, uint16_t kind);
    // A stored record of a table of the type (size bytes, the table's record
    // size, at least 11): raw. A record that does not fit the type gives no
    // value.
    CHistoricDataRecord(unsigned char const* record, unsigned size, ElementaryType type);
    // A value at timestamp between two stored records: the earlier record's
    // value held (not interpolated linearly), the lower of the two qualities.
    CHistoricDataRecord(int64_t timestamp, ElementaryType type, unsigned char const* earlier,
                        unsigned char const* later, unsigned size);

    int64_t GetTimestamp() const { return m_Timestamp; }
    uint16_t GetQuality() const { return m_Quality; }
    uint16_t GetKind() const { return m_Kind; }
    CValue const& GetValue() const { return m_Value; }
    uint8_t GetFlag() const { return m_Flag; }

    // For results computed rather than read (aggregates).
    void SetTimestamp(int64_t timestamp) { m_Timestamp = timestamp; }
    void SetQuality(uint16_t quality) { m_Quality = quality; }
    void SetKind(uint16_t kind) { m_Kind = kind; }
    void SetValue(CValue const& value) { m_Value = value; }

    // i64 time, u16 quality, u16 kind, then the value in the link version's
    // encoding; the flag is not sent.
    void SaveDataRecord(unsigned short version, CBinaryOutput& out) const;

private:
    int64_t m_Timestamp = 0;
    uint16_t m_Quality = 0;
    uint16_t m_Kind = 0;
    CValue m_Value;
    uint8_t m_Flag = 0;
};
