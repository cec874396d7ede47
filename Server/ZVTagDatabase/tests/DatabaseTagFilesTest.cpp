/*
 * Exercises tag files in a running database: writing and reading them, their spread from a
 * template to linked copies, the set of files a graphic page needs, and the memory of a running
 * program. Tests run against a fresh database built by the TagFiles fixture. They store content
 * either through Write, which goes through the database's own checks and distribution, or through
 * Put, which sets it directly on one tag. Refusals arrive as text in errors, while messages about
 * a file's content arrive in messages. The error log accumulates across calls, so the loops over
 * case tables that compare it clear it before each call.
 */
#include "ConfigFileTestSupport.h"

#include "BaseTag.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "EventRecordTestSupport.h"
#include "MemoryBlock.h"
#include "OutputLog.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFileSet.h"
#include "TagFilesFolder.h"
#include "VirtualMachineExec.h"
#include "ZVSecureWString.h"
#include "ZVTestTagFileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

// The length comes from the string and not from a terminator, so zero bytes inside the text count
// as content. The cut-short page of FilesNotThereBecomeMissingEntries depends on this.
TagFileContent Content(std::string const& text)
{
    TagFileContent content;
    content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
    return content;
}

std::string TextOf(TagFileContent const& content)
{
    std::string text;
    content.GetFileContentAsTextString(text);
    return text;
}

// A graphic page file: the header of that version, the references, then
// bytes of the page itself.
struct PageReference {
    std::string tag;
    std::string extension;
};
// Layout: a 16-bit version, two more 16-bit words only when the version is above 19, a 32-bit
// reference count, then a tag and an extension string per reference. Version 300 with no
// references starts 2C 01, 07 00, 09 00, 00 00 00 00.
TagFileContent PageFile(uint16_t version, std::vector<PageReference> const& references)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << version;
    // The two words are nonzero, so a reader that fails to skip them takes 07 00 09 00 as the
    // count, 589831, and cannot find the real references.
    if (version > 19)
        out << static_cast<uint16_t>(7) << static_cast<uint16_t>(9);
    out << static_cast<unsigned int>(references.size());
    for (PageReference const& reference : references)
        out << reference.tag << reference.extension;
    // Bytes after the last reference stand for the drawing; a reader of the references has to stop
    // at the count and leave them alone.
    out << std::string("shapes of the page");
    TagFileContent content;
    content.SetNewContent(false, &out);
    return content;
}

// A running database holding
//   Plant { Page, Other, Pump, Logic },
//   T (template) { Page }, L1 and L2 linked to T (L1.Page, L2.Page)
// with graphic pages, an analog tag and a program.
struct TagFiles : ConfigFixture {
    // Holds full rights, so a refusal seen with this client comes from the tag or the file and not
    // from access rights.
    CClientAccessContext admin{"admin", Rights::Full};
    // Receives the reasons why a database call was refused, one line each; separate from messages,
    // which holds what was found in a file's content.
    CErrorLogToString errors;
    COutputLogToRawList messages;

    TagFiles()
    {
        CDatabaseTagFolder* plant = Folder(db, "Plant");
        Tag(*plant, Type("GUIGraphic"), "Page");
        Tag(*plant, Type("GUIGraphic"), "Other");
        Tag(*plant, Type("InternalAnalog"), "Pump");
        Tag(*plant, Type("Program"), "Logic");
        // T is marked as a template and given its Page before the folders are linked to it.
        // L1.Page and L2.Page are not created by a Tag call; they come from the links.
        CDatabaseTagFolder* templateFolder = Folder(db, "T");
        templateFolder->SetTemplateStatus(true);
        Tag(*templateFolder, Type("GUIGraphic"), "Page");
        for (char const* name : {"L1", "L2"})
            Folder(db, name)->LinkToTemplateFolder(templateFolder, newTags, changes);
        db.LinkFoldersToTemplates(false);
        db.InitialiseBlankDatabase();
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
        // Discards the change events raised by the setup, so a test that expects no events, or
        // exactly one, sees only its own.
        Events();
    }
    // WritesAndReadsNeedTheRunState has already shut the database down when this runs, so the call
    // must also work on a stopped database.
    ~TagFiles() override { db.ShutdownDatabaseInstance(); }

