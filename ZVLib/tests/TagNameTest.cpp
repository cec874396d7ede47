/*
 * Pins the arithmetic on dotted tag names: turning a reference into its absolute or relative form,
 * comparing tags, and rewriting references after a rename. A relative name starts with dots and
 * means something only together with a base, the full name of the tag that holds it. The renaming
 * tests build on the other two groups, since a relative reference has to be resolved, matched and
 * made relative again. Converting to relative form compares case-sensitively, whereas matching and
 * renaming ignore case.
 */
#include "TagName.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The last component of base is the holding tag itself, so the first leading dot removes just
// that. With base "A.B.C" the name "..x" takes off C and B and becomes "A.x".
struct ResolveCase {
    char const* base;
    char const* name;
    char const* expected;
};

TEST(TagName, ToAbsoluteClimbsOneLevelPerLeadingDot)
{
    ResolveCase const cases[] = {
        {"A.B.C", ".x", "A.B.x"},
        {"A.B.C", "..x", "A.x"},
        {"A.B.C", "...x", "x"},
        {"A.B.C", "....x", "x"},          // climbing past the root stops there
        {"A.B.C", ".", "A.B."},           // trailing dot kept
        {"A.B.C", ".x.y", "A.B.x.y"},
        {"A", ".x", "x"},
        {"", ".x", ".x"},                 // no base: stays relative
        {"A.B.C", "Q.x", "Q.x"},          // absolute: never changed
        {"A.B.C", "", ""},
    };
    for (ResolveCase const& c : cases) {
        CTagName name{std::string(c.name)};
        name.ToAbsolute(c.base);
        EXPECT_EQ(name.TagName(), c.expected) << "base " << c.base << " name " << c.name;
    }
}

TEST(TagName, ToRelativeKeepsTheCommonPrefixOnly)
{
    // The last component of either name never counts as shared, so "A.B.C" against itself gives
    // ".C" and "A.B" gives "..B". For "A.D" only A is shared, which leaves two levels to climb:
    // "..D". "A..x" cannot share its A, because two dots followed by ".x" would read as "...x" and
    // resolve to "x".
    ResolveCase const cases[] = {
        {"A.B.C", "A.B.x", ".x"},
        {"A.B.C", "A.D", "..D"},
        {"A.B.C", "X.Y", "...X.Y"},
        {"A.B.C", "A.B.C", ".C"},
        {"A.B.C", "A.B", "..B"},
        {"A.B.C", "A.B.C.D", ".C.D"},
        {"A.B.C", "AB.x", "...AB.x"},     // same letters, different components
        {"A.B.C", "a.B.x", "...a.B.x"},   // case-sensitive
        {"A.B.C", "X", "...X"},
        {"A", "A.x", ".A.x"},
        {"A.B.C", "A..x", "...A..x"},     // an empty component after the prefix
        {"", "A.x", "A.x"},               // no base
        {"A.B.C", ".x", ".x"},            // already relative
        {"A.B.C", "", ""},
    };
    for (ResolveCase const& c : cases) {
        CTagName name{std::string(c.name)};
        name.ToRelative(c.base);
        EXPECT_EQ(name.TagName(), c.expected) << "base " << c.base << " name " << c.name;
    }
}

TEST(TagName, RelativeFormResolvesBackToTheName)
{
    char const* const bases[] = {"A", "A.B.C", "Plant.Area1.Pump", "A..C", "A.B.", "Plant"};
    // Empty components, a trailing dot and a dot after "?" are included because each of them could
    // upset the counting of levels.
    char const* const names[] = {
        "A", "A.B", "A.B.C", "A.B.C.D", "A.x", "X.Y", "Plant.Area1.Tank?Level", "Plant.Area2.Pump.Motor",
        "A..x", "A.B..x", "A.B.", "Plant", "Plant.Area1", "A.B.C?Q.R",
    };
    for (char const* base : bases) {
        for (char const* original : names) {
            CTagName name{std::string(original)};
            name.ToRelative(base);
            // Checked before resolving, because ToAbsolute leaves an absolute name as it is: a
            // ToRelative that did nothing would otherwise pass the round trip.
            ASSERT_TRUE(name.IsRelative()) << base << " " << original << " -> " << name.TagName();
            name.ToAbsolute(base);
            EXPECT_EQ(name.TagName(), original) << "base " << base;
        }
    }
}

