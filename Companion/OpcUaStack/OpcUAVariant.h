#pragma once

// A scalar OPC UA variant: a built-in type id and its value. Only the scalar
// types that tag values map to are held; arrays and structures are not.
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
#include <string>

class CValue;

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
        TypeNodeId = 17,
        TypeQualifiedName = 20,
        TypeLocalizedText = 21,
    };

    // The null variant.
    OpcUAVariant() = default;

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
    OpcUANodeId const& GetNodeId() const { return m_NodeId; }
    OpcUAQualifiedName const& GetQualifiedName() const { return m_QualifiedName; }
    OpcUALocalizedText const& GetLocalizedText() const { return m_LocalizedText; }

private:
    void SetSigned(BuiltInType type, int64_t value);

    BuiltInType m_Type = TypeNull;
    int64_t m_Signed = 0;
    double m_Double = 0.0;
    std::string m_String;
    OpcUANodeId m_NodeId;
    OpcUAQualifiedName m_QualifiedName;
    OpcUALocalizedText m_LocalizedText;
};