    // Taking the events empties the record: a second call returns only what happened since the
    // first.
    std::vector<std::string> Events() { return TakeTrackingEvents(drivers, true); }
    // Gives null for an unknown name. Put and Text use the result unchecked, so they need the full
    // name of an existing tag that supports files.
    CDatabaseTag* Find(std::string const& fullName) { return db.FindTagByFullName(fullName); }
    // Sets content on the tag itself without going through WriteTagFile. It can therefore give a
    // linked tag such as L1.Page content that Write would refuse, and it leaves no tracked change.
    void Put(std::string const& fullName, std::string const& extension, TagFileContent content)
    {
        Find(fullName)->GetTagFiles()->FindCreateTagFile(extension, 378)->UpdateContentMove(std::move(content));
    }
    std::string Text(std::string const& fullName, char const* extension)
    {
        return ZVTestTagFileText(*Find(fullName)->GetTagFiles(), extension);
    }
    // Asks the tag files folder, not the tag, so it shows whether a write or removal got beyond
    // memory.
    bool OnDisk(std::string const& fullName, std::string const& extension)
    {
        std::vector<unsigned char> bytes;
        return db.GetTagFilesFolder()->ReadTagFile(fullName, extension, bytes);
    }
    bool Write(std::string const& fullName, std::string const& extension, TagFileContent content,
               CClientAccessContext const& client)
    {
        return db.WriteTagFile(client, fullName, extension, std::move(content), &log, messages, errors);
    }
    bool Write(std::string const& fullName, std::string const& extension, std::string const& text)
    {
        return Write(fullName, extension, Content(text), admin);
    }
    // The page's file set, one line per file; errors go to errors.
    std::string PageSet(std::string const& pageName, std::vector<uint8_t> const& formats = {})
    {
        bool found = false;
        bool linked = false;
        TagFileContent page;
        CTagFileSet set;
        if (!db.ReadTagFileGraphicPage(pageName, static_cast<unsigned>(formats.size()), formats.data(), false, found,
                                       linked, page, set, errors))
            return "failed";
        // The entries follow the order of the set's own container, by tag name and then extension,
        // so expected texts list 'zvbmp' before 'zvgrp' before 'zvimg' whatever the order of the
        // references.
        std::string text = "root " + set.GetRootFileName() + "\n";
        for (auto const& [key, file] : set.GetFiles())
            text += "'" + key.m_Name + "' '" + key.m_Type + (file.m_bExists ? "' Exists\n" : "' No file\n");
        return text;
    }
};

// --- writing -------------------------------------------------------------------------

