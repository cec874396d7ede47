#pragma once

// One encoding found in a received frame by ASN1ParseContext: where its
// identifier and contents lie, its class, tag number and constructed flag.
// The value readers read the contents from the frame it was found in; the
// parser has already checked that the contents lie inside that frame.
#include "CommProtocolsExport.h"

#include <string>

class CTextOutput;
class CZVTimestamp;
class DEREncodedOID;
class IORxFrame;

class COMMPROTOCOLS_API ASN1ParsedEncoding {
public:
    // Results of GetTimestamp.
    static constexpr int TimeOk = 0;
    static constexpr int TimeNotATimeType = 1;
    static constexpr int TimeSyntaxError = 2;
    static constexpr int TimeInvalidFieldValue = 3;

    ASN1ParsedEncoding() = default;

    // The identifier's offset in the frame.
    unsigned int GetOffset() const { return m_Offset; }
    unsigned int GetDataOffset() const { return m_DataOffset; }
    unsigned int GetDataLength() const { return m_DataLength; }
    unsigned char GetClass() const { return m_Class; }
    bool IsConstructed() const { return m_bConstructed; }
    unsigned int GetTagNumber() const { return m_TagNumber; }
    // True when the length was the indefinite form; the content length then
    // runs to the end of the end-of-contents octets.
    bool IsIndefiniteLength() const { return m_bIndefinite; }
    // Class 0, tag 0.
    bool IsEndOfContents() const { return m_Class == 0 && m_TagNumber == 0; }

    // First content byte not 0 (false when empty).
    bool GetBoolean(IORxFrame const& frame) const;
    // Signed 32-bit: the first byte's sign, then every content byte shifted
    // in (longer contents keep the low 32 bits); 0 when empty.
    long GetLong(IORxFrame const& frame) const;
    // Unsigned 32-bit accumulation of the content bytes.
    unsigned long GetULong(IORxFrame const& frame) const;
    // Signed 64-bit, as GetLong.
    long long GetLongLong(IORxFrame const& frame) const;
    // REAL: 0 when empty or in binary form; 0x40 +infinity, 0x42 NaN, other
    // special values -infinity; the decimal forms as a C number text.
    double GetReal(IORxFrame const& frame) const;
    // The contents, at most DEREncodedOID::MaxContentLength bytes.
    void GetObjectIdentifier(IORxFrame const& frame, DEREncodedOID& oid) const;
    // Appends the text: BMPString as big-endian 16-bit units, UTF8String as
    // UTF-8, any other tag byte by byte. A constructed string's segments are
    // joined in order and then decoded as one.
    void GetString(IORxFrame const& frame, std::string& text) const;
    // UTCTime (tag 23) or GeneralizedTime (tag 24) as UTC; one of the Time...
    // results.
    int GetTimestamp(IORxFrame const& frame, CZVTimestamp& time) const;
    // One diagnostic line: offset, the encoding's bytes (8 a line), the tag's
    // name and the value.
    void Format(IORxFrame const& frame, CTextOutput& output) const;

private:
    friend class ASN1ParseContext;

    // Appends the text of the string's contents (all segments joined) by the
    // tag number.
    void DecodeContents(std::string const& bytes, std::string& text) const;

    unsigned int m_Offset = 0;
    unsigned int m_DataOffset = 0;
    unsigned int m_DataLength = 0;
    unsigned char m_Class = 0;
    bool m_bConstructed = false;
    bool m_bIndefinite = false;
    unsigned int m_TagNumber = 0;
};
