/*
 * Checks the wildcard matching and folder listing of CZVFindFiles. MatchesPattern is tried on
 * plain strings, then FirstFile and NextFile walk a temporary folder, with the getters describing
 * the entry the walk currently stands on. FirstFile must return true before the getters are used,
 * and a false from either call ends the walk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "ZVFindFiles.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// A ? stands for exactly one character and a * for any number, including none. The pattern must
// cover the whole name, so "a.his.bak" fails "*.his", and case counts.
TEST(CZVFindFiles, MatchesPattern)
{
    struct Case {
        char const* name;
        char const* pattern;
        bool match;
    };
    Case const cases[] = {
        {"abc", "abc", true},
        {"abc", "ABC", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"", "*", true},
        {".", "*", true},
        {"..", "*", true},
        {"a.his", "*.his", true},
        {"a.his.bak", "*.his", false},
        {".his", "*.his", true},
        {"aXbYc", "a*b*c", true},
        {"abcd", "a*d?", false},
        {"ab", "ab*", true},
        {"abx", "ab", false},
        {"ab", "abx", false},
        {"a*b", "a*b", true},
        {"x.y", "*.*", true},
        {"xy", "*.*", false},
        // Would take exponential time with naive backtracking.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CZVFindFiles::MatchesPattern(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
}

TEST(CZVFindFiles, ListsOnlyMatchingEntries)
{
    ZVTestTempDir dir;
    // Each temporary stream closes at the end of its statement, so the bytes are in the file
    // before the listing asks for its size.
    std::ofstream(dir.File("a.his")) << "12345";
    std::ofstream(dir.File("b.his")) << "";
    std::ofstream(dir.File("c.txt")) << "x";
    std::ofstream(dir.File("d.his.bak")) << "x";
    ASSERT_EQ(::mkdir(dir.File("sub.his").c_str(), 0700), 0);

    struct Found {
        unsigned size;
        bool directory;
    };
    std::map<std::string, Found> found;
    CZVFindFiles find;
    for (bool more = find.FirstFile(dir.File("*.his")); more; more = find.NextFile()) {
        std::string name;
        find.GetName(name);
        // The insertion fails for a name already present, so an entry listed twice is caught here
        // and not hidden by the map.
        EXPECT_TRUE(found.emplace(name, Found{find.GetSize(), find.IsDirectory()}).second) << name;
    }
    // Two files and the folder sub.his: folders are matched by name like files, and "d.his.bak"
    // does not end in ".his".
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found["a.his"].size, 5u);
    EXPECT_FALSE(found["a.his"].directory);
    EXPECT_EQ(found["b.his"].size, 0u);
    EXPECT_TRUE(found["sub.his"].directory);
    EXPECT_FALSE(find.NextFile());   // stays at the end
}

// The pattern "*" also lists "." and "..", so a caller that descends into folders has to skip
// these two itself.
TEST(CZVFindFiles, DotEntriesAreFolders)
{
    ZVTestTempDir dir;
    std::ofstream(dir.File("f")) << "x";
    std::map<std::string, bool> found;
    CZVFindFiles find;
    for (bool more = find.FirstFile(dir.File("*")); more; more = find.NextFile()) {
        std::string name;
        find.GetName(name);
        found[name] = find.IsDirectory();
    }
    EXPECT_EQ(found, (std::map<std::string, bool>{{".", true}, {"..", true}, {"f", false}}));
}

TEST(CZVFindFiles, NoFolderNoMatchOrNoSuchFolderGivesFalse)
{
    ZVTestTempDir dir;
    std::ofstream(dir.File("a.txt")) << "x";
    CZVFindFiles find;
    // A pattern without a folder part is refused; it does not fall back to the current folder.
    EXPECT_FALSE(find.FirstFile("*.his"));
    EXPECT_FALSE(find.FirstFile(dir.File("*.his")));
    EXPECT_FALSE(find.FirstFile(dir.File("missing/*.his")));
    // The same object finds a match after three failures, so a failed FirstFile leaves nothing
    // behind that blocks the next search.
    EXPECT_TRUE(find.FirstFile(dir.File("*.txt")));
}

TEST(CZVFindFiles, ModificationTimeOfTheEntry)
{
    ZVTestTempDir dir;
    std::ofstream(dir.File("old.his")) << "x";
    // 2001-09-09 01:46:40.123456700 UTC, with the access time elsewhere.
    timespec const times[2] = {{5, 0}, {1000000000, 123456700}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("old.his").c_str(), times, 0), 0);

    CZVFindFiles find;
    ASSERT_TRUE(find.FirstFile(dir.File("old.*")));
    CZVTimestamp time;
    find.GetModificationTime(time);
    CZVTimestamp expected;
    // Built from the same timespec that was set on the file, at index 1, which utimensat takes as
    // the modification time; mixing it up with the access time would give 5 seconds.
    expected.SetFromTimespec(times[1]);
    EXPECT_EQ(time, expected);
}

}  // namespace ZV_TEST_FILE_ID
