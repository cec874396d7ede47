/*
 * Converts a variant to and from its OPC UA binary form and prints it as text. One mask byte leads
 * the value and gives the type of everything after it, so scalars and array elements share the
 * same load, save and print switches, and elements carry no mask of their own. Integers, status
 * codes and times pass through m_Signed, both floating types through m_Double and the three
 * string-like types through m_String, while larger types sit behind a type-erased shared pointer.
 * m_Type must therefore be right before any of these is read.
 */
#include "OpcUAEncoding.h"
#include "OpcUAVariant.h"

namespace {

// The low six bits of the mask byte hold the type, bit 7 marks an array and bit 6 says that
// dimensions follow the elements. A Double (11) is 0x0B as a scalar, 0x8B as a plain array and
// 0xCB as an array with dimensions.
constexpr uint8_t MaskArray = 0x80;
constexpr uint8_t MaskDimensions = 0x40;
constexpr uint8_t MaskType = 0x3F;

// Indexed directly by the type number, so the order must follow BuiltInType exactly: entry 0 is
// Null and entry 25 DiagnosticInfo.
char const* const g_TypeNames[] = {
    "Null", "Boolean", "SByte", "Byte", "Int16", "UInt16", "Int32", "UInt32", "Int64",
    "UInt64", "Float", "Double", "String", "DateTime", "Guid", "ByteString", "XmlElement", "NodeId",
    "ExpandedNodeId", "StatusCode", "QualifiedName", "LocalizedText", "ExtensionObject", "DataValue", "Variant",
    "DiagnosticInfo",
};

template <class T>
T Read(CBinaryInput& in)
{
    T v {};
    in >> v;
    return v;
}

// The result is typed as void, yet the shared pointer remembers how to destroy a T, because
// make_shared created it as one. The caller has to store the matching type number beside it.
template <class T>
std::shared_ptr<void const> LoadObject(CBinaryInput& in)
{
    auto object = std::make_shared<T>();
    OpcUACodec<T>::Load(in, *object);
    return object;
}

} // namespace

// The new object is complete before Clear runs, so SetVariant can be given this very variant: the
// copy is made first and survives the clearing.
void OpcUAVariant::SetObject(BuiltInType type, std::shared_ptr<void const> object)
{
    Clear();
    m_Type = type;
    m_Object = std::move(object);
}

void OpcUAVariant::SetGuid(OpcUAGuid const& v) { SetObject(TypeGuid, std::make_shared<OpcUAGuid const>(v)); }
void OpcUAVariant::SetExpandedNodeId(OpcUAExpandedNodeId const& v)
{
    SetObject(TypeExpandedNodeId, std::make_shared<OpcUAExpandedNodeId const>(v));
}
void OpcUAVariant::SetExtensionObject(OpcUAExtensionObject const& v)
{
    SetObject(TypeExtensionObject, std::make_shared<OpcUAExtensionObject const>(v));
}
void OpcUAVariant::SetDataValue(OpcUADataValue const& v)
{
    SetObject(TypeDataValue, std::make_shared<OpcUADataValue const>(v));
}
void OpcUAVariant::SetVariant(OpcUAVariant const& v) { SetObject(TypeVariant, std::make_shared<OpcUAVariant const>(v)); }
void OpcUAVariant::SetDiagnosticInfo(OpcUADiagnosticInfo const& v)
{
    SetObject(TypeDiagnosticInfo, std::make_shared<OpcUADiagnosticInfo const>(v));
}
void OpcUAVariant::SetStatusCode(uint32_t v) { SetSigned(TypeStatusCode, v); }

void OpcUAVariant::SetByteString(std::string bytes)
{
    Clear();
    m_Type = TypeByteString;
    m_String = std::move(bytes);
}

void OpcUAVariant::SetXmlElement(std::string xml)
{
    Clear();
    m_Type = TypeXmlElement;
    m_String = std::move(xml);
}

