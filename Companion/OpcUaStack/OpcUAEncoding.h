#pragma once

// The building blocks of the OPC UA binary encoding: little-endian numbers,
// strings as an Int32 byte count and UTF-8 (-1 is the null string), arrays
// as an Int32 count and the elements (-1 is the null array).
//
// Hostile input: every count and length is checked against the bytes left in
// the stream before anything is allocated, and the types that nest
// themselves (Variant, DiagnosticInfo, ExtensionObject, DataValue) refuse to
// go deeper than MaxNestingDepth. All refusals throw the stream's
// CBinaryInput::EOFException.
//
// Remaining() asks the stream for its length: decode from a stream that
// knows it (BinaryInputFromReadOnlyData, a buffer), not one that must read
// itself through to count.
//
// OpcUACodec<T> gives each value type Load, Save, Print and ToVariant with
// its data type id and value rank; the structure tables of OpcUAType are
// built from it.
#include "OpcUAArray.h"
#include "OpcUAByteString.h"
#include "OpcUASecretByteString.h"
#include "OpcUAString.h"
#include "OpcUADataValue.h"
#include "OpcUADiagnosticInfo.h"
#include "OpcUAExpandedNodeId.h"
#include "OpcUAExtensionObject.h"
#include "OpcUANodeId.h"
#include "OpcUAVariant.h"
#include "OpcUaStackExport.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace OpcUAEncoding {

constexpr unsigned MaxNestingDepth = 64;
// The most elements an array may have. Decoded elements take far more
// memory than their bytes (a Boolean variant is one byte on the wire), so
// the count is bounded beyond the bytes left.
constexpr int32_t MaxArrayLength = 100000;

// Bytes between the stream's position and its end.
OPCUA_STACK_API unsigned Remaining(CBinaryInput const& in);
// Throws unless at least n more bytes are in the stream (reads nothing).
OPCUA_STACK_API void RequireBytes(CBinaryInput& in, uint64_t n);
// An Int32 count or length: -1 (null) or 0..Remaining / minimum element
// size; anything else throws.
OPCUA_STACK_API int32_t ReadCount(CBinaryInput& in, unsigned minimumElementSize);
// An array's element count: as ReadCount, and at most MaxArrayLength.
OPCUA_STACK_API int32_t ReadArrayCount(CBinaryInput& in, unsigned minimumElementSize);

// Counts the nesting of the self-nesting types while one is loaded; throws
// when it would pass MaxNestingDepth.
class OPCUA_STACK_API NestingGuard {
public:
    explicit NestingGuard(CBinaryInput& in);
    ~NestingGuard();
    NestingGuard(NestingGuard const&) = delete;
    NestingGuard& operator=(NestingGuard const&) = delete;
};

OPCUA_STACK_API void LoadString(CBinaryInput& in, std::optional<std::string>& v);
// Length-prefixed bytes; null -1.
OPCUA_STACK_API void SaveBytes(CBinaryOutput& out, std::string const* bytes);
// A quoted string or "null".
OPCUA_STACK_API void PrintString(CTextOutput& out, std::optional<std::string> const& v);
OPCUA_STACK_API void PrintHex(CTextOutput& out, std::string const& bytes);
// The status code's name when it is a standard one, else its value.
OPCUA_STACK_API void PrintStatusCode(CTextOutput& out, uint32_t code);
OPCUA_STACK_API void PrintDateTime(CTextOutput& out, int64_t time);

OPCUA_STACK_API void LoadGuid(CBinaryInput& in, OpcUAGuid& v);
OPCUA_STACK_API void SaveGuid(CBinaryOutput& out, OpcUAGuid const& v);
OPCUA_STACK_API void PrintGuid(CTextOutput& out, OpcUAGuid const& v);

inline int64_t LoadInt64(CBinaryInput& in) { return in.ReadInt64(); }
inline void SaveInt64(CBinaryOutput& out, int64_t v) { out.WriteInt64(v); }

} // namespace OpcUAEncoding

