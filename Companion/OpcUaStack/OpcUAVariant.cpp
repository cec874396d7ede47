/*
 * Holds an OPC UA value as a type id plus storage that several types share: one signed 64-bit
 * field for integers, Booleans and times, one double for both floating types, one string for text.
 * Arrays and the values that name a node live in a separately allocated Rare. A setter clears the
 * variant, records the type and fills the member that type uses. The plain getters return their
 * member without checking the type, so callers look at it first. Conversion from logic values goes
 * through the same setters.
 */
#include "OpcUAVariant.h"

#include "Value.h"
#include "ZVTimestamp.h"

// Complete only in this file, so whatever creates, copies or deletes a Rare has to be defined
// here.
struct OpcUAVariant::Rare {
    std::vector<OpcUAVariant> m_Array;
    std::vector<int32_t> m_Dimensions;
    OpcUANodeId m_NodeId;
    OpcUAQualifiedName m_QualifiedName;
    OpcUALocalizedText m_LocalizedText;
};

// Rare is copied in depth because each variant owns its own. The object is shared between copies
// instead, which works because it is held as const.
OpcUAVariant::OpcUAVariant(OpcUAVariant const& other)
    : m_Type(other.m_Type)
    , m_IsArray(other.m_IsArray)
    , m_Signed(other.m_Signed)
    , m_Double(other.m_Double)
    , m_String(other.m_String)
    , m_Object(other.m_Object)
    , m_Rare(other.m_Rare ? new Rare(*other.m_Rare) : nullptr)
{
}

// Out of line because deleting needs the complete Rare, while the defaulted destructor and moves
// in the header see only its declaration.
void OpcUAVariant::RareDelete::operator()(Rare* rare) const noexcept { delete rare; }

// Both vectors arrive by value, so Clear cannot destroy them even if they were copied from this
// variant's own array. A 2 by 3 array passes six elements and the dimensions {2, 3}.
void OpcUAVariant::SetArray(BuiltInType type, std::vector<OpcUAVariant> elements, std::vector<int32_t> dimensions)
{
    Clear();
    m_Type = type;
    m_IsArray = true;
    Rare& rare = MutableRare();
    rare.m_Array = std::move(elements);
    rare.m_Dimensions = std::move(dimensions);
}

OpcUAVariant& OpcUAVariant::operator=(OpcUAVariant const& other)
{
    if (this != &other) {
        m_Type = other.m_Type;
        m_IsArray = other.m_IsArray;
        m_Signed = other.m_Signed;
        m_Double = other.m_Double;
        m_String = other.m_String;
        m_Object = other.m_Object;
        // Without the reset, a variant that changes from an array to a number would keep its old
        // elements. An existing Rare is assigned to, which saves an allocation.
        if (!other.m_Rare)
            m_Rare.reset();
        else if (m_Rare)
            *m_Rare = *other.m_Rare;
        else
            m_Rare.reset(new Rare(*other.m_Rare));
    }
    return *this;
}

OpcUAVariant::Rare& OpcUAVariant::MutableRare()
{
    if (!m_Rare)
        m_Rare.reset(new Rare());
    return *m_Rare;
}

OpcUAVariant::Rare const& OpcUAVariant::ReadRare() const
{
    // One shared empty instance lets the getters return references without allocating. A reference
    // into m_Rare itself ends with the next Clear, and so with the next setter.
    static Rare const empty;
    return m_Rare ? *m_Rare : empty;
}

OpcUANodeId const& OpcUAVariant::GetNodeId() const { return ReadRare().m_NodeId; }
OpcUAQualifiedName const& OpcUAVariant::GetQualifiedName() const { return ReadRare().m_QualifiedName; }
OpcUALocalizedText const& OpcUAVariant::GetLocalizedText() const { return ReadRare().m_LocalizedText; }
std::vector<OpcUAVariant> const& OpcUAVariant::GetArray() const { return ReadRare().m_Array; }
std::vector<int32_t> const& OpcUAVariant::GetArrayDimensions() const { return ReadRare().m_Dimensions; }

