/*
 * Tests a list of tag file names and a set of tag files with their contents: exact lookup, printed
 * text, saved bytes and loading. The round trips fill an object, save it to a buffer, and load the
 * bytes through a reader into a second object, in places one that already holds entries. That
 * shows the main difference between the two types: loading a list replaces what it held, while
 * loading a set merges into it. The set's byte layout also depends on the link version passed to
 * both save and load.
 */
#include "TagFileList.h"
#include "TagFileSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"
#include "TagFileTestSupport.h"
#include "TextOutputString.h"
#include "ZVSecureWString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using zvtest::BytesOf;
using zvtest::InputOver;

TagFileContent ContentOf(std::string const& bytes)
{
    TagFileContent content;
    content.SetNewContent(reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    return content;
}

// A failed decode is recorded but does not leave the helper, because gtest's fatal assertions need
// a function returning void. The caller then compares whatever text came back.
std::string Decoded(TagFileContent const& content)
{
    std::string text;
    EXPECT_TRUE(content.GetFileContentAsTextString(text));
    return text;
}

std::string Saved(CTagFileSet const& set, unsigned short version)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    set.SaveFileSet(version, out);
    return BytesOf(out);
}

} // namespace

TEST(CTagFileList, SaveLoadAndPrint)
{
    CTagFileList list;
    list.AddTagFile("Plant.Line1.Program", "SourceCode");
    list.AddTagFile("Plant.Page", "Graphic");
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    list.SaveTagFiles(out);
    std::string const bytes = BytesOf(out);
    // The entry count comes first as four bytes, low byte first (2), then the length of the first
    // tag name: "Plant.Line1.Program" has 19 characters, which is 0x13.
    EXPECT_EQ(bytes.substr(0, 5), std::string("\x02\x00\x00\x00\x13", 5));

    auto in = InputOver(bytes);
    CTagFileList loaded;
    // This entry must be gone after loading; a load that appended would give three entries instead
    // of two.
    loaded.AddTagFile("stale", "entry");
    loaded.LoadTagFiles(in);
    EXPECT_EQ(loaded.GetTagFiles().size(), 2u);
    EXPECT_TRUE(loaded.IsTagFileInList("Plant.Page", "Graphic"));
    EXPECT_FALSE(loaded.IsTagFileInList("plant.page", "Graphic"));
    EXPECT_FALSE(loaded.IsTagFileInList("stale", "entry"));

    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    loaded.PrintTagFiles(text);
    EXPECT_EQ(text.GetString(), "Plant.Line1.Program:SourceCode\nPlant.Page:Graphic\n");
}

TEST(CTagFileList, NameLimitsAndDamagedLists)
{
    struct Case {
        std::string tagName;
        std::string fileName;
        bool accepted;
    };
    // The limits are 254 characters for a tag name and 24 for a file name. The first row sits on
    // both limits at once, and the next two exceed one limit each, so a failure points to the name
    // at fault.
    Case const cases[] = {
        {std::string(254, 'T'), std::string(24, 'f'), true},
        {std::string(255, 'T'), "f", false},
        {"T", std::string(25, 'f'), false},
        // 254 code points of two bytes each are within the limit.
        {[] {
             std::string s;
             for (int i = 0; i < 254; ++i)
                 s += "\xC3\xA4";
             return s;
         }(),
         "f", true},
    };
    for (Case const& c : cases) {
        CTagFileList list;
        list.AddTagFile(c.tagName, c.fileName);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        // Overlong names must pass through adding and saving unhindered, since the limit under
        // test is the one applied on loading.
        list.SaveTagFiles(out);
        std::string const bytes = BytesOf(out);
        auto in = InputOver(bytes);
        CTagFileList loaded;
        if (c.accepted) {
            loaded.LoadTagFiles(in);
            EXPECT_TRUE(loaded.IsTagFileInList(c.tagName, c.fileName));
        } else {
            // A try block is used instead of EXPECT_THROW because the message is checked as well
            // as the type.
            try {
                loaded.LoadTagFiles(in);
                ADD_FAILURE() << "loaded";
            } catch (std::length_error const& e) {
                EXPECT_STREQ(e.what(), "string too long");
            }
            EXPECT_TRUE(loaded.GetTagFiles().empty());
        }
    }

    // The count claims 4294967295 entries, but only the pair "a", "b" follows. The literals are
    // split because a hex escape would swallow a following a or b as another digit. The size 9
    // takes in the literal's closing zero byte, so the reader meets an empty string before the
    // data ends.
    std::string const hugeCount("\xFF\xFF\xFF\xFF\x01" "a\x01" "b", 9);
    auto in = InputOver(hugeCount);
    CTagFileList list;
    EXPECT_THROW(list.LoadTagFiles(in), CBinaryInput::EOFException);
    // The pair that could still be read must not stay behind: a load that fails leaves no partial
    // list.
    EXPECT_TRUE(list.GetTagFiles().empty());
}