// Compares the values, not the pointers. Only this variant's type is looked at and the other's
// object is read as that same type, so the caller must already know that both types match. A
// missing object on either side makes them unequal.
bool OpcUAVariant::ObjectsEqual(OpcUAVariant const& other) const
{
    if (!m_Object || !other.m_Object)
        return false;
    switch (m_Type) {
    case TypeGuid: return *GetObject<OpcUAGuid>() == *other.GetObject<OpcUAGuid>();
    case TypeExpandedNodeId: return *GetObject<OpcUAExpandedNodeId>() == *other.GetObject<OpcUAExpandedNodeId>();
    case TypeExtensionObject: return *GetObject<OpcUAExtensionObject>() == *other.GetObject<OpcUAExtensionObject>();
    case TypeDataValue: return *GetObject<OpcUADataValue>() == *other.GetObject<OpcUADataValue>();
    case TypeVariant: return *GetObject<OpcUAVariant>() == *other.GetObject<OpcUAVariant>();
    case TypeDiagnosticInfo: return *GetObject<OpcUADiagnosticInfo>() == *other.GetObject<OpcUADiagnosticInfo>();
    default: return false;
    }
}

void OpcUAVariant::LoadScalarValue(CBinaryInput& in, BuiltInType type)
{
    switch (type) {
    case TypeNull: Clear(); return;
    // Any byte other than zero loads as true.
    case TypeBoolean: SetBoolean(Read<uint8_t>(in) != 0); return;
    case TypeSByte: SetSByte(Read<signed char>(in)); return;
    case TypeByte: SetByte(Read<uint8_t>(in)); return;
    case TypeInt16: SetInt16(Read<int16_t>(in)); return;
    case TypeUInt16: SetUInt16(Read<uint16_t>(in)); return;
    case TypeInt32: SetInt32(Read<int32_t>(in)); return;
    case TypeUInt32:
    // The type is passed along because several types share this storage and differ only in m_Type.
    case TypeStatusCode: SetSigned(type, Read<uint32_t>(in)); return;
    case TypeInt64:
    case TypeUInt64:
    case TypeDateTime: SetSigned(type, in.ReadInt64()); return;
    case TypeFloat: SetFloat(Read<float>(in)); return;
    case TypeDouble: SetDouble(Read<double>(in)); return;
    case TypeString:
    case TypeByteString:
    case TypeXmlElement: {
        std::optional<std::string> v;
        OpcUAEncoding::LoadString(in, v);
        Clear();
        m_Type = type;
        // A null string on the wire becomes an empty one, so the two can't be told apart after
        // loading.
        m_String = v.value_or(std::string());
        return;
    }
    // The object is read in full before SetObject clears the current value.
    case TypeGuid: SetObject(type, LoadObject<OpcUAGuid>(in)); return;
    case TypeNodeId: {
        OpcUANodeId v;
        v.LoadUAItem(in);
        SetNodeId(v);
        return;
    }
    case TypeQualifiedName: {
        OpcUAQualifiedName v;
        v.LoadUAItem(in);
        SetQualifiedName(v);
        return;
    }
    case TypeLocalizedText: {
        OpcUALocalizedText v;
        v.LoadUAItem(in);
        SetLocalizedText(v);
        return;
    }
    case TypeExpandedNodeId: SetObject(type, LoadObject<OpcUAExpandedNodeId>(in)); return;
    case TypeExtensionObject: SetObject(type, LoadObject<OpcUAExtensionObject>(in)); return;
    case TypeDataValue: SetObject(type, LoadObject<OpcUADataValue>(in)); return;
    case TypeVariant: SetObject(type, LoadObject<OpcUAVariant>(in)); return;
    case TypeDiagnosticInfo: SetObject(type, LoadObject<OpcUADiagnosticInfo>(in)); return;
    }
    // Each case above returns, so this is reached only by a type number that has no case.
    in.RaiseEOFException(0);
}

