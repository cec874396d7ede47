/*
 * Checks the header of a render plan, made of a version, two format words and a list of embedded
 * files that pairs tag names with file names. The version set on the header decides what is saved,
 * and the loader takes it from the first two bytes, not from an argument. Tag names may be
 * relative, with leading dots, and are then resolved or renamed as seen from the tag that owns the
 * plan.
 */
#include "RenderPlanHeader.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"
#include "TagCrossReferenceList.h"
#include "TagReferenceIndex.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Gives one relative and one absolute tag name, and format words that differ from the values a
// load falls back to.
RenderPlanHeader WithFiles(uint16_t version)
{
    RenderPlanHeader header;
    header.SetVersion(version);
    header.SetFormatWords(7, 9);
    header.AddEmbeddedFile(".Pump", "Pump.zvg");
    header.AddEmbeddedFile("Plant.Valve", "Valve.zvg");
    return header;
}

} // namespace

TEST(RenderPlanHeader, DuplicateTagNamesAreIgnored)
{
    RenderPlanHeader header = WithFiles(30);
    // The first entry for a tag name wins, so Pump.zvg stays.
    header.AddEmbeddedFile(".Pump", "Other.zvg");
    header.AddEmbeddedFile(".pump", "Other.zvg"); // byte-wise: another name
    ASSERT_EQ(header.GetEmbeddedFiles().size(), 3u);
    EXPECT_EQ(header.GetEmbeddedFiles()[0].m_FileName, "Pump.zvg");
    header.Clear();
    EXPECT_TRUE(header.GetEmbeddedFiles().empty());
    // Clear empties the file list but leaves the second word as it was.
    EXPECT_EQ(header.GetSecondWord(), 7);
}

TEST(RenderPlanHeader, VersionTable)
{
    // The writer stores the files at every version; the reader takes them
    // only from 11 to 46.
    struct Row {
        uint16_t m_Version;
        bool m_Words;
        uint16_t m_SecondAfterLoad;
        uint16_t m_ThirdAfterLoad;
        bool m_FilesRead;
    };
    Row const rows[] = {
        {10, false, 3, 0, false}, {11, false, 3, 0, true}, {18, false, 3, 0, true}, {19, false, 3, 1, true},
        {20, true, 7, 9, true},   {46, true, 7, 9, true},  {47, true, 7, 9, false}, {60, true, 7, 9, false},
    };
    for (Row const& row : rows) {
        RenderPlanHeader const header = WithFiles(row.m_Version);
        Bytes const bytes = Written([&](CBinaryOutput& o) { header.SaveRenderPlanHeader(o); });
        // A 4-byte count, then ".Pump", "Pump.zvg", "Plant.Valve" and "Valve.zvg" with a length
        // byte each: 41 bytes.
        size_t const files = 4 + 6 + 9 + 12 + 10;
        EXPECT_EQ(bytes.size(), 2 + (row.m_Words ? 4 : 0) + files) << row.m_Version;
        RenderPlanHeader back;
        // This entry has to be gone after the load, even at versions whose files are not read.
        back.AddEmbeddedFile("Stale", "x");
        auto reader = ReaderOf(bytes);
        back.LoadRenderPlanHeader(*reader);
        EXPECT_EQ(back.GetVersion(), row.m_Version);
        // Below version 20 the words are not stored and are filled in instead: 3 for the second,
        // and for the third 0 in the rows up to 18 and 1 at 19.
        EXPECT_EQ(back.GetSecondWord(), row.m_SecondAfterLoad) << row.m_Version;
        EXPECT_EQ(back.GetThirdWord(), row.m_ThirdAfterLoad) << row.m_Version;
        EXPECT_EQ(back.GetEmbeddedFiles().size(), row.m_FilesRead ? 2u : 0u) << row.m_Version;
        // Where the files are not read, their 41 bytes are left in the reader, so it is not at its
        // end.
        EXPECT_EQ(reader->IsEOF(), row.m_FilesRead) << row.m_Version;
    }
}

