// Writing files: the write cache, direct files and the transacted commit
// that replaces a target in one step.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "BinaryOutputFile.h"
#include "BinaryStreamTestSupport.h"
#include "OutputLog.h"
#include "ZVFilePath.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using ZVTestLog::Texts;

using namespace streamtest;

namespace {

Bytes ReadFile(std::string const& path)
{
    // The stream buffer iterators copy the raw bytes without skipping white space. A file that
    // cannot be opened gives an empty result.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(std::string const& path, std::string const& text)
{
    // The temporary stream is closed at the end of the statement, so the text is in the file when
    // the function returns. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// Gives -1 when the file is missing, which keeps it apart from an empty file. Bytes still held in
// the writer's cache are not included, and the tests use that to see when they reach the file.
long long SizeOnDisk(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

TEST(BinaryOutputFile, SmallWritesAreCachedAndLargeOnesGoStraightThrough)
{
    ZVTestTempDir dir;
    std::string path = dir.File("direct.bin");
    CBinaryOutputFile out(BinaryStringLength7Bit);
    ASSERT_TRUE(out.OpenDirect(CZVFilePath(path)));
    Bytes a = PatternBytes(1000, 1), b = PatternBytes(100, 2), c = PatternBytes(5000, 3);

    // The first 1000 bytes stay in the cache. The next 100 do not fit beside them, so the 1000 are
    // written and the 100 are kept. The block of 5000 pushes out those 100 first, to keep the
    // order, and follows directly: 1000 + 100 + 5000 = 6100.
    EXPECT_TRUE(out.Write(a.data(), 1000));
    EXPECT_EQ(SizeOnDisk(path), 0);
    EXPECT_TRUE(out.Write(b.data(), 100));
    EXPECT_EQ(SizeOnDisk(path), 1000);
    EXPECT_TRUE(out.Write(c.data(), 5000));
    EXPECT_EQ(SizeOnDisk(path), 6100);
    EXPECT_EQ(out.GetTotalWriteLength(), 6100u);

    // These go to the cache and reach the file on closing: a length byte of 4, the four letters,
    // then 7 as four bytes with the lowest first. Closing a second time must succeed as well.
    out << std::string("tail") << 7;
    EXPECT_TRUE(out.CloseFile());
    EXPECT_TRUE(out.CloseFile());
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    for (uint8_t byte : Bytes{4, 't', 'a', 'i', 'l', 7, 0, 0, 0})
        expected.push_back(byte);
    EXPECT_EQ(ReadFile(path), expected);
}

TEST(BinaryOutputFile, TransactedCommitReplacesTheTarget)
{
    struct Case {
        char const* name;
        bool targetExists;
        std::vector<std::string> log;
    };
    ZVTestTempDir dir;
    std::string target = dir.File("name.ext");
    // Temp goes between the name and the extension, so the temporary file lies in the same folder
    // as the target.
    std::string temporary = dir.File("nameTemp.ext");
    Case const cases[] = {
        {"new target", false,
         {"Closing '" + temporary + "'...", "Rename " + temporary, "    to " + target}},
        {"existing target", true,
         {"Closing '" + temporary + "'...", "Replace " + target, "   with " + temporary}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The commit of the previous case leaves a target behind, which has to go before the next
        // one sets up its own start.
        std::filesystem::remove(target);
        if (c.targetExists)
            WriteFile(target, "old content");
        CBinaryOutputFile out(BinaryStringLength7Bit);
        ASSERT_TRUE(out.OpenTransacted(CZVFilePath(target)));
        out.Write("new", 3);
        out.Write(PatternBytes(3000).data(), 3000);
        // Without the flush, bytes could still be in the cache and the size on disk would fall
        // short of 3 + 3000. The target meanwhile shows its 11 old bytes, or -1 if there was none.
        ASSERT_TRUE(out.FlushCache());
        // Until the commit the target keeps what it had.
        EXPECT_EQ(SizeOnDisk(temporary), 3003);
        EXPECT_EQ(SizeOnDisk(target), c.targetExists ? 11 : -1);

        COutputLogToRawList log;
        // The commit closes the temporary file before it moves it onto the target, and the log has
        // to show the steps in that order. Afterwards the temporary name is gone.
        ASSERT_TRUE(out.CloseAndCommitTransactedFile(&log));
        EXPECT_EQ(Texts(log), c.log);
        EXPECT_EQ(SizeOnDisk(target), 3003);
        EXPECT_FALSE(std::filesystem::exists(temporary));
        Bytes content = ReadFile(target);
        EXPECT_EQ(std::string(content.begin(), content.begin() + 3), "new");
    }
}

TEST(BinaryOutputFile, NameWithoutExtensionGetsTempAppended)
{
    ZVTestTempDir dir;
    CBinaryOutputFile out(BinaryStringLength7Bit);
    ASSERT_TRUE(out.OpenTransacted(CZVFilePath(dir.File("plain"))));
    EXPECT_TRUE(std::filesystem::exists(dir.File("plainTemp")));
    COutputLogNull log;
    EXPECT_TRUE(out.CloseAndCommitTransactedFile(&log));
    EXPECT_TRUE(std::filesystem::exists(dir.File("plain")));
}

TEST(BinaryOutputFile, AbandonedOrFailedCommitKeepsTheOldTarget)
{
    ZVTestTempDir dir;
    std::string target = dir.File("keep.dat");
    WriteFile(target, "old");
    {
        // Leaving the scope without a commit still writes the cached 12 bytes, but to the
        // temporary file, which stays behind. The target is not touched.
        CBinaryOutputFile out(BinaryStringLength7Bit);
        ASSERT_TRUE(out.OpenTransacted(CZVFilePath(target)));
        out.Write("half-written", 12);
    }
    EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(SizeOnDisk(dir.File("keepTemp.dat")), 12);

    // A folder in the target's place cannot be replaced by a file.
    std::string folder = dir.File("busy.dat");
    std::filesystem::create_directory(folder);
    WriteFile(folder + "/inside", "x");
    CBinaryOutputFile out(BinaryStringLength7Bit);
    // Opening succeeds although a folder has the target's name, because only the temporary file is
    // created at this point. The conflict appears at the commit.
    ASSERT_TRUE(out.OpenTransacted(CZVFilePath(folder)));
    out.Write("new", 3);
    COutputLogToRawList log;
    EXPECT_FALSE(out.CloseAndCommitTransactedFile(&log));
    auto texts = Texts(log);
    ASSERT_EQ(texts.size(), 4u);
    // The log tells that the replace failed, not that it was done.
    EXPECT_EQ(texts[1], "*** Could not replace " + folder);
    EXPECT_EQ(texts[2], "   with " + dir.File("busyTemp.dat"));
    COutputLog::LogType const lastType = log.GetLogEntries().back().m_Type;
    // Searching backwards from position 0 tests for a prefix. The system's text after the error
    // number is not compared.
    EXPECT_EQ(texts.back().rfind("...Error " + std::to_string(out.GetLastError()) + ": ", 0), 0u) << texts.back();
    EXPECT_NE(out.GetLastError(), 0);
    EXPECT_EQ(lastType, COutputLog::LogTypeError);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // After a failed commit the new content is still there under the temporary name.
    EXPECT_EQ(SizeOnDisk(dir.File("busyTemp.dat")), 3);
}

TEST(BinaryOutputFile, OpenFailureKeepsTheError)
{
    ZVTestTempDir dir;
    CBinaryOutputFile out(BinaryStringLength7Bit);
    // The parent folder is missing, so neither way of opening can create a file, and the system's
    // error must still be available after the failed call.
    EXPECT_FALSE(out.OpenTransacted(CZVFilePath(dir.File("no/such/folder.dat"))));
    EXPECT_EQ(out.GetLastError(), ENOENT);
    EXPECT_FALSE(out.OpenDirect(CZVFilePath(dir.File("no/such/folder.dat"))));
    EXPECT_EQ(out.GetLastError(), ENOENT);
}

// A file that cannot grow, as on a full disk: the process's file size limit
// at 0 with its signal ignored stands in for the disk (the file layer takes
// only regular files, so a device is no fixture).
TEST(BinaryOutputFile, WriteFailuresAreReportedAndRepeat)
{
    ZVTestTempDir dir;
    CBinaryOutputFile out(BinaryStringLength7Bit);
    ASSERT_TRUE(out.OpenDirect(CZVFilePath(dir.File("full.dat"))));
    struct rlimit kept {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    // Only the soft limit drops to 0. The hard limit stays as it was, since a process without
    // special rights could not raise it again afterwards.
    struct rlimit const full {0, kept.rlim_max};
    // By default this signal would end the process. When it is ignored, the write fails with EFBIG
    // instead.
    void (*const keptHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    Bytes big = PatternBytes(2000);
    // The limit holds for the whole process, including any file the test output goes to. The
    // results are therefore kept in variables and checked only after the limit and the handler are
    // restored.
    bool const bigWritten = out.Write(big.data(), 2000);
    int const bigError = out.GetLastError();
    unsigned const bigLength = out.GetTotalWriteLength();
    bool const smallWritten = out.Write("abc", 3);
    bool const closed = out.CloseFile();
    bool const closedAgain = out.CloseFile();
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, keptHandler);
    // The 2000 bytes go straight to the file, so the failure shows at once and nothing is counted.
    // The 3 bytes only enter the cache, so that write succeeds and is counted, and the failure
    // shows when closing has to write them. A second close must not report success for data that
    // was lost.
    EXPECT_FALSE(bigWritten);
    EXPECT_EQ(bigError, EFBIG);
    EXPECT_EQ(bigLength, 0u);
    EXPECT_TRUE(smallWritten);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(closedAgain);
    EXPECT_EQ(out.GetTotalWriteLength(), 3u);
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
