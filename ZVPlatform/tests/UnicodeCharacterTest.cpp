/*
 * Checks the generated Unicode 10 tables and the two ways to ask them: the static functions of
 * UnicodeCharTable, which take a code point, and UnicodeCharacter, which holds one and answers for
 * it. The two disagree on CJK ideographs, which have no table entry but count as letters for the
 * character object. Most tests are lists of code points with the expected answers, chosen at the
 * edges of ranges and categories, and their messages show the code point in hex.
 */
#include "UnicodeCharacter.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(UnicodeCharTable, GeneratedTablesHaveTheUnicode10Shape)
{
    // 2048 is 0x800, so the direct table ends exactly where the searched table begins and no code
    // point falls between them. Both lengths are asserted, as the checks below index the second
    // table by its length.
    ASSERT_EQ(g_UnicodeLookupTableLength, 2048u);
    ASSERT_EQ(g_UnicodeAfterFirstNLength, 28737u);
    EXPECT_EQ(g_UnicodeAfterFirstN[0].m_codePoint, 0x800);
    EXPECT_EQ(g_UnicodeAfterFirstN[g_UnicodeAfterFirstNLength - 1].m_codePoint, 0x1F9E6);
    // The look-up is a binary search: the table must be strictly ascending.
    for (unsigned i = 1; i < g_UnicodeAfterFirstNLength; ++i)
        ASSERT_LT(g_UnicodeAfterFirstN[i - 1].m_codePoint, g_UnicodeAfterFirstN[i].m_codePoint) << i;
}

TEST(UnicodeCharTable, CategoriesAndCaseOfCodePoints)
{
    struct Case {
        int cp;
        int category;
        int upper;
        int lower;
    };
    // A code point without a case mapping comes back unchanged, even -1. Mapping up and then down
    // need not lead back: final sigma 3C2 goes up to 3A3, which goes down to 3C3. Of a range given
    // by its end points only these are found, so AC01 is Cn although AC00 and D7A3 are Lo.
    Case const cases[] = {
        {'A', UnicodeCategoryLu, 'A', 'a'},
        {'z', UnicodeCategoryLl, 'Z', 'z'},
        {'5', UnicodeCategoryNd, '5', '5'},
        {0x3A3, UnicodeCategoryLu, 0x3A3, 0x3C3},  // capital sigma
        {0x3C2, UnicodeCategoryLl, 0x3A3, 0x3C2},  // final sigma
        {0xDF, UnicodeCategoryLl, 0xDF, 0xDF},     // sharp s has no simple upper case
        {0x1C5, UnicodeCategoryLt, 0x1C5, 0x1C5},  // title case is not mapped
        {0x660, UnicodeCategoryNd, 0x660, 0x660},
        {0x7FA, UnicodeCategoryLm, 0x7FA, 0x7FA},  // last entry of the direct table
        {0x800, UnicodeCategoryLo, 0x800, 0x800},  // first entry of the searched table
        {0x10A0, UnicodeCategoryLu, 0x10A0, 0x2D00},
        {0x10D0, UnicodeCategoryLo, 0x10D0, 0x10D0}, // Georgian: Lo without capitals in 10.0
        {0x1C90, UnicodeCategoryCn, 0x1C90, 0x1C90}, // Georgian capitals came after 10.0
        {0x560, UnicodeCategoryCn, 0x560, 0x560},    // Armenian, after 10.0
        {0xFF21, UnicodeCategoryLu, 0xFF21, 0xFF41},
        {0x10400, UnicodeCategoryLu, 0x10400, 0x10428},
        {0xAC00, UnicodeCategoryLo, 0xAC00, 0xAC00}, // Hangul range: end points only
        {0xAC01, UnicodeCategoryCn, 0xAC01, 0xAC01},
        {0xD7A3, UnicodeCategoryLo, 0xD7A3, 0xD7A3},
        {0xD800, UnicodeCategoryCs, 0xD800, 0xD800},
        {0xE000, UnicodeCategoryCo, 0xE000, 0xE000},
        {0xE001, UnicodeCategoryCn, 0xE001, 0xE001},
        {0x17000, UnicodeCategoryLo, 0x17000, 0x17000}, // Tangut, as far as 10.0 went
        {0x187EC, UnicodeCategoryLo, 0x187EC, 0x187EC},
        {0x3400, UnicodeCategoryCn, 0x3400, 0x3400},    // CJK ideographs are not tabled
        {0x4E2D, UnicodeCategoryCn, 0x4E2D, 0x4E2D},
        {0x1F9E6, UnicodeCategorySo, 0x1F9E6, 0x1F9E6},
        {0x1F9E7, UnicodeCategoryCn, 0x1F9E7, 0x1F9E7},
        {0x20000, UnicodeCategoryCn, 0x20000, 0x20000},
        {-1, UnicodeCategoryCn, -1, -1},
    };
    for (auto const& c : cases) {
        // In a failure message the case -1 appears as ffffffff because of std::hex.
        EXPECT_EQ(UnicodeCharTable::GetGeneralCategory(c.cp), c.category) << std::hex << c.cp;
        EXPECT_EQ(UnicodeCharTable::ToUpper(c.cp), c.upper) << std::hex << c.cp;
        EXPECT_EQ(UnicodeCharTable::ToLower(c.cp), c.lower) << std::hex << c.cp;
    }
    // Null means that there is no entry, whether the code point is outside Unicode or just inside
    // a range that is listed by its ends.
    EXPECT_EQ(UnicodeCharTable::FindCharacter(-1), nullptr);
    EXPECT_EQ(UnicodeCharTable::FindCharacter(0xAC01), nullptr);
}