TEST_F(TagFiles, RefusedWritesChangeNothing)
{
    // Configure rights in zone 1 on top of plain Refresh rights are not enough to write
    // Plant.Page, as the second case shows.
    CClientAccessContext zoned("zoned", Rights::Refresh);
    zoned.m_Rights.SetZoneRights(1, Rights::Configure);
    Put("Plant.Page", "Graphic", Content("kept"));
    Put("L1.Page", "Graphic", Content("kept"));
    // The rows with empty text matter because empty content means removal: a removal has to pass
    // the same checks as a write, even where the file is not there to begin with.
    struct Case {
        char const* tag;
        char const* extension;
        char const* text;
        CClientAccessContext const* client;
        char const* message;
    } const cases[] = {
        {"Nope", "Graphic", "new", &admin, "Tag 'Nope', not found."},
        {"Plant.Page", "Graphic", "new", &zoned,
         "Tag 'Plant.Page', you do not have the access rights to make configuration changes."},
        {"L1.Page", "Graphic", "new", &admin,
         "Tag 'L1.Page', cannot write tag file.  The tag is linked to template 'T'."},
        {"L1.Page", "Graphic", "", &admin, "Tag 'L1.Page', cannot write tag file.  The tag is linked to template 'T'."},
        {"Plant.Pump", "Graphic", "new", &admin, "Tag 'Plant.Pump', does not support file operations."},
        {"Plant.Page", "SourceCode", "new", &admin, "Tag 'Plant.Page', file 'SourceCode' is not writable."},
        {"Plant.Page", "SourceCode", "", &admin, "Tag 'Plant.Page', file 'SourceCode' is not writable."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.extension + " '" + c.text + "'");
        errors.ClearErrorLog();
        EXPECT_FALSE(Write(c.tag, c.extension, Content(c.text), *c.client));
        EXPECT_EQ(errors.GetErrorLog(), std::string(c.message) + "\n");
    }
    EXPECT_EQ(Text("Plant.Page", "Graphic"), "kept");
    EXPECT_EQ(Text("L1.Page", "Graphic"), "kept");
    // A refused write must not leave an empty entry for the extension behind.
    EXPECT_EQ(Find("Plant.Page")->GetTagFiles()->FindTagFile("SourceCode"), nullptr);
    EXPECT_TRUE(Events().empty());
}

TEST_F(TagFiles, WritesAndReadsNeedTheRunState)
{
    // Stops the instance but keeps the configured tags: Plant.Page can still be found and read
    // below.
    db.ShutdownDatabaseInstance();
    CMemoryBlock data;
    CMemoryBlock constants;
    EXPECT_FALSE(Write("Plant.Page", "Graphic", "new"));
    EXPECT_FALSE(db.ReadTagVMMemory("Plant.Logic", data, constants, errors));
    // Both refused calls report the same line and the log is not cleared between them, so the text
    // is expected twice.
    EXPECT_EQ(errors.GetErrorLog(), "The database is not in the Run state.\nThe database is not in the Run state.\n");
    EXPECT_EQ(Find("Plant.Page")->GetTagFiles()->FindTagFile("Graphic"), nullptr);
    // Reading a file needs no run-time tags.
    errors.ClearErrorLog();
    // Starts as true so that the false expected below can only come from ReadTagFile having set
    // it. A missing file is a successful read.
    bool exists = true;
    bool linked = true;
    TagFileContent content;
    EXPECT_TRUE(db.ReadTagFile("Plant.Page", "Graphic", exists, linked, content, messages, errors));
    EXPECT_FALSE(exists);
}

TEST_F(TagFiles, ContentReachesEveryLinkedCopyAndTheFolder)
{
    // The protection is added before the write, so the checks below can tell whether the copies
    // receive it along with the text.
    TagFileContent protectedContent = Content("page of the template");
    ASSERT_TRUE(protectedContent.AddPasswordProtection(CZVSecureWString(std::string("secret"))));
    EXPECT_TRUE(Write("T.Page", "Graphic", std::move(protectedContent), admin)) << errors.GetErrorLog();
    for (char const* name : {"T.Page", "L1.Page", "L2.Page"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Text(name, "Graphic"), "page of the template");
        TagFileContent const& held = Find(name)->GetTagFiles()->FindTagFile("Graphic")->GetContent();
        EXPECT_TRUE(held.IsPasswordProtected());
        EXPECT_TRUE(held.CheckPassword(CZVSecureWString(std::string("secret"))));
        EXPECT_TRUE(OnDisk(name, "Graphic"));
    }
    // Only the canonical file of the type is a tracked change.
    EXPECT_EQ(Events(), std::vector<std::string>{"T.Page: Tag file 'Graphic' modified."});
    EXPECT_TRUE(Write("T.Page", "zvgrp", "render plan"));
    EXPECT_EQ(Text("L2.Page", "zvgrp"), "render plan");
    EXPECT_TRUE(Events().empty());
}

