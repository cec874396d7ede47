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

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned int TagIpAddress = 0;
constexpr unsigned int TagCounter32 = 1;
constexpr unsigned int TagGauge32 = 2;
constexpr unsigned int TagTimeTicks = 3;
constexpr unsigned int TagOpaque = 4;
constexpr unsigned int TagCounter64 = 6;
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
        value = CValue(static_cast<unsigned int>(ReadUnsigned64(encoding, frame)));
        return nullptr;
    case TagTimeTicks:
        value = CValue(static_cast<long long>(static_cast<uint32_t>(ReadUnsigned64(encoding, frame))) * 10, ET_TIME);
        return nullptr;
    case TagCounter64:
        value = CValue(static_cast<unsigned long long>(ReadUnsigned64(encoding, frame)), ET_ULINT);
        return nullptr;
    default:
        return Unsupported(encoding);
    }
}

// Minimal big-endian unsigned contents (one leading zero when the top bit is
// set, so the value reads as non-negative).
std::vector<unsigned char> UnsignedContents(uint64_t value)
{
    std::vector<unsigned char> bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<unsigned char>(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    if ((bytes.front() & 0x80) != 0)
        bytes.insert(bytes.begin(), 0);
    return bytes;
}

void AddApplicationUnsigned(ASN1EncoderDER& encoder, unsigned int tag, uint64_t value)
{
    std::vector<unsigned char> const bytes = UnsignedContents(value);
    encoder.AddPrimitiveValue(ASN1Encoding::ClassApplication, tag, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

template <typename Float>
void AddOpaqueFloat(ASN1EncoderDER& encoder, Float value, unsigned char tag)
{
    unsigned char bytes[3 + sizeof(Float)] = {0x9F, tag, static_cast<unsigned char>(sizeof(Float))};
    unsigned char raw[sizeof(Float)];
    std::memcpy(raw, &value, sizeof raw);
    for (size_t i = 0; i < sizeof raw; ++i)
        bytes[3 + i] = raw[sizeof raw - 1 - i];
    encoder.AddPrimitiveValue(ASN1Encoding::ClassApplication, TagOpaque, bytes, sizeof bytes);
}

} // namespace

std::unique_ptr<CSnmpError> SnmpValueCodec::DecodeValue(ASN1ParsedEncoding const& encoding, IORxFrame const& frame,
                                                        CValue& value)
{
    switch (encoding.GetClass()) {
    case ASN1Encoding::ClassUniversal:
        return DecodeUniversal(encoding, frame, value);
    case ASN1Encoding::ClassApplication:
        return DecodeApplication(encoding, frame, value);
    case ASN1Encoding::ClassContextSpecific:
        return std::make_unique<CSnmpErrorVarBindException>(encoding.GetTagNumber());
    default:
        return Unsupported(encoding);
    }
}

bool SnmpValueCodec::EncodeValue(CValue const& value, ASN1EncoderDER& encoder)
{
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
    case ET_TIME: {
        int64_t const ticks = value.GetLINT() / 10;
        if (ticks < 0 || ticks > static_cast<int64_t>(UINT32_MAX))
            return false;
        AddApplicationUnsigned(encoder, TagTimeTicks, static_cast<uint64_t>(ticks));
        return true;
    }
    case ET_STRING:
    case ET_WSTRING: {
        std::string text;
        value.GetStringValue(text);
        encoder.AddOctetString(text);
        return true;
    }
    default:
        return false;
    }
}
