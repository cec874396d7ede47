/*
 * Checks, on real temporary directories, how TagFilesFolder turns a tag name and a file name into
 * a path and back, and how it writes, lists, cleans, transfers and renames the files stored that
 * way. GetTagFilePath and GetTagFileFromPath are tested as inverses: paths that the first would
 * not produce must be refused by the second. The later tests build on that mapping and compare the
 * resulting tree with the expected one. Each test makes its own directories, so no state passes
 * between tests. Passing true to GetTagFilePath has to come before writing with Touch, which
 * creates no folders.
 */
#include "BinaryOutputFile.h"
#include "OutputLog.h"
#include "TagFilesFolder.h"
#include "ZVNatrualSort.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;

// Counts units, not bytes: 254 copies of the three-byte "\xE2\x82\xAC" give a name of 762 bytes.
std::string Repeat(std::string const& unit, unsigned n)
{
    std::string text;
    for (unsigned i = 0; i < n; ++i)
        text += unit;
    return text;
}

// Stands in for a file system that ignores case. The cast to unsigned char is needed because
// std::tolower is undefined for negative values, which the bytes of UTF-8 text can be where char
// is signed.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Replaces existing content. The stream is a temporary, so it is flushed and closed at the end of
// the statement and callers can inspect the file at once. A missing parent folder makes the write
// fail silently.
void Touch(std::string const& path, std::string const& content = "x")
{
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string, so a caller that must tell missing from empty has to
// check for existence first.
std::string Content(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every name gets a path inside the folder that can be written and that maps
// back to the name; names the tree tells apart never share a path, not even
// on a file system that ignores case.
TEST(TagFilesFolder, HostileNamesStayInsideTheFolderAndMapBack)
{
    // The explicit lengths 3 and 8 keep control bytes and the embedded zero in the names.
    // "Stra\xC3\x9F" is split from "e" because e is a hex digit and would otherwise extend the
    // escape. The long names cannot be a single path component where the limit is 255 bytes: 254
    // letters plus "~.zvgrp" make 261. Repeat("x.", 127) ends in a dot, so its last component is
    // empty.
    std::vector<std::string> const names = {
        "..", "...", "Plant..Pump", "a/b", "/etc/x", "Plant./etc/passwd", "C:\\x", ":", "a:b",
        std::string("\x01\n\t", 3), std::string("nul\0byte", 8), "", "~", "a~", "%", "%41", "%2E",
        "Pump~Temp", "PumpTemp", "Pump", "PUMP", "pump", "Tag01", "Tag1", "\xC3\x84", "\xC3\xA4",
        "Stra\xC3\x9F" "e", "STRASSE", " lead and trail ", "Plant.Area 1.Pump",
        Repeat("A", 254), Repeat("a", 253) + "b", Repeat("\xE2\x82\xAC", 254), Repeat("\xF0\x9F\x98\x80", 254),
        Repeat("x.", 127),
    };
    ZVTestTempDir dir;
    TagFilesFolder folder(CZVFilePath(dir.Path()));
    // The temporary directory may itself be reached through a link. Resolving it here lets the
    // prefix check below compare two resolved paths.
    fs::path const root = fs::canonical(dir.Path()) / TagFilesFolder::FolderName;
    std::vector<std::string> paths;
    for (std::string const& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        CZVFilePath path;
        ASSERT_TRUE(folder.GetTagFilePath(name, "zvgrp", true, path));
        // The file must exist before fs::canonical can resolve its path, and writing it also
        // proves that the file system accepts the encoded name.
        Touch(path.GetPath());
        ASSERT_TRUE(fs::is_regular_file(path.GetPath()));
        std::string const resolved = fs::canonical(path.GetPath()).string();
        // rfind with position 0 tests for a prefix. The added "/" stops a sibling folder whose
        // name merely begins like the root from passing.
        EXPECT_EQ(resolved.rfind(root.string() + "/", 0), 0u) << resolved;
        std::string fullName;
        std::string file;
        ASSERT_TRUE(folder.GetTagFileFromPath(path, fullName, file));
        EXPECT_EQ(fullName, name);
        EXPECT_EQ(file, "zvgrp");
        paths.push_back(path.GetPath());
    }
    // Compares each pair once. Names that ZVNatrualSort calls equal may share a path and are
    // skipped; the others must still differ after lower-casing, or one tag would overwrite
    // another. The indexes of names and paths match because a failed ASSERT above leaves the test
    // before a path could be left out.
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j)
            if (ZVNatrualSort(names[i], names[j]) != 0)
                EXPECT_NE(LowerAscii(paths[i]), LowerAscii(paths[j]))
                    << testing::PrintToString(names[i]) << " and " << testing::PrintToString(names[j]);
}

// A tag's file name may hold dots ("a.b") and maps back; a dot in a path is
// always written "%2E", so "." and ".." never stand in a path as names.
TEST(TagFilesFolder, DottedFileNamesMapBackAndDotSegmentsAreRefused)
{
    ZVTestTempDir dir;
    TagFilesFolder folder(CZVFilePath(dir.Path()));
    std::string const root = folder.GetRootFolder().GetPath();
    for (char const* name : {"a.b", "a..b", ".hidden", "x.", ".", "..", "../up"}) {
        SCOPED_TRACE(name);
        CZVFilePath path;
        ASSERT_TRUE(folder.GetTagFilePath("Plant.Pump", name, true, path));
        // One file in the tag's folder.
        EXPECT_EQ(path.GetPath().rfind(root + "/Plant/Pump~.", 0), 0u) << path.GetPath();
        // "/Plant/" is 7 characters long, so the search starts at "Pump~." and finds any further
        // separator. For "../up" this shows that the slash in the file name was escaped and made
        // no subfolder.
        EXPECT_EQ(path.GetPath().find('/', root.size() + 7), std::string::npos) << path.GetPath();
        std::string fullName;
        std::string file;
        // Nothing has been written to this path, so mapping back must not depend on the file being
        // there.
        ASSERT_TRUE(folder.GetTagFileFromPath(path, fullName, file));
        EXPECT_EQ(fullName, "Plant.Pump");
        EXPECT_EQ(file, name);
    }
    // The first three hold "." or ".." as a folder. The next three spell the file names ".", ".."
    // and "a.b" with plain dots instead of "%2E". Accepting them would give one tag file several
    // paths.
    for (char const* other : {"/./Pump~.zvgrp", "/Plant/./Pump~.zvgrp", "/Plant/../Pump~.zvgrp", "/Pump~..",
                              "/Pump~...", "/Pump~.a.b", "/Pump~./"}) {
        std::string fullName;
        std::string file;
        EXPECT_FALSE(folder.GetTagFileFromPath(CZVFilePath(root + other), fullName, file)) << other;
    }
}

// Paths that no name gives are not tag files.
TEST(TagFilesFolder, OnlyThePathsItGivesMapBack)
{
    ZVTestTempDir dir;
    TagFilesFolder folder(CZVFilePath(dir.Path()));
    std::string const root = folder.GetRootFolder().GetPath();
    // Several entries would decode to a plausible name if the reader were lenient; refusing them
    // keeps one spelling per tag file. The entry with "Other" directly after the root is a sibling
    // folder, which a bare text prefix check would take for the inside.
    std::vector<std::string> const others = {
        root + "/Pump.zvgrp",           // no end mark
        root + "/Pump~.",               // no file name
        root + "/P%75mp~.zvgrp",        // a letter escaped
        root + "/a%2eb~.zvgrp",         // lower-case hex
        root + "/a%2Eb~.zvgrp",         // a separator inside a component
        root + "/Pump~Temp.zvgrp",      // the temporary of an atomic write
        root + "/../Pump~.zvgrp",       // outside
        root + "/Plant/../Pump~.zvgrp", // a folder that no name gives
        root + "/Short~/Pump~.zvgrp",   // a continued piece shorter than the writer makes
        root + "Other/Pump~.zvgrp",
        "/etc/passwd",
    };
    for (std::string const& other : others) {
        std::string fullName;
        std::string file;
        EXPECT_FALSE(folder.GetTagFileFromPath(CZVFilePath(other), fullName, file)) << other;
    }
}

// An atomic write goes through "<stem>Temp.<ext>": for a tag file that
// temporary must never be another tag's file.
TEST(TagFilesFolder, TheTemporaryOfAnAtomicWriteIsNoTagFile)
{
    ZVTestTempDir dir;
    TagFilesFolder folder(CZVFilePath(dir.Path()));
    // The names are chosen to collide if the end mark were dropped: the temporary of "Pump.zvgrp"
    // would be "PumpTemp.zvgrp". With the mark, the temporary is "Pump~Temp.zvgrp" and the other
    // tag's file is "PumpTemp~.zvgrp".
    CZVFilePath pump;
    CZVFilePath pumpTemp;
    ASSERT_TRUE(folder.GetTagFilePath("Plant.Pump", "zvgrp", true, pump));
    ASSERT_TRUE(folder.GetTagFilePath("Plant.PumpTemp", "zvgrp", true, pumpTemp));
    // Written before the transaction, so that overwriting or removing it would show in the content
    // check afterwards.
    Touch(pumpTemp.GetPath(), "other tag");
    CBinaryOutputFile out(BinaryStringLength7Bit);
    ASSERT_TRUE(out.OpenTransacted(pump));
    out << std::string("page");
    COutputLogNull log;
    ASSERT_TRUE(out.CloseAndCommitTransactedFile(&log));
    EXPECT_EQ(Content(pumpTemp.GetPath()), "other tag");
    // Rebuilds the name of the temporary, which must not map back to any tag.
    CZVFilePath temporary = pump;
    temporary.AppendName("Temp");
    std::string fullName;
    std::string file;
    EXPECT_FALSE(folder.GetTagFileFromPath(temporary, fullName, file));
}

// A symbolic link inside the folder cannot take a tag's file out of it.
TEST(TagFilesFolder, ALinkOnTheWayIsRefused)
{
    ZVTestTempDir dir;
    ZVTestTempDir outside;
    TagFilesFolder folder(CZVFilePath(dir.Path()));
    // The root is made by hand so that the link can take the place of the "Plant" folder before
    // any path is asked for.
    fs::create_directories(folder.GetRootFolder().GetPath());
    fs::create_directory_symlink(outside.Path(), folder.GetRootFolder().GetPath() + "/Plant");
    CZVFilePath path;
    // Refusal must hold both with and without folder creation. The emptiness check that follows
    // shows that the creating call made nothing through the link.
    EXPECT_FALSE(folder.GetTagFilePath("Plant.Pump", "zvgrp", true, path));
    EXPECT_FALSE(folder.GetTagFilePath("Plant.Pump", "zvgrp", false, path));
    EXPECT_TRUE(fs::is_empty(outside.Path()));
    // The target exists, so the refusal below is due to the link itself and not to a missing file.
    Touch(outside.File("Pump~.zvgrp"));
    fs::create_symlink(outside.File("Pump~.zvgrp"), folder.GetRootFolder().GetPath() + "/Valve~.zvgrp");
    EXPECT_FALSE(folder.GetTagFilePath("Valve", "zvgrp", false, path)) << "a link where the file belongs";
}

// Cleaning removes tag files, leftover temporaries and folders that become empty, and leaves
// foreign files, foreign folders and links as they are.
TEST(TagFilesFolder, CleanRemovesTagFilesOnlyAndFollowsNoLink)
{
    ZVTestTempDir dir;
    ZVTestTempDir outside;
    TagFilesFolder folder(CZVFilePath(dir.Path()));
    for (char const* name : {"Plant.Pump", "Plant.Area 1.Valve", "Root", "a/b"}) {
        CZVFilePath path;
        ASSERT_TRUE(folder.GetTagFilePath(name, "zvgrp", true, path));
        Touch(path.GetPath());
    }
    std::string const root = folder.GetRootFolder().GetPath();
    Touch(root + "/Plant/Pump~Temp.zvgrp"); // left by an interrupted write
    Touch(root + "/notes.txt");
    // A plain dot cannot occur in a folder made from a name, so "Keep.d" is foreign and must not
    // be entered, even though the file inside looks like a tag file.
    fs::create_directory(root + "/Plant/Keep.d");
    Touch(root + "/Plant/Keep.d/Inner~.zvgrp");
    Touch(outside.File("Outer~.zvgrp"));
    // Gives the linked folder a nested level, so that a recursive walk through the link would be
    // noticed as well.
    fs::create_directory(outside.File("Sub"));
    Touch(outside.File("Sub/Deep~.zvgrp"));
    fs::create_directory_symlink(outside.Path(), root + "/Linked");
    fs::create_symlink(outside.File("Outer~.zvgrp"), root + "/Evil~.zvgrp");

    COutputLogToRawList log;
    EXPECT_TRUE(folder.CleanTagFiles(log));
    EXPECT_FALSE(fs::exists(root + "/Plant/Pump~.zvgrp"));
    EXPECT_FALSE(fs::exists(root + "/Plant/Pump~Temp.zvgrp"));
    // Its only file was the one for "Plant.Area 1.Valve", so the emptied folder has to go too.
    EXPECT_FALSE(fs::exists(root + "/Plant/Area 1"));
    EXPECT_FALSE(fs::exists(root + "/Root~.zvgrp"));
    EXPECT_FALSE(fs::exists(root + "/a%2Fb~.zvgrp"));
    EXPECT_TRUE(fs::exists(root + "/notes.txt"));
    EXPECT_TRUE(fs::exists(root + "/Plant/Keep.d/Inner~.zvgrp")) << "not a folder of the tree";
    EXPECT_TRUE(fs::exists(outside.File("Outer~.zvgrp")));
    EXPECT_TRUE(fs::exists(outside.File("Sub/Deep~.zvgrp")));
    EXPECT_TRUE(fs::is_symlink(root + "/Linked"));
    // The link is named like a tag file, yet both it and its target stay.
    EXPECT_TRUE(fs::is_symlink(root + "/Evil~.zvgrp"));
}

TEST(TagFilesFolder, TransferMovesEveryTagFileAndReplacesTheSameFile)
{
    ZVTestTempDir mine;
    ZVTestTempDir scratch;
    TagFilesFolder target(CZVFilePath(mine.Path()));
    TagFilesFolder source(CZVFilePath(scratch.Path()));
    // An ASSERT inside a lambda leaves only the lambda and needs a void return type, so a failure
    // here is recorded but the test goes on.
    auto write = [](TagFilesFolder const& folder, char const* name, char const* file, char const* content) {
        CZVFilePath path;
        ASSERT_TRUE(folder.GetTagFilePath(name, file, true, path));
        Touch(path.GetPath(), content);
    };
    // Passes false so that looking up a path creates no folders; otherwise reading from the source
    // would spoil the final check that its root is empty.
    auto read = [](TagFilesFolder const& folder, char const* name, char const* file) {
        CZVFilePath path;
        EXPECT_TRUE(folder.GetTagFilePath(name, file, false, path));
        return fs::exists(path.GetPath()) ? Content(path.GetPath()) : std::string("(none)");
    };
    write(target, "Plant.Pump", "zvgrp", "old");
    write(target, "Plant.Kept", "zvgrp", "kept");
    write(source, "Plant.Pump", "zvgrp", "new");
    write(source, "Plant.Area.Valve", "src", "valve");
    write(source, Repeat("L", 254).c_str(), "zvgrp", "long");
    COutputLogToRawList log;
    ASSERT_TRUE(target.TransferFilesFrom(source, log));
    EXPECT_EQ(read(target, "Plant.Pump", "zvgrp"), "new");
    EXPECT_EQ(read(target, "Plant.Kept", "zvgrp"), "kept");
    EXPECT_EQ(read(target, "Plant.Area.Valve", "src"), "valve");
    EXPECT_EQ(read(target, Repeat("L", 254).c_str(), "zvgrp"), "long");
    EXPECT_EQ(read(source, "Plant.Pump", "zvgrp"), "(none)");
    // The root folder itself must survive the transfer, because fs::is_empty throws for a path
    // that does not exist.
    EXPECT_TRUE(fs::is_empty(source.GetRootFolder().GetPath()));
}

// Follows one tag file through its life: absent, written, replaced, listed, removed, and removed
// again.
TEST(TagFilesFolder, WritesReplaceAtomicallyAndReadBack)
{
    ZVTestTempDir dir;
    TagFilesFolder folder(CZVFilePath(dir.Path()));
    COutputLogToRawList log;
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(folder.ReadTagFile("Plant.Program", "src", bytes));
    ASSERT_TRUE(folder.WriteTagFile("Plant.Program", "src", "first", 5, log));
    ASSERT_TRUE(folder.WriteTagFile("Plant.Program", "src", "second", 6, log));
    ASSERT_TRUE(folder.ReadTagFile("Plant.Program", "src", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");
    std::vector<std::pair<std::string, std::string>> files;
    folder.ListTagFiles(files);
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{{"Plant.Program", "src"}}))
        << "no temporary is left";
    EXPECT_TRUE(folder.RemoveTagFile("Plant.Program", "src", log));
    EXPECT_FALSE(folder.ReadTagFile("Plant.Program", "src", bytes));
    EXPECT_TRUE(folder.RemoveTagFile("Plant.Program", "src", log)) << "nothing to remove is no failure";
}

// A rename moves the tag's files and those of every tag below it, and
// nothing else (not a sibling whose encoded name starts the same way).
TEST(TagFilesFolder, RenameMovesTheFilesOfTheTagAndItsChildren)
{
    // The two names differ only in the last of the 231 letters after "Plant.", so a match on a
    // shortened beginning would move the wrong tag's files.
    std::string const longX = "Plant." + Repeat("L", 230) + "X";
    std::string const longY = "Plant." + Repeat("L", 230) + "Y";
    std::vector<std::pair<std::string, std::string>> const initial = {
        {"Plant", "zvgrp"},           {"Plant.Pump", "zvgrp"}, {"Plant.Pump", "src"},
        {"Plant.Pump.Child", "zvgrp"}, {"Plant.Pumpkin", "zvgrp"}, {longX, "src"},
        {longX + ".Child", "src"},     {longY, "src"},
    };
    struct Case {
        std::string m_From;
        std::string m_To;
    };
    // Covers a new name in the same folder, new parent folders, a change of case only, a long name
    // made short, a short name made long, and a whole tree. longX + "Z" extends the name of an
    // existing tag without being its child.
    Case const cases[] = {
        {"Plant.Pump", "Plant.Valve"},
        {"Plant.Pump", "Site.Area.Pump"},
        {"Plant.Pump", "Plant.PUMP"},
        {longX, "Plant.Short"},
        {"Plant.Pumpkin", longX + "Z"},
        {"Plant", "Site"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_From + " -> " + c.m_To);
        // A fresh folder per case keeps one rename from changing the starting point of the next.
        ZVTestTempDir dir;
        TagFilesFolder folder(CZVFilePath(dir.Path()));
        COutputLogToRawList log;
        std::vector<std::pair<std::string, std::string>> expected;
        for (auto const& f : initial) {
            // The content is the original tag name, so it shows after the rename where a file came
            // from.
            ASSERT_TRUE(folder.WriteTagFile(f.first, f.second, f.first.data(), f.first.size(), log));
            std::string name = f.first;
            // Models the rename on names alone. From "Plant.Pump" to "Plant.Valve",
            // "Plant.Pump.Child" keeps its tail ".Child" and becomes "Plant.Valve.Child";
            // "Plant.Pumpkin" has no dot after the prefix and stays.
            if (name == c.m_From || name.rfind(c.m_From + ".", 0) == 0)
                name = c.m_To + name.substr(c.m_From.size());
            expected.emplace_back(name, f.second);
        }
        ASSERT_TRUE(folder.RenameTagFiles(c.m_From, c.m_To, log)) << ZVTestLog::LogText(log);
        std::vector<std::pair<std::string, std::string>> files;
        folder.ListTagFiles(files);
        // Both lists are sorted so that the check does not depend on the order in which files are
        // listed.
        std::sort(files.begin(), files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
        // The content travelled with the name.
        for (auto const& f : initial) {
            if (f.first != c.m_From)
                continue;
            std::vector<unsigned char> bytes;
            ASSERT_TRUE(folder.ReadTagFile(c.m_To, f.second, bytes));
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.m_From);
        }
    }
}

} // namespace ZV_TEST_FILE_ID
