// Type codes: names, sizes, categories, promotion order and integer ranges.
#include "ValueType.h"

#include <cstring>

namespace {

// One row per concrete code. The names are string literals, so pointers handed out by GetTypeName
// stay valid and must not be freed. A size of 0 marks codes without a fixed size, such as STRING
// and COMPOSITE.
struct TypeRow {
    char const* m_pLongName;
    char const* m_pShortName;
    unsigned m_Size;
};

// Indexed by the concrete codes 0 to 27.
constexpr TypeRow g_Types[ET_CONCRETE_TYPE_COUNT] = {
    {"Undefined", "Undefined", 0},
    {"BOOL", "BOOL", 1},
    {"SINT", "SINT", 1},
    {"USINT", "USINT", 1},
    {"BYTE", "BYTE", 1},
    {"INT", "INT", 2},
    {"UINT", "UINT", 2},
    {"WORD", "WORD", 2},
    {"DINT", "DINT", 4},
    {"UDINT", "UDINT", 4},
    {"DWORD", "DWORD", 4},
    {"LINT", "LINT", 8},
    {"ULINT", "ULINT", 8},
    {"LWORD", "LWORD", 8},
    {"REAL", "REAL", 4},
    {"LREAL", "LREAL", 8},
    {"TIME", "T", 8},
    {"TIME_OF_DAY", "TOD", 4},
    {"DATE", "D", 4},
    {"DATE_AND_TIME", "DT", 8},
    {"STRING", "STRING", 0},
    {"WSTRING", "WSTRING", 0},
    {"POINTER", "POINTER", 8},
    {"COMPOSITE", "COMPOSITE", 0},
    {"COMPOSITE_STRING", "COMPOSITE_STRING", 0},
    {"CHAR", "CHAR", 1},
    {"WCHAR", "WCHAR", 2},
    {"TYPE", "TYPE", 3},
};

// Indexed by the category codes 41 to 54.
constexpr char const* g_CategoryNames[] = {
    "ANY_ELEMENTARY", "ANY_MAGNITUDE", "ANY_NUM",  "ANY_REAL",  "ANY_INT",  "ANY_SIGNED", "ANY_UNSIGNED",
    "ANY_BIT",        "ANY_INTEGRAL",  "ANY_CHARS", "ANY_STRING", "ANY_CHAR", "ANY_DATE",   "ANY",
};

// Works without the locale; characters outside A to Z pass unchanged and so match only themselves.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the n bytes at a and b are equal ignoring ASCII case.
bool EqualNoCase(char const* a, char const* b, size_t n)
{
    // There is no terminator check, so both arguments must have n readable bytes; FindType ensures
    // this by comparing the lengths first.
    for (size_t i = 0; i < n; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// True when text starts with "<name>#" (ASCII case ignored); then advances
// text past the "#". Stops at the text's terminator, so it never reads past it.
bool TakePrefix(char const*& text, char const* name)
{
    // Compared as the name is read: a literal is tried against every type
    // name, and most fail at their first character.
    size_t n = 0;
    for (; name[n] != '\0'; ++n)
        if (text[n] == '\0' || AsciiLower(text[n]) != AsciiLower(name[n]))
            return false;
    // Requiring "#" right after the name keeps a short name from matching a longer one: for
    // "TIME#5s", the name "T" fails here because "I" follows. On failure text is unmoved, so the
    // caller can try the next name.
    if (text[n] != '#')
        return false;
    text += n + 1;
    return true;
}

bool IsSigned(ElementaryType t) { return t == ET_SINT || t == ET_INT || t == ET_DINT || t == ET_LINT; }
bool IsUnsigned(ElementaryType t) { return t == ET_USINT || t == ET_UINT || t == ET_UDINT || t == ET_ULINT; }
// BOOL counts as a bit type here, beside the four wider bit strings.
bool IsBit(ElementaryType t)
{
    return t == ET_BOOL || t == ET_BYTE || t == ET_WORD || t == ET_DWORD || t == ET_LWORD;
}
bool IsInt(ElementaryType t) { return IsSigned(t) || IsUnsigned(t); }
bool IsReal(ElementaryType t) { return t == ET_REAL || t == ET_LREAL; }
bool IsNum(ElementaryType t) { return IsInt(t) || IsReal(t); }
bool IsString(ElementaryType t) { return t == ET_STRING || t == ET_WSTRING; }
bool IsChar(ElementaryType t) { return t == ET_CHAR || t == ET_WCHAR; }
// TIME is a duration and is left out, so callers that want it test for it separately.
bool IsDate(ElementaryType t) { return t == ET_TIME_OF_DAY || t == ET_DATE || t == ET_DATE_AND_TIME; }

} // namespace

// The names accepted in source text, searched in order by FindType and ParseTypePrefix. Long and
// short spellings have separate rows with the same code, the flag marking the short one.
CValueType::TypeInformation const CValueType::m_TypeInformation[] = {
    {"BOOL", ET_BOOL, false},
    {"SINT", ET_SINT, false},
    {"USINT", ET_USINT, false},
    {"BYTE", ET_BYTE, false},
    {"INT", ET_INT, false},
    {"UINT", ET_UINT, false},
    {"WORD", ET_WORD, false},
    {"DINT", ET_DINT, false},
    {"UDINT", ET_UDINT, false},
    {"DWORD", ET_DWORD, false},
    {"LINT", ET_LINT, false},
    {"ULINT", ET_ULINT, false},
    {"LWORD", ET_LWORD, false},
    {"TIME", ET_TIME, false},
    {"T", ET_TIME, true},
    {"REAL", ET_REAL, false},
    {"LREAL", ET_LREAL, false},
    {"TIME_OF_DAY", ET_TIME_OF_DAY, false},
    {"TOD", ET_TIME_OF_DAY, true},
    {"DATE", ET_DATE, false},
    {"D", ET_DATE, true},
    {"DATE_AND_TIME", ET_DATE_AND_TIME, false},
    {"DT", ET_DATE_AND_TIME, true},
    {"STRING", ET_STRING, false},
    {"WSTRING", ET_WSTRING, false},
    {"POINTER", ET_POINTER, false},
    {"CHAR", ET_CHAR, false},
    {"WCHAR", ET_WCHAR, false},
};

unsigned const CValueType::m_TypeInformationCount =
    sizeof CValueType::m_TypeInformation / sizeof CValueType::m_TypeInformation[0];

// Promotion rank by type code, for codes 0 to 26. The ranks rise with the code except for the last
// two entries: CHAR gets 5, between BYTE (4) and INT (6), and WCHAR gets 9, between WORD (8) and
// DINT (10). All ranks differ, so a tie occurs only between equal types.
int const CValueType::TypePrecedence[27] = {0,  1,  2,  3,  4,  6,  7,  8,  10, 11, 12, 13, 14, 15,
                                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 5,  9};

char const* CValueType::GetTypeName(bool shortForm) const { return GetTypeName(m_Type, shortForm); }

// Concrete codes index one table and category codes the other; codes in the gap between them or
// above ET_ANY give "Unknown". The short form matters only for the time and date types, e.g. "TOD"
// for "TIME_OF_DAY".
char const* CValueType::GetTypeName(ElementaryType type, bool shortForm)
{
    if (type < ET_CONCRETE_TYPE_COUNT)
        return shortForm ? g_Types[type].m_pShortName : g_Types[type].m_pLongName;
    if (type >= ET_ANY_ELEMENTARY && type <= ET_ANY)
        return g_CategoryNames[type - ET_ANY_ELEMENTARY];
    return "Unknown";
}

// Tells whether this type is t itself or belongs to the category t. A concrete t that differs from
// m_Type falls to the default and gives false, so no implicit conversion is considered: INT is not
// a DINT, but it is an ANY_INT.
bool CValueType::IsTypeOf(ElementaryType t) const
{
    ElementaryType const c = m_Type;
    if (c == t)
        return true;
    switch (t) {
    // CHAR and WCHAR have codes above POINTER, so the comparison alone would miss them.
    case ET_ANY_ELEMENTARY: return c < ET_POINTER || IsChar(c);
    case ET_ANY_MAGNITUDE: return IsNum(c) || c == ET_TIME;
    case ET_ANY_NUM: return IsNum(c);
    case ET_ANY_REAL: return IsReal(c);
    case ET_ANY_INT: return IsInt(c);
    case ET_ANY_SIGNED: return IsSigned(c);
    case ET_ANY_UNSIGNED: return IsUnsigned(c);
    case ET_ANY_BIT: return IsBit(c);
    case ET_ANY_INTEGRAL: return IsInt(c) || IsBit(c);
    case ET_ANY_CHARS: return IsString(c) || IsChar(c);
    case ET_ANY_STRING: return IsString(c);
    case ET_ANY_CHAR: return IsChar(c);
    case ET_ANY_DATE: return IsDate(c);
    case ET_ANY: return true;
    default: return false;
    }
}

unsigned CValueType::GetSize() const { return GetSize(m_Type); }

unsigned CValueType::GetSize(ElementaryType type)
{
    return type < ET_CONCRETE_TYPE_COUNT ? g_Types[type].m_Size : 0;
}

// Same as GetSize, except that POINTER and TYPE report 0 instead of their table sizes 8 and 3.
unsigned CValueType::GetNumberSize(ElementaryType type)
{
    return type == ET_POINTER || type == ET_TYPE ? 0 : GetSize(type);
}

// Matches the whole name, ignoring ASCII case. Comparing lengths first keeps "DATE" from matching
// "DATE_AND_TIME". An empty or unknown name gives ET_UNDEFINED.
ElementaryType CValueType::FindType(std::string const& name)
{
    for (unsigned i = 0; i < m_TypeInformationCount; ++i) {
        TypeInformation const& row = m_TypeInformation[i];
        if (name.size() == std::strlen(row.m_pName) && EqualNoCase(name.c_str(), row.m_pName, name.size()))
            return row.m_Type;
    }
    // TYPE is handled apart from the table because ParseTypePrefix walks the same table; a row for
    // it there would also make "TYPE#" a literal prefix.
    if (name.size() == 4 && EqualNoCase(name.c_str(), "TYPE", 4))
        return ET_TYPE;
    return ET_UNDEFINED;
}

// On success m_Type is set and text points behind the "#": "int#5" gives ET_INT and leaves "5". On
// failure both stay as they were, so a based number such as "16#FF" is still whole for the caller.
bool CValueType::ParseTypePrefix(char const*& text)
{
    // Every prefix ends in '#': most literals have none and need no search.
    if (text == nullptr || std::strchr(text, '#') == nullptr)
        return false;
    for (unsigned i = 0; i < m_TypeInformationCount; ++i) {
        if (TakePrefix(text, m_TypeInformation[i].m_pName)) {
            m_Type = m_TypeInformation[i].m_Type;
            return true;
        }
    }
    return false;
}

// Accepts only the four character and string types, so "INT#5" returns false with text and m_Type
// untouched. The order of the entries doesn't matter, since TakePrefix compares from the first
// character and demands the "#".
bool CValueType::ParseStringTypePrefix(char const*& text)
{
    static constexpr struct {
        char const* m_pName;
        ElementaryType m_Type;
    } prefixes[] = {{"WSTRING", ET_WSTRING}, {"STRING", ET_STRING}, {"CHAR", ET_CHAR}, {"WCHAR", ET_WCHAR}};
    if (text == nullptr)
        return false;
    for (auto const& p : prefixes) {
        if (TakePrefix(text, p.m_pName)) {
            m_Type = p.m_Type;
            return true;
        }
    }
    return false;
}

// BYTE is included although it is a bit type; BOOL and CHAR are not, even though they also take
// one byte.
bool CValueType::IsByteInteger() const { return m_Type == ET_SINT || m_Type == ET_USINT || m_Type == ET_BYTE; }

bool CValueType::IsWordInteger() const { return m_Type == ET_INT || m_Type == ET_UINT || m_Type == ET_WORD; }

// True for the date types, TIME, CHAR and WCHAR; STRING and WSTRING give false.
bool CValueType::RequiresTypePrefix() const { return IsDate(m_Type) || m_Type == ET_TIME || IsChar(m_Type); }

bool CValueType::ValueInRange(long long v) const
{
    // The magnitude of the most negative value is taken without overflow.
    unsigned long long const magnitude =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // For v = -128 this passes true and 128, which fits SINT.
    return ValueInRange(v < 0, magnitude);
}

// Takes sign and magnitude apart, so values up to the full unsigned 64-bit range can be tested.
// The signed limits are one higher on the negative side: for SINT, 128 passes with negative set
// (128 < 129) and fails without it.
bool CValueType::ValueInRange(bool negative, unsigned long long magnitude) const
{
    switch (m_Type) {
    case ET_SINT: return magnitude < (negative ? 129ULL : 128ULL);
    case ET_INT: return magnitude < (negative ? 32769ULL : 32768ULL);
    case ET_DINT: return magnitude < (negative ? 0x80000001ULL : 0x80000000ULL);
    case ET_USINT:
    case ET_BYTE: return !negative && magnitude < 0x100ULL;
    case ET_UINT:
    case ET_WORD: return !negative && magnitude < 0x10000ULL;
    case ET_UDINT:
    case ET_DWORD: return !negative && magnitude < 0x100000000ULL;
    // The 64-bit integers, BOOL, the reals and the other types are not checked here, so true says
    // nothing about the range for them.
    default: return true;
    }
}

// Reduces the type to a smaller set: BOOL, integers and reals stay, the date types become
// DATE_AND_TIME, and the wider bit strings become the unsigned integer of the same size, e.g. WORD
// to UINT. What remains, including TIME and CHAR, becomes WSTRING.
ElementaryType CValueType::GetCanonicalVarType() const
{
    ElementaryType const c = m_Type;
    if (c == ET_BOOL || IsInt(c) || IsReal(c))
        return c;
    if (IsDate(c))
        return ET_DATE_AND_TIME;
    switch (c) {
    case ET_BYTE: return ET_USINT;
    case ET_WORD: return ET_UINT;
    case ET_DWORD: return ET_UDINT;
    case ET_LWORD: return ET_ULINT;
    default: return ET_WSTRING;
    }
}

// Raises this type to the other one if that ranks higher, and never lowers it. INT (6) with DINT
// (10) becomes DINT; INT with CHAR (5) stays INT.
void CValueType::PromoteType(CValueType const& other)
{
    // The bound 27 is the length of TypePrecedence. TYPE and the category codes lie beyond it and
    // have no rank, so with either operand among them nothing changes.
    if (m_Type < 27 && other.m_Type < 27 && TypePrecedence[other.m_Type] > TypePrecedence[m_Type])
        m_Type = other.m_Type;
}