// A binary output that appends to a string: the body of an extension object
// is built in one before its length is known.
class OPCUA_STACK_API OpcUABinaryStringOutput : public CBinaryOutput {
public:
    OpcUABinaryStringOutput() : CBinaryOutput(BinaryStringLengthNotAllowed) {}
    bool Write(void const* data, unsigned n) override
    {
        m_Bytes.append(static_cast<char const*>(data), n);
        return true;
    }
    std::string const& GetBytes() const { return m_Bytes; }
    std::string& GetBytes() { return m_Bytes; }

private:
    std::string m_Bytes;
};

template <class T, class Enable = void>
struct OpcUACodec;

// Whether a codec prints its values as a block of lines below the name
// ("Name:") rather than on the name's line ("Name: value").
template <class Codec>
constexpr bool OpcUAPrintsBlock()
{
    if constexpr (requires { Codec::Block; })
        return Codec::Block;
    else
        return false;
}

// Numbers and Boolean, by their C++ type.
template <class T>
struct OpcUANumberCodec {
    static constexpr int32_t ValueRank = -1;
    static void Load(CBinaryInput& in, T& v)
    {
        if constexpr (sizeof(T) == 8 && std::is_integral_v<T>)
            v = static_cast<T>(in.ReadInt64());
        else if constexpr (std::is_same_v<T, int8_t>) {
            signed char c;
            in >> c;
            v = c;
        } else
            in >> v;
    }
    static void Save(CBinaryOutput& out, T v)
    {
        if constexpr (sizeof(T) == 8 && std::is_integral_v<T>)
            out.WriteInt64(static_cast<int64_t>(v));
        else if constexpr (std::is_same_v<T, int8_t>)
            out << static_cast<signed char>(v);
        else
            out << v;
    }
    static void Print(CTextOutput& out, T v)
    {
        if constexpr (std::is_same_v<T, bool>)
            out.Print("%s", v ? "true" : "false");
        else if constexpr (std::is_floating_point_v<T>)
            out.PrintDouble(v);
        else if constexpr (std::is_signed_v<T>)
            out.Print("%lld", static_cast<long long>(v));
        else
            out.Print("%llu", static_cast<unsigned long long>(v));
        out.PrintLine();
    }
    static void ToVariant(T v, OpcUAVariant& var)
    {
        if constexpr (std::is_same_v<T, bool>) var.SetBoolean(v);
        else if constexpr (std::is_same_v<T, int8_t>) var.SetSByte(v);
        else if constexpr (std::is_same_v<T, uint8_t>) var.SetByte(v);
        else if constexpr (std::is_same_v<T, int16_t>) var.SetInt16(v);
        else if constexpr (std::is_same_v<T, uint16_t>) var.SetUInt16(v);
        else if constexpr (std::is_same_v<T, int32_t>) var.SetInt32(v);
        else if constexpr (std::is_same_v<T, uint32_t>) var.SetUInt32(v);
        else if constexpr (std::is_same_v<T, int64_t>) var.SetInt64(v);
        else if constexpr (std::is_same_v<T, uint64_t>) var.SetUInt64(v);
        else if constexpr (std::is_same_v<T, float>) var.SetFloat(v);
        else var.SetDouble(v);
    }
    static constexpr uint32_t DataType()
    {
        if constexpr (std::is_same_v<T, bool>) return 1;
        else if constexpr (std::is_same_v<T, int8_t>) return 2;
        else if constexpr (std::is_same_v<T, uint8_t>) return 3;
        else if constexpr (std::is_same_v<T, int16_t>) return 4;
        else if constexpr (std::is_same_v<T, uint16_t>) return 5;
        else if constexpr (std::is_same_v<T, int32_t>) return 6;
        else if constexpr (std::is_same_v<T, uint32_t>) return 7;
        else if constexpr (std::is_same_v<T, int64_t>) return 8;
        else if constexpr (std::is_same_v<T, uint64_t>) return 9;
        else if constexpr (std::is_same_v<T, float>) return 10;
        else return 11;
    }
};