TEST(UnicodeCharTable, LetterAndIdentifierClasses)
{
    struct Case {
        int cp;
        bool letter;
        bool alphaNumeric;
        bool identifier;
    };
    // In these cases each letter is also alphanumeric, and each alphanumeric is also an identifier
    // character; the underscore belongs to the last class only. Of the numbers only category Nd
    // counts, so the Roman numeral is in none of them.
    Case const cases[] = {
        {'a', true, true, true},          {'7', false, true, true},
        {'_', false, false, true},        {'-', false, false, false},
        {0x2B0, true, true, true},        // modifier letter Lm
        {0x669, false, true, true},       // Arabic-Indic nine
        {0x2160, false, false, false},    // Roman numeral one, Nl
        {0x4E2D, false, false, false},    // CJK: unassigned for the table
    };
    for (auto const& c : cases) {
        EXPECT_EQ(UnicodeCharTable::IsLetter(c.cp), c.letter) << std::hex << c.cp;
        EXPECT_EQ(UnicodeCharTable::IsAlphaNumeric(c.cp), c.alphaNumeric) << std::hex << c.cp;
        EXPECT_EQ(UnicodeCharTable::IsIdentifierCharacter(c.cp), c.identifier) << std::hex << c.cp;
    }
}

TEST(UnicodeCharacter, DefaultIsUnassignedCodePointZero)
{
    // Unicode puts U+0000 into Cc, but a default object reports Cn, so its category must not be
    // taken for that of the code point.
    UnicodeCharacter const c;
    EXPECT_EQ(c.GetCodePoint(), 0);
    EXPECT_EQ(c.GetGeneralCategory(), UnicodeCategoryCn);
    EXPECT_EQ(c.GetNumericValue(), 0);
}

TEST(UnicodeCharacter, CjkIdeographsAreLettersOnlyForTheCharacter)
{
    struct Case {
        int cp;
        int category;
    };
    // The ideographs run from 4E00 to 9FEA, the last one that Unicode 10 assigned in this block,
    // so 9FEB is the first beyond it. Extension A, here 3400, and the Hangul syllable AC01 get no
    // such treatment and stay Cn.
    Case const cases[] = {
        {0x4E00, UnicodeCategoryLo}, {0x4E2D, UnicodeCategoryLo}, {0x9FEA, UnicodeCategoryLo},
        {0x9FEB, UnicodeCategoryCn}, {0x3400, UnicodeCategoryCn}, {0xAC01, UnicodeCategoryCn},
    };
    for (auto const& c : cases) {
        UnicodeCharacter const ch(c.cp);
        EXPECT_EQ(ch.GetGeneralCategory(), c.category) << std::hex << c.cp;
        EXPECT_EQ(ch.IsLetter(), c.category == UnicodeCategoryLo) << std::hex << c.cp;
        // Holds for the ideographs too: for 4E2D the object answers yes and the table no, so
        // swapping one call for the other changes the result.
        EXPECT_FALSE(UnicodeCharTable::IsLetter(c.cp)) << std::hex << c.cp;
    }
}

TEST(UnicodeCharacter, CaseChangesReLookUpTheNewCodePoint)
{
    // The case functions change the object itself and return something to chain on. Asking sigma
    // for its category afterwards shows whether the entry was replaced along with the code point;
    // a stale one would still say Lu after ToLower.
    UnicodeCharacter sigma(0x3A3);
    EXPECT_EQ(sigma.ToLower().GetCodePoint(), 0x3C3);
    EXPECT_EQ(sigma.GetGeneralCategory(), UnicodeCategoryLl);
    EXPECT_EQ(sigma.ToUpper().GetCodePoint(), 0x3A3);
    EXPECT_EQ(sigma.GetGeneralCategory(), UnicodeCategoryLu);

    UnicodeCharacter sharp(0xDF);
    // Nothing to map leaves the code point alone: sharp s has no single capital in the table, q is
    // lower case already and a digit has no case.
    EXPECT_EQ(sharp.ToUpper().GetCodePoint(), 0xDF);
    UnicodeCharacter lower('q');
    EXPECT_EQ(lower.ToLower().GetCodePoint(), 'q');
    UnicodeCharacter digit('4');
    EXPECT_EQ(digit.ToUpper().GetCodePoint(), '4');
    EXPECT_TRUE(UnicodeCharacter(0x10428).ToUpper().IsCodePoint(0x10400));
}

