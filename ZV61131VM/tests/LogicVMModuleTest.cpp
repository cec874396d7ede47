// The logic library's message table: exact texts, lookup order and formatting.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "LogicVMModule.h"
#include "ZVLocale.h"
#include "ZVModule.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// One row pairs a message id with its unformatted text, placeholders included. Both the text test
// and the table test loop over these rows, so a message added to the library also needs a row
// here, or the table test reports it as unexpected.
struct ExpectedMessage {
    unsigned m_Id;
    char const* m_pText;
};

// Every message of the library, as callers and users rely on them.
constexpr ExpectedMessage g_Expected[] = {
    {101, "Start recording"},
    {102, "Stop recording"},
    {103, "Quality change"},
    {104, "Value change"},
    {105, "Time sample"},
    {106, "Loaded value"},
    {107, "Write command"},
    {108, "Unknown value %d"},
    {109, "Tag value"},
    {201, "'%s' is not a valid boolean value."},
    {202, "Value '%s' is outside the range of type '%s'."},
    {203, "'%s' is not a valid time unit."},
    {204, "Invalid date."},
    {205, "Unary operator '%s' is not supported on type '%s'."},
    {206, "Operator '%s' is not supported with type '%s'."},
    {207, "Invalid string escape sequence '%s'."},
    {208, "Could not convert '%s' to '%s'."},
    {209, "Data stack underflow."},
    {210, "Invalid instruction '%d'."},
    {211, "Invalid immediate value."},
    {212, "Access violation, address %s."},
    {213, "Stack offset %u is beyond the end of the current stack."},
    {214, "Conversion from type '%s' to '%s' is not supported."},
    {215, "Conversion to data type '%s' not supported."},
    {216, "Global memory corruption."},
    {217, "Pointer operation attempted on non pointer data type '%u'."},
    {218, "Invalid pointer stack frame '%u'."},
    {219, "Invalid function group '%u'."},
    {220, "String operation not supported on type '%s'."},
    {221, "Null pointer de-reference."},
    {222, "Zero arguments count in function call is not valid."},
    {223, "Function call instruction requested %u arguments, but there are only %u available on the stack."},
    {224, "'%s' is not a valid integer."},
    {225, "Integer radix '%d' is not supported. Acceptable values are: 2, 8, 10 and 16."},
    {226, "Division by zero."},
    {227, "Internal logic error: %s."},
    {228, "Type '%s', cannot convert to an SQL Literal."},
    {229, "Instruction limit reached.  Program is limited to %u instructions."},
    {230, "Selector '%s', invalid."},
    {231, "Line number '%s', invalid. An integer value was expected here."},
    {232, "No directly located variables.  Cannot de-reference tag address %hu:%u."},
    {233, "Directly located address %hu:%u, invalid."},
    {234, "Address type %hu, invalid."},
    {235, "Invalid build identity."},
    {236, "Invalid version '%hu'."},
    {237, "Memory block '%s', invalid length '%u'."},
    {238, "Memory block '%s', data truncated."},
    {239, "JMP offset '%d', outside valid range."},
    {240, "Invalid unary operation '%d'."},
    {241, "Invalid binary operation '%d'."},
    {242, "Function requires %d argument(s)."},
    {243, "Invalid %s function code '%d'."},
    {244, "Function group '%u' not supported."},
    {245, "Comparison of types '%s' is not supported."},
    {246, "Function block expects data size %d, but the provided size is %d."},
    {247, "'%s' is not a valid time duration."},
    {248, "Location is not writable."},
    {249, "Expected double quote (\") after type prefix '%s'."},
    {250, "Expected single quote (') after type prefix '%s'."},
    {251, "Character sequence '%s' cannot be represented by a single '%s'."},
    {252, "'%s' is not a valid literal."},
    {253, "Line number '%d', out of text document range."},
    {254, "Invalid VM Image."},
    {255, "Missing time units after '%s'. Specify 'd', 'h', 'm', 's', 'ms'."},
    {256, "Invalid OpCode with no descriptive error."},
    {257, "Invalid date value '%02d-%02d-%02d'."},
    {258, "Invalid date and time value '%02d-%02d-%02d %02d:%02d:%02d.%03d'."},
    {259, "Type '%s' not supported."},
    {260, "Invalid format string '%s'."},
};

