/*
 * Converts between SNMP values in ASN.1 form and the controller's typed values. Decoding goes by
 * the class and then the tag of the encoding, and returns either null with the value filled in or
 * an error object. Encoding first tries the type the object is known to have, and falls back to a
 * type chosen from the value when that type is unknown or has no conversion here. Numbers bound
 * for a known type pass through a sign and magnitude form, so the range checks are the same
 * whatever type the value came in.
 */
#include "SnmpValueCodec.h"

#include "ASN1EncoderDER.h"
#include "ASN1Encoding.h"
#include "ASN1ParsedEncoding.h"
#include "CommProtocolSNMP.h"
#include "DEREncodedOID.h"
#include "IORxFrame.h"
#include "SnmpError.h"
#include "TextOutputString.h"
#include "Value.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tag numbers of the application class, down to Counter64. They overlap with the universal ones
// that follow: 2 is Gauge32 here and INTEGER there, so a tag means something only together with
// its class.
constexpr unsigned int TagIpAddress = 0;
constexpr unsigned int TagCounter32 = 1;
constexpr unsigned int TagGauge32 = 2;
constexpr unsigned int TagTimeTicks = 3;
constexpr unsigned int TagOpaque = 4;
constexpr unsigned int TagCounter64 = 6;
// Tag numbers of the universal class.
constexpr unsigned int TagInteger = 2;
constexpr unsigned int TagOctetString = 4;
constexpr unsigned int TagObjectIdentifier = 6;
// The float extension inside an Opaque: a two-byte tag (0x9F 0x78 float,
// 0x9F 0x79 double) and a length.
constexpr unsigned char OpaqueFloatTag = 0x78;
constexpr unsigned char OpaqueDoubleTag = 0x79;

// Unsigned accumulation of at most the last 8 content bytes.
uint64_t ReadUnsigned64(ASN1ParsedEncoding const& encoding, IORxFrame const& frame)
{
    uint64_t value = 0;
    // Each step moves the earlier bytes up by one: 01 2C gives 1 * 256 + 44 = 300. A leading zero
    // byte changes nothing, and empty content gives 0.
    for (unsigned int i = 0; i < encoding.GetDataLength(); ++i)
        value = (value << 8) | frame.GetUint8(encoding.GetDataOffset() + i);
    return value;
}

std::unique_ptr<CSnmpError> Unsupported(ASN1ParsedEncoding const& encoding)
{
    return std::make_unique<CSnmpErrorUnsupportedType>(encoding.GetClass(), encoding.GetTagNumber());
}

std::unique_ptr<CSnmpError> DecodeUniversal(ASN1ParsedEncoding const& encoding, IORxFrame const& frame, CValue& value)
{
    // The cases below read the content as plain bytes, which a constructed encoding, made of
    // further encodings, does not have.
    if (encoding.IsConstructed())
        return Unsupported(encoding);
    switch (encoding.GetTagNumber()) {
    case TagInteger:
        value = CValue(static_cast<int>(encoding.GetLong(frame)));
        return nullptr;
    case TagOctetString: {
        CommProtocolSNMP::OctetString octets;
        octets.SetFromASN1Encoding(encoding, frame);
        std::string text;
        octets.GetAsString(text);
        value = CValue(text.c_str(), static_cast<unsigned int>(text.size()), ET_WSTRING);
        return nullptr;
    }
    case TagObjectIdentifier: {
        DEREncodedOID oid;
        encoding.GetObjectIdentifier(frame, oid);
        CTextOutputString text;
        oid.Print(text);
        value = CValue(text.GetCStr(), ET_WSTRING);
        return nullptr;
    }
    default:
        return Unsupported(encoding);
    }
}

std::unique_ptr<CSnmpError> DecodeApplication(ASN1ParsedEncoding const& encoding, IORxFrame const& frame,
                                              CValue& value)
{
    if (encoding.IsConstructed())
        return Unsupported(encoding);
    switch (encoding.GetTagNumber()) {
    case TagIpAddress: {
        // The four reads below need exactly four bytes of content; any other length is refused as
        // an unsupported type.
        if (encoding.GetDataLength() != 4)
            return Unsupported(encoding);
        unsigned int const at = encoding.GetDataOffset();
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", frame.GetUint8(at), frame.GetUint8(at + 1),
                      frame.GetUint8(at + 2), frame.GetUint8(at + 3));
        value = CValue(text, ET_WSTRING);
        return nullptr;
    }
    case TagCounter32:
    case TagGauge32:
        // Both types are 32 bits wide, so the cast drops just the leading zero byte that a value
        // with its top bit set carries.
        value = CValue(static_cast<unsigned int>(ReadUnsigned64(encoding, frame)));
        return nullptr;
    case TagTimeTicks:
        // TimeTicks count hundredths of a second and the factor 10 makes milliseconds: 150 ticks
        // become 1500. The product is formed in 64 bits, because the largest tick count,
        // 4294967295, times 10 does not fit in 32.
        value = CValue(static_cast<long long>(static_cast<uint32_t>(ReadUnsigned64(encoding, frame))) * 10, ET_TIME);
        return nullptr;
    case TagCounter64:
        value = CValue(static_cast<unsigned long long>(ReadUnsigned64(encoding, frame)), ET_ULINT);
        return nullptr;
    // Tags without a case, Opaque among them, are reported with their class and tag number.
    default:
        return Unsupported(encoding);
    }
}