template <class T>
struct OpcUACodec<T, std::enable_if_t<std::is_arithmetic_v<T>>> : OpcUANumberCodec<T> {};

template <>
struct OpcUACodec<OpcUAGuid> {
    static constexpr int32_t ValueRank = -1;
    static constexpr uint32_t DataType() { return 14; }
    static void Load(CBinaryInput& in, OpcUAGuid& v) { OpcUAEncoding::LoadGuid(in, v); }
    static void Save(CBinaryOutput& out, OpcUAGuid const& v) { OpcUAEncoding::SaveGuid(out, v); }
    static void Print(CTextOutput& out, OpcUAGuid const& v)
    {
        OpcUAEncoding::PrintGuid(out, v);
        out.PrintLine();
    }
    static void ToVariant(OpcUAGuid const& v, OpcUAVariant& var) { var.SetGuid(v); }
};

// The types with their own LoadUAItem / SaveUAItem / PrintUAItem and a
// UADataType: the built-ins above and every structure. PrintUAItem of a
// structure prints one line per field; other types print on the current
// line.
template <class T>
concept OpcUAItem = requires(T& t, T const& c, CBinaryInput& in, CBinaryOutput& out, CTextOutput& text) {
    t.LoadUAItem(in);
    c.SaveUAItem(out);
    c.PrintUAItem(text);
    { T::UADataType } -> std::convertible_to<uint32_t>;
};

class OpcUAType;

template <OpcUAItem T>
struct OpcUACodec<T> {
    static constexpr int32_t ValueRank = -1;
    static constexpr uint32_t DataType() { return T::UADataType; }
    static void Load(CBinaryInput& in, T& v) { v.LoadUAItem(in); }
    static void Save(CBinaryOutput& out, T const& v) { v.SaveUAItem(out); }
    // A structure prints as a block of lines below its name.
    static constexpr bool Block = std::is_base_of_v<OpcUAType, T>;
    static void Print(CTextOutput& out, T const& v)
    {
        if constexpr (Block) {
            out.PrintLine();
            out.AdjustIndent(1);
            v.PrintUAItem(out);
            out.AdjustIndent(-1);
        } else {
            v.PrintUAItem(out);
            // A decoded extension-object body ends its own last line.
            if constexpr (std::is_same_v<T, OpcUAExtensionObject>) {
                if (v.GetBody() != nullptr)
                    return;
            }
            out.PrintLine();
        }
    }
    static void ToVariant(T const& v, OpcUAVariant& var)
    {
        if constexpr (std::is_base_of_v<OpcUAType, T>)
            var.SetExtensionObject(OpcUAExtensionObject(v));
        else if constexpr (std::is_same_v<T, OpcUANodeId>)
            var.SetNodeId(v);
        else if constexpr (std::is_same_v<T, OpcUAExpandedNodeId>)
            var.SetExpandedNodeId(v);
        else if constexpr (std::is_same_v<T, OpcUAExtensionObject>)
            var.SetExtensionObject(v);
        else if constexpr (std::is_same_v<T, OpcUADataValue>)
            var.SetDataValue(v);
        else if constexpr (std::is_same_v<T, OpcUAVariant>)
            var.SetVariant(v);
        else if constexpr (std::is_same_v<T, OpcUADiagnosticInfo>)
            var.SetDiagnosticInfo(v);
        else if constexpr (std::is_base_of_v<OpcUAByteString, T>)
            var.SetByteString(std::string(v.GetBytes().begin(), v.GetBytes().end()));
        else if constexpr (std::is_same_v<T, OpcUAString>) {
            if (v.IsNull())
                var.Clear();
            else
                var.SetString(v.GetString());
        } else if constexpr (std::is_same_v<T, OpcUAQualifiedName>)
            var.SetQualifiedName(v);
        else if constexpr (std::is_same_v<T, OpcUALocalizedText>)
            var.SetLocalizedText(v);
        else {
            // A structure kept outside the OpcUAType tables: an extension
            // object holding its encoded body.
            OpcUABinaryStringOutput body;
            v.SaveUAItem(body);
            OpcUAExtensionObject object;
            object.SetOpaqueBody(OpcUANodeId(0, T::UABinaryEncoding), OpcUAExtensionObject::BinaryBody,
                                 std::move(body.GetBytes()));
            var.SetExtensionObject(object);
        }
    }
};