TEST(TagName, MatchOtherTagRefStopsAtWholeSegments)
{
    // Case and anything from "?" on do not matter. A longer name is a child only if a dot follows
    // the matched part, so "Plant.Pump.Motor" is one and "Plant.Pumps" is not.
    struct Case {
        char const* other;
        bool same;
        bool sameOrChild;
    };
    Case const cases[] = {
        {"Plant.Pump", true, true},
        {"plant.PUMP", true, true},
        {"Plant.Pump?Speed", true, true},
        {"Plant.Pump.Motor", false, true},
        {"plant.pump.motor?Speed", false, true},
        {"Plant.Pumps", false, false},
        {"Plant.Pum", false, false},
        {"Plant.Tank", false, false},
        {"", false, false},
    };
    CTagName const tag{std::string("Plant.Pump")};
    for (Case const& c : cases) {
        EXPECT_EQ(tag.IsOtherTagSameAsThisTag(c.other), c.same) << c.other;
        EXPECT_EQ(tag.IsOtherTagSameOrChildOfThisTag(c.other), c.sameOrChild) << c.other;
    }
}

TEST(TagName, RefactorRewritesOnlyReferencesToTheRenamedTag)
{
    // Two bases are needed because the holder may itself move with the rename. The old one
    // resolves the reference and the new one makes it relative again.
    struct Case {
        char const* reference;
        char const* oldBase;   // full name of the tag holding the reference, before
        char const* newBase;   // ... and after
        char const* oldTag;
        char const* newName;
        bool rewritten;
        char const* expected;
    };
    // Worked through for ".Pump.Motor": held by "Plant.Tank" it means "Plant.Pump.Motor", the
    // rename makes that "Plant.Pump2.Motor", and relative to "Plant.Tank" it is ".Pump2.Motor".
    // With the new name "Site.Pump" nothing is shared with the base, so both of its levels are
    // climbed: "..Site.Pump".
    Case const cases[] = {
        // Absolute references.
        {"Plant.Pump", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Plant.Pump2", true, "Plant.Pump2"},
        {"Plant.Pump.Motor", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Plant.Pump2", true, "Plant.Pump2.Motor"},
        {"Plant.Pump?Speed", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Plant.Pump2", true, "Plant.Pump2?Speed"},
        {"plant.pump.Motor", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Site.P", true, "Site.P.Motor"},
        {"Plant.Pumps", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Plant.Pump2", false, "Plant.Pumps"},
        {"Plant.Pum", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Plant.Pump2", false, "Plant.Pum"},
        // Relative references from a sibling.
        {".Pump.Motor", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Plant.Pump2", true, ".Pump2.Motor"},
        {".Pumps", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Plant.Pump2", false, ".Pumps"},
        // The target moves to another folder.
        {".Pump", "Plant.Tank", "Plant.Tank", "Plant.Pump", "Site.Pump", true, "..Site.Pump"},
        // The holder moves along with the renamed parent: the reference keeps its text.
        {".Speed", "Plant.Pump.Motor", "Plant.Pump2.Motor", "Plant.Pump", "Plant.Pump2", true, ".Speed"},
        {"..Tank", "Plant.Pump.Motor", "Plant.Pump2.Motor", "Plant.Pump", "Plant.Pump2", false, "..Tank"},
        // Nothing to rename from.
        {"Plant.Pump", "Plant.Tank", "Plant.Tank", "", "X", false, "Plant.Pump"},
        {"", "Plant.Tank", "Plant.Tank", "", "X", false, ""},
    };
    for (Case const& c : cases) {
        CTagName reference{std::string(c.reference)};
        // The result tells whether the reference points at the renamed tag or below it, not
        // whether its text changed: the ".Speed" row expects true with the same text.
        EXPECT_EQ(reference.RefactorTagName(c.oldBase, CTagName(std::string(c.oldTag)), c.newBase, c.newName),
                  c.rewritten)
            << c.reference;
        EXPECT_EQ(reference.TagName(), c.expected) << c.reference;
    }
}

TEST(TagName, RefactorAbsoluteTagNameLeavesRelativeNamesAlone)
{
    CTagName const oldTag{std::string("Plant.Pump")};

    CTagName absolute{std::string("Plant.Pump.Motor")};
    EXPECT_TRUE(absolute.RefactorAbsoluteTagName(oldTag, "Plant.Pump2"));
    EXPECT_EQ(absolute.TagName(), "Plant.Pump2.Motor");

    // There is no base in this call to resolve the dot against, so even a name that looks like a
    // match stays as it is.
    CTagName relative{std::string(".Pump.Motor")};
    EXPECT_FALSE(relative.RefactorAbsoluteTagName(oldTag, "Plant.Pump2"));
    EXPECT_EQ(relative.TagName(), ".Pump.Motor");
}

TEST(TagName, ConstructionFromPointerAndLengthTakesOnlyThatLength)
{
    // The first 10 characters end just before the "?".
    CTagName const name("Plant.Pump?Speed", 10);
    EXPECT_EQ(name.TagName(), "Plant.Pump");
    EXPECT_FALSE(name.IsRelative());
    EXPECT_TRUE(CTagName(std::string(".x")).IsRelative());
    // An empty name has no leading dot and so is not relative.
    EXPECT_FALSE(CTagName().IsRelative());
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