// Writing empty content is the way to delete. Only the named extension goes: the 'zvgrp' file
// written alongside stays on the template and on both copies.
TEST_F(TagFiles, EmptyContentRemovesTheFileFromTheTagItsCopiesAndTheFolder)
{
    ASSERT_TRUE(Write("T.Page", "Graphic", "page"));
    ASSERT_TRUE(Write("T.Page", "zvgrp", "plan"));
    // Makes sure the copy reached the folder first; otherwise its absence after the removal would
    // prove nothing.
    ASSERT_TRUE(OnDisk("L1.Page", "Graphic"));
    EXPECT_TRUE(Write("T.Page", "Graphic", ""));
    for (char const* name : {"T.Page", "L1.Page", "L2.Page"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Find(name)->GetTagFiles()->FindTagFile("Graphic"), nullptr);
        EXPECT_FALSE(OnDisk(name, "Graphic"));
        EXPECT_EQ(Text(name, "zvgrp"), "plan");
    }
    // A file the tag never had is removed without complaint.
    EXPECT_TRUE(Write("Plant.Page", "zvbmp", ""));
    EXPECT_EQ(errors.GetErrorCount(), 0u);
}

// --- reading --------------------------------------------------------------------------

TEST_F(TagFiles, ReadTellsWhetherTheFileExistsAndTheTagFollowsATemplate)
{
    ASSERT_TRUE(Write("T.Page", "Graphic", "template page"));
    // Leaves an entry for the extension on the tag, but with no content in it, unlike the
    // 'Graphic' case, where the tag has no entry at all.
    Put("Plant.Page", "zvbmp", TagFileContent());
    // ok is the return value and exists is separate: a readable file that is simply absent gives
    // true and false. The name 'l1.page' also shows that tags are found whatever the case of their
    // letters.
    struct Case {
        char const* tag;
        char const* extension;
        bool ok;
        bool exists;
        bool linked;
        char const* text;
        char const* message;
    } const cases[] = {
        {"T.Page", "Graphic", true, true, false, "template page", ""},
        {"l1.page", "Graphic", true, true, true, "template page", ""},
        {"Plant.Page", "Graphic", true, false, false, "", ""},
        // A file emptied is no file.
        {"Plant.Page", "zvbmp", true, false, false, "", ""},
        {"Nope", "Graphic", false, false, false, "", "Tag 'Nope', not found.\n"},
        {"Plant.Pump", "Graphic", false, false, false, "", "Tag 'Plant.Pump', does not support file operations.\n"},
        {"Plant.Page", "Listing", false, false, false, "", "Tag 'Plant.Page', file 'Listing' is not readable.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.extension);
        errors.ClearErrorLog();
        // Both flags start as the opposite of what is expected, so a call that leaves one
        // untouched fails the test. This covers the refused reads too, which must set both to
        // false.
        bool exists = !c.exists;
        bool linked = !c.linked;
        TagFileContent content;
        EXPECT_EQ(db.ReadTagFile(c.tag, c.extension, exists, linked, content, messages, errors), c.ok);
        EXPECT_EQ(errors.GetErrorLog(), c.message);
        EXPECT_EQ(exists, c.exists);
        EXPECT_EQ(linked, c.linked);
        EXPECT_EQ(TextOf(content), c.text);
    }
}

TEST_F(TagFiles, AWriteAndALaterReadGiveTheSameFileMessages)
{
    // The assignment has no right-hand side, so the source does not compile. The write still
    // succeeds and keeps the file; the error goes to messages and not to the return value.
    EXPECT_TRUE(Write("Plant.Logic", "SourceCode", "PROGRAM MAIN\n  x := ;\nEND_PROGRAM\n"));
    ASSERT_NE(messages.GetFirstEntry(), nullptr);
    EXPECT_EQ(messages.GetFirstEntry()->m_Type, COutputLog::LogTypeError);
    bool exists = false;
    bool linked = false;
    TagFileContent content;
    COutputLogToRawList read;
    EXPECT_TRUE(db.ReadTagFile("Plant.Logic", "SourceCode", exists, linked, content, read, errors));
    EXPECT_TRUE(exists);
    // Compares the whole lists, so the read has to give the same entries as the write did.
    EXPECT_EQ(read, messages);
}

// --- logic memory -----------------------------------------------------------------------

// The little-endian bytes of the number occur in the block.
bool Holds(CMemoryBlock const& block, int32_t number)
{
    // Lowest byte first: 123456 is 0x0001E240 and gives 40 E2 01 00.
    unsigned char const bytes[4] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                                    static_cast<unsigned char>(number >> 16),
                                    static_cast<unsigned char>(number >> 24)};
    unsigned char const* data = block.GetVMData();
    // A block without data holds nothing. Otherwise the search looks at every offset, aligned or
    // not, and returns the end of the data when there is no match.
    return data != nullptr &&
           std::search(data, data + block.GetDataLength(), bytes, bytes + 4) != data + block.GetDataLength();
}

