/*
 * Turns SQL type names into elementary type codes and back, and answers ODBC questions about a
 * type. Parsing goes through the sorted name table; the ODBC answers go through a second table
 * indexed by the type code. The string types stand outside that second table, because their sizes
 * follow from m_Length, so each ODBC method deals with them before it looks up a row. Where a mask
 * counts, it is tested before the type itself, so a masked type takes on the VarChar answers.
 */
#include "SqlValueType.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "CommonModelModule.h"
#include "OutputLog.h"
#include "SqlParseContext.h"
#include "SqlValue.h"
#include "TextOutput.h"
#include "Utf8String.h"

#include <strings.h>

namespace {

// One spelling the parser accepts. Several type codes have no entry, BYTE and WORD among them, so
// they cannot be written by a name of their own.
struct SqlTypeName {
    char const* m_pName;
    ElementaryType m_Type;
    // When true, the parser insists on a length in parentheses after the name.
    bool m_bTakesLength;
};

// Sorted in strcasecmp order for the binary search.
SqlTypeName const g_SqlTypeNames[] = {
    {"BigInt", ET_LINT, false},     {"BigUInt", ET_ULINT, false},   {"Boolean", ET_BOOL, false},
    {"Date", ET_DATE, false},       {"Double", ET_LREAL, false},    {"Integer", ET_DINT, false},
    {"Interval", ET_TIME, false},   {"Real", ET_REAL, false},       {"SmallInt", ET_INT, false},
    {"SmallUInt", ET_UINT, false},  {"Time", ET_TIME_OF_DAY, false}, {"Timestamp", ET_DATE_AND_TIME, false},
    {"TinyInt", ET_SINT, false},    {"TinyUInt", ET_USINT, false},  {"UInteger", ET_UDINT, false},
    {"VarChar", ET_STRING, true},   {"WVarChar", ET_WSTRING, true},
};

// Binary search that ignores case; returns null for an unknown name. For "real" it starts at index
// 8 (SmallInt), goes below to 3 (Date), then up through 5 and 6 and matches at 7. An entry added
// out of order could make its neighbours unfindable too.
SqlTypeName const* FindSqlTypeName(std::string const& name)
{
    int low = 0;
    int high = static_cast<int>(sizeof g_SqlTypeNames / sizeof g_SqlTypeNames[0]) - 1;
    while (low <= high) {
        int const middle = (low + high) / 2;
        int const order = strcasecmp(name.c_str(), g_SqlTypeNames[middle].m_pName);
        if (order == 0)
            return &g_SqlTypeNames[middle];
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}

// The ODBC answers of the fixed-size types; scale -1 stands for "none".
struct OdbcRow {
    short m_Concise;
    short m_BufferLength;
    // Decimal digits for integers, mantissa bits for REAL and LREAL, characters for dates and
    // times.
    short m_ColumnSize;
    // Characters needed to show any value, a minus sign included: SINT has 3 digits but needs 4
    // for -128.
    short m_DisplaySize;
    // The base in which the column size counts: 10 or 2, and 0 where the size is no count of
    // digits.
    short m_Radix;
    short m_Scale;
    short m_Unsigned;
};

// The position of a row must equal its ElementaryType code, since RowOf indexes by the code alone.
// The character sizes follow the text forms: a time with milliseconds takes 12 characters, a date
// 10, and a time stamp both plus a blank, 23.
OdbcRow const g_OdbcRows[] = {
    {0, 0, 0, 0, 0, -1, -1},       // 0 NULL
    {-7, 1, 1, 5, 10, 0, -1},      // 1 BOOL: SQL_BIT
    {-6, 1, 3, 4, 10, 0, 0},       // 2 SINT: SQL_TINYINT
    {-6, 1, 3, 3, 10, 0, 1},       // 3 USINT
    {-6, 1, 3, 5, 10, 0, 1},       // 4 BYTE
    {5, 2, 5, 6, 10, 0, 0},        // 5 INT: SQL_SMALLINT
    {5, 2, 5, 5, 10, 0, 1},        // 6 UINT
    {5, 2, 5, 7, 10, 0, 1},        // 7 WORD
    {4, 4, 10, 11, 10, 0, 0},      // 8 DINT: SQL_INTEGER
    {4, 4, 10, 10, 10, 0, 1},      // 9 UDINT
    {4, 4, 10, 11, 10, 0, 1},      // 10 DWORD
    {-5, 8, 19, 20, 10, 0, 0},     // 11 LINT: SQL_BIGINT
    {-5, 8, 20, 20, 10, 0, 1},     // 12 ULINT
    {-5, 8, 20, 19, 10, 0, 1},     // 13 LWORD
    {7, 4, 24, 13, 2, -1, 0},      // 14 REAL: SQL_REAL
    {8, 8, 53, 22, 2, -1, 0},      // 15 LREAL: SQL_DOUBLE
    {110, 34, 16, 24, 0, 3, -1},   // 16 TIME: SQL_INTERVAL_DAY_TO_SECOND
    {92, 6, 12, 12, 0, 3, -1},     // 17 TOD: SQL_TYPE_TIME
    {91, 6, 10, 10, 0, 0, -1},     // 18 DATE: SQL_TYPE_DATE
    {93, 16, 23, 23, 0, 3, -1},    // 19 DT: SQL_TYPE_TIMESTAMP
};

// The string types have no row because no fixed size fits them. These are the ODBC codes
// SQL_VARCHAR and SQL_WVARCHAR.
constexpr int SqlVarChar = 12;
constexpr int SqlWVarChar = -9;

// Codes 0 to 19 have a row. A code past the end gets the NULL row instead of reading beyond the
// table.
OdbcRow const& RowOf(ElementaryType type)
{
    return type < sizeof g_OdbcRows / sizeof g_OdbcRows[0] ? g_OdbcRows[type] : g_OdbcRows[0];
}

} // namespace

CSqlValueType::CSqlValueType(CSqlValue const& value) : CValueType(value.GetType()), m_Length(1)
{
    // The base constructor has already set m_Type, so it decides here which text, if any, is
    // measured. Other types keep length 1.
    if (m_Type == ET_STRING || m_Type == ET_WSTRING) {
        m_Length = m_Type == ET_STRING ? Utf8StringLen(value.GetUtf8String()) : Utf16StringLen(value.GetUtf16String());
    }
}

CSqlValueType::~CSqlValueType() = default;

// Differs from the constructor that takes only a code: assigning ET_STRING gives length 254, while
// constructing from ET_STRING gives 1.
CSqlValueType& CSqlValueType::operator=(ElementaryType type)
{
    m_Type = type;
    m_Length = (type == ET_STRING || type == ET_WSTRING) ? 254 : 1;
    return *this;
}

// Reads one token for the plain types and four for the string types: name, parenthesis, number,
// parenthesis. The four date and time words arrive as reserved words with tokens of their own, so
// they never get as far as the name search. Whatever follows the type stays unread for the caller.
bool CSqlValueType::ParseSqlValueType(CSqlParseContext& context)
{
    CParseToken token;
    switch (context.GetSQLToken(token)) {
    case SqlRW_DATE:
        SetType(ET_DATE, 1);
        return true;
    // SQL TIME is a time of day. The duration type ET_TIME is written INTERVAL, so the two similar
    // names must not be swapped.
    case SqlRW_TIME:
        SetType(ET_TIME_OF_DAY, 1);
        return true;
    case SqlRW_INTERVAL:
        SetType(ET_TIME, 1);
        return true;
    case SqlRW_TIMESTAMP:
        SetType(ET_DATE_AND_TIME, 1);
        return true;
    case ParseTokenIdentifier:
        break;
    default:
        context.LogUnexpectedTokenError(token, "Type Name");
        return false;
    }
    SqlTypeName const* entry = FindSqlTypeName(token.Text());
    if (entry == nullptr) {
        context.LogTokenError(token, g_CommonModelModule, CM_MSG_SQL_INVALID_TYPE_NAME, token.Text().c_str());
        return false;
    }
    // Stored before the length is known. If the length part then fails, the object is left with
    // the string type and length 1, so its content counts only after a true result.
    SetType(entry->m_Type, 1);
    if (!entry->m_bTakesLength)
        return true;

    if (context.GetSQLToken(token) != '(') {
        context.LogUnexpectedTokenError(token, "(");
        return false;
    }
    if (context.GetSQLToken(token) != SqlTokenInteger) {
        context.LogUnexpectedTokenError(token, "String Length");
        return false;
    }
    // Digits only; anything longer than six digits is out of range anyway
    // and is not summed, so no length can overflow.
    std::string const& digits = token.Text();
    // The check after every digit keeps the sum small: at most 65535 * 10 + 9 = 655359, far inside
    // 32 bits. "70000" passes 7, 70, 700 and 7000 and stops at 70000.
    uint32_t length = 0;
    bool tooLong = false;
    for (char c : digits) {
        length = length * 10 + static_cast<uint32_t>(c - '0');
        if (length > 65535) {
            tooLong = true;
            break;
        }
    }
    // Zero is refused along with lengths that are too big. The token is still the number, so the
    // error points at it.
    if (tooLong || length == 0) {
        context.LogTokenError(token, g_CommonModelModule, CM_MSG_SQL_STRING_LENGTH);
        return false;
    }
    m_Length = length;
    if (context.GetSQLToken(token) != ')') {
        context.LogUnexpectedTokenError(token, ")");
        return false;
    }
    return true;
}

// Runs the same parser with a log that swallows the messages, so the caller learns only whether it
// worked.
bool CSqlValueType::ParseSqlValueType(CTextInput& input)
{
    COutputLogNull log;
    CSqlParseContext context(&input, &log);
    return ParseSqlValueType(context);
}

// Passes mask 0 so that nothing is disguised, and asks for unsigned names so that USINT prints as
// TinyUInt and parses back to USINT. BYTE prints as TinyUInt too, and therefore comes back as
// USINT.
void CSqlValueType::GetDeclaration(CTextOutput& out) const
{
    if (m_Type == ET_STRING)
        out.Print("VarChar(%u)", m_Length);
    else if (m_Type == ET_WSTRING)
        out.Print("WVarChar(%u)", m_Length);
    else
        out.Print("%s", GetSqlTypeName(0, true));
}

// LINT has code 11, so a mask of 2048 (bit 11) presents it as VarChar. The mask is shifted as an
// unsigned value, which keeps bit 31 usable without sign extension.
bool CSqlValueType::IsMaskedAsVarChar(int varCharMask) const
{
    unsigned const bit = m_Type < 32 ? static_cast<unsigned>(m_Type) : 31u;
    return (static_cast<uint32_t>(varCharMask) >> bit & 1u) != 0;
}

// Without unsignedNames an unsigned code shares the name of the signed type of its width, so UDINT
// and DINT both read "Integer". The group codes such as ET_ANY_NUM get descriptive names which the
// parser does not know.
char const* CSqlValueType::GetSqlTypeName(int varCharMask, bool unsignedNames) const
{
    if (IsMaskedAsVarChar(varCharMask) || m_Type == ET_STRING)
        return "VarChar";
    switch (m_Type) {
    case ET_UNDEFINED: return "Null";
    case ET_BOOL: return "Boolean";
    case ET_SINT: return "TinyInt";
    case ET_USINT:
    case ET_BYTE: return unsignedNames ? "TinyUInt" : "TinyInt";
    case ET_INT: return "SmallInt";
    case ET_UINT:
    case ET_WORD: return unsignedNames ? "SmallUInt" : "SmallInt";
    case ET_DINT:
    case ET_ANY_INT: return "Integer";
    case ET_UDINT:
    case ET_DWORD: return unsignedNames ? "UInteger" : "Integer";
    case ET_LINT: return "BigInt";
    case ET_ULINT:
    case ET_LWORD: return unsignedNames ? "BigUInt" : "BigInt";
    case ET_REAL: return "Real";
    case ET_LREAL: return "Double";
    case ET_TIME: return "Interval";
    case ET_TIME_OF_DAY: return "Time";
    case ET_DATE: return "Date";
    case ET_DATE_AND_TIME: return "Timestamp";
    case ET_WSTRING: return "WVarChar";
    case ET_ANY_MAGNITUDE: return "Integer/Real/Interval";
    case ET_ANY_NUM: return "Integer/Real";
    default: return "Unknown";
    }
}

// With length 10 a STRING takes 12 bytes and a WSTRING 22.
unsigned int CSqlValueType::GetRawDataSize() const
{
    if (m_Type == ET_STRING)
        return m_Length + 2;
    if (m_Type == ET_WSTRING)
        return (m_Length + 1) * 2;
    return CValueType::GetSize();
}

char const* CSqlValueType::GetLiteralPrefix() const
{
    return (m_Type == ET_STRING || m_Type == ET_WSTRING) ? "'" : "";
}

// The same quote opens and closes a literal, so the prefix serves for both ends.
char const* CSqlValueType::GetLiteralSuffix() const
{
    return GetLiteralPrefix();
}

// The rule is symmetric and ignores lengths: VarChar(10) can be compared with WVarChar(300). NULL
// is settled first because it goes with every type.
bool CSqlValueType::CanCompareWith(CSqlValueType const& other) const
{
    if (m_Type == other.m_Type || m_Type == ET_UNDEFINED || other.m_Type == ET_UNDEFINED)
        return true;
    auto numberOrBits = [](CValueType const& t) { return t.IsTypeOf(ET_ANY_NUM) || t.IsTypeOf(ET_ANY_BIT); };
    if (numberOrBits(*this) && numberOrBits(other))
        return true;
    return IsTypeOf(ET_ANY_STRING) && other.IsTypeOf(ET_ANY_STRING);
}

int CSqlValueType::GetODBCConciseType(int varCharMask) const
{
    if (IsMaskedAsVarChar(varCharMask) || m_Type == ET_STRING)
        return SqlVarChar;
    if (m_Type == ET_WSTRING)
        return SqlWVarChar;
    return RowOf(m_Type).m_Concise;
}

// ODBC splits the date and time types into a general type and a subcode, which comes from
// GetODBCDatetimeIntervalCode. The concise code joins them: DATE is 9 and 1, giving 91; the
// interval is 10 and 10, giving 110. Both methods must be called with the same mask to yield a
// matching pair.
int CSqlValueType::GetODBCType(int varCharMask) const
{
    if (!IsMaskedAsVarChar(varCharMask)) {
        if (m_Type == ET_DATE || m_Type == ET_TIME_OF_DAY || m_Type == ET_DATE_AND_TIME)
            return 9; // SQL_DATETIME
        if (m_Type == ET_TIME)
            return 10; // SQL_INTERVAL
    }
    return GetODBCConciseType(varCharMask);
}

int CSqlValueType::GetODBCDatetimeIntervalCode(int varCharMask) const
{
    // A masked type is plain text and has no subcode.
    if (IsMaskedAsVarChar(varCharMask))
        return 0;
    switch (m_Type) {
    case ET_TIME: return 10;
    case ET_DATE: return 1;
    case ET_TIME_OF_DAY: return 2;
    case ET_DATE_AND_TIME: return 3;
    default: return 0;
    }
}

int CSqlValueType::GetODBCBufferLength(int varCharMask) const
{
    // A masked value travels as text, so it needs room for its characters: LINT asks for 20 bytes
    // instead of 8.
    if (IsMaskedAsVarChar(varCharMask))
        return GetODBCDisplaySize(varCharMask);
    if (m_Type == ET_STRING)
        return static_cast<int>(m_Length);
    if (m_Type == ET_WSTRING)
        return static_cast<int>(m_Length * 2);
    return RowOf(m_Type).m_BufferLength;
}

int CSqlValueType::GetODBCColumnSize(int varCharMask) const
{
    // The size of a text column counts characters, so masked LINT gives 20 where the plain type
    // gives 19 digits.
    if (IsMaskedAsVarChar(varCharMask))
        return GetODBCDisplaySize(varCharMask);
    if (m_Type == ET_STRING || m_Type == ET_WSTRING)
        return static_cast<short>(m_Length);
    return RowOf(m_Type).m_ColumnSize;
}

// The mask plays no part, since the answer is already a number of characters. The buffer length
// and column size of masked types build on it.
int CSqlValueType::GetODBCDisplaySize(int /*varCharMask*/) const
{
    if (m_Type == ET_STRING || m_Type == ET_WSTRING)
        return static_cast<short>(m_Length);
    return RowOf(m_Type).m_DisplaySize;
}

// Text has no digits to count, hence 0 for strings and masked types.
int CSqlValueType::GetODBCColumnSizeRadix(int varCharMask) const
{
    if (IsMaskedAsVarChar(varCharMask) || m_Type == ET_STRING || m_Type == ET_WSTRING)
        return 0;
    return RowOf(m_Type).m_Radix;
}

// The result tells a scale of 0 from no scale at all: DINT gives true with 0, REAL gives false
// with 0, and a time stamp gives true with 3 for its milliseconds.
bool CSqlValueType::GetODBCScale(int varCharMask, short& scale) const
{
    scale = 0;
    if (IsMaskedAsVarChar(varCharMask) || m_Type == ET_STRING || m_Type == ET_WSTRING)
        return false;
    short const value = RowOf(m_Type).m_Scale;
    if (value < 0)
        return false;
    scale = value;
    return true;
}

// The mask is ignored, so a masked UINT still answers 1.
int CSqlValueType::GetODBCUnsigned(int /*varCharMask*/) const
{
    if (m_Type == ET_STRING || m_Type == ET_WSTRING)
        return -1;
    return RowOf(m_Type).m_Unsigned;
}

// The casts fix the widths at 2, 2 and 4 bytes, whatever the members' own types are. Load depends
// on exactly this layout.
void CSqlValueType::Save(CBinaryOutput& out) const
{
    out << static_cast<unsigned short>(1) << static_cast<unsigned short>(m_Type) << static_cast<unsigned int>(m_Length);
}

// Reads into locals of the widths that Save wrote and sets both members only at the end, so an
// exception from the reader leaves the object as it was.
void CSqlValueType::Load(CBinaryInput& in)
{
    unsigned short version = 0;
    unsigned short type = 0;
    unsigned int length = 0;
    in >> version >> type >> length;
    m_Type = static_cast<ElementaryType>(type);
    m_Length = length;
}
