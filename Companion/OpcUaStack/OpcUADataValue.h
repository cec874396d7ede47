#pragma once

// An OPC UA data value: a variant with its status and timestamps. The
// encoding mask says which of the parts are present; each setter adds its
// bit. Timestamps are 100-ns units since 1601-01-01 UTC.
#include "OpcUAVariant.h"

class OpcUANumericRange;

#include <cstdint>
#include <utility>

class OpcUADataValue {
public:
    enum EncodingMask : uint8_t {
        MaskValue = 0x01,
        MaskStatus = 0x02,
        MaskSourceTimestamp = 0x04,
        MaskServerTimestamp = 0x08,
        MaskSourcePicoseconds = 0x10,
        MaskServerPicoseconds = 0x20,
    };

    uint8_t GetEncodingMask() const { return m_EncodingMask; }
    bool Has(EncodingMask part) const { return (m_EncodingMask & part) != 0; }

    OpcUAVariant const& GetValue() const { return m_Value; }
    uint32_t GetStatus() const { return m_Status; }
    int64_t GetSourceTimestamp() const { return m_SourceTimestamp; }
    int64_t GetServerTimestamp() const { return m_ServerTimestamp; }
    uint16_t GetSourcePicoseconds() const { return m_SourcePicoseconds; }
    uint16_t GetServerPicoseconds() const { return m_ServerPicoseconds; }

    void SetValue(OpcUAVariant const& value)
    {
        m_Value = value;
        m_EncodingMask |= MaskValue;
    }
    void SetValue(OpcUAVariant&& value)
    {
        m_Value = std::move(value);
        m_EncodingMask |= MaskValue;
    }
    void SetStatus(uint32_t status)
    {
        m_Status = status;
        m_EncodingMask |= MaskStatus;
    }
    void SetSourceTimestamp(int64_t time)
    {
        m_SourceTimestamp = time;
        m_EncodingMask |= MaskSourceTimestamp;
    }
    void SetServerTimestamp(int64_t time)
    {
        m_ServerTimestamp = time;
        m_EncodingMask |= MaskServerTimestamp;
    }
    void SetSourcePicoseconds(uint16_t picoseconds)
    {
        m_SourcePicoseconds = picoseconds;
        m_EncodingMask |= MaskSourcePicoseconds;
    }
    void SetServerPicoseconds(uint16_t picoseconds)
    {
        m_ServerPicoseconds = picoseconds;
        m_EncodingMask |= MaskServerPicoseconds;
    }

    // Binary encoding (OpcUADataValueEncoding.cpp): the mask, then the parts
    // it names in the order value, status, source timestamp, source
    // picoseconds, server timestamp, server picoseconds.
    static constexpr uint32_t UADataType = 23;
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;
    bool operator==(OpcUADataValue const& other) const = default;
    // The part of value that range names (OpcUADataValueIndexRange.cpp):
    // elements of an array (one range per dimension of a multi-dimensional
    // one, the result keeping its dimensions) or bytes of a byte string; an
    // upper bound past the end is cut to the end. No range sets the whole
    // value. Answers Good, or Bad_IndexRangeNoData for a range on any other
    // value, with another number of dimensions or starting past the end; the
    // status is then set and the value left out.
    uint32_t SetValue(OpcUAVariant const& value, OpcUANumericRange const& range);

private:
    uint8_t m_EncodingMask = 0;
    OpcUAVariant m_Value;
    uint32_t m_Status = 0;
    int64_t m_SourceTimestamp = 0;
    int64_t m_ServerTimestamp = 0;
    uint16_t m_SourcePicoseconds = 0;
    uint16_t m_ServerPicoseconds = 0;
};
