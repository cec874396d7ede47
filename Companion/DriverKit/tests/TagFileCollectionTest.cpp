#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DataStateFile.h"
#include "DriverKitModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFilesFolder.h"
#include "TextOutput.h"
#include "ZVFilePath.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A type with a graphic (persisted, group 3, binary), a program source
// (persisted, group 1, text) and a listing (not persisted, text).
struct FileTypes {
    MetadataTagType type{g_DriverKitModule, "DkFileTestType", 100, MetadataTagBase(), nullptr, 0, nullptr, 0};
    CMetadataTagFile graphic{type, "Graphic", 2, 100, 0x30010, 0};
    CMetadataTagFile source{type, "SourceCode", 0, 100, 0x10016, 0};
    CMetadataTagFile listing{type, "Listing", 0, 100, 0x3000B, 0};
};

FileTypes& Types()
{
    static FileTypes types;
    return types;
}

// Records which files changed, in order.
struct Listener : TagFileCollectionChangeEvent {
    void OnTagFileChanged(CMetadataTagFile const* file) override { changed.push_back(file->GetName()); }
    std::vector<std::string> changed;
};

struct TagFileCollectionFiles : ::testing::Test {
    ZVTestTempDir dir;
    TagFilesFolder folder{CZVFilePath(dir.Path())};
    COutputLogToRawList log;

    static void SetText(TagFileCollection& files, char const* name, std::string const& text)
    {
        TagFileContent content;
        content.SetNewContent(text.c_str(), static_cast<unsigned int>(text.size()));
        files.FindCreateTagFile(name, 100)->UpdateContentMove(std::move(content));
    }
    static std::string Text(TagFileCollection const& files, char const* name)
    {
        std::string text;
        TagFile const* file = files.FindTagFile(name);
        if (file != nullptr)
            file->GetContent().GetFileContentAsTextString(text);
        return text;
    }
};

// Persisted files reach the folder on every change; at the next start they
// load by group, each telling the listener, and a file that is not persisted
// stays in memory only.
TEST_F(TagFileCollectionFiles, PersistedFilesAreWrittenOnChangeAndLoadByGroupTellingTheListener)
{
    {
        TagFileCollection files(&folder, "Plant.Program", Types().type, nullptr);
        SetText(files, "SourceCode", "x := Plant.Pump;");
        SetText(files, "Graphic", "shapes");
        SetText(files, "Listing", "listing");
    }
    std::vector<std::pair<std::string, std::string>> onDisk;
    folder.ListTagFiles(onDisk);
    EXPECT_EQ(onDisk, (std::vector<std::pair<std::string, std::string>>{{"Plant.Program", "Graphic"},
                                                                         {"Plant.Program", "SourceCode"}}));

    Listener listener;
    TagFileCollection files(&folder, "Plant.Program", Types().type, &listener);
    for (unsigned group : {3u, 2u, 1u, 0u}) {
        SCOPED_TRACE(group);
        EXPECT_TRUE(files.LoadPersistedTagFileGroup(group, log));
        if (group == 3)
            EXPECT_EQ(listener.changed, std::vector<std::string>{"Graphic"});
    }
    EXPECT_EQ(listener.changed, (std::vector<std::string>{"Graphic", "SourceCode"}));
    EXPECT_EQ(Text(files, "SourceCode"), "x := Plant.Pump;");
    EXPECT_EQ(Text(files, "Graphic"), "shapes");
    EXPECT_EQ(files.FindTagFile("Listing"), nullptr);

    // A file placed there by an import holds the raw content.
    ASSERT_TRUE(folder.WriteTagFile("Plant.Other", "SourceCode", "raw text", 8, log));
    TagFileCollection other(&folder, "Plant.Other", Types().type, nullptr);
    EXPECT_TRUE(other.LoadPersistedTagFiles(log));
    EXPECT_EQ(Text(other, "SourceCode"), "raw text");

}