// The two globals have distinctive values, so finding their bytes tells which block each one
// landed in. The constant must be in the constants block and absent from the data block.
TEST_F(TagFiles, VMMemoryIsTheRunningProgramsGlobalDataAndConstants)
{
    ASSERT_TRUE(Write("Plant.Logic", "SourceCode",
                      "VAR_GLOBAL Level : DINT := 123456; END_VAR\n"
                      "VAR_GLOBAL CONSTANT Limit : DINT := 654321; END_VAR\n"
                      "PROGRAM MAIN\n  VAR x : DINT; END_VAR\n  x := Level + Limit;\nEND_PROGRAM\n"));
    // The program has to build without any message before its memory is worth checking; a failed
    // build stops the test here.
    std::string built;
    messages.GetConsolidatedOutputLogText(built);
    ASSERT_EQ(built, "");
    CMemoryBlock data;
    CMemoryBlock constants;
    EXPECT_TRUE(db.ReadTagVMMemory("Plant.Logic", data, constants, errors)) << errors.GetErrorLog();
    EXPECT_TRUE(Holds(data, 123456));
    EXPECT_FALSE(Holds(data, 654321));
    EXPECT_TRUE(Holds(constants, 654321));
    // The guard bytes are checked on the blocks that were handed back, to show that filling them
    // did not run past their ends.
    EXPECT_TRUE(data.CheckGuardBytes());
    EXPECT_TRUE(constants.CheckGuardBytes());
}

// T.Page is an existing tag, and file writes reach it, yet here it is reported as not found
// because the lookup is among run-time tags. Plant.Pump passes that lookup and fails later, for
// lack of a VM.
TEST_F(TagFiles, VMMemoryNeedsARunTimeTagWithAMachine)
{
    struct Case {
        char const* tag;
        char const* message;
    } const cases[] = {
        {"Nope", "Tag 'Nope', not found."},
        // A template's tags have no run-time tag.
        {"T.Page", "Tag 'T.Page', not found."},
        {"Plant.Pump", "Tag 'Plant.Pump', does not support a VM."},
    };
    for (Case const& c : cases) {
        errors.ClearErrorLog();
        CMemoryBlock data;
        CMemoryBlock constants;
        EXPECT_FALSE(db.ReadTagVMMemory(c.tag, data, constants, errors)) << c.tag;
        EXPECT_EQ(errors.GetErrorLog(), std::string(c.message) + "\n") << c.tag;
    }
}

// --- graphic pages ----------------------------------------------------------------------