void OpcUAVariant::Clear()
{
    // Every setter clears first and then fills only the members of its type,
    // so the out-of-line members exist only while the variant is an array or
    // names a node.
    m_Type = TypeNull;
    m_Signed = 0;
    m_Double = 0.0;
    m_String.clear();
    m_IsArray = false;
    m_Object.reset();
    m_Rare.reset();
}

void OpcUAVariant::SetSigned(BuiltInType type, int64_t value)
{
    Clear();
    m_Type = type;
    m_Signed = value;
}

void OpcUAVariant::SetBoolean(bool v) { SetSigned(TypeBoolean, v ? 1 : 0); }
void OpcUAVariant::SetSByte(int8_t v) { SetSigned(TypeSByte, v); }
void OpcUAVariant::SetByte(uint8_t v) { SetSigned(TypeByte, v); }
void OpcUAVariant::SetInt16(int16_t v) { SetSigned(TypeInt16, v); }
void OpcUAVariant::SetUInt16(uint16_t v) { SetSigned(TypeUInt16, v); }
void OpcUAVariant::SetInt32(int32_t v) { SetSigned(TypeInt32, v); }
void OpcUAVariant::SetUInt32(uint32_t v) { SetSigned(TypeUInt32, v); }
void OpcUAVariant::SetInt64(int64_t v) { SetSigned(TypeInt64, v); }
// Values above the signed range keep their bits: 18446744073709551615 is stored as -1, and
// GetUnsigned casts it back.
void OpcUAVariant::SetUInt64(uint64_t v) { SetSigned(TypeUInt64, static_cast<int64_t>(v)); }
void OpcUAVariant::SetDateTime(int64_t time) { SetSigned(TypeDateTime, time); }

void OpcUAVariant::SetFloat(float v)
{
    Clear();
    m_Type = TypeFloat;
    m_Double = v;
}

void OpcUAVariant::SetDouble(double v)
{
    Clear();
    m_Type = TypeDouble;
    m_Double = v;
}

void OpcUAVariant::SetString(std::string const& utf8)
{
    Clear();
    m_Type = TypeString;
    m_String = utf8;
}

bool OpcUAVariant::SetVMValue(CValue const& value)
{
    switch (value.GetType()) {
    case ET_BOOL: SetBoolean(value.GetBool()); return true;
    case ET_SINT: SetSByte(value.GetSINT()); return true;
    // The variant has one unsigned type per width, so the bit-string type shares the case of the
    // unsigned integer.
    case ET_USINT:
    case ET_BYTE: SetByte(value.GetUSINT()); return true;
    case ET_INT: SetInt16(value.GetINT()); return true;
    case ET_UINT:
    case ET_WORD: SetUInt16(value.GetUINT()); return true;
    case ET_DINT: SetInt32(value.GetDINT()); return true;
    case ET_UDINT:
    case ET_DWORD: SetUInt32(value.GetUDINT()); return true;
    case ET_LINT: SetInt64(value.GetLINT()); return true;
    case ET_ULINT:
    case ET_LWORD: SetUInt64(value.GetULINT()); return true;
    case ET_REAL: SetFloat(value.GetREAL()); return true;
    case ET_LREAL: SetDouble(value.GetLREAL()); return true;
    case ET_STRING:
    case ET_WSTRING: {
        std::string text;
        value.GetStringValue(text);
        SetString(text);
        return true;
    }
    case ET_DATE:
    case ET_DATE_AND_TIME: {
        CZVTimestamp time;
        value.GetTimestampValue(time);
        SetDateTime(time.GetValue());
        return true;
    }
    default:
        Clear();
        return false;
    }
}

