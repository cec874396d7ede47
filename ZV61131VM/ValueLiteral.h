#pragma once

// The type and payload of a logic value, with its ownership rules, its
// logic-memory layout, equality and ordering, and its text forms and binary
// encoding.
//
// The payload is 8 bytes holding the form of the type: integers, bit strings,
// characters, times and dates as their stored number (small types in the first
// bytes), REAL/LREAL as IEEE 754, POINTER a PointerValue, TYPE a CVMTypeValue,
// STRING an owned Utf8String*, WSTRING and COMPOSITE_STRING an owned
// Utf16String*, COMPOSITE an owned CCompositeValue*. An owned pointer may be
// null, which reads as the empty string or array. Owned payloads are freed on
// clear, reassignment and destruction and copied deeply; every other payload
// is copied bit for bit. A moved-from value is Undefined.
#include <cstdint>
#include <cstring>
#include <string>

#include "CompositeValue.h"
#include "PointerValue.h"
#include "VMTypeValue.h"
#include "ValueType.h"

struct Utf8String;
struct Utf16String;
class CBinaryInput;
class CBinaryOutput;
class CErrorLog;
class CLogicToken;
class CTextOutput;
class CZVTimestamp;
class CZVTimeZone;
class ErrorLocation;
class JSONValue;

class ZV61131VM_API CValueLiteral : public CValueType {
public:
    // Undefined, payload zero.
    CValueLiteral() : CValueType(ET_UNDEFINED), m_Payload{} {}
    // Type t: STRING and WSTRING hold a new empty string, every other type a
    // zero payload.
    explicit CValueLiteral(ElementaryType t);
    // Copies and moves of values without an owned payload are plain bit
    // copies done inline; only owned payloads take the calls below.
    CValueLiteral(CValueLiteral const& other) : CValueType(other.m_Type)
    {
        std::memcpy(m_Payload, other.m_Payload, sizeof m_Payload);
        if (OwnsPayload(other.m_Type))
            CopyOwnedPayloadFrom(other);
    }
    CValueLiteral(CValueLiteral&& other) noexcept : CValueType(other.m_Type)
    {
        std::memcpy(m_Payload, other.m_Payload, sizeof m_Payload);
        other.m_Type = ET_UNDEFINED;
        std::memset(other.m_Payload, 0, sizeof other.m_Payload);
    }
    CValueLiteral& operator=(CValueLiteral const& other)
    {
        if (OwnsPayload(m_Type) || OwnsPayload(other.m_Type))
            return AssignOwned(other);
        m_Type = other.m_Type;
        std::memcpy(m_Payload, other.m_Payload, sizeof m_Payload);
        return *this;
    }
    CValueLiteral& operator=(CValueLiteral&& other) noexcept
    {
        if (this != &other) {
            if (OwnsPayload(m_Type))
                ClearValue();
            m_Type = other.m_Type;
            std::memcpy(m_Payload, other.m_Payload, sizeof m_Payload);
            other.m_Type = ET_UNDEFINED;
            std::memset(other.m_Payload, 0, sizeof other.m_Payload);
        }
        return *this;
    }
    ~CValueLiteral()
    {
        if (OwnsPayload(m_Type))
            ClearValue();
    }

    // STRING, WSTRING, COMPOSITE and COMPOSITE_STRING own their payload.
    static bool OwnsPayload(ElementaryType t)
    {
        constexpr uint32_t owning = (1u << ET_STRING) | (1u << ET_WSTRING) | (1u << ET_COMPOSITE) |
                                    (1u << ET_COMPOSITE_STRING);
        return t < 32 && ((owning >> t) & 1u) != 0;
    }

    // Frees an owned payload; the value becomes Undefined with a zero payload.
    void ClearValue();

    // The payload (8 bytes); the caller reads it as the value's type.
    void const* GetValue() const { return m_Payload; }
    // Gives the value type t, a type of fixed size, with the payload bits
    // as that type's setter stores them: the type's bytes first, the rest
    // zero. The interpreter's fast path for results it has computed itself.
    void SetFixedPayload(ElementaryType t, uint64_t bits) { SetFixed(t, bits); }

