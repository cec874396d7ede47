// Tests generated from the scheme tables themselves: every row of every
// scheme is reached by its type texts, every typed field at its minimum and
// maximum, one step beyond, and by each of its names; and every address
// accepted on the way prints to text that reads back as the same address.
// The texts are built here, independently of the engine's printing.
#include "DataAddressRegs.h"
#include "DataAddressRegsSchemes.h"
#include "DataAddressRegsTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using dataaddresstest::Diagnostic;
using dataaddresstest::NewAddress;
using dataaddresstest::RoundTripFailure;

using Scheme = DataAddressRegs::AddressScheme;

struct Row {
    unsigned int scheme;
    DataAddressMetadata const* entry;

    std::string Name() const
    {
        return std::string(g_AddressSchemes[scheme]->m_Name) + " " + entry->m_TypeText;
    }
};

std::vector<Row> AllRows()
{
    std::vector<Row> rows;
    for (unsigned int scheme = 0; scheme < DataAddressRegs::AddressSchemeCount; ++scheme) {
        Scheme const* table = g_AddressSchemes[scheme];
        for (uint32_t i = 0; i < table->m_MetadataCount; ++i)
            rows.push_back({scheme, &table->m_Metadata[i]});
    }
    return rows;
}

// The digits of a value as a user types them, without padding.
std::string ValueText(DataAddressField const& field, unsigned long long value)
{
    char text[32];
    switch (field.m_Radix) {
    case DataAddressField::RadixOctal:
        std::snprintf(text, sizeof(text), "%llo", value);
        break;
    case DataAddressField::RadixHexadecimal:
        std::snprintf(text, sizeof(text), "%llX", value);
        break;
    case DataAddressField::RadixDecimalOctalBit:
        std::snprintf(text, sizeof(text), "%llu%llu", value / 8, value % 8);
        break;
    case DataAddressField::RadixMelsecBit:
        std::snprintf(text, sizeof(text), value < 16 ? "%llX" : "%llu", value);
        break;
    default:
        std::snprintf(text, sizeof(text), "%llu", value);
        break;
    }
    return text;
}

// The largest value of the field that its digits can express: a radix-3 field
// reads four digits, three decimal ones and the octal bit digit.
unsigned long long TypableMaximum(DataAddressField const& field)
{
    if (field.m_Radix == DataAddressField::RadixDecimalOctalBit && field.m_Maximum > 999 * 8 + 7)
        return 999 * 8 + 7;
    return field.m_Maximum;
}

// The type text, then the tested field with its value text and every other
// required field at its minimum; optional fields other than the tested one
// are left out.
std::string AddressText(DataAddressMetadata const& entry, std::string const& typeText, int tested,
                        std::string const& valueText)
{
    std::string text = typeText;
    for (int i = 0; i < entry.m_FieldCount; ++i) {
        DataAddressField const& field = entry.m_Fields[i];
        if (i != tested && !field.IsRequired())
            continue;
        if (field.m_Separators != nullptr)
            text += static_cast<char>(field.m_Separators[0]);
        text += i == tested ? valueText : ValueText(field, field.m_Minimum);
    }
    return text;
}

std::string DiagnosticItem(DataAddressRegs const& address, int index)
{
    std::istringstream items(Diagnostic(address));
    std::string item;
    for (int i = 0; i <= index; ++i)
        items >> item;
    return item;
}

// Parses text in the row's scheme and checks the row's type; the address, or
// null when the text is refused.
std::unique_ptr<DataAddressRegs> ParseRow(Row const& row, std::string const& text)
{
    std::unique_ptr<DataAddressRegs> address = NewAddress(row.scheme);
    if (!address->ParseText(text))
        return nullptr;
    EXPECT_EQ(address->GetAddressType(), row.entry->m_AddressType) << row.Name() << " \"" << text << '"';
    EXPECT_EQ(address->GetDataAddressMetadata(), row.entry) << row.Name() << " \"" << text << '"';
    EXPECT_EQ(RoundTripFailure(*address), "") << row.Name() << " \"" << text << '"';
    return address;
}

// The type texts a row is reached by: its primary text, its alternative, and
// in a scheme whose letters are optional the empty text for the first row
// that has an empty alternative.
std::vector<std::string> TypeTexts(Row const& row)
{
    std::vector<std::string> texts{row.entry->m_TypeText};
    if (row.entry->m_AlternativeTypeText[0] != 0) {
        texts.push_back(row.entry->m_AlternativeTypeText);
    } else {
        Scheme const* table = g_AddressSchemes[row.scheme];
        if (table->m_PrefixKind == DataAddressRegs::PrefixOptionalLetters) {
            uint32_t first = 0;
            while (table->m_Metadata[first].m_AlternativeTypeText[0] != 0)
                ++first;
            if (&table->m_Metadata[first] == row.entry)
                texts.push_back("");
        }
    }
    return texts;
}

