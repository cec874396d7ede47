/*
 * Checks how a module finds its strings, bitmaps and data files by language. Constant tables
 * describe two small modules, and the CZVModule tests wrap them in module objects and ask for
 * resources under different locales. A lookup goes from the exact language to the primary language
 * and then to 1033, and gaps in the tables force each of these steps to be taken. The last test
 * leaves the tables and reads the system layer module's own messages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SystemLayerModule.h"
#include "ZVLocale.h"
#include "ZVModule.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A small module: English (listed first), German and Austrian German. Austrian
// has only string 1, German strings 1 and 2, English everything.
constexpr CZVModule::ResourceString g_English[] = {
    {1, "One"}, {2, "Two %d"}, {3, ""}, {5, "Only English"}, {6, "0123456789"}, {8, "%s"},
    {10, "A\xE2\x82\xAC\xF0\x9F\x98\x80"},   // A, euro sign, U+1F600
};
constexpr CZVModule::ResourceString g_German[] = {{1, "Eins"}, {2, "Zwei %d"}};
constexpr CZVModule::ResourceString g_Austrian[] = {{1, "Oans"}};

// The arrays differ in size and content, so a result shows which language it came from.
constexpr uint8_t g_EnglishBytes[] = {1, 2, 3};
constexpr uint8_t g_GermanBytes[] = {4, 5};
// File 11 is missing from the German list, so a German locale can reach it only through 1033.
constexpr CZVModule::ResourceDataFile g_EnglishFiles[] = {{9, sizeof g_EnglishBytes, g_EnglishBytes},
                                                          {11, sizeof g_EnglishBytes, g_EnglishBytes}};
constexpr CZVModule::ResourceDataFile g_GermanFiles[] = {{9, sizeof g_GermanBytes, g_GermanBytes}};
constexpr CZVModule::ResourceBitmap g_EnglishBitmaps[] = {{7, {16, 16, 32, 64, 1024, 0}}};

// The counts are written by hand and must match the arrays: g_English has 7 strings. 3079 is 0xC07
// and 1031 is 0x407; both have 7 in the low ten bits, the primary language, which is why Austrian
// falls back to 1031.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, 7, g_English, 1, g_EnglishBitmaps, 2, g_EnglishFiles},
    {1031, 2, g_German, 0, nullptr, 1, g_GermanFiles},
    {3079, 1, g_Austrian, 0, nullptr, 0, nullptr},
};
constexpr CZVModule::ResourceData g_Data = {3, g_Languages};

// A module whose only language is German.
constexpr CZVModule::ResourceLanguage g_GermanOnlyLanguages[] = {{1031, 2, g_German, 0, nullptr, 0, nullptr}};
// With no 1033 entry the last fallback step finds nothing, so an English locale gets no string at
// all.
constexpr CZVModule::ResourceData g_GermanOnlyData = {1, g_GermanOnlyLanguages};

// EXPECT is used because ASSERT needs a void function. A name that is not accepted is reported,
// and the test goes on with the locale as it is.
CZVLocale Locale(char const* name)
{
    CZVLocale locale;
    EXPECT_TRUE(locale.SetFromLocaleName(name)) << name;
    return locale;
}

} // namespace

TEST(CZVModule, StringLanguageFallback)
{
    CZVModule module(&g_Data);
    struct Case {
        char const* locale;
        unsigned id;
        char const* text;   // null: not found
    };
    Case const cases[] = {
        {"de-AT", 1, "Oans"},           // exact language
        {"de-AT", 2, "Zwei %d"},        // primary language 1031
        {"de-AT", 5, "Only English"},   // neither has it: 1033
        {"de-CH", 1, "Eins"},
        {"en-GB", 1, "One"},            // 2057 -> 1033
        {"fr-FR", 2, "Two %d"},         // no French at all
        {"de-AT", 4, nullptr},
        {"de-AT", 99, nullptr},
    };
    for (Case const& c : cases) {
        CZVModule::ResourceString const* entry = module.FindResourceString(Locale(c.locale), c.id);
        if (c.text == nullptr) {
            EXPECT_EQ(entry, nullptr) << c.locale << " " << c.id;
            continue;
        }
        // Stops the test before a null entry is dereferenced below.
        ASSERT_NE(entry, nullptr) << c.locale << " " << c.id;
        EXPECT_STREQ(entry->m_pText, c.text) << c.locale << " " << c.id;
    }
}

TEST(CZVModule, FindResourceLanguageIsExact)
{
    CZVModule module(&g_Data);
    ASSERT_NE(module.FindResourceLanguage(3079), nullptr);
    EXPECT_EQ(module.FindResourceLanguage(3079)->m_LanguageId, 3079);
    // 2055 is Swiss German. The module has 1031 for the same primary language, but this lookup
    // does no fallback.
    EXPECT_EQ(module.FindResourceLanguage(2055), nullptr);
    // A module without data answers null to both lookups.
    EXPECT_EQ(CZVModule().FindResourceLanguage(1033), nullptr);
    EXPECT_EQ(CZVModule().FindResourceString(CZVLocale(), 1), nullptr);
}

TEST(CZVModule, LoadResourceStringIntoBuffer)
{
    CZVModule module(&g_Data);
    char buf[4];
    // The fill shows what the call writes: the terminator after "012" in the first case, nothing
    // at all in the second.
    std::memset(buf, 'x', sizeof buf);
    // The full length of the text is returned, not the copied length.
    EXPECT_EQ(module.LoadResourceString(CZVLocale(), 6, buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "012");

    std::memset(buf, 'x', sizeof buf);
    // When the string is missing the result is 0 and the buffer keeps its old content, so a caller
    // must check the result before reading it.
    EXPECT_EQ(module.LoadResourceString(CZVLocale(), 99, buf, sizeof buf), 0u);
    EXPECT_EQ(buf[0], 'x');
}

TEST(CZVModule, LoadResourceStringIntoStdStringClearsFirstAndTellsWhetherFound)
{
    CZVModule module(&g_Data);
    std::string text = "old";
    EXPECT_TRUE(module.LoadResourceString(Locale("de-DE"), 2, text));
    EXPECT_EQ(text, "Zwei %d");
    EXPECT_FALSE(module.LoadResourceString(Locale("de-DE"), 99, text));
    EXPECT_EQ(text, "");
    // An empty string is present: found, and the text is empty.
    text = "old";
    // Text alone cannot tell string 3 from a missing one, since both leave it empty; only the
    // return value does.
    EXPECT_TRUE(module.LoadResourceString(CZVLocale(), 3, text));
    EXPECT_EQ(text, "");
}

TEST(CZVModule, LoadResourceStringToVMStringKeepsCodePointsWhole)
{
    CZVModule module(&g_Data);
    uint16_t buf[8] = {};
    // The result counts UTF-16 units: one for A, one for the euro sign and two for U+1F600.
    ASSERT_EQ(module.LoadResourceStringToVMString(CZVLocale(), 10, buf, 8), 4u);
    EXPECT_EQ(buf[0], u'A');
    EXPECT_EQ(buf[1], 0x20AC);
    // 0x1F600 - 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(buf[2], 0xD83D);
    EXPECT_EQ(buf[3], 0xDE00);
    // Room for three units: the surrogate pair does not fit and is not split.
    EXPECT_EQ(module.LoadResourceStringToVMString(CZVLocale(), 10, buf, 3), 2u);
    EXPECT_EQ(module.LoadResourceStringToVMString(CZVLocale(), 99, buf, 8), 0u);
}

TEST(CZVModule, FormatResourceString)
{
    CZVModule module(&g_Data);
    CZVModule germanOnly(&g_GermanOnlyData);
    struct Case {
        CZVModule const* module;
        char const* locale;
        unsigned id;
        unsigned size;
        char const* text;
    };
    // The size includes the terminator. Size 6 leaves five characters, so "Two 42" becomes "Tw"
    // and three dots; size 12 leaves eleven, "Resource" and the dots.
    Case const cases[] = {
        {&module, "de-AT", 2, 64, "Zwei 42"},
        {&module, "en-US", 2, 64, "Two 42"},
        {&module, "en-US", 2, 6, "Tw..."},                             // cut with an ellipsis
        {&module, "en-US", 3, 64, "Resource string 3 not found!"},    // empty text
        {&module, "en-US", 99, 64, "Resource string 99 not found!"},
        {&germanOnly, "en-US", 1, 64, "Resource string 1 not found!"},
        {&germanOnly, "de-DE", 1, 64, "Eins"},
        {&germanOnly, "en-US", 1, 12, "Resource..."},
    };
    for (Case const& c : cases) {
        char buf[64];
        unsigned length = c.module->FormatResourceString(Locale(c.locale), buf, c.size, c.id, 42);
        EXPECT_STREQ(buf, c.text) << c.locale << " " << c.id;
        // The length is that of the text after the cut, unlike LoadResourceString, which returns
        // the full length.
        EXPECT_EQ(length, std::strlen(c.text)) << c.locale << " " << c.id;
    }
}

TEST(CZVModule, FormatResourceStringToStdStringCutsAt255Bytes)
{
    CZVModule module(&g_Data);
    std::string out = "old";
    module.FormatResourceString(CZVLocale(), out, 2, 7);
    EXPECT_EQ(out, "Two 7");

    std::string const longArgument(300, 'a');
    module.FormatResourceString(CZVLocale(), out, 8, longArgument.c_str());
    // 255 bytes are 252 of the argument and the three dots of the ellipsis.
    ASSERT_EQ(out.size(), 255u);
    EXPECT_EQ(out.substr(0, 252), longArgument.substr(0, 252));
    EXPECT_EQ(out.substr(252), "...");

    module.FormatResourceString(Locale("de-DE"), out, 77);
    EXPECT_EQ(out, "Resource string 77 not found!");
}

TEST(CZVModule, BitmapsAndDataFilesUseTheSameFallback)
{
    CZVModule module(&g_Data);
    ZV_DATA data = {};
    ASSERT_TRUE(module.LoadResourceDataFile(Locale("de-AT"), 9, data));
    EXPECT_EQ(data.m_Size, sizeof g_GermanBytes);
    // Comparing pointers, not bytes, shows that the result refers to the module's own table, so
    // nothing is copied.
    EXPECT_EQ(data.m_pData, g_GermanBytes);
    ASSERT_TRUE(module.LoadResourceDataFile(Locale("de-AT"), 11, data));
    EXPECT_EQ(data.m_pData, g_EnglishBytes);
    EXPECT_FALSE(module.LoadResourceDataFile(Locale("de-AT"), 12, data));

    ZV_BITMAP bitmap = {};
    // Only English has bitmap 7, so the lookup passes both the Austrian and the German entry,
    // whose bitmap counts are 0.
    ASSERT_TRUE(module.LoadResourceBitmap(Locale("de-AT"), 7, bitmap));
    uint32_t const expected[6] = {16, 16, 32, 64, 1024, 0};
    EXPECT_EQ(std::memcmp(bitmap.m_Words, expected, sizeof expected), 0);
    EXPECT_FALSE(module.LoadResourceBitmap(CZVLocale(), 8, bitmap));
}

TEST(SystemLayerModule, MessagesInEnglishForEveryLanguage)
{
    struct Case {
        unsigned id;
        char const* text;
    };
    Case const cases[] = {
        {ZVSYS_MSG_UNEXPECTED_OPTION, "Unexpected option 'x'."},
        {ZVSYS_MSG_INVALID_OPTION, "Invalid option 'x'."},
        {ZVSYS_MSG_MISSING_OPTION_VALUE, "Command option 'x', missing parameter value."},
        {ZVSYS_MSG_INVALID_INTEGER, "Invalid integer 'x'."},
    };
    for (char const* locale : {"en-US", "de-AT", "ja"}) {
        for (Case const& c : cases) {
            std::string out;
            GetSystemLayerModule().FormatResourceString(Locale(locale), out, c.id, "x");
            EXPECT_EQ(out, c.text) << locale;
        }
    }
    // An id without a text gives null here too, not a replacement message.
    EXPECT_EQ(GetSystemLayerModule().FindResourceString(CZVLocale(), 54), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