// A value held in another type's field with a different meaning but the
// same bytes: a DateTime or StatusCode in an Int64 or UInt32 field, an
// enumeration in an Int32 field, a derived data type (Duration, UtcTime,
// LocaleId, Counter) over its base.
template <class Base, uint32_t TypeId>
struct OpcUAAliasCodec : OpcUACodec<Base> {
    static constexpr uint32_t DataType() { return TypeId; }
};

using OpcUADurationCodec = OpcUAAliasCodec<double, 290>;
using OpcUALocaleIdCodec = OpcUAAliasCodec<OpcUAString, 295>;

struct OpcUADateTimeCodec : OpcUACodec<int64_t> {
    static constexpr uint32_t DataType() { return 13; }
    static void Print(CTextOutput& out, int64_t v)
    {
        OpcUAEncoding::PrintDateTime(out, v);
        out.PrintLine();
    }
    static void ToVariant(int64_t v, OpcUAVariant& var) { var.SetDateTime(v); }
};
template <uint32_t TypeId>
struct OpcUADateTimeAliasCodec : OpcUADateTimeCodec {
    static constexpr uint32_t DataType() { return TypeId; }
};
using OpcUAUtcTimeCodec = OpcUADateTimeAliasCodec<294>;

struct OpcUAStatusCodeCodec : OpcUACodec<uint32_t> {
    static constexpr uint32_t DataType() { return 19; }
    static void Print(CTextOutput& out, uint32_t v)
    {
        OpcUAEncoding::PrintStatusCode(out, v);
        out.PrintLine();
    }
    static void ToVariant(uint32_t v, OpcUAVariant& var) { var.SetStatusCode(v); }
};

// Arrays of any element codec.
template <class T, class ElementCodec = OpcUACodec<T>>
struct OpcUAArrayCodec {
    static constexpr int32_t ValueRank = 1;
    static constexpr uint32_t DataType() { return ElementCodec::DataType(); }
    static void Load(CBinaryInput& in, OpcUAArray<T>& v)
    {
        int32_t const count = OpcUAEncoding::ReadArrayCount(in, 1);
        v.clear();
        v.SetNull(count < 0);
        // Elements are added as they decode, so that a count the bytes
        // cannot hold allocates no more than the bytes that are there.
        for (int32_t i = 0; i < count; ++i) {
            v.emplace_back();
            ElementCodec::Load(in, v.back());
        }
    }
    static void Save(CBinaryOutput& out, OpcUAArray<T> const& v)
    {
        out << static_cast<int32_t>(v.IsNull() ? -1 : static_cast<int32_t>(v.size()));
        for (T const& e : v)
            ElementCodec::Save(out, e);
    }
    static void Print(CTextOutput& out, OpcUAArray<T> const& v)
    {
        if (v.IsNull()) {
            out.Print("null");
            out.PrintLine();
            return;
        }
        out.Print("[%u]", static_cast<unsigned>(v.size()));
        out.PrintLine();
        out.AdjustIndent(1);
        for (size_t i = 0; i < v.size(); ++i) {
            out.Print(OpcUAPrintsBlock<ElementCodec>() ? "[%u]:" : "[%u]: ", static_cast<unsigned>(i));
            ElementCodec::Print(out, v[i]);
        }
        out.AdjustIndent(-1);
    }
    static void ToVariant(OpcUAArray<T> const& v, OpcUAVariant& var)
    {
        std::vector<OpcUAVariant> elements(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            ElementCodec::ToVariant(v[i], elements[i]);
        auto const type = v.empty() ? OpcUAVariant::TypeNull : elements.front().GetType();
        var.SetArray(type, std::move(elements));
    }
};

template <class T>
struct OpcUACodec<OpcUAArray<T>> : OpcUAArrayCodec<T> {};