// Writes the value without its mask byte, which SaveUAItem has already written. A Null adds
// nothing, so its whole encoding is that one byte.
void OpcUAVariant::SaveScalarValue(CBinaryOutput& out) const
{
    switch (m_Type) {
    case TypeNull: return;
    case TypeBoolean:
    case TypeSByte:
    // The cast keeps the low bits, which are the same for signed and unsigned types: an SByte of
    // -1 goes out as 0xFF.
    case TypeByte: out << static_cast<uint8_t>(m_Signed); return;
    case TypeInt16:
    case TypeUInt16: out << static_cast<uint16_t>(m_Signed); return;
    case TypeInt32:
    case TypeUInt32:
    case TypeStatusCode: out << static_cast<uint32_t>(m_Signed); return;
    case TypeInt64:
    case TypeUInt64:
    case TypeDateTime: out.WriteInt64(m_Signed); return;
    // Narrowing is exact here, since a double represents every float value.
    case TypeFloat: out << static_cast<float>(m_Double); return;
    case TypeDouble: out << m_Double; return;
    case TypeString:
    case TypeByteString:
    case TypeXmlElement: OpcUAEncoding::SaveBytes(out, &m_String); return;
    case TypeGuid: OpcUAEncoding::SaveGuid(out, *GetObject<OpcUAGuid>()); return;
    case TypeNodeId: GetNodeId().SaveUAItem(out); return;
    case TypeQualifiedName: GetQualifiedName().SaveUAItem(out); return;
    case TypeLocalizedText: GetLocalizedText().SaveUAItem(out); return;
    case TypeExpandedNodeId: GetObject<OpcUAExpandedNodeId>()->SaveUAItem(out); return;
    case TypeExtensionObject: GetObject<OpcUAExtensionObject>()->SaveUAItem(out); return;
    case TypeDataValue: GetObject<OpcUADataValue>()->SaveUAItem(out); return;
    case TypeVariant: GetObject<OpcUAVariant>()->SaveUAItem(out); return;
    case TypeDiagnosticInfo: GetObject<OpcUADiagnosticInfo>()->SaveUAItem(out); return;
    }
}

void OpcUAVariant::LoadUAItem(CBinaryInput& in)
{
    // Variants can contain variants, directly or inside data values, so loading recurses. The
    // guard lives until this call returns and thus spans the nested loads.
    OpcUAEncoding::NestingGuard nesting(in);
    uint8_t mask = 0;
    in >> mask;
    auto const type = static_cast<BuiltInType>(mask & MaskType);
    // Rejects type numbers above 25, and the dimensions bit without the array bit, as in 0x4B.
    if (type > TypeDiagnosticInfo || (mask & (MaskArray | MaskDimensions)) == MaskDimensions)
        in.RaiseEOFException(0);
    if (!(mask & MaskArray)) {
        LoadScalarValue(in, type);
        return;
    }
    std::vector<OpcUAVariant> elements;
    // The second argument is the fewest bytes an entry can take: 1 for an element, 4 for a
    // dimension below.
    int32_t const count = OpcUAEncoding::ReadArrayCount(in, 1);
    // Null elements have no bytes, so only the empty array of them is taken.
    if (type == TypeNull && count > 0)
        in.RaiseEOFException(0);
    for (int32_t i = 0; i < count; ++i) {
        // The vector grows with the elements actually read; nothing is reserved from the count.
        elements.emplace_back();
        elements.back().LoadScalarValue(in, type);
    }
    std::vector<int32_t> dimensions;
    if (mask & MaskDimensions) {
        int32_t const n = OpcUAEncoding::ReadArrayCount(in, 4);
        for (int32_t i = 0; i < n; ++i) {
            int32_t d = 0;
            in >> d;
            dimensions.push_back(d);
        }
    }
    SetArray(type, std::move(elements), std::move(dimensions));
}

