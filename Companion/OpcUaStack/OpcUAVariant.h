#pragma once

// An OPC UA variant: a built-in type id and its value, a scalar or an array.
//
// Logic values and variants convert both ways:
//   BOOL <-> Boolean, SINT <-> SByte, USINT/BYTE -> Byte, INT <-> Int16,
//   UINT/WORD -> UInt16, DINT <-> Int32, UDINT/DWORD -> UInt32,
//   LINT <-> Int64, ULINT/LWORD -> UInt64, REAL <-> Float, LREAL <-> Double,
//   STRING/WSTRING -> String (UTF-8), DATE/DATE_AND_TIME -> DateTime.
// Node ids, qualified names and localized texts (the values of the
// attributes that name a node) have no logic value.
// Going back, Byte gives USINT, UInt16 UINT, UInt32 UDINT, UInt64 ULINT,
// String WSTRING and DateTime DATE_AND_TIME (milliseconds).
// DateTime values are 100-ns units since 1601-01-01 UTC, the same count as
// CZVTimestamp.
#include "OpcUaStackExport.h"

#include "OpcUALocalizedText.h"
#include "OpcUANodeId.h"
#include "OpcUAQualifiedName.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CValue;
class OpcUADataValue;
class OpcUADiagnosticInfo;
class OpcUAExpandedNodeId;
class OpcUAExtensionObject;
struct OpcUAGuid;

class OPCUA_STACK_API OpcUAVariant {
public:
    // The built-in type ids of the binary encoding.
    enum BuiltInType : uint8_t {
        TypeNull = 0,
        TypeBoolean = 1,
        TypeSByte = 2,
        TypeByte = 3,
        TypeInt16 = 4,
        TypeUInt16 = 5,
        TypeInt32 = 6,
        TypeUInt32 = 7,
        TypeInt64 = 8,
        TypeUInt64 = 9,
        TypeFloat = 10,
        TypeDouble = 11,
        TypeString = 12,
        TypeDateTime = 13,
        TypeGuid = 14,
        TypeByteString = 15,
        TypeXmlElement = 16,
        TypeNodeId = 17,
        TypeExpandedNodeId = 18,
        TypeStatusCode = 19,
        TypeQualifiedName = 20,
        TypeLocalizedText = 21,
        TypeExtensionObject = 22,
        TypeDataValue = 23,
        TypeVariant = 24,
        TypeDiagnosticInfo = 25,
    };

    // The null variant.
    OpcUAVariant() = default;
    OpcUAVariant(OpcUAVariant const& other);
    OpcUAVariant(OpcUAVariant&& other) noexcept = default;
    OpcUAVariant& operator=(OpcUAVariant const& other);
    OpcUAVariant& operator=(OpcUAVariant&& other) noexcept = default;
    ~OpcUAVariant() = default;

    BuiltInType GetType() const { return m_Type; }
    bool IsNull() const { return m_Type == TypeNull; }
    void Clear();

    void SetBoolean(bool v);
    void SetSByte(int8_t v);
    void SetByte(uint8_t v);
    void SetInt16(int16_t v);
    void SetUInt16(uint16_t v);
    void SetInt32(int32_t v);
    void SetUInt32(uint32_t v);
    void SetInt64(int64_t v);
    void SetUInt64(uint64_t v);
    void SetFloat(float v);
    void SetDouble(double v);
    void SetString(std::string const& utf8);
    void SetDateTime(int64_t time);

    // The value of the type held; the signed getter also serves Boolean,
    // SByte, Int16, Int32, Int64 and DateTime, the unsigned one Byte, UInt16,
    // UInt32 and UInt64. Meaningless for another type.
    int64_t GetSigned() const { return m_Signed; }
    uint64_t GetUnsigned() const { return static_cast<uint64_t>(m_Signed); }
    float GetFloat() const { return static_cast<float>(m_Double); }
    double GetDouble() const { return m_Double; }
    std::string const& GetString() const { return m_String; }
    // A scalar number (SByte to Double; not Boolean) as a double; false for
    // any other type and for arrays.
    bool GetNumber(double& number) const;

    // Sets the variant from a value of one of the types above; false (and a
    // null variant) for any other type, the undefined value included.
    bool SetVMValue(CValue const& value);
    // The value of a non-null variant; false for the null variant (value
    // left as it was).
    bool GetVMValue(CValue& value) const;

    bool operator==(OpcUAVariant const& other) const;

    // The attribute values that name a node.
    void SetNodeId(OpcUANodeId const& id);
    void SetQualifiedName(OpcUAQualifiedName const& name);
    void SetLocalizedText(OpcUALocalizedText const& text);
    OpcUANodeId const& GetNodeId() const;
    OpcUAQualifiedName const& GetQualifiedName() const;
    OpcUALocalizedText const& GetLocalizedText() const;

    // The other built-in types, arrays and the binary encoding
    // (OpcUAVariantEncoding.cpp). A byte string or XML element is held as its
    // bytes (GetString), a status code as GetUnsigned; expanded node ids,
    // extension objects, data values, nested variants and diagnostic infos as an object
    // (GetObject). An array holds element variants of one type and, for
    // several dimensions, their lengths (the elements in row-major order).
    static constexpr uint32_t UADataType = 24;
    void SetGuid(OpcUAGuid const& v);
    void SetByteString(std::string bytes);
    void SetXmlElement(std::string xml);
    void SetExpandedNodeId(OpcUAExpandedNodeId const& v);
    void SetStatusCode(uint32_t v);
    void SetExtensionObject(OpcUAExtensionObject const& v);
    void SetDataValue(OpcUADataValue const& v);
    void SetVariant(OpcUAVariant const& v);
    void SetDiagnosticInfo(OpcUADiagnosticInfo const& v);
    // The object of the type held (OpcUAGuid for TypeGuid); null for a
    // scalar of another type and for arrays.
    template <class T>
    T const* GetObject() const
    {
        return static_cast<T const*>(m_Object.get());
    }
    // An array of the given element type; every element must be a scalar of
    // that type. Dimensions are given for two or more dimensions only.
    void SetArray(BuiltInType type, std::vector<OpcUAVariant> elements, std::vector<int32_t> dimensions = {});
    bool IsArray() const { return m_IsArray; }
    std::vector<OpcUAVariant> const& GetArray() const;
    std::vector<int32_t> const& GetArrayDimensions() const;
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;
    // The scalar's value alone (no type byte), as in an array element.
    void LoadScalarValue(CBinaryInput& in, BuiltInType type);
    void SaveScalarValue(CBinaryOutput& out) const;
    void PrintScalarValue(CTextOutput& out) const;

private:
    // The members of arrays and of the values that name a node, held out of
    // line: a data value carries a variant, and a history read or a sampling
    // pass handles hundreds of thousands of numbers and strings that never
    // use them.
    struct Rare;
    struct RareDelete {
        void operator()(Rare* rare) const noexcept;
    };
    Rare& MutableRare();
    // The out-of-line members, empty ones for a variant without them.
    Rare const& ReadRare() const;

    void SetObject(BuiltInType type, std::shared_ptr<void const> object);
    bool ObjectsEqual(OpcUAVariant const& other) const;
    void SetSigned(BuiltInType type, int64_t value);

    BuiltInType m_Type = TypeNull;
    bool m_IsArray = false;
    int64_t m_Signed = 0;
    double m_Double = 0.0;
    std::string m_String;
    std::shared_ptr<void const> m_Object;
    std::unique_ptr<Rare, RareDelete> m_Rare;
};