    // The payload read as one form; the caller checks the type first.
    bool GetBool() const { return GetPayload<uint8_t>() != 0; }
    int8_t GetSINT() const { return GetPayload<int8_t>(); }
    uint8_t GetUSINT() const { return GetPayload<uint8_t>(); }       // also BYTE, CHAR
    int16_t GetINT() const { return GetPayload<int16_t>(); }
    uint16_t GetUINT() const { return GetPayload<uint16_t>(); }      // also WORD, WCHAR
    int32_t GetDINT() const { return GetPayload<int32_t>(); }
    uint32_t GetUDINT() const { return GetPayload<uint32_t>(); }     // also DWORD, TIME_OF_DAY, DATE
    int64_t GetLINT() const { return GetPayload<int64_t>(); }        // also TIME
    uint64_t GetULINT() const { return GetPayload<uint64_t>(); }     // also LWORD, DATE_AND_TIME
    float GetREAL() const { return GetPayload<float>(); }
    double GetLREAL() const { return GetPayload<double>(); }
    PointerValue GetPointer() const { return GetPayload<PointerValue>(); }
    CVMTypeValue GetTypeValue() const { return GetPayload<CVMTypeValue>(); }
    // Owned payloads, still owned by the value (null reads as empty).
    Utf8String const* GetUtf8String() const { return GetPayload<Utf8String*>(); }
    Utf16String const* GetUtf16String() const { return GetPayload<Utf16String*>(); }   // also COMPOSITE_STRING
    CCompositeValue const* GetCompositeValue() const { return GetPayload<CCompositeValue*>(); }

    // BOOL FALSE, numbers, characters, times and dates equal to 0 (REAL and
    // LREAL -0.0 too), a Null POINTER, an empty STRING or WSTRING; true for
    // every other type (Undefined, COMPOSITE, COMPOSITE_STRING, TYPE).
    bool IsZero() const;
    // SINT, INT, DINT, LINT, TIME below 0; REAL, LREAL below 0.0.
    bool IsNegative() const;

    // Bytes of the logic-memory form: STRING 2 + bytes, WSTRING 2 + 2 x units,
    // otherwise GetSize().
    unsigned GetRawDataSize() const;
    // Writes the logic-memory form (little-endian). STRING and WSTRING write at
    // most size bytes, cutting the count to what fits. False, nothing written,
    // for COMPOSITE, COMPOSITE_STRING, codes above 27 and a buffer smaller than
    // a fixed type's size (or than 2 for a string). Undefined writes nothing.
    bool GetRawData(unsigned char* buffer, unsigned int size) const;
    // Clears the value and reads the logic-memory form of t. STRING and
    // WSTRING take their count from the data's length word (the caller
    // guarantees the bytes are there); size is not consulted. False, value
    // Undefined, for COMPOSITE, COMPOSITE_STRING and codes above 27.
    bool SetFromDataBytes(ElementaryType t, unsigned char const* data, unsigned int size);
    // STRING holding a copy of count bytes (at most 65535).
    void SetUtf8StringFromVMString(unsigned char const* bytes, unsigned int count);
    // WSTRING holding a copy of count units (at most 65535).
    void SetUtf16StringFromVMWString(unsigned short const* units, unsigned int count);

    // STRING and WSTRING: out = the text in UTF-8. Other types: out unchanged.
    void GetStringValue(std::string& out) const;
    // DATE and DATE_AND_TIME: out = the value's time. Other types: unchanged.
    void GetTimestampValue(CZVTimestamp& out) const;
    // An estimate of the memory the value takes.
    unsigned GetMemorySize() const;

    // Same type code below 27 and equal payloads: bits for integers, bit
    // strings, characters, times and dates; numerically for REAL and LREAL;
    // string compare for STRING and WSTRING. POINTER, COMPOSITE and
    // COMPOSITE_STRING values are never equal.
    bool IsEqual(CValueLiteral const& other) const;
    // The ordering of values in containers (no conversion): Undefined first,
    // then both payloads compared as this value's type.
    bool LessThan(CValueLiteral const& other) const;

    // --- Text forms -------------------------------------------------------
    // Each parser first clears the value, returns false after logging a
    // message to log (at location) when the text is refused.