void OpcUAVariant::SaveUAItem(CBinaryOutput& out) const
{
    // A 2 by 3 Int32 array (type 6) gets the mask 0xC6, then the count 6, six values, the count 2,
    // and the dimensions 2 and 3. With no dimensions, both the bit and the second count are left
    // out.
    uint8_t mask = m_Type;
    if (m_IsArray)
        mask |= MaskArray | (GetArrayDimensions().empty() ? 0 : MaskDimensions);
    out << mask;
    if (!m_IsArray) {
        SaveScalarValue(out);
        return;
    }
    std::vector<OpcUAVariant> const& elements = GetArray();
    std::vector<int32_t> const& dimensions = GetArrayDimensions();
    out << static_cast<int32_t>(elements.size());
    // Each element is written by its own m_Type, which must equal the array's type or the reader
    // will misinterpret the bytes.
    for (OpcUAVariant const& e : elements)
        e.SaveScalarValue(out);
    if (!dimensions.empty()) {
        out << static_cast<int32_t>(dimensions.size());
        for (int32_t const d : dimensions)
            out << d;
    }
}

void OpcUAVariant::PrintUAItem(CTextOutput& out) const
{
    out.Print("%s", g_TypeNames[m_Type]);
    if (m_IsArray) {
        std::vector<OpcUAVariant> const& elements = GetArray();
        std::vector<int32_t> const& dimensions = GetArrayDimensions();
        out.Print("[");
        for (size_t i = 0; i < dimensions.size(); ++i)
            out.Print("%s%d", i ? "," : "", dimensions[i]);
        // The brackets show the dimensions if there are some, otherwise the element count:
        // Int32[2,3] or Int32[6].
        if (dimensions.empty())
            out.Print("%u", static_cast<unsigned>(elements.size()));
        out.Print("] {");
        for (size_t i = 0; i < elements.size(); ++i) {
            out.Print("%s", i ? ", " : "");
            elements[i].PrintScalarValue(out);
        }
        out.Print("}");
        return;
    }
    if (m_Type != TypeNull) {
        out.Print(" ");
        PrintScalarValue(out);
    }
}

void OpcUAVariant::PrintScalarValue(CTextOutput& out) const
{
    switch (m_Type) {
    // PrintUAItem stops at the type name for a Null scalar, so this text appears only for array
    // elements.
    case TypeNull: out.Print("null"); return;
    case TypeBoolean: out.Print("%s", m_Signed ? "true" : "false"); return;
    // Stored in a signed field, the largest UInt64 is -1; the cast prints it as
    // 18446744073709551615.
    case TypeUInt64: out.Print("%llu", static_cast<unsigned long long>(m_Signed)); return;
    case TypeFloat:
    case TypeDouble: out.PrintDouble(m_Double); return;
    case TypeString:
    case TypeXmlElement: OpcUAEncoding::PrintString(out, m_String); return;
    case TypeByteString: OpcUAEncoding::PrintHex(out, m_String); return;
    case TypeDateTime: OpcUAEncoding::PrintDateTime(out, m_Signed); return;
    case TypeStatusCode: OpcUAEncoding::PrintStatusCode(out, static_cast<uint32_t>(m_Signed)); return;
    case TypeGuid: OpcUAEncoding::PrintGuid(out, *GetObject<OpcUAGuid>()); return;
    case TypeNodeId: GetNodeId().PrintUAItem(out); return;
    case TypeQualifiedName: GetQualifiedName().PrintUAItem(out); return;
    case TypeLocalizedText: GetLocalizedText().PrintUAItem(out); return;
    case TypeExpandedNodeId: GetObject<OpcUAExpandedNodeId>()->PrintUAItem(out); return;
    case TypeExtensionObject: GetObject<OpcUAExtensionObject>()->PrintUAItem(out); return;
    case TypeDataValue: GetObject<OpcUADataValue>()->PrintUAItem(out); return;
    case TypeVariant: GetObject<OpcUAVariant>()->PrintUAItem(out); return;
    case TypeDiagnosticInfo: GetObject<OpcUADiagnosticInfo>()->PrintUAItem(out); return;
    // The remaining integer types all fit a signed 64-bit number.
    default: out.Print("%lld", static_cast<long long>(m_Signed)); return;
    }
}
