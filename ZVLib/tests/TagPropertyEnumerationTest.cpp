/*
 * Pins the byte format, loading, printing and ordering of an enumeration of selectable tag values.
 * TwoEntries supplies the sample data, Save turns it into bytes for a given version, and
 * EntriesBytes holds the expected layout by hand, so that a change made alike in saving and
 * loading is still caught. The version given to LoadEnumeration has to be the one used for saving,
 * because the stream read here does not carry it. A load replaces what the object held before, and
 * a failed load leaves it empty.
 */
#include "TagPropertyEnumeration.h"

#include "BinaryStreamTestSupport.h"

#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

// One folder entry and one plain entry without an icon.
CTagPropertyEnumeration TwoEntries(bool branchSelection)
{
    // The display text is passed before the value text, the reverse of their order in the saved
    // bytes. The second entry uses the overload without an icon, which must come back as
    // TagIconNone.
    CTagPropertyEnumeration e;
    if (branchSelection)
        e.EnableBranchOrFolderSelection();
    e.AddEnumValue(true, TagIconBranch, "Pumps", "P");
    e.AddEnumValue(false, "Tank", "Plant.Tank");
    return e;
}

Bytes Save(CTagPropertyEnumeration const& e, unsigned short version)
{
    // Strings are written with a 7-bit encoded length, so the short texts here take a single
    // length byte, such as 0x0A for the 10 characters of "Plant.Tank".
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    e.SaveEnumeration(version, buffer);
    return BytesOf(buffer);
}

// The two entries as written after the branch-selection flag.
Bytes const EntriesBytes = {
    0x02, 0x00, 0x00, 0x00,                       // count
    0x01, 0x02, 0x00, 0x00, 0x00,                 // branch, icon 2
    0x01, 'P',                                    // value text first
    0x05, 'P', 'u', 'm', 'p', 's',                // then display text
    0x00, 0xFF, 0x00, 0x00, 0x00,                 // no branch, no icon
    0x0A, 'P', 'l', 'a', 'n', 't', '.', 'T', 'a', 'n', 'k',
    0x04, 'T', 'a', 'n', 'k',
};

Bytes Prefixed(std::vector<uint8_t> prefix)
{
    prefix.insert(prefix.end(), EntriesBytes.begin(), EntriesBytes.end());
    return prefix;
}

TEST(TagPropertyEnumeration, SaveWritesTheFlagOnlyFromVersion63)
{
    // Up to version 62 the flag has no place in the stream, so both settings must give the same
    // bytes. From 63 on, one byte goes in front of the count.
    struct Case {
        unsigned short version;
        bool branchSelection;
        Bytes expected;
    };
    Case const cases[] = {
        {62, true, EntriesBytes},
        {62, false, EntriesBytes},
        {63, true, Prefixed({0x01})},
        {63, false, Prefixed({0x00})},
        {200, true, Prefixed({0x01})},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Save(TwoEntries(c.branchSelection), c.version), c.expected) << c.version;
}

TEST(TagPropertyEnumeration, LoadReadsWhatSaveWroteForTheSameVersion)
{
    struct Case {
        unsigned short version;
        bool expectedFlag;
    };
    // The saved object has the flag set in both rows; at version 62 it is lost on the way and must
    // load as false.
    Case const cases[] = {{62, false}, {63, true}};
    for (Case const& c : cases) {
        Bytes const bytes = Save(TwoEntries(true), c.version);
        BinaryInputFromReadOnlyData in = ReaderOf(bytes);

        CTagPropertyEnumeration loaded;
        // The flag and a stale entry are set beforehand to show that loading resets the flag and
        // replaces the list instead of adding to it.
        loaded.EnableBranchOrFolderSelection();
        loaded.AddEnumValue(false, "stale", "stale");
        loaded.LoadEnumeration(c.version, in);

        // Nothing may be left over, or whatever follows the enumeration in a larger stream would
        // be read from the wrong place.
        EXPECT_TRUE(in.IsEOF());
        EXPECT_EQ(loaded.IsBranchOrFolderSelectionEnabled(), c.expectedFlag) << c.version;
        // This stops the test on a wrong count, because front() and back() on an empty container
        // are undefined.
        ASSERT_EQ(loaded.GetEnumValues().size(), 2u);
        auto const& first = loaded.GetEnumValues().front();
        auto const& second = loaded.GetEnumValues().back();
        EXPECT_TRUE(first.m_bBranch);
        EXPECT_EQ(first.m_Icon, TagIconBranch);
        EXPECT_EQ(first.m_DisplayText, "Pumps");
        EXPECT_EQ(first.m_ValueText, "P");
        EXPECT_FALSE(second.m_bBranch);
        EXPECT_EQ(second.m_Icon, TagIconNone);
        EXPECT_EQ(second.m_DisplayText, "Tank");
        EXPECT_EQ(second.m_ValueText, "Plant.Tank");
    }
}