    // Parses text as type (Undefined: a type prefix of the text decides).
    bool SetFromText(CErrorLog& log, ErrorLocation const& location, std::string const& text, ElementaryType type);
    // The value of a literal token of the IEC lexer; type is the expected one.
    bool InitialiseFromToken(CErrorLog& log, CLogicToken const& token, ElementaryType type);
    bool StringToBool(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToInteger(CErrorLog& log, ErrorLocation const& location, char const* text, ElementaryType type);
    bool StringToReal(CErrorLog& log, ErrorLocation const& location, char const* text, ElementaryType type);
    // The whole text as a number, for a value on its way to a tag or a
    // device: an integer literal (sign, type prefix, radix, "_") as its
    // integer type (LINT without a prefix, ULINT above LINT's range), any
    // other number ("2.5", "1e1") as a real literal, LREAL without a prefix.
    // Blanks around the number are passed over; other text beside the
    // number, no number at all and a real literal beyond its type's range
    // are refused: nothing else is cut off or ignored.
    bool StringToNumber(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToString(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToWString(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToTime(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToTimeOfDay(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToDate(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToDateAndTime(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToPointer(CErrorLog& log, ErrorLocation const& location, char const* text);
    bool StringToType(CErrorLog& log, ErrorLocation const& location, char const* text);
    // The number scanners of StringToInteger.
    static bool ParseSignedInteger(char const* text, bool& negative, unsigned long long& magnitude, int& radix);
    static bool ParseUnsignedInteger(char const*& text, int radix, unsigned long long& magnitude);
    // A JSON number becomes LREAL, a boolean BOOL, a string WSTRING, anything
    // else WSTRING holding the JSON value's text.
    void SetFromJSONValue(JSONValue const* json);

    // Plain text ("5", "TRUE", "1h30m", "'abc'"); the zone is not consulted.
    void GetAsText(CZVTimeZone const* zone, CTextOutput& out) const;
    // GetAsText, with "<short type name>#" first for types that need a prefix.
    void GetAsLiteral(CTextOutput& out) const;
    // "<short type name>#" and GetAsText for every defined value.
    void GetDeclaration(CTextOutput& out) const;
    void GetTimeAsText(CTextOutput& out) const;
    void GetDateAsText(CTextOutput& out) const;
    void GetDateAndTimeAsText(char separator, CTextOutput& out) const;

    // --- Binary encoding ----------------------------------------------------
    // u8 type code, then the body of the type in the format of version.
    void SaveValue(unsigned short version, CBinaryOutput& out) const;
    // Clears the value and reads it; throws CBinaryInput::EOFException when
    // the data ends early and std::length_error when a string or composite
    // count claims more than the data left.
    bool LoadValue(unsigned short version, CBinaryInput& in);

protected:
    // A type change here would reinterpret an owned payload: only the value's
    // own operations set its type.
    using CValueType::ParseStringTypePrefix;
    using CValueType::ParseTypePrefix;
    using CValueType::PromoteType;

    template <typename T> T GetPayload() const
    {
        T v;
        std::memcpy(&v, m_Payload, sizeof(T));
        return v;
    }
    // Stores v in the first bytes of the payload and zeroes the rest. Does not
    // free an owned payload: callers clear the value first.
    template <typename T> void StorePayload(T v)
    {
        static_assert(sizeof(T) <= sizeof m_Payload);
        std::memset(m_Payload, 0, sizeof m_Payload);
        std::memcpy(m_Payload, &v, sizeof(T));
    }
    // Clears the value, then gives it type t and the payload v (a fixed type).
    template <typename T> void SetFixed(ElementaryType t, T v)
    {
        if (OwnsPayload(m_Type))
            ClearValue();
        m_Type = t;
        StorePayload(v);
    }
    // Clears the value, then takes ownership of s as a STRING.
    void TakeUtf8String(Utf8String* s);
    // Clears the value, then takes ownership of s as type t (WSTRING or
    // COMPOSITE_STRING).
    void TakeUtf16String(Utf16String* s, ElementaryType t);
    // Clears the value, then takes ownership of c as a COMPOSITE.
    void TakeCompositeValue(CCompositeValue* c);

    alignas(8) unsigned char m_Payload[8];

private:
    // The start of a STRING/CHAR (wide: WSTRING/WCHAR) literal: clears the
    // value and reads the type prefix; true with p on the opening quote and
    // isChar for a character prefix, the value left Undefined. False after
    // logging when the prefix names the other width or the quote is missing.
    bool ParseQuotedLiteralStart(CErrorLog& log, ErrorLocation const& location, char const* text, bool wide,
                                 char const*& p, bool& isChar);
    // Copies other's payload into this (Undefined) value.
    void CopyPayloadFrom(CValueLiteral const& other);
    // The copy constructor's call for an owned payload: this value holds
    // other's type and payload bits and receives its own copy of the payload.
    void CopyOwnedPayloadFrom(CValueLiteral const& other);
    // The copy assignment when either value owns its payload.
    CValueLiteral& AssignOwned(CValueLiteral const& other);
};
