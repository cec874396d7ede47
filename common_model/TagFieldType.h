#pragma once

// The data type of one field of a tag (a property, a data field, an argument
// of a tag command): a single value, an array of an element type, or a string
// held by reference.
#include "CommonModelExport.h"
#include "ValueType.h"

class CBinaryInput;
class CBinaryOutput;

class COMMON_MODEL_API CTagFieldType {
public:
    // Room ToText needs, terminator included.
    static constexpr unsigned TextSize = 64;

    CTagFieldType() = default;
    CTagFieldType(ElementaryType fieldType) : m_FieldType(fieldType) {}
    CTagFieldType(ElementaryType fieldType, ElementaryType elementType)
        : m_FieldType(fieldType), m_ElementType(elementType) {}
    CTagFieldType(CTagFieldType const&) = default;
    CTagFieldType& operator=(CTagFieldType const&) = default;
    // A bare type code: a single value of that type.
    CTagFieldType& operator=(ElementaryType fieldType)
    {
        m_FieldType = fieldType;
        m_ElementType = ET_UNDEFINED;
        return *this;
    }

    bool IsArray() const { return m_FieldType.GetType() == ET_COMPOSITE; }
    // The element type of an array or of a string held by reference; 0 for
    // any other POINTER; else the field type.
    ElementaryType GetFieldType() const;
    ElementaryType GetRawFieldType() const { return m_FieldType.GetType(); }
    ElementaryType GetElementType() const { return m_ElementType.GetType(); }

    // Both or neither are arrays and their canonical types are equal.
    bool IsEquivalentTo(CTagFieldType const& other) const;
    // "Array of REAL", "WSTRING", "DINT"... into buffer (TextSize bytes);
    // returns buffer.
    char* ToText(char* buffer) const;

    // u8 record version 1, u8 field type, u8 element type.
    void SaveFieldType(CBinaryOutput& out) const;
    // The record version is read and not checked.
    void LoadFieldType(CBinaryInput& in);

private:
    CValueType m_FieldType;
    CValueType m_ElementType;
};
