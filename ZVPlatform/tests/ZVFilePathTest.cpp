/*
 * Tests CZVFilePath in two groups. The first works on path text alone, using tables of inputs and
 * expected results for editing, splitting, relating and normalising paths. The second works on
 * real files and folders, mostly inside a temporary folder, and checks the return value, the error
 * number kept in the object and what is left on disk. The error number belongs to the object the
 * method was called on, not to the path passed as argument, so the tests query the former.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "ZVFilePath.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool Exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Uses stat, so a link that leads to a folder counts as a folder.
bool IsFolder(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST(CZVFilePath, Edits)
{
    struct Case {
        char const* op;
        char const* path;
        std::function<void(CZVFilePath&)> edit;
        char const* expected;
    };
    // An extension is looked for only after the last slash, so "/a.d/b" gains ".dat" instead of
    // losing "d/b". MakeSureFileHasExtension ignores case when comparing but writes the requested
    // spelling: "x.DAT" becomes "x.dat", while a different extension is kept and "x.txt" becomes
    // "x.txt.dat".
    Case const cases[] = {
        {"ChangeExtension", "/a/b.txt", [](CZVFilePath& p) { p.ChangeExtension("dat"); }, "/a/b.dat"},
        {"ChangeExtension", "/a.d/b", [](CZVFilePath& p) { p.ChangeExtension("dat"); }, "/a.d/b.dat"},
        {"ChangeExtension", "/a/b.tar.gz", [](CZVFilePath& p) { p.ChangeExtension("x"); }, "/a/b.tar.x"},
        {"SetExtensionIfNotSpecified", "a", [](CZVFilePath& p) { p.SetExtensionIfNotSpecified("log"); }, "a.log"},
        {"SetExtensionIfNotSpecified", "a.txt", [](CZVFilePath& p) { p.SetExtensionIfNotSpecified("log"); },
         "a.txt"},
        {"SetExtensionIfNotSpecified", "/x.d/a", [](CZVFilePath& p) { p.SetExtensionIfNotSpecified("log"); },
         "/x.d/a.log"},
        {"MakeSureFileHasExtension", "x.DAT", [](CZVFilePath& p) { p.MakeSureFileHasExtension("dat"); }, "x.dat"},
        {"MakeSureFileHasExtension", "x.dat", [](CZVFilePath& p) { p.MakeSureFileHasExtension("dat"); }, "x.dat"},
        {"MakeSureFileHasExtension", "x.txt", [](CZVFilePath& p) { p.MakeSureFileHasExtension("dat"); },
         "x.txt.dat"},
        {"MakeSureFileHasExtension", "x", [](CZVFilePath& p) { p.MakeSureFileHasExtension("dat"); }, "x.dat"},
        {"AppendFileName", "/a/", [](CZVFilePath& p) { p.AppendFileName("b"); }, "/a/b"},
        {"AppendFileName", "/a", [](CZVFilePath& p) { p.AppendFileName("b"); }, "/a/b"},
        {"AppendFileName", "", [](CZVFilePath& p) { p.AppendFileName("b"); }, "b"},
        {"AppendName", "log.txt", [](CZVFilePath& p) { p.AppendName("_1"); }, "log_1.txt"},
        {"AppendName", "/d.x/log", [](CZVFilePath& p) { p.AppendName("_1"); }, "/d.x/log_1"},
        {"ChangeNameAndExtension", "/a/b.txt", [](CZVFilePath& p) { p.ChangeNameAndExtension("c.dat"); },
         "/a/c.dat"},
        {"ChangeNameAndExtension", "b.txt", [](CZVFilePath& p) { p.ChangeNameAndExtension("c"); }, "c"},
    };
    for (Case const& c : cases) {
        CZVFilePath path(c.path);
        c.edit(path);
        EXPECT_EQ(path.GetPath(), c.expected) << c.op << " on '" << c.path << "'";
    }
}

TEST(CZVFilePath, NameParts)
{
    // Positions are zero-based indexes into the path. The name position is just past the last
    // slash and the extension position is that of the dot: in "/a/file.txt" they are 3 and 7.
    // Without an extension the latter is -1.
    struct Case {
        char const* path;
        char const* directory;
        char const* name;
        char const* extension;
        char const* nameAndExtension;
        int namePosition;
        int extensionPosition;
    };
    Case const cases[] = {
        {"file", "", "file", "", "file", 0, -1},
        {"/file", "", "file", "", "file", 1, -1},
        {"/a/file.txt", "/a", "file", "txt", "file.txt", 3, 7},
        {"a/b/c.tar.gz", "a/b", "c.tar", "gz", "c.tar.gz", 4, 9},
        {"/a.d/b", "/a.d", "b", "", "b", 5, -1},
        {"/x/.profile", "/x", "", "profile", ".profile", 3, 3},
        {"/a/", "/a", "", "", "", 3, -1},
    };
    for (Case const& c : cases) {
        CZVFilePath path(c.path);
        // Starts with junk and is reused for every getter, so a getter that appends, or leaves the
        // string alone when its part is empty, fails.
        std::string text = "junk";
        path.GetDirectory(text);
        EXPECT_EQ(text, c.directory) << c.path;
        CZVFilePath folder("junk");
        path.GetDirectory(folder);
        EXPECT_EQ(folder.GetPath(), c.directory) << c.path;
        path.GetName(text);
        EXPECT_EQ(text, c.name) << c.path;
        path.GetExtension(text);
        EXPECT_EQ(text, c.extension) << c.path;
        path.GetNameAndExtension(text);
        EXPECT_EQ(text, c.nameAndExtension) << c.path;
        EXPECT_EQ(path.FindName(), c.namePosition) << c.path;
        EXPECT_EQ(path.FindExtension(), c.extensionPosition) << c.path;
    }
}

TEST(CZVFilePath, IsFileOfTypeAndIsAbsolute)
{
    // The whole extension must match, in the same case, with or without its leading dot. "d/x"
    // does not match "a.d/x", although it is the text after the last dot, because that dot is in a
    // folder name.
    struct Case {
        char const* path;
        char const* ext;
        bool result;
    };
    Case const cases[] = {
        {"x.txt", ".txt", true}, {"x.txt", "txt", true},   {"x.txt", "TXT", false},
        {"x", "txt", false},     {"a.d/x", "d/x", false},  {"x.txt", "tx", false},
        {".txt", "txt", true},   {"x.txt", ".tx", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CZVFilePath(c.path).IsFileOfType(c.ext), c.result) << c.path << " " << c.ext;

    EXPECT_TRUE(CZVFilePath("/a").IsAbsolute());
    EXPECT_FALSE(CZVFilePath("a/b").IsAbsolute());
    EXPECT_FALSE(CZVFilePath("").IsAbsolute());
}

TEST(CZVFilePath, GetRelativePathTo)
{
    // Here before is the content of the result string ahead of the call. Each base component
    // beyond the shared part gives one "..": from "/a/x" to "/a/b/c.txt" only "x" is left over,
    // giving "../b/c.txt". When nothing is shared the old content is replaced, not extended.
    struct Case {
        char const* path;
        char const* base;
        char const* before;
        char const* result;
    };
    Case const cases[] = {
        {"/a/b/c.txt", "/a/x", "", "../b/c.txt"},
        {"/a/b/c.txt", "/a", "", "b/c.txt"},
        {"/a/b/c.txt", "/q/r", "", "../../a/b/c.txt"},
        {"/a/b/c.txt", "/a", "pre/", "pre/b/c.txt"},     // appended
        {"x/y", "a", "pre/", "x/y"},                      // nothing shared: the whole path
        {"/a", "b", "", "/a"},
    };
    for (Case const& c : cases) {
        std::string result = c.before;
        CZVFilePath(c.path).GetRelativePathTo(c.base, result);
        EXPECT_EQ(result, c.result) << c.path << " to " << c.base;
    }
}

TEST(CZVFilePath, GetCanonicalPath)
{
    // The output path doubles as input: its old content, in before, is the base for a relative
    // path, and a slash is added if the base lacks one. A ".." at the root stays at the root. A
    // trailing slash survives, but a final "." goes together with its slash.
    struct Case {
        char const* path;
        char const* before;
        char const* result;
    };
    Case const cases[] = {
        {"/usr//lib/../x", "", "/usr/x"},
        {"/a/./b", "", "/a/b"},
        {"/..", "", "/"},
        {"/a/b/..", "", "/a"},
        {"/a/b/.", "", "/a/b"},
        {"/a/", "", "/a/"},
        {"name", "", "name"},
        {"name", "/base/", "/base/name"},
        {"b/c", "/base", "/base/b/c"},
    };
    for (Case const& c : cases) {
        CZVFilePath out(c.before);
        CZVFilePath(c.path).GetCanonicalPath(out);
        EXPECT_EQ(out.GetPath(), c.result) << c.path;
    }
}

TEST(CZVFilePath, CopyKeepsErrorNumberAndText)
{
    // The failed erase gives the object a nonzero error number, so a copy that dropped it would be
    // noticed.
    CZVFilePath path("/no/such/folder/x");
    EXPECT_FALSE(path.EraseFile());
    EXPECT_EQ(path.GetLastError(), ENOENT);
    CZVFilePath copy(path);
    EXPECT_EQ(copy.GetLastError(), ENOENT);
    EXPECT_EQ(copy.GetPath(), path.GetPath());
    CZVFilePath assigned;
    assigned = path;
    EXPECT_EQ(assigned.GetLastError(), ENOENT);
    EXPECT_EQ(assigned.GetPath(), path.GetPath());
}

TEST(CZVFilePath, MakeAndEraseDirectory)
{
    ZVTestTempDir dir;
    CZVFilePath folder(dir.File("sub"));
    EXPECT_TRUE(folder.MakeDirectory());
    EXPECT_TRUE(IsFolder(dir.File("sub")));
    // An existing folder counts as success, yet the error number is still set. Callers must go by
    // the return value.
    EXPECT_TRUE(folder.MakeDirectory());   // already there
    EXPECT_EQ(folder.GetLastError(), EEXIST);

    // A file in the folder's place is not a folder.
    ZVTestWriteFile(dir.File("file"), "x");
    CZVFilePath file(dir.File("file"));
    // The error number is EEXIST as before; only the false result tells a file in the way from a
    // folder already there.
    EXPECT_FALSE(file.MakeDirectory());
    EXPECT_EQ(file.GetLastError(), EEXIST);

    // Only the last component is created; a missing parent is an error.
    CZVFilePath missingParent(dir.File("no/sub"));
    EXPECT_FALSE(missingParent.MakeDirectory());
    EXPECT_EQ(missingParent.GetLastError(), ENOENT);

    ZVTestWriteFile(dir.File("sub/f"), "x");
    // A folder with contents is refused, so the file inside has to be erased first.
    EXPECT_FALSE(folder.EraseDirectory());
    EXPECT_EQ(folder.GetLastError(), ENOTEMPTY);
    EXPECT_TRUE(CZVFilePath(dir.File("sub/f")).EraseFile());
    EXPECT_TRUE(folder.EraseDirectory());
    EXPECT_FALSE(Exists(dir.File("sub")));
}

TEST(CZVFilePath, FileExistsAndEraseFile)
{
    ZVTestTempDir dir;
    CZVFilePath path(dir.File("f"));
    EXPECT_FALSE(path.FileExists());
    // Absence is a normal answer here and sets no error, unlike erasing a missing file below.
    EXPECT_EQ(path.GetLastError(), 0);
    ZVTestWriteFile(path.GetPath(), "x");
    EXPECT_TRUE(path.FileExists());
    EXPECT_TRUE(path.EraseFile());
    EXPECT_FALSE(path.FileExists());
    EXPECT_FALSE(path.EraseFile());
    EXPECT_EQ(path.GetLastError(), ENOENT);
}

TEST(CZVFilePath, RenameFile)
{
    ZVTestTempDir dir;
    ASSERT_EQ(::mkdir(dir.File("other").c_str(), 0700), 0);
    ZVTestWriteFile(dir.File("a"), "contents");
    CZVFilePath from(dir.File("a"));
    EXPECT_TRUE(from.RenameFile(CZVFilePath(dir.File("other/b"))));
    EXPECT_FALSE(Exists(dir.File("a")));
    EXPECT_EQ(ZVTestReadFile(dir.File("other/b")), "contents");

    // The object still names "a" after the successful rename. Had it followed the file to
    // "other/b", this second rename would succeed.
    EXPECT_FALSE(from.RenameFile(CZVFilePath(dir.File("c"))));
    EXPECT_EQ(from.GetLastError(), ENOENT);
    EXPECT_FALSE(Exists(dir.File("c")));
}

TEST(CZVFilePath, ReplaceFileWithSwapsContents)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("target"), "old");
    ZVTestWriteFile(dir.File("target.tmp"), "new contents");
    CZVFilePath target(dir.File("target"));
    // The call is made on the file to be replaced, and the argument supplies the new contents. The
    // argument's name is gone afterwards.
    EXPECT_TRUE(target.ReplaceFileWith(CZVFilePath(dir.File("target.tmp"))));
    EXPECT_EQ(ZVTestReadFile(dir.File("target")), "new contents");
    EXPECT_FALSE(Exists(dir.File("target.tmp")));
}

// A failed replacement must never cost the target: the old file stays when the
// new one is missing.
TEST(CZVFilePath, ReplaceFileWithMissingSourceKeepsTarget)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("target"), "old");
    CZVFilePath target(dir.File("target"));
    EXPECT_FALSE(target.ReplaceFileWith(CZVFilePath(dir.File("missing.tmp"))));
    EXPECT_EQ(target.GetLastError(), ENOENT);
    EXPECT_EQ(ZVTestReadFile(dir.File("target")), "old");
}

TEST(CZVFilePath, ReplaceFileWithMissingTargetFailsAndKeepsSource)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("new.tmp"), "new");
    CZVFilePath target(dir.File("target"));
    // Unlike a plain rename, which would create the target, this requires the target to exist
    // already.
    EXPECT_FALSE(target.ReplaceFileWith(CZVFilePath(dir.File("new.tmp"))));
    EXPECT_EQ(target.GetLastError(), ENOENT);
    EXPECT_FALSE(Exists(dir.File("target")));
    EXPECT_EQ(ZVTestReadFile(dir.File("new.tmp")), "new");
}

TEST(CZVFilePath, CopyFileToCopiesEveryBlock)
{
    ZVTestTempDir dir;
    std::string contents;
    // The i / 256 term shifts the pattern for each run of 256 bytes: byte 0 is 0, but byte 256 is
    // 1792 + 1, which is 1 modulo 256. Without it all runs would be equal, and a repeated or
    // swapped block would go unnoticed.
    for (int i = 0; i < 10000; ++i)
        contents += static_cast<char>(i * 7 + i / 256);
    ZVTestWriteFile(dir.File("src"), contents);
    CZVFilePath source(dir.File("src"));
    EXPECT_TRUE(source.CopyFileTo(CZVFilePath(dir.File("dst"))));
    EXPECT_EQ(ZVTestReadFile(dir.File("dst")), contents);
    EXPECT_EQ(ZVTestReadFile(dir.File("src")), contents);
}

TEST(CZVFilePath, CopyFileToNeverOverwrites)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("src"), "new");
    ZVTestWriteFile(dir.File("dst"), "existing");
    CZVFilePath source(dir.File("src"));
    // Copying refuses an existing target, in contrast to ReplaceFileWith, which needs one.
    EXPECT_FALSE(source.CopyFileTo(CZVFilePath(dir.File("dst"))));
    EXPECT_EQ(source.GetLastError(), EEXIST);
    EXPECT_EQ(ZVTestReadFile(dir.File("dst")), "existing");
}

TEST(CZVFilePath, FailedCopyLeavesNoTarget)
{
    ZVTestTempDir dir;
    CZVFilePath missing(dir.File("missing"));
    EXPECT_FALSE(missing.CopyFileTo(CZVFilePath(dir.File("dst1"))));
    EXPECT_EQ(missing.GetLastError(), ENOENT);
    EXPECT_FALSE(Exists(dir.File("dst1")));

    // A folder opens for reading but fails on the first read, after the
    // target was created: no partial copy may stay behind.
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
    CZVFilePath folder(dir.File("folder"));
    EXPECT_FALSE(folder.CopyFileTo(CZVFilePath(dir.File("dst2"))));
    EXPECT_EQ(folder.GetLastError(), EISDIR);
    EXPECT_FALSE(Exists(dir.File("dst2")));
}

// Each test runs in a process of its own, so HOME may be changed here.
TEST(CZVFilePath, UserFoldersUnderHOME)
{
    ZVTestTempDir dir;
    setenv("HOME", dir.Path().c_str(), 1);

    CZVFilePath home;
    EXPECT_TRUE(home.SetToHOMEFolder());
    EXPECT_EQ(home.GetPath(), dir.Path());

    CZVFilePath hidden;
    // The folder name is derived from the given text: lower case, blanks removed and a dot in
    // front, so "My Logs" becomes ".mylogs".
    EXPECT_TRUE(hidden.CreateUserLogFileFolder("My Logs"));
    EXPECT_EQ(hidden.GetPath(), dir.Path() + "/.mylogs");
    EXPECT_TRUE(IsFolder(dir.Path() + "/.mylogs"));

    CZVFilePath visible;
    // Passing false leaves out the leading dot. The tab is removed just as a blank is.
    EXPECT_TRUE(visible.CreateUserFolder("Velmarck\tData", false));
    EXPECT_EQ(visible.GetPath(), dir.Path() + "/velmarckdata");
    EXPECT_TRUE(IsFolder(dir.Path() + "/velmarckdata"));

    CZVFilePath common;
    // Takes the parent folder from the caller and adds no dot.
    EXPECT_TRUE(common.UnixCreateCommonFolder(dir.Path().c_str(), "Common Name"));
    EXPECT_EQ(common.GetPath(), dir.Path() + "/commonname");
    EXPECT_TRUE(IsFolder(common.GetPath()));

    unsetenv("HOME");
    CZVFilePath none("x");
    // Without HOME the old content "x" is cleared rather than kept, and creating a user folder
    // fails too.
    EXPECT_FALSE(none.SetToHOMEFolder());
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.CreateUserFolder("x", true));
}

TEST(CZVFilePath, FixedFoldersAndModuleFileName)
{
    CZVFilePath path("keep");
    // This call reports failure and must leave the path as it was.
    EXPECT_FALSE(path.GenerateTemporaryFileName("tmp"));
    EXPECT_EQ(path.GetPath(), "keep");

    EXPECT_EQ(CZVFilePath::GetFontFolderPathCount(), 1);
    // Index 5 is beyond the count of 1, yet the call succeeds and gives the one fonts folder.
    EXPECT_TRUE(path.SetFontsFolder(5));
    EXPECT_EQ(path.GetPath(), "/usr/share/fonts");

    path.SetToModuleFileName();
    char expected[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(path.GetPath(), std::string(expected, static_cast<size_t>(n)));
}

}  // namespace ZV_TEST_FILE_ID