TEST(TagPropertyEnumeration, ShortInputThrowsAndLeavesItEmpty)
{
    Bytes const full = Save(TwoEntries(true), 63);
    // The flag, a count of 0xFFFFFFFF and a single entry with icon 2 and two empty texts. Loading
    // must run into the end of the data; an attempt to reserve room for the whole count could fail
    // with another exception, which the check below does not accept.
    Bytes const forgedCount = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::vector<Bytes> const inputs = {
        Bytes(full.begin(), full.end() - 1),       // last character missing
        Bytes(full.begin(), full.begin() + 3),     // inside the count
        Bytes(),
        forgedCount,                               // 4 billion entries announced, one given
    };
    for (Bytes const& bytes : inputs) {
        BinaryInputFromReadOnlyData in = ReaderOf(bytes);
        // Starts out filled, so that the checks after the throw prove that the old contents and
        // anything read so far are gone.
        CTagPropertyEnumeration loaded = TwoEntries(true);
        EXPECT_THROW(loaded.LoadEnumeration(63, in), CBinaryInput::EOFException) << bytes.size();
        EXPECT_FALSE(loaded.IsBranchOrFolderSelectionEnabled());
        EXPECT_TRUE(loaded.GetEnumValues().empty());
    }
}

TEST(TagPropertyEnumeration, PrintShowsOneLinePerEntry)
{
    CTagPropertyEnumeration e = TwoEntries(false);
    // The value 17 shows that an icon is printed as a plain number, padded to two digits as in
    // "02".
    e.AddEnumValue(false, static_cast<TagIcon>(17), "Motor", "M");
    CTextOutputString out;
    // The expected text uses bare line feeds, so the line ending is set explicitly.
    out.SetLineTermination(TextLineTerminationLF);
    e.PrintEnumeration(out);
    EXPECT_EQ(out.GetString(), "+ Icon=02 Pumps (P)\n"
                               "  NoIcon Tank (Plant.Tank)\n"
                               "  Icon=17 Motor (M)\n");
}

TEST(TagPropertyEnumeration, SortIsStableAndReverseInvertsTheOrder)
{
    CTagPropertyEnumeration e;
    e.AddEnumValue(false, "b", "1");
    e.AddEnumValue(true, "a", "2");
    e.AddEnumValue(false, "a", "3");
    e.AddEnumValue(true, "c", "4");
    // Captures e by reference, so each call shows the order at that moment. The value texts are
    // the numbers in which the entries were added.
    auto const valueOrder = [&e] {
        std::string s;
        for (auto const& v : e.GetEnumValues())
            s += v.m_ValueText;
        return s;
    };

    // Branches first; equal entries keep their order.
    e.SortValues([](CTagPropertyEnumeration::EnumValue const& l, CTagPropertyEnumeration::EnumValue const& r) {
        return l.m_bBranch && !r.m_bBranch;
    });
    EXPECT_EQ(valueOrder(), "2413");
    e.SortValues([](CTagPropertyEnumeration::EnumValue const& l, CTagPropertyEnumeration::EnumValue const& r) {
        return l.m_DisplayText < r.m_DisplayText;
    });
    EXPECT_EQ(valueOrder(), "2314");
    e.ReverseEnumValues();
    EXPECT_EQ(valueOrder(), "4132");
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