bool OpcUAVariant::GetVMValue(CValue& value) const
{
    switch (m_Type) {
    case TypeBoolean: value.SetBool(m_Signed != 0); return true;
    case TypeSByte: value.SetInteger(m_Signed, ET_SINT); return true;
    case TypeByte: value.SetInteger(m_Signed, ET_USINT); return true;
    case TypeInt16: value.SetInteger(m_Signed, ET_INT); return true;
    case TypeUInt16: value.SetInteger(m_Signed, ET_UINT); return true;
    case TypeInt32: value.SetInteger(m_Signed, ET_DINT); return true;
    case TypeUInt32: value.SetInteger(m_Signed, ET_UDINT); return true;
    case TypeInt64: value.SetInteger(m_Signed, ET_LINT); return true;
    case TypeUInt64: value.SetInteger(m_Signed, ET_ULINT); return true;
    case TypeFloat: value.SetFloat(static_cast<float>(m_Double)); return true;
    case TypeDouble: value.SetDouble(m_Double); return true;
    case TypeString: value.SetString(m_String, ET_WSTRING); return true;
    case TypeDateTime: value.SetTimestamp(CZVTimestamp(m_Signed)); return true;
    // Types not named in this switch, such as Guid and StatusCode, also end here with the value
    // untouched.
    case TypeNull:
    case TypeNodeId:
    case TypeQualifiedName:
    case TypeLocalizedText:
    default: break;
    }
    return false;
}

bool OpcUAVariant::operator==(OpcUAVariant const& other) const
{
    // No numeric conversion takes place: an Int32 5 and an Int64 5 are unequal.
    if (m_Type != other.m_Type || m_IsArray != other.m_IsArray)
        return false;
    if (m_IsArray)
        return GetArray() == other.GetArray() && GetArrayDimensions() == other.GetArrayDimensions();
    if (m_Object || other.m_Object)
        return ObjectsEqual(other);
    switch (m_Type) {
    case TypeNull: return true;
    case TypeFloat:
    case TypeDouble: return m_Double == other.m_Double;
    case TypeString:
    case TypeByteString:
    case TypeXmlElement: return m_String == other.m_String;
    case TypeNodeId: return GetNodeId() == other.GetNodeId();
    case TypeQualifiedName: return GetQualifiedName() == other.GetQualifiedName();
    case TypeLocalizedText: return GetLocalizedText() == other.GetLocalizedText();
    // Serves Boolean, the integers, DateTime and status codes, which are all held in m_Signed.
    default: return m_Signed == other.m_Signed;
    }
}

void OpcUAVariant::SetNodeId(OpcUANodeId const& id)
{
    Clear();
    m_Type = TypeNodeId;
    MutableRare().m_NodeId = id;
}

void OpcUAVariant::SetQualifiedName(OpcUAQualifiedName const& name)
{
    Clear();
    m_Type = TypeQualifiedName;
    MutableRare().m_QualifiedName = name;
}

void OpcUAVariant::SetLocalizedText(OpcUALocalizedText const& text)
{
    Clear();
    m_Type = TypeLocalizedText;
    MutableRare().m_LocalizedText = text;
}

bool OpcUAVariant::GetNumber(double& number) const
{
    // For an array m_Type names the element type, so without this test an Int32 array would report
    // the number 0.
    if (m_IsArray)
        return false;
    switch (m_Type) {
    case TypeSByte:
    case TypeInt16:
    case TypeInt32:
    case TypeInt64:
        number = static_cast<double>(GetSigned());
        return true;
    case TypeByte:
    case TypeUInt16:
    case TypeUInt32:
    case TypeUInt64:
        // Read as unsigned because a large UInt64 is stored negative and would otherwise come out
        // below zero. Integers beyond 2 to the power 53 may be rounded in a double.
        number = static_cast<double>(GetUnsigned());
        return true;
    case TypeFloat:
    case TypeDouble:
        number = m_Double;
        return true;
    default:
        return false;
    }
}