// What a stored file holds decides whether it loads: this build's files
// (envelope and check value) and an older build's (the envelope alone, or a
// text file's plain text) load; one whose check fails, that is cut short,
// empty, zeroed, or is no text where no envelope is, never reaches the tag:
// the error names its path and the file stays as it is.
TEST_F(TagFileCollectionFiles, AStoredFileLoadsOnlyWhenItIsWhole)
{
    auto const stored = [](std::string const& text, bool check) {
        TagFileContent content;
        content.SetNewContent(text.c_str(), static_cast<unsigned>(text.size()));
        std::vector<unsigned char> bytes;
        TagFileCollection::StoredFileBytes(content, bytes);
        if (!check)
            bytes.resize(bytes.size() - 12);
        return std::string(bytes.begin(), bytes.end());
    };
    std::string const shortText = "x := 3.0;";  // stored uncompressed
    std::string const longText = "x := Plant.Pump + Plant.Level * 2.0 + Plant.Flow;";
    std::string flipped = stored(shortText, true);
    flipped[flipped.find('3')] ^= 0x01;
    struct Case {
        char const* name;
        char const* file;
        std::string bytes;
        char const* loads;  // the content taken, null: damaged
    };
    Case const cases[] = {
        {"this build's short file", "SourceCode", stored(shortText, true), "x := 3.0;"},
        {"this build's long file", "SourceCode", stored(longText, true), longText.c_str()},
        {"an older build's envelope", "SourceCode", stored(longText, false), longText.c_str()},
        {"plain text in a text file", "SourceCode", "x := 1;\n", "x := 1;\n"},
        {"one bit of short content changed", "SourceCode", flipped, nullptr},
        {"cut short", "SourceCode", stored(longText, true).substr(0, 20), nullptr},
        {"an older envelope cut short", "SourceCode", stored(longText, false).substr(0, 20), nullptr},
        {"empty", "SourceCode", "", nullptr},
        {"zeroed", "SourceCode", std::string(40, '\0'), nullptr},
        {"plain bytes in a binary file", "Graphic", "shapes", nullptr},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const tag = "Plant.Tag" + std::to_string(++n);
        ASSERT_TRUE(folder.WriteTagFile(tag, c.file, c.bytes.data(), c.bytes.size(), log));
        COutputLogToRawList loaded;
        TagFileCollection files(&folder, tag, Types().type, nullptr);
        EXPECT_EQ(files.LoadPersistedTagFiles(loaded), c.loads != nullptr) << ZVTestLog::LogText(loaded);
        TagFile const* file = files.FindTagFile(c.file);
        ASSERT_NE(file, nullptr);
        if (c.loads != nullptr) {
            EXPECT_EQ(Text(files, c.file), c.loads);
            continue;
        }
        CZVFilePath path;
        ASSERT_TRUE(folder.GetTagFilePath(tag, c.file, false, path));
        EXPECT_TRUE(file->GetContent().IsEmpty());
        EXPECT_TRUE(ZVTestLog::LogHas(loaded, "(" + path.GetPath() + ") is damaged")) << ZVTestLog::LogText(loaded);
        EXPECT_NE(file->GetLoadProblem().find(path.GetPath()), std::string::npos);
        std::vector<unsigned char> kept;
        ASSERT_TRUE(folder.ReadTagFile(tag, c.file, kept));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.bytes);
    }
}

