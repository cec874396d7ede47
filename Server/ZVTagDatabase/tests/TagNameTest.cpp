#include "TagName.h"

#include "ZVNatrualSort.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

TEST(TagName, CheckNameAnswersTheMessageOfTheFirstRuleBroken)
{
    struct Case {
        std::string name;
        unsigned message;
    } const cases[] = {
        {"Pump", 0},
        {"Pump 1/2: inlet", 0}, // "/" and ":" are legal in a name
        {"Ünïcödé ポンプ", 0},
        {std::string(1, '\x7f'), 0},
        {"", 853},
        {"Pump\t1", 862},
        {std::string("A\0B", 3), 862},
        {"\x1f", 862},
        {"Line.Pump", 854},
        {"\"Pump\"", 854},
        {"Pump*", 854},
        {"<Pump", 854},
        {"Pump>", 854},
        {"Pump?", 854},
        {"Pump\\1", 854},
        {"Pump|1", 854},
        {"Pump.\x01", 862}, // a control character is named before a dot
    };
    for (Case const& c : cases)
        EXPECT_EQ(TagName::CheckName(c.name), c.message) << c.name;
}

TEST(TagName, FullNameLimitCountsCodePoints)
{
    // Folder "Plant." takes 6 code points; "é" is two bytes but one code point.
    struct Case {
        unsigned folderLength;
        std::string name;
        bool fits;
    } const cases[] = {
        {0, std::string(254, 'a'), true},
        {0, std::string(255, 'a'), false},
        {6, std::string(248, 'a'), true},
        {6, std::string(249, 'a'), false},
        {6, [] {
             std::string name;
             for (int i = 0; i < 248; ++i)
                 name += "é";
             return name;
         }(), true},
        {6, [] {
             std::string name;
             for (int i = 0; i < 83; ++i)
                 name += "ポ"; // three bytes each
             return name;
         }(), true},
        {6, std::string(247, 'a') + "ポポ", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(TagName::FullNameFits(c.folderLength, c.name), c.fits)
            << c.folderLength << " + " << TagName::CountCodePoints(c.name);
}

struct NamePair {
    std::string holder;
    std::string relative;
    std::string absolute;
};

// Each row holds in both directions.
NamePair const g_Pairs[] = {
    {"A.B.C", ".X", "A.B.X"},
    {"A.B.C", "..X.Y", "A.X.Y"},
    {"A.B.C", "...X.Y", "X.Y"},
    {"A.B.C", ".C.D", "A.B.C.D"},
    {"A.B.C", ".C", "A.B.C"},
    {"A.B.C", "..B", "A.B"},
    {"A.B.C", "...A", "A"},
    {"A.B.C", "...a.B.X", "a.B.X"}, // components compare with regard to case
    {"Pump", ".Valve", "Valve"},
    {"Pump", ".Pump.Speed", "Pump.Speed"},
    {"", "", ""},
    {"A.B.C", "", ""},
};

TEST(TagName, HolderExamplesHoldBothWays)
{
    for (NamePair const& p : g_Pairs) {
        std::string absolute = "stale";
        TagName::RelativeNameToAbsolute(p.holder, p.relative, absolute);
        EXPECT_EQ(absolute, p.absolute) << p.holder << " " << p.relative;
        std::string relative = "stale";
        TagName::AbsoluteNameToRelative(p.holder, p.absolute, relative);
        EXPECT_EQ(relative, p.relative) << p.holder << " " << p.absolute;
    }
}

TEST(TagName, OneWayConversions)
{
    struct Case {
        std::string holder;
        std::string from;
        std::string to;
        bool toAbsolute;
    } const cases[] = {
        // The root holds absolute names only.
        {"", "X.Y", "X.Y", false},
        {"", "X.Y", "X.Y", true},
        {"", ".X", "X", true},
        {"", "...X", "X", true},
        // A name without a leading dot is already absolute.
        {"A.B.C", "X.Y", "X.Y", true},
        // More dots than components stop at the root.
        {"A.B", "....X", "X", true},
        // The same place reached by a longer way round.
        {"A.B.C", "..B.C", "A.B.C", true},
    };
    for (Case const& c : cases) {
        std::string out;
        if (c.toAbsolute)
            TagName::RelativeNameToAbsolute(c.holder, c.from, out);
        else
            TagName::AbsoluteNameToRelative(c.holder, c.from, out);
        EXPECT_EQ(out, c.to) << c.holder << " " << c.from;
    }
}

// Random holders and names over a small alphabet of components, so that
// shared prefixes and names differing only in case are frequent.
TEST(TagName, AbsoluteNamesSurviveTheRoundTrip)
{
    std::mt19937 random(20261213);
    char const* const components[] = {"A", "a", "B", "Pump", "PUMP", "Pump1", "Line 2", "ポンプ"};
    auto randomName = [&](unsigned maxDepth) {
        unsigned const depth = 1 + random() % maxDepth;
        std::string name;
        for (unsigned i = 0; i < depth; ++i) {
            if (i)
                name += '.';
            name += components[random() % std::size(components)];
        }
        return name;
    };
    for (int i = 0; i < 5000; ++i) {
        std::string const holder = random() % 8 == 0 ? std::string() : randomName(5);
        std::string absolute = randomName(6);
        if (!holder.empty() && random() % 2) // grow the name from the holder's own path
            absolute = holder.substr(0, holder.rfind('.', random() % holder.size())) + "." + randomName(3);
        std::string relative;
        TagName::AbsoluteNameToRelative(holder, absolute, relative);
        if (!holder.empty())
            ASSERT_EQ(relative.front(), '.') << holder << " " << absolute;
        std::string back;
        TagName::RelativeNameToAbsolute(holder, relative, back);
        ASSERT_EQ(back, absolute) << holder << " " << relative;
    }
}

TEST(TagName, IncrementName)
{
    struct Case {
        std::string name;
        std::string next;
    } const cases[] = {
        {"Tag", "Tag 001"},
        {"Tag7", "Tag8"},
        {"99", "100"},
        {"Pump 009", "Pump 010"},
        {"Pump 99", "Pump 100"},
        {"Folder 001", "Folder 002"},
        {"", " 001"},
        {"Pump 0", "Pump 1"},
        {"Tag4294967294", "Tag4294967295"},
        // The largest 32-bit run still counts on instead of wrapping to 0.
        {"Tag4294967295", "Tag4294967296"},
        // Settled: a run that does not fit 32 bits, or is longer than 31
        // digits, is no number.
        {"Tag4294967296", "Tag4294967296 001"},
        {"T" + std::string(30, '0') + "7", "T" + std::string(30, '0') + "8"},
        {"T" + std::string(31, '0') + "7", "T" + std::string(31, '0') + "7 001"},
    };
    for (Case const& c : cases) {
        std::string name = c.name;
        TagName::IncrementName(name);
        EXPECT_EQ(name, c.next) << c.name;
    }
}

using ChildNames = std::set<std::string, TagName::CompareNoCase>;

TEST(TagName, ChildrenListInNaturalOrderWithoutRegardToCase)
{
    ChildNames const children = {"Pump10", "pump2", "Pump1"};
    EXPECT_EQ(std::vector<std::string>(children.begin(), children.end()),
              (std::vector<std::string>{"Pump1", "pump2", "Pump10"}));

    ChildNames names = {"Tag1"};
    struct Case {
        char const* name;
        bool sameKey;
    } const cases[] = {
        {"Tag01", true}, {"TAG1", true}, {"tag001", true}, {"Tag1 ", false}, {"Tag10", false}, {"Tag_1", false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(names.count(c.name) == 1, c.sameKey) << c.name;
        if (c.sameKey)
            EXPECT_EQ(*names.find(c.name), "Tag1") << c.name;
    }
}

// The children's order must not depend on whether a name is ASCII: every
// pair of these names compares as the Unicode natural comparison has it.
TEST(TagName, ChildOrderIsTheUnicodeNaturalOrderForAnyMixOfScripts)
{
    std::vector<std::string> names = {
        "", "Tag1", "tag01", "Tag001a", "Tag10", "Tag9", "TAG10b", "Tag 1", "Tag_1", "Tag1.5",
        "Pump0", "Pump00", "Pump", "pump ", "000", "0", "99999999999999999999", "100000000000000000000",
        // Non-ASCII letters, some of which upper-case to ASCII ones.
        "\xC3\xA4rger", "Arger", "Zeta", "\xC4\xB1", "I", "i", "\xC5\xBF", "s", "S",
        "Stra\xC3\x9F" "e", "STRASSE", "\xCF\x89", "\xCE\xA9", "\xE2\x84\xA6", "\xE3\x83\x9D\xE3\x83\xB3\xE3\x83\x97",
        // Digit runs that other scripts carry on or start.
        "Tag1\xD9\xA2", "Tag12", "Tag13", "Tag\xD9\xA3", "Tag3", "Tag\xEF\xBC\x99", "Tag1\xEF\xBC\x90",
        // Bytes that are not UTF-8.
        "Tag\xFF", "Tag\xC3", "\x80", "\xC4rger", std::string("A\0B", 3),
    };
    // Every one- and two-character name over the ASCII characters where a
    // rule changes: around the letters, the digits and zero.
    std::string const edges = "0159@AZ[`az{~ /\x7f";
    for (char c : edges) {
        names.emplace_back(1, c);
        for (char d : edges)
            names.push_back(std::string{c, d});
    }
    TagName::CompareNoCase const less;
    for (std::string const& a : names)
        for (std::string const& b : names)
            ASSERT_EQ(less(a, b), ZVNatrualSort(a, b) < 0) << '"' << a << "\" < \"" << b << '"';
    for (int c = 0; c < 128; ++c)
        for (int d = 0; d < 128; ++d) {
            std::string const a(1, static_cast<char>(c));
            std::string const b(1, static_cast<char>(d));
            ASSERT_EQ(less(a, b), ZVNatrualSort(a, b) < 0) << c << " < " << d;
        }
}

// The key that finds a child of an ASCII name is the same for two names
// exactly where the children's order finds them equal.
TEST(TagName, AsciiKeysAreEqualExactlyWhereTheOrderIs)
{
    std::vector<std::string> names = {"",        "Tag1",   "tag01",  "Tag001a", "Tag10", "Tag9", "TAG10b",
                                      "Tag 1",   "Tag_1",  "Tag1.5", "Pump0",   "Pump00", "Pump", "pump ",
                                      "000",     "0",      "A0",     "A00",     "A",      "A0B",  "AB",
                                      "A01B",    "A1B",    "99999999999999999999", "100000000000000000000"};
    std::string const edges = "0159@AZ[`az{~ /\x7f";
    for (char c : edges) {
        names.emplace_back(1, c);
        for (char d : edges)
            for (char e : std::string("0a"))
                names.push_back(std::string{c, d, e});
    }
    TagName::CompareNoCase const less;
    for (std::string const& a : names)
        for (std::string const& b : names) {
            std::string keyA;
            std::string keyB;
            ASSERT_TRUE(TagName::AsciiNameKey(a, keyA) && TagName::AsciiNameKey(b, keyB));
            ASSERT_EQ(keyA == keyB, !less(a, b) && !less(b, a)) << '"' << a << "\" \"" << b << '"';
        }
    std::string key = "kept";
    EXPECT_FALSE(TagName::AsciiNameKey("Stra\xC3\x9F" "e", key));
    EXPECT_EQ(key, "kept");
}

TEST(TagName, GeneratedNamesObeyTheRulesAndAreFree)
{
    struct Case {
        std::string base;
        std::string fallback;
        ChildNames taken;
        std::string name;
    } const cases[] = {
        {"", "Folder", {}, "Folder"},
        {"", "Folder", {"Folder"}, "Folder 001"},
        {"", "Folder", {"Folder", "Folder 001"}, "Folder 002"},
        {"folder", "Folder", {"FOLDER"}, "folder 001"},
        {"Pump 009", "Folder", {"Pump 9"}, "Pump 010"}, // "Pump 009" is the key of "Pump 9"
        {"Internal Analog Tag", "Internal Analog Tag", {"Internal Analog Tag"}, "Internal Analog Tag 001"},
        {"Line.1/2: \"inlet\" <*?|>\\", "Folder", {}, "Line12 inlet "},
        {"Pump\t\n\x1f" "7", "Folder", {}, "Pump7"},
        {".:/\x01", "Internal Analog Tag", {}, "Internal Analog Tag"},
    };
    for (Case const& c : cases) {
        std::string const name =
            TagName::GenerateName(c.base, c.fallback, [&](std::string const& n) { return c.taken.count(n) != 0; });
        EXPECT_EQ(name, c.name) << c.base;
        EXPECT_EQ(TagName::CheckName(name), 0u) << name;
    }
}

} // namespace ZV_TEST_FILE_ID