TEST(RenderPlanHeader, RoundTripsForVersions11To46)
{
    for (uint16_t version = 11; version <= 46; ++version) {
        RenderPlanHeader const header = WithFiles(version);
        Bytes const bytes = Written([&](CBinaryOutput& o) { header.SaveRenderPlanHeader(o); });
        RenderPlanHeader back;
        back.LoadRenderPlanHeader(*ReaderOf(bytes));
        // At versions 11 to 19 the words 7 and 9 are lost on loading, yet the bytes still match,
        // because saving at those versions leaves the words out.
        EXPECT_EQ(Written([&](CBinaryOutput& o) { back.SaveRenderPlanHeader(o); }), bytes) << version;
    }
}

TEST(RenderPlanHeader, CountBeyondTheDataIsRefused)
{
    // Version 30, the words 3 and 0, then a count with no entries behind it. At 30 both the words
    // and the files are read, so the load does reach the count.
    Bytes bytes = {30, 0, 3, 0, 0, 0};
    PutU32(bytes, 0x7FFFFFFF);
    RenderPlanHeader header;
    EXPECT_THROW(header.LoadRenderPlanHeader(*ReaderOf(bytes)), CBinaryInput::EOFException);
}

TEST(RenderPlanHeader, ReferenceIndexResolvesRelativeNames)
{
    RenderPlanHeader header = WithFiles(30);
    header.AddEmbeddedFile("..Boiler", "Boiler.zvg");
    CTagReferenceIndex index;
    // One leading dot means a sibling of the owner and two go up one more level, so from
    // Plant.Area1.Mimic the name ..Boiler becomes Plant.Boiler. The entries themselves read back
    // as full names afterwards.
    header.AddToTagReferenceIndex("Plant.Area1.Mimic", index);
    EXPECT_EQ(header.GetEmbeddedFiles()[0].m_TagName.TagName(), "Plant.Area1.Pump");
    EXPECT_EQ(header.GetEmbeddedFiles()[1].m_TagName.TagName(), "Plant.Valve");
    EXPECT_EQ(header.GetEmbeddedFiles()[2].m_TagName.TagName(), "Plant.Boiler");
    EXPECT_TRUE(index.ReferencesTag("Plant.Area1.Pump"));
    CTagCrossReferenceList locations;
    index.GetReferenceLocations("Plant.Area1.Pump", locations);
    ASSERT_EQ(locations.GetCount(), 1u);
    EXPECT_EQ(locations.GetReference(0), "Plant.Area1.Mimic");
}

TEST(RenderPlanHeader, RenamesRefactorEmbeddedNames)
{
    RenderPlanHeader header = WithFiles(30);
    header.AddEmbeddedFile("Plant.Pump.Motor", "Motor.zvg");
    // Seen from Plant.Mimic, .Pump is Plant.Pump, so it is renamed and stays relative.
    // Plant.Pump.Motor lies below the renamed tag and has its prefix replaced, while Plant.Valve
    // is not touched.
    header.RefactorTagReferences("Plant.Mimic", CTagName(std::string("Plant.Pump")), "Plant.Mimic", "Plant.Pump2");
    EXPECT_EQ(header.GetEmbeddedFiles()[0].m_TagName.TagName(), ".Pump2");
    EXPECT_EQ(header.GetEmbeddedFiles()[1].m_TagName.TagName(), "Plant.Valve");
    EXPECT_EQ(header.GetEmbeddedFiles()[2].m_TagName.TagName(), "Plant.Pump2.Motor");
}

TEST(RenderPlanHeader, Print)
{
    EXPECT_EQ(Printed([](CTextOutput& o) { WithFiles(30).PrintRenerPlanHeader(o); }),
              "2 Embedded Items:\n"
              "\t#1 \".Pump\" (Pump.zvg)\n"
              "\t#2 \"Plant.Valve\" (Valve.zvg)\n");
}

}  // namespace ZV_TEST_FILE_ID