// A tag file that is there but cannot be read is an error naming it, and
// stays as it is. Root reads any file: the load then runs in a child
// process as nobody, on a folder made nobody's.
TEST_F(TagFileCollectionFiles, AFileThatCannotBeReadIsAnErrorAndStays)
{
    ASSERT_TRUE(folder.WriteTagFile("Plant.Broken", "SourceCode", "kept", 4, log));
    CZVFilePath path;
    ASSERT_TRUE(folder.GetTagFilePath("Plant.Broken", "SourceCode", false, path));
    ASSERT_EQ(::chmod(path.GetPathCStr(), 0), 0);
    std::string const expected =
        "Tag 'Plant.Broken': file 'SourceCode' (" + path.GetPath() + ") cannot be read: Permission denied";
    auto const load = [&] {
        COutputLogToRawList loaded;
        TagFileCollection broken(&folder, "Plant.Broken", Types().type, nullptr);
        if (broken.LoadPersistedTagFiles(loaded) || !ZVTestLog::LogHas(loaded, expected))
            return false;
        // The tag goes on without content, its file's messages saying why.
        TagFile const* file = broken.FindTagFile("SourceCode");
        return file == nullptr ||
               (file->GetContent().IsEmpty() && file->GetLoadProblem().find("cannot be read") != std::string::npos);
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(load());
    } else {
        passwd const* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        for (auto const& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chown(dir.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(2);
            ::_exit(load() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    ASSERT_EQ(::chmod(path.GetPathCStr(), 0600), 0);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(folder.ReadTagFile("Plant.Broken", "SourceCode", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kept");
}

// What a tag generates itself is kept on disk like any persisted content,
// without telling the listener.
TEST_F(TagFileCollectionFiles, GeneratedContentReachesTheFolderWithoutTellingTheListener)
{
    Listener listener;
    TagFileCollection files(&folder, "Plant.Device", Types().type, &listener);
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    buffer << uint32_t(7) << std::string("object list");
    files.FindCreateTagFile("Graphic", 100)->UpdateGeneratedTagFile(buffer);
    EXPECT_TRUE(listener.changed.empty());

    TagFileCollection loaded(&folder, "Plant.Device", Types().type, nullptr);
    EXPECT_TRUE(loaded.LoadPersistedTagFiles(log));
    std::unique_ptr<CBinaryInput> in(loaded.FindTagFile("Graphic")->GetContent().GetBinaryInput(BinaryStringLength7Bit));
    uint32_t number = 0;
    std::string text;
    *in >> number >> text;
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(text, "object list");
}

TEST_F(TagFileCollectionFiles, RenameMovesTheFilesAndDeleteRemovesThem)
{
    TagFileCollection files(&folder, "Plant.Program", Types().type, nullptr);
    SetText(files, "SourceCode", "code");
    ASSERT_TRUE(files.RenameAllFiles("Plant.Renamed", log)) << ZVTestLog::LogText(log);
    EXPECT_EQ(files.GetFullName(), "Plant.Renamed");
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(folder.ReadTagFile("Plant.Program", "SourceCode", bytes));
    EXPECT_TRUE(folder.ReadTagFile("Plant.Renamed", "SourceCode", bytes));

    EXPECT_TRUE(files.DeletePersistedTagFiles(log));
    EXPECT_FALSE(folder.ReadTagFile("Plant.Renamed", "SourceCode", bytes));
    EXPECT_TRUE(files.GetTagFiles().empty());
}

TEST_F(TagFileCollectionFiles, SavedFilesLoadBackOrAreSkippedInAStream)
{
    TagFileCollection files(nullptr, "A", Types().type, nullptr);
    SetText(files, "SourceCode", "source");
    SetText(files, "Listing", "not saved");
    std::vector<unsigned char> bytes;
    DataStateFile::VectorOutput out(bytes);
    files.SavePersistedTagFiles(out);
    out << uint32_t(0xC0FFEE);

    Listener listener;
    TagFileCollection loaded(nullptr, "A", Types().type, &listener);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    loaded.LoadPersistedTagFiles(in);
    EXPECT_EQ(listener.changed, std::vector<std::string>{"SourceCode"});
    EXPECT_EQ(Text(loaded, "SourceCode"), "source");
    uint32_t marker = 0;
    in >> marker;
    EXPECT_EQ(marker, 0xC0FFEEu);

    BinaryInputFromReadOnlyData skip(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    TagFileCollection::SkipPersistedTagFiles(skip);
    skip >> marker;
    EXPECT_EQ(marker, 0xC0FFEEu);

    // A count the bytes cannot hold is refused before anything is read.
    unsigned char const hostile[] = {0xFF, 0xFF, 0xFF, 0x7F};
    BinaryInputFromReadOnlyData bad(BinaryStringLength7Bit, hostile, sizeof hostile);
    EXPECT_ANY_THROW(loaded.LoadPersistedTagFiles(bad));
}

// A stream lists every persisted file its sender holds: a persisted file
// the receiver holds that it does not list is emptied (the listener told)
// and leaves the folder; a file that is not persisted stays. So does a file
// the receiver never loaded, in the folder only (a stopped standby's), and
// the log names it.
TEST_F(TagFileCollectionFiles, AStreamWithoutAFileEmptiesItAndRemovesItFromTheFolder)
{
    TagFileCollection sender(nullptr, "Plant.Program", Types().type, nullptr);
    SetText(sender, "SourceCode", "new source");
    std::vector<unsigned char> bytes;
    DataStateFile::VectorOutput out(bytes);
    sender.SavePersistedTagFiles(out);

    Listener listener;
    TagFileCollection receiver(&folder, "Plant.Program", Types().type, &listener);
    SetText(receiver, "SourceCode", "old source");
    SetText(receiver, "Graphic", "old shapes");
    SetText(receiver, "Listing", "listing");
    listener.changed.clear();
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    receiver.LoadPersistedTagFiles(in);
    EXPECT_EQ(listener.changed, (std::vector<std::string>{"SourceCode", "Graphic"}));
    EXPECT_EQ(Text(receiver, "SourceCode"), "new source");
    EXPECT_EQ(Text(receiver, "Graphic"), "");
    EXPECT_EQ(Text(receiver, "Listing"), "listing");
    std::vector<std::pair<std::string, std::string>> onDisk;
    folder.ListTagFiles(onDisk);
    EXPECT_EQ(onDisk, (std::vector<std::pair<std::string, std::string>>{{"Plant.Program", "SourceCode"}}));

    {
        TagFileCollection before(&folder, "Plant.Stopped", Types().type, nullptr);
        SetText(before, "Graphic", "old shapes");
    }
    TagFileCollection stopped(&folder, "Plant.Stopped", Types().type, nullptr);
    BinaryInputFromReadOnlyData again(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    stopped.LoadPersistedTagFiles(again, &log);
    onDisk.clear();
    folder.ListTagFiles(onDisk);
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::pair<std::string, std::string>>{{"Plant.Program", "SourceCode"},
                                                                         {"Plant.Stopped", "SourceCode"}}));
    EXPECT_TRUE(ZVTestLog::LogHas(log, "Tag 'Plant.Stopped': its file 'Graphic' is removed"))
        << ZVTestLog::LogText(log);
}

// References are whole names (the name, a name below it, the name with "?"
// and a field) without regard to case; other names that merely contain it
// are left alone.
TEST_F(TagFileCollectionFiles, RefactoringRewritesReferencesInTextFilesAndListsThem)
{
    TagFileCollection files(&folder, "Plant.Program", Types().type, nullptr);
    SetText(files, "SourceCode",
            "a := Plant.Pump; b := plant.pump.Speed; c := Plant.Pump?Value; d := Plant.Pump2; e := XPlant.Pump;");
    SetText(files, "Listing", "nothing here");
    SetText(files, "Graphic", "Plant.Pump");
    std::vector<std::string> refers;
    files.GetReferencesToTag("Plant.Pump", refers);
    EXPECT_EQ(refers, std::vector<std::string>{"SourceCode"});

    std::vector<std::string> changed;
    files.RefactorTagFileReferences("Plant.Pump", "Area.Motor", changed);
    EXPECT_EQ(changed, std::vector<std::string>{"SourceCode"});
    EXPECT_EQ(Text(files, "SourceCode"),
              "a := Area.Motor; b := Area.Motor.Speed; c := Area.Motor?Value; d := Plant.Pump2; e := XPlant.Pump;");
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(folder.ReadTagFile("Plant.Program", "SourceCode", bytes));
    TagFileCollection reloaded(&folder, "Plant.Program", Types().type, nullptr);
    reloaded.LoadPersistedTagFiles(log);
    EXPECT_EQ(Text(reloaded, "SourceCode"), Text(files, "SourceCode")) << "the change reached the folder";
}

} // namespace ZV_TEST_FILE_ID
