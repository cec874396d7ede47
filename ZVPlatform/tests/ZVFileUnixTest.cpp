/*
 * Exercises ZVFileUnix against real files: opening for read, write and append, sizes, seeking,
 * skipping, truncating and error numbers. Each test makes its own temporary folder, so the tests
 * share no files, and plain helpers write or read the contents behind the class's back to check
 * what reached the disk. One ZVFileUnix object is often reopened in another mode to show that no
 * size or error survives from its earlier use. The last test covers ZVFileSystem, which hands out
 * such files through an interface.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVFileUnix.h"
#include "ZVRegularFile.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Collects what is left from the current position. The loop ends on a failed read as well as at
// the end of the file, so a caller sees a failure only as missing text.
std::string ReadAll(ZVFile& file)
{
    std::string result;
    // Three bytes are fewer than the texts read here, so a result has to be joined from several
    // reads: with full reads "hello world" arrives as 3, 3, 3 and 2 bytes.
    char buf[3];
    unsigned count = 0;
    // A read at the end succeeds with a count of 0, so the return value alone would never stop the
    // loop.
    while (file.ReadBytes(buf, sizeof buf, count) && count > 0)
        result.append(buf, count);
    return result;
}

} // namespace

TEST(ZVFileUnix, WriteThenReadBack)
{
    ZVTestTempDir dir;
    CZVFilePath path(dir.File("f"));
    ZVFileUnix file;
    EXPECT_FALSE(file.IsFileOpen());
    ASSERT_TRUE(file.OpenFileForWrite(path));
    EXPECT_TRUE(file.IsFileOpen());
    EXPECT_TRUE(file.WriteBytes("hello ", 6));
    EXPECT_TRUE(file.WriteBytes("world", 5));
    // The size follows the writes while the file is still open: 6 + 5 = 11.
    EXPECT_EQ(file.GetFileSize(), 11u);
    EXPECT_TRUE(file.CloseFile());
    EXPECT_FALSE(file.IsFileOpen());
    EXPECT_TRUE(file.CloseFile());   // nothing open

    ASSERT_TRUE(file.OpenFileForRead(path, false));
    EXPECT_EQ(file.GetFileSize(), 11u);
    EXPECT_EQ(ReadAll(file), "hello world");
    // Starts at a value that is neither 0 nor 1, so the 0 expected below must have been stored by
    // the read.
    unsigned count = 99;
    EXPECT_TRUE(file.ReadBytes(&count, 1, count));   // at the end
    EXPECT_EQ(count, 0u);
}

TEST(ZVFileUnix, AppendKeepsContentsAndSize)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("f"), "12345");
    ZVFileUnix file;
    ASSERT_TRUE(file.OpenFileForAppend(CZVFilePath(dir.File("f"))));
    // Appending counts from the existing 5 bytes, so 3 more give 8; a count of only the bytes
    // written through this object would give 3.
    EXPECT_EQ(file.GetFileSize(), 5u);
    EXPECT_TRUE(file.WriteBytes("678", 3));
    EXPECT_EQ(file.GetFileSize(), 8u);
    EXPECT_TRUE(file.CloseFile());
    EXPECT_EQ(ZVTestReadFile(dir.File("f")), "12345678");

    // Append creates a file that does not exist yet, and the size of 8 from the previous file must
    // not carry over.
    ASSERT_TRUE(file.OpenFileForAppend(CZVFilePath(dir.File("new"))));
    EXPECT_EQ(file.GetFileSize(), 0u);
}

// Reusing an object: opening for write truncates the file, so the size must
// start again from 0 rather than from what the object held before.
TEST(ZVFileUnix, OpenForWriteAfterReadStartsAtSizeZero)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("big"), std::string(100, 'x'));
    ZVFileUnix file;
    ASSERT_TRUE(file.OpenFileForRead(CZVFilePath(dir.File("big")), false));
    EXPECT_EQ(file.GetFileSize(), 100u);
    // Opened again without CloseFile in between, so the open itself has to replace the file held
    // for reading.
    ASSERT_TRUE(file.OpenFileForWrite(CZVFilePath(dir.File("big"))));
    EXPECT_EQ(file.GetFileSize(), 0u);
    EXPECT_TRUE(file.WriteBytes("abc", 3));
    EXPECT_EQ(file.GetFileSize(), 3u);
    EXPECT_TRUE(file.CloseFile());
    EXPECT_EQ(ZVTestReadFile(dir.File("big")), "abc");
}

// The end itself (offset 10 of 10 bytes) is a valid target. Offset 11 is refused until
// AllowSeekBeyondEndOfFile is called; after that the seek succeeds and reading there yields
// nothing.
TEST(ZVFileUnix, SeekToOffsetStopsAtTheEndUnlessAllowed)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("f"), "0123456789");
    struct Case {
        unsigned offset;
        bool allowBeyond;
        bool result;
        char const* rest;   // what is read from there on
    };
    Case const cases[] = {
        {0, false, true, "0123456789"},
        {4, false, true, "456789"},
        {10, false, true, ""},
        {11, false, false, ""},
        {11, true, true, ""},
        {100, true, true, ""},
    };
    for (Case const& c : cases) {
        // A new object for each row, because the permission to seek beyond the end would otherwise
        // carry over to later rows.
        ZVFileUnix file;
        ASSERT_TRUE(file.OpenFileForRead(CZVFilePath(dir.File("f")), true));
        if (c.allowBeyond)
            file.AllowSeekBeyondEndOfFile();
        EXPECT_EQ(file.SeekToOffset(c.offset), c.result) << c.offset;
        // A refused seek returns false but leaves the error number at 0, so callers must look at
        // the result and not at GetLastError.
        EXPECT_EQ(file.GetLastError(), 0) << c.offset;
        if (c.result) {
            EXPECT_EQ(ReadAll(file), c.rest) << c.offset;
        }
    }
}

TEST(ZVFileUnix, SkipAndTruncate)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("f"), "0123456789");
    ZVFileUnix reader;
    ASSERT_TRUE(reader.OpenFileForRead(CZVFilePath(dir.File("f")), false));
    EXPECT_TRUE(reader.SkipBytes(3));
    // Skips add up from the current position: 3 + 2 leaves the reader at offset 5, where "56789"
    // begins.
    EXPECT_TRUE(reader.SkipBytes(2));
    EXPECT_EQ(ReadAll(reader), "56789");

    ZVFileUnix writer;
    // Opened for append because opening for write would empty the file before TruncateFile could
    // cut it down to 4 bytes.
    ASSERT_TRUE(writer.OpenFileForAppend(CZVFilePath(dir.File("f"))));
    EXPECT_TRUE(writer.TruncateFile(4));
    EXPECT_EQ(writer.GetFileSize(), 4u);
    EXPECT_TRUE(writer.CloseFile());
    EXPECT_EQ(ZVTestReadFile(dir.File("f")), "0123");
}

TEST(ZVFileUnix, FailuresKeepTheErrorNumber)
{
    ZVTestTempDir dir;
    ZVFileUnix file;
    EXPECT_FALSE(file.OpenFileForRead(CZVFilePath(dir.File("missing")), false));
    EXPECT_EQ(file.GetLastError(), ENOENT);
    EXPECT_FALSE(file.IsFileOpen());

    // Without an open file even a write of no bytes fails; the same call succeeds on an open file
    // at the end of this test.
    EXPECT_FALSE(file.WriteBytes("", 0));
    EXPECT_EQ(file.GetLastError(), EBADF);
    EXPECT_FALSE(file.WriteBytes("x", 1));
    EXPECT_EQ(file.GetLastError(), EBADF);
    // The 7 shows that a failed read also sets the count, to 0, so a caller never takes an old
    // count for bytes received.
    unsigned count = 7;
    char c;
    EXPECT_FALSE(file.ReadBytes(&c, 1, count));
    EXPECT_EQ(file.GetLastError(), EBADF);
    EXPECT_EQ(count, 0u);

    // Opening for write creates a missing file but not the missing folders above it.
    EXPECT_FALSE(file.OpenFileForWrite(CZVFilePath(dir.File("no/such/file"))));
    EXPECT_EQ(file.GetLastError(), ENOENT);

    // Reading from a file opened for writing fails; a following success clears
    // the number.
    ASSERT_TRUE(file.OpenFileForWrite(CZVFilePath(dir.File("w"))));
    EXPECT_FALSE(file.ReadBytes(&c, 1, count));
    EXPECT_EQ(file.GetLastError(), EBADF);
    // Writing nothing to an open file counts as a success and so resets the EBADF left by the read
    // to 0.
    EXPECT_TRUE(file.WriteBytes("", 0));
    EXPECT_EQ(file.GetLastError(), 0);
}

// Anything but a regular file in a file's place fails every open at once
// (a FIFO without a writer or a reader held it for good), with its own
// error number and text; a regular file opens each way.
TEST(ZVFileUnix, OnlyARegularFileOpens)
{
    ZVTestTempDir dir;
    std::string const fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ZVTestWriteFile(dir.File("regular"), "x");
    // An error of 0 marks the path that must open; the other rows must fail with exactly that
    // number. A folder reports the system's EISDIR, while the FIFO and the device share
    // NotARegularFile.
    struct Case {
        std::string path;
        int error;
    } const cases[] = {
        {fifo, ZVRegularFile::NotARegularFile},
        {"/dev/null", ZVRegularFile::NotARegularFile},
        {dir.Path(), EISDIR},
        {dir.File("regular"), 0},
    };
    // The three opens differ in their parameters, so lambdas bring them to one signature and each
    // path can be tried each way.
    std::pair<char const*, std::function<bool(ZVFileUnix&, CZVFilePath const&)>> const ways[] = {
        {"read", [](ZVFileUnix& f, CZVFilePath const& p) { return f.OpenFileForRead(p, false); }},
        {"write", [](ZVFileUnix& f, CZVFilePath const& p) { return f.OpenFileForWrite(p); }},
        {"append", [](ZVFileUnix& f, CZVFilePath const& p) { return f.OpenFileForAppend(p); }},
    };
    for (Case const& c : cases)
        for (auto const& [way, open] : ways) {
            SCOPED_TRACE(c.path + ", " + way);
            // A new object per attempt, so the error number and open state checked below come from
            // this open alone.
            ZVFileUnix file;
            EXPECT_EQ(open(file, CZVFilePath(c.path)), c.error == 0);
            EXPECT_EQ(file.GetLastError(), c.error);
            EXPECT_EQ(file.IsFileOpen(), c.error == 0);
        }
    char text[256];
    ZVFileUnix file;
    EXPECT_FALSE(file.OpenFileForRead(CZVFilePath(fifo), false));
    EXPECT_STREQ(file.GetLastErrorString(text, sizeof text), "it is not a regular file");
}

TEST(ZVFileSystem, OneInstanceHandsOutClosedUnixFiles)
{
    // Sized before the threads start: each thread writes only its own element and the vector never
    // reallocates, so no lock is needed. The joins come before the first read of the results.
    std::vector<ZVFileSystem*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = ZVFileSystem::GetInstance(); });
    for (std::thread& t : threads)
        t.join();
    for (ZVFileSystem* instance : seen)
        EXPECT_EQ(instance, seen[0]);

    ZVFileSystemInterface* fileSystem = ZVFileSystem::GetInstance();
    // The caller owns the file from GetFile and deletes it through the base class, while the file
    // system itself is only borrowed.
    std::unique_ptr<ZVFile> file(fileSystem->GetFile());
    ASSERT_NE(dynamic_cast<ZVFileUnix*>(file.get()), nullptr);
    EXPECT_FALSE(file->IsFileOpen());
}

}  // namespace ZV_TEST_FILE_ID
