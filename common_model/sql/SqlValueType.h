#pragma once

// The type of an SQL column or expression: an elementary type code of the
// logic values plus, for STRING (VarChar) and WSTRING (WVarChar), the
// maximum number of characters. Also gives the SQL type names and the
// catalogue answers an ODBC client needs per type.
//
// Operations taking a VarChar mask first test bit t of the mask, t being the
// type code (codes of 32 and more test bit 31): a set bit presents the type
// as VarChar to clients that cannot handle it otherwise.
#include "CommonModelExport.h"
#include "ValueType.h"

#include <cstdint>

class CBinaryInput;
class CBinaryOutput;
class CSqlParseContext;
class CSqlValue;
class CTextInput;
class CTextOutput;

class COMMON_MODEL_API CSqlValueType : public CValueType {
public:
    // Type 0 (NULL), length 1.
    CSqlValueType() : m_Length(1) {}
    // Length 1.
    CSqlValueType(ElementaryType type) : CValueType(type), m_Length(1) {}
    CSqlValueType(ElementaryType type, uint32_t length) : CValueType(type), m_Length(length) {}
    // The value's type; for STRING and WSTRING the current length of the text.
    explicit CSqlValueType(CSqlValue const& value);
    CSqlValueType(CSqlValueType const&) = default;
    CSqlValueType& operator=(CSqlValueType const&) = default;
    virtual ~CSqlValueType();

    // Sets the code; the length becomes 254 for STRING and WSTRING, else 1.
    CSqlValueType& operator=(ElementaryType type);
    bool operator==(CSqlValueType const& other) const
    {
        return m_Type == other.m_Type && m_Length == other.m_Length;
    }
    bool operator!=(CSqlValueType const& other) const { return !(*this == other); }

    uint32_t GetLength() const { return m_Length; }
    void SetLength(uint32_t length) { m_Length = length; }
    void SetType(ElementaryType type, uint32_t length)
    {
        m_Type = type;
        m_Length = length;
    }

    // One type: DATE, TIME, INTERVAL or TIMESTAMP, a type name of the table
    // (ASCII case ignored), VarChar(n) or WVarChar(n) with 1 <= n <= 65535.
    // Errors go to the context at the offending token; false then.
    bool ParseSqlValueType(CSqlParseContext& context);
    // The same over a text, messages discarded.
    bool ParseSqlValueType(CTextInput& input);

    // "VarChar(n)", "WVarChar(n)", else the type name with unsigned names.
    void GetDeclaration(CTextOutput& out) const;
    // "VarChar" for masked types and STRING, else the SQL name of the code;
    // unsigned codes have their own names only with unsignedNames.
    char const* GetSqlTypeName(int varCharMask, bool unsignedNames) const;
    // Bytes of a value in logic memory: STRING length + 2, WSTRING
    // (length + 1) x 2, else the fixed size of the code.
    unsigned int GetRawDataSize() const;
    // "'" for the string types, else "".
    char const* GetLiteralPrefix() const;
    char const* GetLiteralSuffix() const;
    // Same code, either NULL, both numbers or bit strings, or both strings.
    bool CanCompareWith(CSqlValueType const& other) const;

    // ODBC catalogue answers (values of the ODBC standard).
    int GetODBCConciseType(int varCharMask) const;
    int GetODBCType(int varCharMask) const;
    int GetODBCDatetimeIntervalCode(int varCharMask) const;
    int GetODBCBufferLength(int varCharMask) const;
    int GetODBCColumnSize(int varCharMask) const;
    int GetODBCDisplaySize(int varCharMask) const;
    int GetODBCColumnSizeRadix(int varCharMask) const;
    // False (scale 0) for types without a scale.
    bool GetODBCScale(int varCharMask, short& scale) const;
    // 1 unsigned, 0 signed, -1 not applicable.
    int GetODBCUnsigned(int varCharMask) const;

    // u16 version 1, u16 type code, u32 length.
    void Save(CBinaryOutput& out) const;
    // The version is read and not checked.
    void Load(CBinaryInput& in);

    // Whether the mask presents this type as VarChar.
    bool IsMaskedAsVarChar(int varCharMask) const;

protected:
    uint32_t m_Length;
};