TEST_F(TagFiles, ReferenceCyclesGiveEachFileOnce)
{
    // Both references lead back to the page itself: '.Page' is completed with the page's folder to
    // Plant.Page, and 'plant.page' differs only in case. They must add no second entry.
    Put("Plant.Page", "zvgrp", PageFile(300, {{".Page", "zvgrp"}, {"plant.page", "zvgrp"}}));
    EXPECT_EQ(PageSet("Plant.Page"), "root Plant.Page\n'Plant.Page' 'zvgrp' Exists\n");

    Put("Plant.Page", "zvgrp", PageFile(300, {{".Other", "zvgrp"}}));
    // Closes a loop of two pages, and Other also refers to itself. Following references has to
    // stop at files already in the set, or this would not end.
    Put("Plant.Other", "zvgrp", PageFile(300, {{"Plant.Page", "zvgrp"}, {".Other", "zvgrp"}}));
    EXPECT_EQ(PageSet("Plant.Page"), "root Plant.Page\n'Plant.Other' 'zvgrp' Exists\n'Plant.Page' 'zvgrp' Exists\n");
    EXPECT_EQ(errors.GetErrorCount(), 0u);
}

TEST_F(TagFiles, FormatWordsFollowTheVersionOnlyAbove19)
{
    Put("Plant.Other", "zvbgra", Content("image"));
    // 19 and 20 sit on either side of the limit. If the reader took it one version off, the count
    // would be read from the wrong place and the 'zvbgra' entry would be lost.
    for (uint16_t version : {0, 1, 19, 20, 378}) {
        SCOPED_TRACE(version);
        Put("Plant.Page", "zvgrp", PageFile(version, {{".Other", "zvbgra"}}));
        EXPECT_EQ(PageSet("Plant.Page"),
                  "root Plant.Page\n'Plant.Other' 'zvbgra' Exists\n'Plant.Page' 'zvgrp' Exists\n");
    }
}

TEST_F(TagFiles, TheFirstImageFormatTheTagHasIsAdded)
{
    Put("Plant.Page", "zvgrp", PageFile(300, {}));
    Put("Plant.Page", "zvimg", Content("img"));
    Put("Plant.Page", "zvbmp", Content("bmp"));
    std::string const page = "root Plant.Page\n'Plant.Page' 'zvgrp' Exists\n";
    // The order of the request decides: {2, 0} gives 'zvbmp' and {0, 2} gives 'zvimg', though the
    // tag has both. Formats that lead to no file on the tag are passed over, and if none fits, as
    // with {4, 3}, the set is just the page.
    struct Case {
        std::vector<uint8_t> formats;
        std::string set;
    } const cases[] = {
        {{2, 0}, "root Plant.Page\n'Plant.Page' 'zvbmp' Exists\n'Plant.Page' 'zvgrp' Exists\n"},
        {{0, 2}, page + "'Plant.Page' 'zvimg' Exists\n"},
        {{9, 3, 1, 2}, "root Plant.Page\n'Plant.Page' 'zvbmp' Exists\n'Plant.Page' 'zvgrp' Exists\n"},
        {{4, 3}, page},
        {{}, page},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PageSet("Plant.Page", c.formats), c.set) << c.formats.size();
}

TEST_F(TagFiles, FilesNotThereBecomeMissingEntries)
{
    // The tag exists but lacks the file, a tag without files, a tag that
    // does not exist (not followed), and a page file that is cut short
    // after its references.
    Put("Plant.Page", "zvgrp",
        PageFile(300, {{".Other", "zvgrp"}, {"Plant.Pump", "zvbmp"}, {"Plant.Nope", "zvgrp"}, {"", "zvgrp"}}));
    // Format 0 finds no image on this page and adds no 'No file' line, unlike a reference to a
    // missing file. Neither Plant.Nope nor the reference with an empty tag name gets an entry.
    EXPECT_EQ(PageSet("Plant.Page", {0}),
              "root Plant.Page\n'Plant.Other' 'zvgrp' No file\n'Plant.Page' 'zvgrp' Exists\n"
              "'Plant.Pump' 'zvbmp' No file\n");
    // The page asked for lacks its own 'zvgrp' file, which is still not a failure: the set names
    // it as root and lists it as missing.
    EXPECT_EQ(PageSet("Plant.Other"), "root Plant.Other\n'Plant.Other' 'zvgrp' No file\n");
    // A page whose reference count exceeds its bytes is still sent, alone.
    Put("Plant.Page", "zvgrp", Content(std::string("\x2c\x01\x07\x00\x09\x00\xff\xff\x00\x00", 10)));
    EXPECT_EQ(PageSet("Plant.Page"), "root Plant.Page\n'Plant.Page' 'zvgrp' Exists\n");
    EXPECT_EQ(errors.GetErrorCount(), 0u);
}

