#pragma once

// Values of SNMP objects to and from logic values.
//
// Reading: INTEGER -> DINT, OCTET STRING -> WSTRING (the octets as UTF-8
// text), OBJECT IDENTIFIER -> WSTRING (dotted), IpAddress -> WSTRING
// ("10.0.0.1"), Counter32 and Gauge32 -> UDINT, TimeTicks -> TIME (ticks of
// 10 ms), Counter64 -> ULINT. A context-class value is the agent's exception
// for the object; anything else is a type the driver does not read.
//
// Writing: SINT, INT, DINT and BOOL (0 or 1) as INTEGER; USINT, UINT and
// UDINT as Gauge32; ULINT as Counter64; REAL and LREAL as an Opaque holding
// the float extension (tag 0x78 four bytes, 0x79 eight bytes, big-endian
// IEEE 754); TIME as TimeTicks (milliseconds / 10); STRING and WSTRING as an
// OCTET STRING of the UTF-8 text. Other types are not written.
#include <memory>

class ASN1EncoderDER;
class ASN1ParsedEncoding;
class CSnmpError;
class CValue;
class IORxFrame;

namespace SnmpValueCodec {

// The value of the encoding, or (null returned into value untouched) the
// error the object is in.
std::unique_ptr<CSnmpError> DecodeValue(ASN1ParsedEncoding const& encoding, IORxFrame const& frame, CValue& value);

// Appends the value's encoding; false, nothing appended, for a type (or a
// TIME out of the TimeTicks range) that is not written.
bool EncodeValue(CValue const& value, ASN1EncoderDER& encoder);

} // namespace SnmpValueCodec