TEST(UnicodeCharacter, Classification)
{
    struct Case {
        int cp;
        bool whitespace;
        bool letter;
        bool digit;
        bool printable;
        int numeric;
        // Digits of other scripts have a value here too: U+0669 gives 9, although IsASCIIHexDigit
        // rejects it. Characters without a value give 0, as g does, so the result alone can't tell
        // them from the digit zero.
        int hex;
    };
    // Among the whitespace cases only the plain space is printable. Controls, combining marks and
    // format characters are not printable either, while symbols and other numbers such as
    // superscript two are.
    Case const cases[] = {
        {'\t', true, false, false, false, 0, 0},
        {'\n', true, false, false, false, 0, 0},
        {11, false, false, false, false, 0, 0},      // vertical tab: Cc only
        {' ', true, false, false, true, 0, 0},
        {0xA0, true, false, false, false, 0, 0},     // no-break space: Zs, not printable
        {0x2028, true, false, false, false, 0, 0},   // line separator Zl
        {0x2029, true, false, false, false, 0, 0},   // paragraph separator Zp
        {'!', false, false, false, true, 0, 0},
        {'~', false, false, false, true, 0, 0},      // Sm
        {0x300, false, false, false, false, 0, 0},   // combining grave accent, Mn
        {0xAD, false, false, false, false, 0, 0},    // soft hyphen, Cf
        {'7', false, false, true, true, 7, 7},
        {0x669, false, false, true, true, 9, 9},
        {0xFF19, false, false, true, true, 9, 9},    // fullwidth nine
        {0xB2, false, false, false, true, 0, 0},     // superscript two is No, not Nd
        {'a', false, true, false, true, 0, 10},
        {'F', false, true, false, true, 0, 15},
        {'g', false, true, false, true, 0, 0},
        {0xE9, false, true, false, true, 0, 0},
    };
    for (auto const& c : cases) {
        UnicodeCharacter const ch(c.cp);
        EXPECT_EQ(ch.IsWhitespace(), c.whitespace) << std::hex << c.cp;
        EXPECT_EQ(ch.IsLetter(), c.letter) << std::hex << c.cp;
        EXPECT_EQ(ch.IsDigit(), c.digit) << std::hex << c.cp;
        EXPECT_EQ(ch.IsLetterOrDigit(), c.letter || c.digit) << std::hex << c.cp;
        EXPECT_EQ(ch.IsPrintable(), c.printable) << std::hex << c.cp;
        EXPECT_EQ(ch.GetNumericValue(), c.numeric) << std::hex << c.cp;
        EXPECT_EQ(ch.GetHexDigitValue(), c.hex) << std::hex << c.cp;
    }
}

TEST(UnicodeCharacter, AsciiClasses)
{
    struct Case {
        int cp;
        bool letter;
        bool digit;
        bool hexDigit;
        bool base64;
    };
    // The accented letter, the Arabic-Indic nine and the fullwidth A are letters or digits in
    // Unicode, yet each column rejects them. Base64 takes the padding sign = as well, but not -
    // and _, which the URL variant uses instead of + and /.
    Case const cases[] = {
        {'A', true, false, true, true},   {'f', true, false, true, true},
        {'G', true, false, false, true},  {'z', true, false, false, true},
        {'0', false, true, true, true},   {'9', false, true, true, true},
        {'+', false, false, false, true}, {'/', false, false, false, true},
        {'=', false, false, false, true}, {'-', false, false, false, false},
        {'_', false, false, false, false}, {0xE9, false, false, false, false},
        {0x669, false, false, false, false}, {0xFF21, false, false, false, false},
    };
    for (auto const& c : cases) {
        UnicodeCharacter const ch(c.cp);
        EXPECT_EQ(ch.IsASCIILetter(), c.letter) << std::hex << c.cp;
        EXPECT_EQ(ch.IsASCIIDigit(), c.digit) << std::hex << c.cp;
        EXPECT_EQ(ch.IsASCIILetterOrDigit(), c.letter || c.digit) << std::hex << c.cp;
        EXPECT_EQ(ch.IsASCIIHexDigit(), c.hexDigit) << std::hex << c.cp;
        EXPECT_EQ(ch.IsBase64CodePoint(), c.base64) << std::hex << c.cp;
    }
}

}  // namespace ZV_TEST_FILE_ID
