/*
 * Converts between a DNP3 point address and its text, using one table for the type names, full
 * names and icons. Parsing collects the letters, looks them up, skips white space and accumulates
 * the digits, with one code point of lookahead carried from step to step.
 */
#include "DataAddressDNP3.h"

#include "TextInput.h"
#include "TextOutput.h"
#include "UnicodeCharacter.h"
#include "ZVTextLocation.h"

#include <strings.h>

namespace {

struct PointTypeRow {
    char const* text;
    char const* fullName;
    unsigned char icon;
};

// Indexed by the PointType value, so the rows must keep the order of the enum, with the unknown
// row last.
constexpr PointTypeRow g_PointTypes[] = {
    {"BI", "Binary Input", 7},
    {"BO", "Binary Output", 7},
    {"DBI", "Double-bit Binary Input", 7},
    {"AI", "Analog Input", 8},
    {"AO", "Analog Output", 8},
    {"CTR", "Counter", 31},
    {"STR", "String", 9},
    {"??", nullptr, 255},
};

constexpr unsigned int PointTypeCount = sizeof(g_PointTypes) / sizeof(g_PointTypes[0]);

PointTypeRow const& Row(DataAddressDNP3::PointType type)
{
    // A value beyond the table gets the unknown row instead of reading past the end.
    return g_PointTypes[type < PointTypeCount ? type : DataAddressDNP3::PointTypeUnknown];
}

// The longest type name read; a longer run of letters fails.
constexpr unsigned int MaxTypeNameLength = 15;

} // namespace

DataAddressDNP3::~DataAddressDNP3() = default;

char const* DataAddressDNP3::GetPointTypeText(PointType type)
{
    return Row(type).text;
}

char const* DataAddressDNP3::GetPointFullTypeName(PointType type)
{
    return Row(type).fullName;
}

unsigned char DataAddressDNP3::TagIconFromPointType(PointType type)
{
    return Row(type).icon;
}

DataAddressDNP3::PointType DataAddressDNP3::PointTypeFromTypeName(char const* name)
{
    for (unsigned int type = 0; type < PointTypeUnknown; ++type)
        if (strcasecmp(name, g_PointTypes[type].text) == 0)
            return static_cast<PointType>(type);
    return PointTypeUnknown;
}

bool DataAddressDNP3::ParseAddress(CTextInput& in)
{
    UnicodeCharacter c;
    CZVTextLocation where;
    char name[MaxTypeNameLength + 1];
    unsigned int length = 0;
    for (;;) {
        if (!in.ReadCodePointWithLocation(c, where))
            return false;
        if (!c.IsASCIILetter())
            break;
        // Checked before storing, which leaves the last array element for the terminator.
        if (length == MaxTypeNameLength)
            return false;
        name[length++] = static_cast<char>(c.GetCodePoint());
    }
    if (length == 0)
        return false;
    name[length] = '\0';
    PointType const type = PointTypeFromTypeName(name);
    if (type == PointTypeUnknown)
        return false;

    // The code point that ended the name is still in c: a blank for "AI 12", the digit 1 for
    // "AI12".
    while (c.IsWhitespace())
        if (!in.ReadCodePointWithLocation(c, where))
            return false;
    if (!c.IsASCIIDigit())
        return false;
    unsigned long long number = 0;
    do {
        number = number * 10 + static_cast<unsigned int>(c.GetCodePoint() - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing: 4294967295 passes,
        // 4294967296 fails.
        if (number > 0xFFFFFFFFull)
            return false;
    } while (in.ReadCodePointWithLocation(c, where) && c.IsASCIIDigit());

    // Members are set only once everything has parsed, so a failed parse leaves the previous
    // address intact.
    m_PointType = type;
    m_PointNumber = static_cast<unsigned int>(number);
    return true;
}

void DataAddressDNP3::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    out.Print("%s %u", GetPointTypeText(m_PointType), m_PointNumber);
}