// Returns the raw table stored for language id 1033, the Windows identifier of English (United
// States). The table test needs it to walk the entries by index, which a load by locale and id
// does not allow.
CZVModule::ResourceLanguage const& English()
{
    CZVModule::ResourceLanguage const* language = g_61131VMModule.FindResourceLanguage(1033);
    EXPECT_NE(language, nullptr);
    return *language;
}

} // namespace

// Loads each message through a default-constructed locale and compares the whole string. No
// arguments are passed, so placeholders must come back as they are stored: message 108 has to read
// "Unknown value %d".
TEST(LogicVMModuleTest, EveryMessageHasItsExactText)
{
    CZVLocale const locale;
    for (ExpectedMessage const& m : g_Expected) {
        // A new string for each message, so text left from the previous load cannot be mistaken
        // for a result.
        std::string text;
        g_61131VMModule.LoadResourceString(locale, m.m_Id, text);
        EXPECT_EQ(text, m.m_pText) << "message " << m.m_Id;
    }
}

// Compares the two sets in both directions. The walk over the table finds entries that are not
// listed and entries out of order, and the loop over the listed ids finds entries that are
// missing.
TEST(LogicVMModuleTest, TableHoldsOnlyTheListedMessagesInAscendingOrder)
{
    std::map<unsigned, std::string> expected;
    for (ExpectedMessage const& m : g_Expected)
        expected[m.m_Id] = m.m_pText;

    CZVModule::ResourceLanguage const& language = English();
    // This must stop the test, because the loop below indexes the array.
    ASSERT_NE(language.m_pStrings, nullptr);
    for (uint32_t i = 0; i < language.m_StringCount; ++i) {
        CZVModule::ResourceString const& s = language.m_pStrings[i];
        EXPECT_TRUE(expected.count(s.m_Id)) << "unexpected message " << s.m_Id;
        // Look-ups are a binary search: the table must be strictly ascending.
        if (i > 0) {
            // The strict comparison also catches duplicates: two neighbouring entries with id 204
            // fail just as 205 before 204 does. It starts at the second entry, since the first has
            // no predecessor.
            EXPECT_LT(language.m_pStrings[i - 1].m_Id, s.m_Id) << "at entry " << i;
        }
    }
    // This goes through the library's own look-up instead of the array, so an entry that is
    // present but cannot be found by the search fails as well.
    for (auto const& [id, text] : expected)
        EXPECT_NE(language.FindString(id), nullptr) << "missing message " << id;
}

// The same string receives both results and is compared as a whole, so the second call has to
// replace the first text and not append to it.
TEST(LogicVMModuleTest, FormattingKeepsTheTextAroundTheArguments)
{
    CZVLocale const locale;
    std::string out;
    // The argument is unsigned to match the %u of the message. The two spaces after "reached."
    // belong to the text and must survive formatting.
    g_61131VMModule.FormatResourceString(locale, out, ZVVM_MSG_INSTRUCTION_LIMIT_REACHED, 100000u);
    EXPECT_EQ(out, "Instruction limit reached.  Program is limited to 100000 instructions.");

    // The widths are minimums: %02d turns 2 into 02 and %03d turns 4 into 004, while 2024 keeps
    // its four digits. 30 February is accepted because formatting only prints the numbers and does
    // not check the date.
    g_61131VMModule.FormatResourceString(locale, out, ZVVM_MSG_INVALID_DATE_AND_TIME_VALUE, 2024, 2, 30, 1, 2, 3, 4);
    EXPECT_EQ(out, "Invalid date and time value '2024-02-30 01:02:03.004'.");
}

// A locale without its own text for a message still has to give a readable one, here the English
// text for a German locale.
TEST(LogicVMModuleTest, OtherLanguagesFallBackToEnglish)
{
    CZVLocale locale;
    // If the name were refused, the load below would say nothing about German, so the test ends
    // here.
    ASSERT_TRUE(locale.SetFromLocaleName("de-DE"));
    std::string text;
    g_61131VMModule.LoadResourceString(locale, ZVVM_MSG_DIVISION_BY_ZERO, text);
    EXPECT_EQ(text, "Division by zero.");
}

}  // namespace ZV_TEST_FILE_ID