// A file is identified by its name and type together, compared with case. Adding a key that exists
// returns false and keeps the first content, so "second" is dropped.
TEST(CTagFileSet, KeysCompareExactly)
{
    CTagFileSet set;
    EXPECT_TRUE(set.AddFile("Main", "zvgrp", ContentOf("first")));
    EXPECT_FALSE(set.AddFile("Main", "zvgrp", ContentOf("second")));
    EXPECT_TRUE(set.AddFile("main", "zvgrp", ContentOf("lower")));
    EXPECT_TRUE(set.AddFile("Main", "zvbmp", ContentOf("other type")));
    // Marking an existing file as missing must not remove its content or add an entry, so the
    // count stays at 3.
    set.AddMissingFile("Main", "zvgrp");
    ASSERT_EQ(set.GetFiles().size(), 3u);
    EXPECT_EQ(Decoded(set.GetFiles().at({"Main", "zvgrp"}).m_Content), "first");
    EXPECT_EQ(Decoded(set.GetFiles().at({"main", "zvgrp"}).m_Content), "lower");

    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    set.AddMissingFile("Missing", "zvbmp");
    set.PrintFiles(text);
    // Printing follows key order, not the order of adding: name first, then type. Upper case sorts
    // before lower case, which puts 'main' last, after 'Missing'.
    EXPECT_EQ(text.GetString(),
              "'Main' 'zvbmp' Exists\n'Main' 'zvgrp' Exists\n'Missing' 'zvbmp' No file\n'main' 'zvgrp' Exists\n");
}

TEST(CTagFileSet, RootFile)
{
    CTagFileSet set;
    set.SetRootFileName("Plant.Overview");
    EXPECT_FALSE(set.HasRootFile());
    set.AddMissingFile("Plant.Overview", "zvgrp");
    // The root name alone is not enough, and neither is an entry for it without content; the root
    // file counts as present only once a file has really been added.
    EXPECT_FALSE(set.HasRootFile());
    // The root name is not set again after this, so the checks at the end also show that Clear
    // drops the files but keeps the name.
    set.Clear();
    BinaryOutputBuffer page(BinaryStringLength7Bit);
    page.Write("<page/>", 7);
    EXPECT_TRUE(set.AddFile("Plant.Overview", "zvgrp", &page));
    EXPECT_TRUE(set.HasRootFile());
    EXPECT_EQ(set.GetRootFileName(), "Plant.Overview");
}

// Link 54 carries envelopes, 53 the legacy form (decoded, so a protected
// content travels as plain text); a missing file carries no content.
TEST(CTagFileSet, SaveAndLoadByLinkVersion)
{
    std::string const pageText(200, 'p');
    TagFileContent protectedPage = ContentOf(pageText);
    // Fatal on failure, because the version 54 bytes and the protection check below mean nothing
    // without a protected page.
    ASSERT_TRUE(protectedPage.AddPasswordProtection(CZVSecureWString("pw")));

    CTagFileSet set;
    set.SetRootFileName("Page");
    set.SetSetFlag(7);
    set.AddFile("Page", "zvgrp", protectedPage);
    set.AddMissingFile("Gone", "zvbmp");

    std::string const legacy = Saved(set, 53);
    // The header takes 10 bytes: set flag 7, the root name with its length, and the count 2.
    // "Gone" comes first by key order although it was added last, and its 12 bytes end in 0 for a
    // missing file. "Page" ends its key with 1 for an existing file, then the content size 200
    // (0xC8) in four bytes and the plain text.
    std::string const expectedLegacy = std::string("\x07\x04Page\x02\x00\x00\x00", 10) +
                                       std::string("\x04Gone\x05zvbmp\x00", 12) +
                                       std::string("\x04Page\x05zvgrp\x01\xC8\x00\x00\x00", 16) + pageText;
    EXPECT_EQ(legacy, expectedLegacy);

    std::string const current = Saved(set, 54);
    BinaryOutputBuffer envelope(BinaryStringLength7Bit);
    protectedPage.SaveFileContent(envelope);
    // Both versions share the first 34 bytes, up to and including the exists byte of "Page". After
    // that, version 54 writes the envelope in place of the size and the plain text.
    EXPECT_EQ(current, expectedLegacy.substr(0, 10 + 12 + 12) + BytesOf(envelope));

    for (unsigned short version : {53, 54}) {
        SCOPED_TRACE(version);
        std::string const bytes = version == 53 ? legacy : current;
        auto in = InputOver(bytes);
        CTagFileSet loaded;
        // "Gone" is in the saved set as a missing file, so loading must clear this content. "Kept"
        // is not in the saved set and must survive, which gives three files in total.
        loaded.AddFile("Gone", "zvbmp", ContentOf("overwritten"));
        loaded.AddFile("Kept", "zvgrp", ContentOf("kept"));
        loaded.LoadFileSet(version, in);
        EXPECT_TRUE(in.IsEOF());
        EXPECT_EQ(loaded.GetSetFlag(), 7);
        EXPECT_TRUE(loaded.HasRootFile());
        ASSERT_EQ(loaded.GetFiles().size(), 3u);
        CTagFileSet::TagFile const& gone = loaded.GetFiles().at({"Gone", "zvbmp"});
        EXPECT_FALSE(gone.m_bExists);
        EXPECT_TRUE(gone.m_Content.IsEmpty());
        CTagFileSet::TagFile const& page = loaded.GetFiles().at({"Page", "zvgrp"});
        // Protection survives only in version 54. The text can be decoded in both cases without
        // giving the password again.
        EXPECT_EQ(page.m_Content.IsPasswordProtected(), version == 54);
        EXPECT_EQ(Decoded(page.m_Content), pageText);
        EXPECT_EQ(Decoded(loaded.GetFiles().at({"Kept", "zvgrp"}).m_Content), "kept");
    }
}

}  // namespace ZV_TEST_FILE_ID
