#pragma once

// Values of SNMP objects to and from logic values.
//
// Reading: INTEGER -> DINT, OCTET STRING -> WSTRING (the octets as UTF-8
// text), OBJECT IDENTIFIER -> WSTRING (dotted), IpAddress -> WSTRING
// ("10.0.0.1"), Counter32 and Gauge32 -> UDINT, TimeTicks -> TIME (ticks of
// 10 ms), Counter64 -> ULINT. A context-class value is the agent's exception
// for the object; anything else is a type the driver does not read.
//
// Writing: an object is written with the type the agent last gave it on a
// read (agents refuse a SetRequest of another type with wrongType), the
// value converted to that type: INTEGER (a UDINT bit pattern as the Integer32
// it reads as), Counter32, Gauge32, TimeTicks and Counter64 in their ranges
// (REAL and LREAL only when whole), OCTET STRING the text of a string or the number,
// IpAddress from "a.b.c.d" text; a value outside the type's range is not
// written. An object not read yet, or of another type, takes the type of the
// value: SINT, INT, DINT, LINT and BOOL (0 or 1) as INTEGER; USINT, UINT and
// UDINT as Gauge32; ULINT as Counter64; REAL and LREAL as an Opaque holding
// the float extension (tag 0x78 four bytes, 0x79 eight bytes, big-endian
// IEEE 754); TIME as TimeTicks (milliseconds / 10); STRING and WSTRING as an
// OCTET STRING of the UTF-8 text. Other types are not written.
#include <cstdint>
#include <memory>

class ASN1EncoderDER;
class ASN1ParsedEncoding;
class CSnmpError;
class CValue;
class IORxFrame;

namespace SnmpValueCodec {

// The ASN.1 class and tag number of a value the agent sent; unknown until
// the object has been read.
struct WireType {
    static constexpr uint8_t UnknownClass = 0xFF;
    uint8_t m_Class = UnknownClass;
    unsigned int m_Tag = 0;

    bool IsKnown() const { return m_Class != UnknownClass; }
};

WireType GetWireType(ASN1ParsedEncoding const& encoding);

// The value of the encoding, or (null returned into value untouched) the
// error the object is in.
std::unique_ptr<CSnmpError> DecodeValue(ASN1ParsedEncoding const& encoding, IORxFrame const& frame, CValue& value);

// Appends the value's encoding as the object's type when that is known and
// written, else as the value's own; false, nothing appended, for a value
// that is not written (its type, or out of the range of the object's type).
bool EncodeValue(CValue const& value, ASN1EncoderDER& encoder, WireType const& objectType = WireType());

} // namespace SnmpValueCodec