TEST_F(TagFiles, AnEmptyPageNameAsksForTheDefaultPage)
{
    Put("Plant.Page", "zvgrp", PageFile(300, {}));
    // A configured name that leads nowhere is an error even though a tag 'Default' exists in that
    // case; 'Default' is used only when the property is empty.
    struct Case {
        char const* defaultGraphic;
        bool defaultTag;
        char const* result;
        char const* message;
    } const cases[] = {
        {"Plant.Page", false, "root Plant.Page\n'Plant.Page' 'zvgrp' Exists\n", ""},
        {"Plant.Gone", true, "failed",
         "The default graphic page configured in the root group 'Plant.Gone' was not found.\n"},
        {"", true, "root Default\n'Default' 'zvgrp' No file\n", ""},
        {"", false, "failed",
         "No default graphic page was found.  Name a graphic page in the root group's property 'DefaultGraphic', "
         "or create a graphic page named 'Default' in the root group.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.defaultGraphic);
        // Keeps the deleted tag until the end of this pass. The previous case's 'Default' has to
        // go before a new one is made, so that each case has exactly the root tags it asks for.
        std::unique_ptr<CDatabaseTag> removed;
        if (CDatabaseTag* existing = Find("Default"))
            removed = existing->DeleteTag(errors);
        if (c.defaultTag)
            Tag(db, Type("GUIGraphic"), "Default");
        db.SetConfigurationProperty("DefaultGraphic", CValue(std::string(c.defaultGraphic)));
        // Cleared only now, after the deletion, which reports to the same log, so that the
        // comparison sees just what PageSet added.
        errors.ClearErrorLog();
        EXPECT_EQ(PageSet(""), c.result);
        EXPECT_EQ(errors.GetErrorLog(), c.message);
    }
}

TEST_F(TagFiles, ThePageRequestedGivesItsOwnFileAndTemplateLink)
{
    ASSERT_TRUE(Write("T.Page", "Graphic", "drawing"));
    // The second case has a 'Graphic' file on T.Page but does not want the page, so found stays
    // false and the text empty. L2.Page gets its text from the write to T.Page and reports the
    // link.
    struct Case {
        char const* page;
        bool wantPage;
        bool found;
        bool linked;
        char const* text;
        char const* message;
    } const cases[] = {
        {"L2.Page", true, true, true, "drawing", ""},
        {"T.Page", false, false, false, "", ""},
        {"Plant.Page", true, false, false, "", ""},
        {"Plant.Nope", true, false, false, "", "Tag 'Plant.Nope', not found.\n"},
        {"plant.pump", true, false, false, "", "Tag 'plant.pump', does not support file operations.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.page);
        errors.ClearErrorLog();
        // Inverted start values again, so that each case proves both flags are set, including
        // those where the tag is unknown or has no files.
        bool found = !c.found;
        bool linked = !c.linked;
        TagFileContent page;
        CTagFileSet set;
        uint8_t const format = 2;
        db.ReadTagFileGraphicPage(c.page, 1, &format, c.wantPage, found, linked, page, set, errors);
        EXPECT_EQ(errors.GetErrorLog(), c.message);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(linked, c.linked);
        EXPECT_EQ(TextOf(page), c.text);
    }
}

} // namespace ZV_TEST_FILE_ID
