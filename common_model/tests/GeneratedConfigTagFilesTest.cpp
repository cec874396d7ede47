/*
 * Tests the text export and the binary save forms of a collection of generated tag files. Apart
 * from the legacy forms, the expected output is taken from the content object's own export or
 * save, so the tests fix only what is added around it, such as the name.
 */
#include "GeneratedConfigTagFiles.h"

#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CGeneratedConfigTagFiles, GenerateConfigurationSkipsEmptyFiles)
{
    CGeneratedConfigTagFiles files;
    EXPECT_TRUE(files.IsEmpty());
    files.AddTextTagFile("SourceCode").SetNewContent("x := 1;", 7);
    // This file never gets content. It still counts among the three in the list, but its name must
    // not appear in the export.
    files.AddBinaryTagFile("Empty");
    files.AddBinaryTagFile("Image").SetNewContent(reinterpret_cast<unsigned char const*>("\x01\x02"), 2);
    EXPECT_FALSE(files.IsEmpty());
    ASSERT_EQ(files.GetFiles().size(), 3u);
    EXPECT_EQ(files.GetFiles().front().m_Kind, CGeneratedConfigTagFiles::FileKindText);
    EXPECT_EQ(files.GetFiles().back().m_Kind, CGeneratedConfigTagFiles::FileKindBinary);

    // Each file's export is the envelope's own text export.
    auto exported = [](TagFileContent const& content) {
        return Printed([&](CTextOutput& o) { content.ExportFileContent(o); });
    };
    std::string const expected = "\nSourceCode:=" + exported(files.GetFiles().front().m_Content) + "\nImage:=" +
                                 exported(files.GetFiles().back().m_Content);
    EXPECT_EQ(Printed([&](CTextOutput& o) { files.GenerateConfiguration(o); }), expected);
    EXPECT_EQ(expected.find("Empty"), std::string::npos);
}

TEST(CGeneratedConfigTagFiles, SaveForms)
{
    CGeneratedConfigTagFiles files;
    files.AddTextTagFile("A").SetNewContent("hello", 5);
    auto const& file = files.GetFiles().front();

    Bytes const record = Written([&](CBinaryOutput& o) { file.SaveFile(o); });
    Bytes const envelope = Written([&](CBinaryOutput& o) { file.m_Content.SaveFileContent(o); });
    // The record is the name behind its length byte, followed by the content's envelope unchanged.
    Bytes expected{1, 'A'};
    expected.insert(expected.end(), envelope.begin(), envelope.end());
    EXPECT_EQ(record, expected);

    // The legacy form is split in two: the information has the name and the content length 5 as
    // four little-endian bytes, and the content is the bare five characters without a length or
    // envelope.
    EXPECT_EQ(Written([&](CBinaryOutput& o) { file.LegacySaveFileInformation(o); }), (Bytes{1, 'A', 5, 0, 0, 0}));
    EXPECT_EQ(Written([&](CBinaryOutput& o) { file.LegacySaveFileContent(o); }), (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

}  // namespace ZV_TEST_FILE_ID