TEST(DataAddressRegsSchemeTables, EveryTypeTextGivesItsRow)
{
    for (Row const& row : AllRows()) {
        for (std::string const& typeText : TypeTexts(row)) {
            std::string const text = AddressText(*row.entry, typeText, -1, "");
            EXPECT_NE(ParseRow(row, text), nullptr) << row.Name() << " \"" << text << '"';
        }
    }
}

TEST(DataAddressRegsSchemeTables, EveryFieldAtItsLimitsAndBeyond)
{
    for (Row const& row : AllRows()) {
        std::string const typeText = row.entry->m_TypeText;
        for (int i = 0; i < row.entry->m_FieldCount; ++i) {
            DataAddressField const& field = row.entry->m_Fields[i];
            if (field.m_Presence == DataAddressField::PresenceNotWritten)
                continue;
            bool const ignored = field.m_Presence == DataAddressField::PresenceOptionalIgnored;
            for (unsigned long long value : {static_cast<unsigned long long>(field.m_Minimum), TypableMaximum(field)}) {
                std::string const text = AddressText(*row.entry, typeText, i, ValueText(field, value));
                std::unique_ptr<DataAddressRegs> address = ParseRow(row, text);
                ASSERT_NE(address, nullptr) << row.Name() << " \"" << text << '"';
                EXPECT_EQ(address->GetFieldValue(i), ignored ? field.m_Minimum : value) << text;
                EXPECT_EQ(DiagnosticItem(*address, i)[0], ignored ? 'D' : 'N') << text;
            }
            std::string const beyond =
                AddressText(*row.entry, typeText, i, ValueText(field, TypableMaximum(field) + 1));
            if (field.m_Radix == DataAddressField::RadixMelsecBit) {
                // Two decimal digits above 15 read as 15.
                std::unique_ptr<DataAddressRegs> address = ParseRow(row, beyond);
                ASSERT_NE(address, nullptr) << beyond;
                EXPECT_EQ(address->GetFieldValue(i), 15u) << beyond;
            } else {
                EXPECT_EQ(ParseRow(row, beyond), nullptr) << row.Name() << " \"" << beyond << '"';
            }
            if (field.m_Minimum > 0) {
                std::string const below = AddressText(*row.entry, typeText, i, ValueText(field, field.m_Minimum - 1));
                EXPECT_EQ(ParseRow(row, below), nullptr) << row.Name() << " \"" << below << '"';
            }
        }
    }
}

TEST(DataAddressRegsSchemeTables, EveryNamedValueInAnyCase)
{
    int names = 0;
    for (Row const& row : AllRows()) {
        for (int i = 0; i < row.entry->m_FieldCount; ++i) {
            DataAddressField const& field = row.entry->m_Fields[i];
            if (field.m_NamedValues == nullptr)
                continue;
            for (DataAddressNamedValue const* named = field.m_NamedValues; named->m_Text != nullptr; ++named) {
                std::string upper = named->m_Text;
                std::string lower = upper;
                std::string mixed = upper;
                for (std::size_t k = 0; k < upper.size(); ++k) {
                    lower[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(upper[k])));
                    if (k % 2 == 1)
                        mixed[k] = lower[k];
                }
                for (std::string const& name : {upper, lower, mixed}) {
                    std::string const text = AddressText(*row.entry, row.entry->m_TypeText, i, name);
                    std::unique_ptr<DataAddressRegs> address = ParseRow(row, text);
                    ASSERT_NE(address, nullptr) << row.Name() << " \"" << text << '"';
                    EXPECT_EQ(address->GetFieldValue(i), named->m_Value) << text;
                    EXPECT_EQ(DiagnosticItem(*address, i), "A" + std::to_string(named->m_Value)) << text;
                }
                ++names;
            }
        }
    }
    EXPECT_GT(names, 0);
}

TEST(DataAddressRegsSchemeTables, LookupsFindEveryRow)
{
    for (unsigned int scheme = 0; scheme < DataAddressRegs::AddressSchemeCount; ++scheme) {
        Scheme const* table = g_AddressSchemes[scheme];
        EXPECT_EQ(table->m_SchemeType, scheme);
        // Bisection needs the codes in ascending order.
        if (table->m_Sorted != 0) {
            for (uint32_t i = 1; i < table->m_MetadataCount; ++i)
                EXPECT_LT(table->m_Metadata[i - 1].m_AddressType, table->m_Metadata[i].m_AddressType)
                    << table->m_Name << " row " << i;
        }
        std::unique_ptr<DataAddressRegs> address = NewAddress(scheme);
        for (uint32_t i = 0; i < table->m_MetadataCount; ++i)
            EXPECT_EQ(address->FindAddressTypeMetadata(table->m_Metadata[i].m_AddressType), &table->m_Metadata[i])
                << table->m_Name << " row " << i;
    }
    // The A scheme is the first 16 rows of the QnA/Q scheme.
    EXPECT_EQ(g_MelsecASeriesAddressScheme.m_Metadata, g_MelsecQnAQAddressScheme.m_Metadata);
    EXPECT_EQ(g_MelsecASeriesAddressScheme.m_MetadataCount, 16u);
}

}  // namespace ZV_TEST_FILE_ID
