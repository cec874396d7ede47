// The binary encoding of a value inside files and messages: a type byte, then
// the body of the type in the format version of the enclosing record.
#include "ValueLiteral.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Utf8String.h"
#include "ZVUtf8.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// From this format version on, STRING and WSTRING carry a unit count and the
// raw units; before it, a code-point count and each code point in the
// UTF-8-character form.
constexpr unsigned short CountedStringVersion = 14;

bool HasFixedBody(unsigned code)
{
    return code <= ET_DATE_AND_TIME || code == ET_POINTER || code == ET_CHAR || code == ET_WCHAR || code == ET_TYPE;
}

// Bytes the stream still holds. Every count read from outside is checked
// against it before anything is allocated for it.
uint64_t RemainingBytes(CBinaryInput& in)
{
    unsigned const length = in.GetLength();
    unsigned const position = in.Tell();
    return position < length ? length - position : 0;
}

void RequireRemaining(CBinaryInput& in, uint64_t bytes, char const* what)
{
    if (bytes > RemainingBytes(in))
        throw std::length_error(what);
}

void Skip(CBinaryInput& in, uint64_t bytes)
{
    if (bytes == 0)
        return;
    if (bytes > 0xFFFFFFFFULL || !in.SkipBytes(static_cast<unsigned>(bytes)))
        in.RaiseEOFException(static_cast<unsigned>(bytes > 0xFFFFFFFFULL ? 0xFFFFFFFFULL : bytes));
}

// A code point of the old string form that UTF-8 cannot carry becomes U+FFFD.
int ValidUtf8CodePoint(int cp)
{
    if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return ZV_REPLACEMENT_CHARACTER;
    return cp;
}

} // namespace

void CValueLiteral::SaveValue(unsigned short version, CBinaryOutput& out) const
{
    unsigned const code = m_Type;
    out << static_cast<unsigned char>(code > 0xFF ? 0xFF : code);

    if (HasFixedBody(code)) {
        unsigned char raw[8] = {};
        if (GetRawData(raw, sizeof raw))
            out.Write(raw, GetSize());
        return;
    }
    switch (code) {
    case ET_STRING: {
        Utf8String const* s = GetUtf8String();
        unsigned const n = s != nullptr ? s->m_Length : 0;
        uint8_t const* const bytes = s != nullptr ? s->m_Data : nullptr;
        if (version >= CountedStringVersion) {
            out.Write7BitEncodedInt(static_cast<int>(n));
            if (n > 0)
                out.Write(bytes, n);
            return;
        }
        // Decoding (rather than copying the bytes) keeps the count and the
        // characters in step even for bytes that are not valid UTF-8.
        std::vector<int> codePoints;
        for (uint8_t const* p = bytes; p != nullptr && p < bytes + n;)
            codePoints.push_back(zv_decode_utf8(p, bytes + n));
        out.WriteUTFCharacter(static_cast<int>(codePoints.size()));
        for (int cp : codePoints)
            out.WriteUTFCharacter(cp);
        return;
    }
    case ET_WSTRING: {
        Utf16String const* s = GetUtf16String();
        unsigned const n = s != nullptr ? s->m_Length : 0;
        uint16_t const* const units = s != nullptr ? s->m_Data : nullptr;
        if (version >= CountedStringVersion) {
            out.Write7BitEncodedInt(static_cast<int>(n));
            for (unsigned i = 0; i < n; ++i)
                out << static_cast<unsigned short>(units[i]);
            return;
        }
        std::vector<int> codePoints;
        for (uint16_t const* p = units; p != nullptr && p < units + n;)
            codePoints.push_back(zv_decode_utf16(p, units + n));
        out.WriteUTFCharacter(static_cast<int>(codePoints.size()));
        for (int cp : codePoints)
            out.WriteUTFCharacter(cp);
        return;
    }
    case ET_COMPOSITE: {
        CCompositeValue const* composite = GetCompositeValue();
        if (composite != nullptr)
            composite->SaveCompositeValue(out);
        else
            CCompositeValue().SaveCompositeValue(out);
        return;
    }
    default:
        // COMPOSITE_STRING and unknown codes have no body.
        return;
    }
}

