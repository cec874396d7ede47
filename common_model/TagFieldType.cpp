/*
 * Interprets the pair of field type and element type that describes a tag field. ET_COMPOSITE
 * marks an array and ET_POINTER a value held by reference; in both cases the element type tells
 * what is inside. Comparison works on the resolved type, while the stored record keeps both raw
 * codes.
 */
#include "TagFieldType.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

#include <cstdio>

namespace {

bool IsStringType(ElementaryType t)
{
    return t == ET_STRING || t == ET_WSTRING;
}

} // namespace

ElementaryType CTagFieldType::GetFieldType() const
{
    switch (m_FieldType.GetType()) {
    case ET_COMPOSITE:
        return m_ElementType.GetType();
    // A string held by reference reports its string type, so it compares equal to a directly held
    // one.
    case ET_POINTER:
        return IsStringType(m_ElementType.GetType()) ? m_ElementType.GetType() : ET_UNDEFINED;
    default:
        return m_FieldType.GetType();
    }
}

bool CTagFieldType::IsEquivalentTo(CTagFieldType const& other) const
{
    // Needed because GetFieldType drops the array mark: an array of REAL and a single REAL both
    // resolve to REAL.
    if (IsArray() != other.IsArray())
        return false;
    return CValueType(GetFieldType()).GetCanonicalVarType() == CValueType(other.GetFieldType()).GetCanonicalVarType();
}

// Unlike GetFieldType, this names the element type of whatever ET_POINTER refers to, string or
// not. Longer text is cut to TextSize, so the buffer must have that many bytes.
char* CTagFieldType::ToText(char* buffer) const
{
    if (IsArray())
        std::snprintf(buffer, TextSize, "Array of %s", m_ElementType.GetTypeName(false));
    else if (m_FieldType.GetType() == ET_POINTER)
        std::snprintf(buffer, TextSize, "%s", m_ElementType.GetTypeName(false));
    else
        std::snprintf(buffer, TextSize, "%s", m_FieldType.GetTypeName(false));
    return buffer;
}

void CTagFieldType::SaveFieldType(CBinaryOutput& out) const
{
    out << static_cast<unsigned char>(1) << static_cast<unsigned char>(m_FieldType.GetType())
        << static_cast<unsigned char>(m_ElementType.GetType());
}

void CTagFieldType::LoadFieldType(CBinaryInput& in)
{
    unsigned char version = 0, fieldType = 0, elementType = 0;
    in >> version >> fieldType >> elementType;
    m_FieldType = CValueType(static_cast<ElementaryType>(fieldType));
    m_ElementType = CValueType(static_cast<ElementaryType>(elementType));
}