// Minimal big-endian unsigned contents (one leading zero when the top bit is
// set, so the value reads as non-negative).
std::vector<unsigned char> UnsignedContents(uint64_t value)
{
    std::vector<unsigned char> bytes;
    // The body runs at least once, so 0 gives one zero byte and not empty content; front() below
    // relies on that.
    do {
        bytes.insert(bytes.begin(), static_cast<unsigned char>(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    // 200 is C8 with its top bit set and becomes 00 C8, while 300 is 01 2C and stays as it is.
    if ((bytes.front() & 0x80) != 0)
        bytes.insert(bytes.begin(), 0);
    return bytes;
}

void AddApplicationUnsigned(ASN1EncoderDER& encoder, unsigned int tag, uint64_t value)
{
    std::vector<unsigned char> const bytes = UnsignedContents(value);
    encoder.AddPrimitiveValue(ASN1Encoding::ClassApplication, tag, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// Float must be a 4-byte or 8-byte type that matches the tag, as its size goes into the length
// byte. The float 1.0 becomes 9F 78 04 3F 80 00 00.
template <typename Float>
void AddOpaqueFloat(ASN1EncoderDER& encoder, Float value, unsigned char tag)
{
    unsigned char bytes[3 + sizeof(Float)] = {0x9F, tag, static_cast<unsigned char>(sizeof(Float))};
    unsigned char raw[sizeof(Float)];
    std::memcpy(raw, &value, sizeof raw);
    // Reverses the bytes, which turns the little-endian order in memory into the big-endian order
    // of the encoding.
    for (size_t i = 0; i < sizeof raw; ++i)
        bytes[3 + i] = raw[sizeof raw - 1 - i];
    encoder.AddPrimitiveValue(ASN1Encoding::ClassApplication, TagOpaque, bytes, sizeof bytes);
}

// The whole number a value stands for, as sign and magnitude: integers and
// BOOL as they are, REAL and LREAL when whole and within 64 bits (a
// fraction is refused, never rounded).
struct WholeNumber {
    bool m_Negative = false;
    uint64_t m_Magnitude = 0;
};

bool GetWholeNumber(CValue const& value, WholeNumber& out)
{
    // The magnitude of a negative number is formed by unsigned subtraction. Negating the smallest
    // int64_t as a signed number would overflow; this way it gives 2^63.
    auto const fromSigned = [&out](int64_t v) {
        out.m_Negative = v < 0;
        out.m_Magnitude = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        return true;
    };
    auto const fromReal = [&out](double v) {
        // Infinities and NaN are refused along with fractions: 2.5 fails, 2.0 gives 2.
        if (!std::isfinite(v) || v != std::trunc(v))
            return false;
        double const magnitude = std::fabs(v);
        // The limit is 2^64, the first value that no longer fits. It must be tested before the
        // cast below, which is undefined for a double out of range.
        if (magnitude >= 18446744073709551616.0)
            return false;
        out.m_Negative = v < 0;
        out.m_Magnitude = static_cast<uint64_t>(magnitude);
        return true;
    };
    switch (value.GetType()) {
    case ET_BOOL:
        return fromSigned(value.GetBool() ? 1 : 0);
    case ET_SINT:
        return fromSigned(value.GetSINT());
    case ET_INT:
        return fromSigned(value.GetINT());
    case ET_DINT:
        return fromSigned(value.GetDINT());
    case ET_LINT:
        return fromSigned(value.GetLINT());
    case ET_USINT:
    case ET_BYTE:
        return fromSigned(value.GetUSINT());
    case ET_UINT:
    case ET_WORD:
        return fromSigned(value.GetUINT());
    case ET_UDINT:
    case ET_DWORD:
        return fromSigned(value.GetUDINT());
    // Kept apart from fromSigned, because values from 2^63 up do not fit in its int64_t parameter.
    case ET_ULINT:
    case ET_LWORD:
        out.m_Negative = false;
        out.m_Magnitude = value.GetULINT();
        return true;
    case ET_REAL:
        return fromReal(value.GetREAL());
    case ET_LREAL:
        return fromReal(value.GetLREAL());
    // Strings and TIME stand for no whole number here, so the integer encoders refuse them.
    default:
        return false;
    }
}

// Encodes as a 32-bit INTEGER, and appends nothing when the value is out of range.
bool EncodeAsInteger(CValue const& value, ASN1EncoderDER& encoder)
{
    WholeNumber number;
    if (!GetWholeNumber(value, number))
        return false;
    int64_t integer = 0;
    if (number.m_Negative) {
        // The negative side reaches one further than the positive: 2147483648 is allowed as a
        // magnitude here, but not in the next branch.
        if (number.m_Magnitude > uint64_t(1) << 31)
            return false;
        integer = -static_cast<int64_t>(number.m_Magnitude);
    } else if (number.m_Magnitude <= INT32_MAX) {
        integer = static_cast<int64_t>(number.m_Magnitude);
    } else if ((value.GetType() == ET_UDINT || value.GetType() == ET_DWORD) && number.m_Magnitude <= UINT32_MAX) {
        // A double word holds the Integer32's bits: an INTEGER -5 reads into
        // it as 4294967291, which writes back as -5.
        integer = static_cast<int32_t>(static_cast<uint32_t>(number.m_Magnitude));
    } else {
        // Types other than the double words are not reinterpreted: 3000000000 fails as an LINT,
        // but as a DWORD it is written as -1294967296.
        return false;
    }
    encoder.AddInteger(static_cast<int>(integer));
    return true;
}

// The maximum itself is still allowed. Negative and larger numbers are refused and not wrapped,
// and nothing is appended then.
bool EncodeAsUnsigned(CValue const& value, ASN1EncoderDER& encoder, unsigned int tag, uint64_t maximum)
{
    WholeNumber number;
    if (!GetWholeNumber(value, number) || number.m_Negative || number.m_Magnitude > maximum)
        return false;
    AddApplicationUnsigned(encoder, tag, number.m_Magnitude);
    return true;
}

bool EncodeAsTimeTicks(CValue const& value, ASN1EncoderDER& encoder)
{
    // Only TIME is converted from milliseconds. Any other number is taken as a tick count: a UDINT
    // 500 writes 500 ticks, a TIME of 500 ms writes 50.
    if (value.GetType() != ET_TIME)
        return EncodeAsUnsigned(value, encoder, TagTimeTicks, UINT32_MAX);
    // The division drops what is below one tick, so 1239 ms gives 123.
    int64_t const ticks = value.GetLINT() / 10;
    if (ticks < 0 || ticks > static_cast<int64_t>(UINT32_MAX))
        return false;
    AddApplicationUnsigned(encoder, TagTimeTicks, static_cast<uint64_t>(ticks));
    return true;
}

// Takes values of every type: strings give their own text, all others the text that GetAsText
// prints. It therefore has no failing path.
bool EncodeAsOctetString(CValue const& value, ASN1EncoderDER& encoder)
{
    std::string text;
    if (value.GetType() == ET_STRING || value.GetType() == ET_WSTRING) {
        value.GetStringValue(text);
    } else {
        CTextOutputString printed;
        value.GetAsText(nullptr, printed);
        text = printed.GetString();
    }
    encoder.AddOctetString(text);
    return true;
}

bool EncodeAsIpAddress(CValue const& value, ASN1EncoderDER& encoder)
{
    if (value.GetType() != ET_STRING && value.GetType() != ET_WSTRING)
        return false;
    std::string text;
    value.GetStringValue(text);
    unsigned char bytes[4];
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        unsigned int part = 0;
        size_t const start = at;
        // Stops after three digits, which keeps part at 999 or less. In "1234.0.0.1" the 4 is left
        // over and then fails the test for a dot.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
            part = part * 10 + static_cast<unsigned int>(text[at++] - '0');
        // No digit at all means an empty part, as in "10..0.1".
        if (at == start || part > 255)
            return false;
        bytes[i] = static_cast<unsigned char>(part);
    }
    if (at != text.size())
        return false;
    encoder.AddPrimitiveValue(ASN1Encoding::ClassApplication, TagIpAddress, bytes, sizeof bytes);
    return true;
}

// Encodes as the object's type; false with nothing appended when the value
// does not convert. Types without a conversion here go by the value's type.
bool EncodeAsObjectType(CValue const& value, ASN1EncoderDER& encoder, SnmpValueCodec::WireType const& type,
                        bool& handled)
{
    // Stays true for each type that has a conversion, even if the conversion fails. The caller
    // then refuses the value and does not send it as some other type.
    handled = true;
    if (type.m_Class == ASN1Encoding::ClassUniversal) {
        if (type.m_Tag == TagInteger)
            return EncodeAsInteger(value, encoder);
        if (type.m_Tag == TagOctetString)
            return EncodeAsOctetString(value, encoder);
    } else if (type.m_Class == ASN1Encoding::ClassApplication) {
        switch (type.m_Tag) {
        case TagIpAddress:
            return EncodeAsIpAddress(value, encoder);
        case TagCounter32:
        case TagGauge32:
            return EncodeAsUnsigned(value, encoder, type.m_Tag, UINT32_MAX);
        case TagTimeTicks:
            return EncodeAsTimeTicks(value, encoder);
        case TagCounter64:
            return EncodeAsUnsigned(value, encoder, TagCounter64, UINT64_MAX);
        default:
            break;
        }
    }
    // Reached for types without a conversion, such as OBJECT IDENTIFIER and Opaque; the caller
    // goes on with the value's own type.
    handled = false;
    return false;
}

} // namespace

SnmpValueCodec::WireType SnmpValueCodec::GetWireType(ASN1ParsedEncoding const& encoding)
{
    WireType type;
    type.m_Class = static_cast<uint8_t>(encoding.GetClass());
    type.m_Tag = encoding.GetTagNumber();
    return type;
}

// The value is assigned only on the paths that return null, so after an error it still holds what
// the caller put in.
std::unique_ptr<CSnmpError> SnmpValueCodec::DecodeValue(ASN1ParsedEncoding const& encoding, IORxFrame const& frame,
                                                        CValue& value)
{
    switch (encoding.GetClass()) {
    case ASN1Encoding::ClassUniversal:
        return DecodeUniversal(encoding, frame, value);
    case ASN1Encoding::ClassApplication:
        return DecodeApplication(encoding, frame, value);
    // In a variable binding this class carries the agent's exceptions and no data, so the tag
    // number becomes the error.
    case ASN1Encoding::ClassContextSpecific:
        return std::make_unique<CSnmpErrorVarBindException>(encoding.GetTagNumber());
    default:
        return Unsupported(encoding);
    }
}

bool SnmpValueCodec::EncodeValue(CValue const& value, ASN1EncoderDER& encoder, WireType const& objectType)
{
    if (objectType.IsKnown()) {
        bool handled = false;
        bool const encoded = EncodeAsObjectType(value, encoder, objectType, handled);
        // A handled type is final in both directions; only an unhandled one reaches the switch
        // below.
        if (handled)
            return encoded;
    }
    // Without a usable object type signed integers go as INTEGER, unsigned ones as Gauge32 or
    // Counter64, and reals as a float inside an Opaque.
    switch (value.GetType()) {
    case ET_BOOL:
        encoder.AddInteger(value.GetBool() ? 1 : 0);
        return true;
    case ET_SINT:
        encoder.AddInteger(value.GetSINT());
        return true;
    case ET_INT:
        encoder.AddInteger(value.GetINT());
        return true;
    case ET_DINT:
        encoder.AddInteger(value.GetDINT());
        return true;
    case ET_LINT:
        // INTEGER is limited to 32 bits in SNMP, so an LINT of 3000000000 is refused and not cut
        // off.
        if (value.GetLINT() < INT32_MIN || value.GetLINT() > INT32_MAX)
            return false;
        encoder.AddInteger(static_cast<int>(value.GetLINT()));
        return true;
    case ET_USINT:
        AddApplicationUnsigned(encoder, TagGauge32, value.GetUSINT());
        return true;
    case ET_UINT:
        AddApplicationUnsigned(encoder, TagGauge32, value.GetUINT());
        return true;
    case ET_UDINT:
        AddApplicationUnsigned(encoder, TagGauge32, value.GetUDINT());
        return true;
    case ET_ULINT:
        AddApplicationUnsigned(encoder, TagCounter64, value.GetULINT());
        return true;
    case ET_REAL:
        AddOpaqueFloat(encoder, value.GetREAL(), OpaqueFloatTag);
        return true;
    case ET_LREAL:
        AddOpaqueFloat(encoder, value.GetLREAL(), OpaqueDoubleTag);
        return true;
    case ET_TIME:
        return EncodeAsTimeTicks(value, encoder);
    case ET_STRING:
    case ET_WSTRING: {
        std::string text;
        value.GetStringValue(text);
        encoder.AddOctetString(text);
        return true;
    }
    // BYTE, WORD, DWORD and LWORD end here too: they can be written only through an object type
    // that has a conversion.
    default:
        return false;
    }
}