bool CValueLiteral::LoadValue(unsigned short version, CBinaryInput& in)
{
    ClearValue();
    unsigned char code = 0;
    in >> code;

    if (HasFixedBody(code)) {
        ElementaryType const type = static_cast<ElementaryType>(code);
        unsigned const size = CValueType::GetSize(type);
        unsigned char raw[8] = {};
        if (size > 0)
            in.Read(raw, size);
        SetFromDataBytes(type, raw, size);
        return true;
    }

    switch (code) {
    case ET_STRING: {
        if (version >= CountedStringVersion) {
            unsigned const n = in.Read7BitEncodedInt();
            RequireRemaining(in, n, "string too long");
            // A STRING holds at most 65535 bytes: the rest is read past.
            unsigned const kept = n < ZV_IEC_STRING_MAX_LENGTH ? n : ZV_IEC_STRING_MAX_LENGTH;
            std::vector<unsigned char> bytes(kept);
            if (kept > 0)
                in.Read(bytes.data(), kept);
            Skip(in, n - kept);
            TakeUtf8String(Utf8StringCopy(bytes.data(), kept));
            return true;
        }
        int const count = in.ReadUTF8Character();
        // Every code point takes at least one byte.
        RequireRemaining(in, static_cast<unsigned>(count), "string too long");
        std::string text;
        for (int i = 0; i < count; ++i) {
            int const cp = ValidUtf8CodePoint(in.ReadUTF8Character());
            if (text.size() + zv_utf8len_of_codepoint(cp) <= ZV_IEC_STRING_MAX_LENGTH)
                zv_append_codepoint_to_zvstring(cp, text);
        }
        TakeUtf8String(Utf8StringCopy(reinterpret_cast<unsigned char const*>(text.data()),
                                      static_cast<unsigned>(text.size())));
        return true;
    }
    case ET_WSTRING: {
        std::vector<uint16_t> units;
        if (version >= CountedStringVersion) {
            unsigned const n = in.Read7BitEncodedInt();
            RequireRemaining(in, 2ULL * n, "string too long");
            unsigned const kept = n < ZV_IEC_STRING_MAX_LENGTH ? n : ZV_IEC_STRING_MAX_LENGTH;
            units.resize(kept);
            for (unsigned i = 0; i < kept; ++i) {
                unsigned short unit;
                in >> unit;
                units[i] = unit;
            }
            Skip(in, 2ULL * (n - kept));
        } else {
            int const count = in.ReadUTF8Character();
            RequireRemaining(in, static_cast<unsigned>(count), "string too long");
            for (int i = 0; i < count; ++i) {
                int cp = in.ReadUTF8Character();
                // Unpaired surrogates are kept as the units they were.
                if (cp < 0 || cp > 0x10FFFF)
                    cp = ZV_REPLACEMENT_CHARACTER;
                uint16_t pair[2];
                unsigned const n = zv_encode_utf16(cp, pair);
                if (units.size() + n <= ZV_IEC_STRING_MAX_LENGTH)
                    units.insert(units.end(), pair, pair + n);
            }
        }
        TakeUtf16String(Utf16StringCopy(units.data(), static_cast<unsigned>(units.size())), ET_WSTRING);
        return true;
    }
    case ET_COMPOSITE: {
        unsigned char elementCode = 0;
        unsigned int count = 0;
        in >> elementCode >> count;
        ElementaryType const elementType = static_cast<ElementaryType>(elementCode);
        uint64_t const elementSize = CValueType::GetSize(elementType);
        uint64_t const dataLength = elementSize * count;
        RequireRemaining(in, dataLength, "composite value too long");
        std::vector<unsigned char> data(static_cast<size_t>(dataLength));
        if (dataLength > 0)
            in.Read(data.data(), static_cast<unsigned>(dataLength));
        // An element type without a fixed size has no element data: the
        // array is empty.
        TakeCompositeValue(new CCompositeValue(elementType, elementSize > 0 ? count : 0,
                                               dataLength > 0 ? data.data() : nullptr));
        return true;
    }
    default:
        // COMPOSITE_STRING and unknown codes: the value stays Undefined.
        return true;
    }
}
