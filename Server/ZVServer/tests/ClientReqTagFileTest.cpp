/*
 * Runs a small server over a fixed tag tree and checks how it answers requests to read a tag's
 * file, read a graphic page and write one or several files. A test encodes a request body for a
 * given link version, runs it through the tree and decodes the reply field by field. The field
 * order in the helpers therefore is the wire format under test, and checking that the reply is at
 * its end catches surplus data. Write tests also look at the stored text afterwards, because a
 * success flag alone does not show what was changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "LinkedTagChanges.h"
#include "SecuritySettingsAccessRights.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFileSet.h"
#include "TagRequestTestSupport.h"
#include "ZVTestTagTree.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Rights = CSecuritySettingsAccessRights;

// Passes the length explicitly rather than relying on a terminator. An empty string gives the
// empty content that the removal test sends.
TagFileContent Content(std::string const& text)
{
    TagFileContent content;
    content.SetNewContent(text.c_str(), static_cast<unsigned>(text.size()));
    return content;
}

std::string TextOf(TagFileContent const& content)
{
    std::string text;
    content.GetFileContentAsTextString(text);
    return text;
}

// A running database holding
//   Plant { Page (graphic page), Notes (text file), Pump },
//   T (template) { Page }, L (linked to T: L.Page)
// and, when asked, a graphic page "Default" in the root.
struct FileTree : TagRequestServer {
    explicit FileTree(bool defaultPage = false, std::string const& defaultGraphic = "")
        : TagRequestServer(Rights::Full)
    {
        // The whole tree is built, linked and filled before Start() at the end, so requests meet a
        // finished database. Nothing here adds L.Page by hand: it comes from linking L to T, which
        // is why T and its Page are created first.
        CDatabaseTagFolder* plant = AddTestFolder(*db, *db, "Plant");
        AddTestTag(*db, *plant, Type("GUIGraphic"), "Page");
        AddTestTag(*db, *plant, Type("GUITextFile"), "Notes");
        AddTestTag(*db, *plant, Type("InternalAnalog"), "Pump");
        CDatabaseTagFolder* templateFolder = AddTestFolder(*db, *db, "T");
        templateFolder->SetTemplateStatus(true);
        AddTestTag(*db, *templateFolder, Type("GUIGraphic"), "Page");
        std::list<CDatabaseTag*> newTags;
        LinkedTagChanges changes;
        AddTestFolder(*db, *db, "L")->LinkToTemplateFolder(templateFolder, newTags, changes);
        db->LinkFoldersToTemplates(false);
        if (defaultPage)
            AddTestTag(*db, *db, Type("GUIGraphic"), "Default");
        db->SetConfigurationProperty("DefaultGraphic", CValue(defaultGraphic));
        // These two texts are stored directly, not through a write request, so the read tests do
        // not depend on the write path working.
        Put("Plant.Notes", "Text", "first notes");
        Put("Plant.Page", "Graphic", "plant drawing");
        // An ASSERT macro returns from the function and cannot be used in a constructor. A failed
        // start is thus recorded as a test failure, but the test body still runs.
        EXPECT_TRUE(Start());
    }

    void Put(std::string const& fullName, std::string const& file, std::string const& text)
    {
        // The result of Find is dereferenced unchecked, so the tag must exist. The file itself
        // need not: it is created on first use.
        Find(fullName)->GetTagFiles()->FindCreateTagFile(file, 378)->UpdateContentMove(Content(text));
    }
    // The file's text; "(none)" when the tag has no such file or it is empty.
    std::string Text(std::string const& fullName, std::string const& file)
    {
        // A missing file and an empty one give the same answer, so tests using this cannot tell
        // removal from emptying. The tag itself must exist.
        TagFile const* found = Find(fullName)->GetTagFiles()->FindTagFile(file);
        return found == nullptr || found->GetContent().IsEmpty() ? "(none)" : TextOf(found->GetContent());
    }
};

// --- Tag File Read ----------------------------------------------------------

struct FileReply {
    // Defaults matter here: a field that the link version does not carry keeps its initial value.
    // At version 57 no linked flag is read, so linked stays false even for a linked tag.
    bool success = false;
    std::string messages;
    bool exists = false;
    bool linked = false;
    std::string text;
    bool atEnd = false;
};

// Reads the exists and linked flags and the content as the link version
// sends them.
void ReadFileFields(ReplyReader& in, uint16_t version, FileReply& reply)
{
    in >> reply.exists;
    // Reading this flag at 57 or below would take the first byte of the content for it and shift
    // everything after.
    if (version > 57)
        in >> reply.linked;
    TagFileContent content;
    // Versions 54 to 57 use the newer content form but still lack the linked flag, so the two
    // limits must stay separate.
    if (version < 54)
        content.LoadFileContentLegacyMode(in);
    else
        content.LoadFileContent(in);
    reply.text = TextOf(content);
}

// The flags, content and log are read whether or not the server refused, since a refused read
// still carries them. ReadPage differs in this.
FileReply ReadFile(FileTree& tree, std::string const& tag, std::string const& file, uint16_t version)
{
    BinaryOutputBuffer body = BodyAt(version);
    body << tag << file;
    DetachedRun const run = tree.Run(42, body, version);
    FileReply reply;
    EXPECT_TRUE(run.read) << run.error;
    ReplyReader in(run.reply, version);
    reply.success = in.Success(reply.messages);
    ReadFileFields(in, version, reply);
    // The log's entries are not checked, but it has to be consumed, or atEnd would be false for a
    // good reply.
    COutputLogToRawList fileLog;
    in >> static_cast<COutputLog&>(fileLog);
    reply.atEnd = in.AtEnd();
    return reply;
}

TEST(TagFileRead, FlagsContentFormAndRefusals)
{
    struct Case {
        char const* tag;
        char const* file;
        uint16_t version;
        bool success;
        bool exists;
        bool linked;
        char const* text;
        char const* messages;
    };
    // The version rows sit on both sides of each format limit: 54 and 53 for the content form, 58
    // and 57 for the linked flag. L.Page is linked in both of its rows, yet at 57 the expected
    // value is false because the flag is not sent.
    Case const cases[] = {
        {"Plant.Notes", "Text", 69, true, true, false, "first notes", ""},
        {"Plant.Notes", "Text", 54, true, true, false, "first notes", ""},
        {"Plant.Notes", "Text", 53, true, true, false, "first notes", ""},
        {"Plant.Page", "zvgrp", 69, true, false, false, "", ""},
        {"L.Page", "Graphic", 58, true, false, true, "", ""},
        {"L.Page", "Graphic", 57, true, false, false, "", ""},
        {"Plant.Pump", "Text", 69, false, false, false, "", "Tag 'Plant.Pump', does not support file operations.\n"},
        {"Plant.Notes", "Graphic", 69, false, false, false, "", "Tag 'Plant.Notes', file 'Graphic' is not readable.\n"},
        {"Plant.Gone", "Text", 69, false, false, false, "", "Tag 'Plant.Gone', not found.\n"},
    };
    // One tree serves all rows, as reading leaves the files unchanged.
    FileTree tree;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.file + " at " + std::to_string(c.version));
        FileReply const reply = ReadFile(tree, c.tag, c.file, c.version);
        EXPECT_EQ(reply.success, c.success);
        EXPECT_EQ(reply.messages, c.messages);
        EXPECT_EQ(reply.exists, c.exists);
        EXPECT_EQ(reply.linked, c.linked);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_TRUE(reply.atEnd);
    }
}

// --- Tag File Read Graphic Page ----------------------------------------------

struct PageReply {
    bool success = false;
    std::string messages;
    FileReply page;
    std::string root;
    bool atEnd = false;
};

PageReply ReadPage(FileTree& tree, std::string const& tag, bool includePage, uint16_t version = 69)
{
    BinaryOutputBuffer body = BodyAt(version);
    // The 2u is the number of image types that follow, one byte each, here 0 and 2. The casts keep
    // them at one byte; a plain literal would be written as a wider int and misalign the body.
    body << tag << 2u << static_cast<uint8_t>(0) << static_cast<uint8_t>(2) << includePage;
    DetachedRun const run = tree.Run(64, body, version);
    PageReply reply;
    EXPECT_TRUE(run.read) << run.error;
    ReplyReader in(run.reply, version);
    reply.success = in.Success(reply.messages);
    // A refused page request ends after the success flag and messages. Reading on would run past
    // the reply, so the page and set are read only on success.
    if (reply.success) {
        if (includePage)
            ReadFileFields(in, version, reply.page);
        // The file set follows the optional page fields, so includePage must match what was sent
        // in the request.
        CTagFileSet set;
        set.LoadFileSet(version, in);
        reply.root = set.GetRootFileName();
    }
    reply.atEnd = in.AtEnd();
    return reply;
}

TEST(TagFileReadGraphicPage, TheNamedOrDefaultPage)
{
    struct Case {
        char const* name;
        char const* tag;
        bool defaultPage;
        char const* defaultGraphic;
        uint16_t version;
        bool success;
        char const* root;
        char const* text;
    };
    // An empty tag name asks for the default page. The row "root names the page" has both a page
    // called Default and the property set, and shows that the property wins. In "page Default" the
    // text is empty because the tree never stores a drawing in that tag.
    Case const cases[] = {
        {"named page", "Plant.Page", false, "", 69, true, "Plant.Page", "plant drawing"},
        {"legacy form", "Plant.Page", false, "", 53, true, "Plant.Page", "plant drawing"},
        {"no linked flag", "Plant.Page", false, "", 57, true, "Plant.Page", "plant drawing"},
        {"root names the page", "", true, "Plant.Page", 69, true, "Plant.Page", "plant drawing"},
        {"page Default", "", true, "", 69, true, "Default", ""},
        {"neither", "", false, "", 69, false, "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own tree, since the default page and the property are fixed when it
        // is built.
        FileTree tree(c.defaultPage, c.defaultGraphic);
        PageReply const reply = ReadPage(tree, c.tag, true, c.version);
        EXPECT_EQ(reply.success, c.success) << reply.messages;
        EXPECT_EQ(reply.root, c.root);
        EXPECT_EQ(reply.page.text, c.text);
        EXPECT_TRUE(reply.atEnd);
        // rfind with position 0 tests only the beginning of the message, so any further detail
        // after it is left open.
        if (!c.success)
            EXPECT_EQ(reply.messages.rfind("No default graphic page was found.", 0), 0u) << reply.messages;
    }
}

TEST(TagFileReadGraphicPage, WithoutThePageOnlyTheSet)
{
    FileTree tree;
    // With includePage false the set must come straight after the messages. If page fields were
    // still sent, the root name would be read from the wrong place.
    PageReply const reply = ReadPage(tree, "Plant.Page", false);
    EXPECT_TRUE(reply.success) << reply.messages;
    EXPECT_EQ(reply.root, "Plant.Page");
    EXPECT_TRUE(reply.atEnd);
}

TEST(TagFileReadGraphicPage, SixImageTypesStopTheReading)
{
    FileTree tree;
    BinaryOutputBuffer body = BodyAt(69);
    // The count 6 is followed by types 0 to 5, so the body is well formed and only the number of
    // types can cause the refusal. It happens while the request is being read, so there is no
    // reply to decode.
    body << std::string("Plant.Page") << 6u;
    for (uint8_t type = 0; type < 6; ++type)
        body << type;
    body << true;
    DetachedRun const run = tree.Run(64, body);
    EXPECT_FALSE(run.read);
    EXPECT_EQ(run.error, "too many image types");
}

// --- Tag File Write and Tag File Write Multiple -------------------------------

struct NamedContent {
    std::string name;
    std::string text;
};

// The UINT32_MAX default stands for the real number of files. Passing another count lets a test
// announce more files than it sends.
BinaryOutputBuffer WriteBody(uint16_t type, std::string const& tag, std::vector<NamedContent> const& files,
                             uint16_t version = 69, uint32_t count = UINT32_MAX)
{
    BinaryOutputBuffer body = BodyAt(version);
    body << tag;
    // Only type 63 carries a count; type 43 has none, so callers give it exactly one file.
    if (type == 63)
        body << (count == UINT32_MAX ? static_cast<uint32_t>(files.size()) : count);
    if (version >= 54) {
        for (NamedContent const& file : files) {
            body << file.name;
            Content(file.text).SaveFileContent(body);
        }
        return body;
    }
    // Below version 54 all names and lengths come first, then the raw bytes back to back. For "old
    // drawing" and "old plan" that is Graphic, 11, zvgrp, 8 and then 19 bytes of text, which only
    // the lengths can divide. Merging the two loops would produce a different format.
    for (NamedContent const& file : files)
        body << file.name << static_cast<uint32_t>(file.text.size());
    for (NamedContent const& file : files)
        body.Write(file.text.data(), static_cast<unsigned>(file.text.size()));
    return body;
}

struct WriteReply {
    bool success = false;
    std::string messages;
    bool atEnd = false;
};

// Decodes with version 69 whatever version the request had. The one caller that sends 53 checks
// just the success flag.
WriteReply ReadWrite(DetachedRun const& run)
{
    WriteReply reply;
    ReplyReader in(run.reply, 69);
    reply.success = in.Success(reply.messages);
    COutputLogToRawList writeLog;
    in >> static_cast<COutputLog&>(writeLog);
    reply.atEnd = in.AtEnd();
    return reply;
}

TEST(TagFileWrite, OneFileAndTheLegacyForm)
{
    FileTree tree;
    DetachedRun run = tree.Run(43, WriteBody(43, "Plant.Notes", {{"Text", "second notes"}}));
    ASSERT_TRUE(run.read) << run.error;
    WriteReply reply = ReadWrite(run);
    EXPECT_TRUE(reply.success) << reply.messages;
    EXPECT_TRUE(reply.atEnd);
    EXPECT_EQ(tree.Text("Plant.Notes", "Text"), "second notes");

    run = tree.Run(63, WriteBody(63, "Plant.Page", {{"Graphic", "old drawing"}, {"zvgrp", "old plan"}}, 53), 53);
    ASSERT_TRUE(run.read) << run.error;
    EXPECT_TRUE(ReadWrite(run).success);
    EXPECT_EQ(tree.Text("Plant.Page", "Graphic"), "old drawing");
    EXPECT_EQ(tree.Text("Plant.Page", "zvgrp"), "old plan");
}

// 16 files are taken; 17, or a body that ends inside a later file, write
// nothing at all.
TEST(TagFileWrite, EveryFileIsReadBeforeTheFirstIsWritten)
{
    FileTree tree;
    // All sixteen entries have the same name and text, so this also shows that a repeated file
    // name is accepted within one request.
    std::vector<NamedContent> sixteen(16, {"Text", "many notes"});
    DetachedRun run = tree.Run(63, WriteBody(63, "Plant.Notes", sixteen));
    ASSERT_TRUE(run.read) << run.error;
    EXPECT_TRUE(ReadWrite(run).success);
    EXPECT_EQ(tree.Text("Plant.Notes", "Text"), "many notes");

    // The text differs from what is stored, so even one file written before the refusal would show
    // in the check below.
    std::vector<NamedContent> seventeen(17, {"Text", "too many notes"});
    run = tree.Run(63, WriteBody(63, "Plant.Notes", seventeen));
    EXPECT_FALSE(run.read);
    EXPECT_EQ(run.error, "too many files");
    EXPECT_EQ(tree.Text("Plant.Notes", "Text"), "many notes");

    // Three files announced, two sent.
    run = tree.Run(63, WriteBody(63, "Plant.Notes", {{"Text", "cut notes"}, {"Text", "more"}}, 69, 3));
    // Reading fails at the third file, after two complete ones. Had each been written as it was
    // read, the stored text would now be "cut notes" or "more".
    EXPECT_FALSE(run.read);
    EXPECT_EQ(tree.Text("Plant.Notes", "Text"), "many notes");

    // Legacy lengths beyond the body.
    BinaryOutputBuffer body = BodyAt(53);
    // Announces 1000000 bytes while only 5 follow. Type 43 has no count, so the file name comes
    // right after the tag.
    body << std::string("Plant.Notes") << std::string("Text") << 1000000u;
    body.Write("short", 5);
    run = tree.Run(43, body, 53);
    EXPECT_FALSE(run.read);
    EXPECT_EQ(tree.Text("Plant.Notes", "Text"), "many notes");
}

// The first refusal stops the rest: the files before it are written, the
// ones after it untouched.
TEST(TagFileWrite, ARefusedFileStopsTheFilesAfterIt)
{
    FileTree tree;
    DetachedRun const run = tree.Run(
        63, WriteBody(63, "Plant.Page", {{"Graphic", "new drawing"}, {"Text", "no"}, {"zvgrp", "new plan"}}));
    ASSERT_TRUE(run.read) << run.error;
    WriteReply const reply = ReadWrite(run);
    // The request as a whole is reported as failed although its first file was written; nothing is
    // rolled back.
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.messages, "Tag 'Plant.Page', file 'Text' is not writable.\n");
    EXPECT_EQ(tree.Text("Plant.Page", "Graphic"), "new drawing");
    // The tree never stores a zvgrp file in this tag, so "(none)" proves that the third file was
    // not reached.
    EXPECT_EQ(tree.Text("Plant.Page", "zvgrp"), "(none)");
}

TEST(TagFileWrite, EmptyContentRemovesTheFileFromTheTagAndItsLinkedTags)
{
    FileTree tree;
    // L.Page starts without a drawing, so this write has to come first: otherwise finding "(none)"
    // there at the end would prove nothing. It also shows that a write to the template's tag is
    // visible through the linked one.
    ASSERT_TRUE(ReadWrite(tree.Run(43, WriteBody(43, "T.Page", {{"Graphic", "template drawing"}}))).success);
    EXPECT_EQ(tree.Text("L.Page", "Graphic"), "template drawing");
    WriteReply const reply = ReadWrite(tree.Run(43, WriteBody(43, "T.Page", {{"Graphic", ""}})));
    EXPECT_TRUE(reply.success) << reply.messages;
    EXPECT_EQ(tree.Text("T.Page", "Graphic"), "(none)");
    EXPECT_EQ(tree.Text("L.Page", "Graphic"), "(none)");
}

// Names that could lead out of the tag-files folder are refused before any
// path is made of them; nothing appears beside the working folder.
TEST(TagFileWrite, HostileFileNamesStayInside)
{
    FileTree tree;
    // Covers steps to a parent folder, a separator inside the name, a bare "..", a valid name
    // followed by a control byte, and an absolute path.
    for (std::string const& name : {std::string("../../escape"), std::string("a/b"), std::string("..", 2),
                                    std::string("Text\x01", 5), std::string("/etc/x")}) {
        SCOPED_TRACE(name);
        DetachedRun const run = tree.Run(43, WriteBody(43, "Plant.Notes", {{name, "hostile"}}));
        // The body itself is well formed, so reading succeeds and the refusal comes in the reply,
        // with the name repeated unchanged.
        ASSERT_TRUE(run.read) << run.error;
        WriteReply const reply = ReadWrite(run);
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.messages, "Tag 'Plant.Notes', file '" + name + "' is not writable.\n");
    }
    // Looks at one level only, without descending. Directory iteration has no guaranteed order,
    // which does not matter while a single entry is expected; with more, the list would need
    // sorting before the comparison.
    std::vector<std::string> beside;
    for (auto const& entry : std::filesystem::directory_iterator(tree.folder.Path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string> {"work"});
    EXPECT_EQ(tree.Text("Plant.Notes", "Text"), "first notes");
}

} // namespace ZV_TEST_FILE_ID
