/*
 * Writes small files through CTextOutputFile and compares the bytes on disk, covering encoding
 * marks, truncating and appending, buffering and failures. The encoding and line end are set
 * before the file is opened, because opening may already put a mark into the output. Text collects
 * in a fixed buffer that goes to disk when full and when the file is closed, so the tests close
 * the file before reading it. The result of CloseFile therefore matters: it can be the first to
 * report a failed write.
 */
#include "TextOutputFile.h"

#include "ZVFilePath.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CTextOutputFileTest, WritesMarkAndTextInTheDefaultEncoding)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("out.txt");
    {
        CTextOutputFile out;
        ASSERT_TRUE(out.OpenTextFileForWrite(CZVFilePath(path)));
        // While open, positions name the file.
        EXPECT_STREQ(out.GetCurrentPosition().GetSourceNamePtr(), path.c_str());
        out.Print("A");
        EXPECT_TRUE(out.CloseFile());
    }
    // The default is UTF-16 little-endian with its mark: FF FE, then 'A' as 41 00. The length 4 is
    // given because the text contains a zero byte, and the literal is split so that 'A' is not
    // read as another hex digit of \xFE.
    EXPECT_EQ(ZVTestReadFile(path), std::string("\xFF\xFE" "A\0", 4));
}

TEST(CTextOutputFileTest, WriteTruncatesAnExistingFile)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("out.txt");
    ZVTestWriteFile(path, "old contents that must go");
    CTextOutputFile out;
    out.SetEncoding(TextEncodingUtf8);
    out.SetLineTermination(TextLineTerminationLF);
    ASSERT_TRUE(out.OpenTextFileForWrite(CZVFilePath(path)));
    out.PrintLine("new");
    ASSERT_TRUE(out.CloseFile());
    // Plain UTF-8 writes no mark, so the file holds just the new line and nothing of the longer
    // old text.
    EXPECT_EQ(ZVTestReadFile(path), "new\n");
}

// A mark belongs at the start of a file. Appending to one that has content must not put a second
// mark in the middle, whereas a missing or empty file still needs its first.
TEST(CTextOutputFileTest, AppendWritesTheMarkOnlyIntoAnEmptyFile)
{
    struct Case {
        char const* name;
        bool exists;
        std::string before;
        std::string after;
    };
    Case const cases[] = {
        {"missing", false, "", "\xEF\xBB\xBFxy"},
        {"empty", true, "", "\xEF\xBB\xBFxy"},
        {"non-empty", true, "\xEF\xBB\xBF" "ab", "\xEF\xBB\xBF" "abxy"},
    };
    for (Case const& c : cases) {
        ZVTestTempDir dir;
        std::string const path = dir.File("log.txt");
        if (c.exists)
            ZVTestWriteFile(path, c.before);
        CTextOutputFile out;
        out.SetEncoding(TextEncodingUtf8WithBOM);
        ASSERT_TRUE(out.OpenTextFileForAppend(CZVFilePath(path))) << c.name;
        out.Print("xy");
        ASSERT_TRUE(out.CloseFile()) << c.name;
        EXPECT_EQ(ZVTestReadFile(path), c.after) << c.name;
    }
}

TEST(CTextOutputFileTest, TextLongerThanTheBufferArrivesWhole)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("big.txt");
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += char('a' + i % 26);
    CTextOutputFile out;
    out.SetEncoding(TextEncodingUtf8);
    ASSERT_TRUE(out.OpenTextFileForWrite(CZVFilePath(path)));
    ASSERT_TRUE(out.WriteString(text));
    // The buffer holds 1024 bytes, so 3000 bytes fill it twice (2048) and leave 952 waiting.
    // Closing writes those, which makes the third flush.
    EXPECT_EQ(out.GetFlushCount(), 2u) << "two full buffers written so far";
    ASSERT_TRUE(out.CloseFile());
    EXPECT_EQ(out.GetFlushCount(), 3u);
    EXPECT_EQ(ZVTestReadFile(path), text);
}

TEST(CTextOutputFileTest, OpenFailureGivesTheReason)
{
    ZVTestTempDir dir;
    CTextOutputFile out;
    EXPECT_FALSE(out.OpenTextFileForWrite(CZVFilePath(dir.File("no/such/folder.txt"))));
    EXPECT_FALSE(out.OpenTextFileForAppend(CZVFilePath(dir.File("no/such/folder.txt"))));
    char text[256];
    // The folder is missing, so the reason is ENOENT. It can still be asked for after the failed
    // call, although no file is open.
    EXPECT_STREQ(out.GetLastErrorString(text, sizeof text), std::strerror(ENOENT));
    EXPECT_FALSE(out.IsFileOpen());
    // Nothing is open, so there is nowhere to write to.
    EXPECT_FALSE(out.WriteCodePoint('x'));
    // Closing with nothing open counts as success, so callers need not check first.
    EXPECT_TRUE(out.CloseFile());
}

// A file that cannot grow (the process's file size limit at 0, its signal
// ignored, as a full disk fails writes): the writes fail with the reason.
// The file layer takes only regular files, so /dev/full is no fixture.
TEST(CTextOutputFileTest, FailedWritesAreReportedWithTheReason)
{
    ZVTestTempDir dir;
    CTextOutputFile out;
    out.SetEncoding(TextEncodingUtf8);
    ASSERT_TRUE(out.OpenTextFileForAppend(CZVFilePath(dir.File("full.txt"))));
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit const kept = limit;
    // Lowers the soft limit and leaves the hard one, so that the old value can be put back
    // afterwards.
    limit.rlim_cur = 0;
    // By default this signal ends the process; when it is ignored, the write fails with EFBIG
    // instead.
    void (*const keptHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The first 1023 bytes stay in the buffer; the 1024th fills it and the
    // write of the buffer fails.
    bool buffered = true;
    for (unsigned i = 0; i < CTextOutputFile::BufferSize - 1; ++i)
        buffered = buffered && out.WriteCodePoint('x');
    bool const filled = out.WriteCodePoint('x');
    char text[256];
    // Copied into a string at once, before the later write and close can change the stored reason.
    std::string const reason = out.GetLastErrorString(text, sizeof text);
    // A failed final flush makes the close fail too.
    bool const more = out.WriteCodePoint('y');
    bool const closed = out.CloseFile();
    // The limit holds for the whole process, including test output sent to a file, so it is lifted
    // before the first expectation can print anything.
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, keptHandler);
    EXPECT_TRUE(buffered);
    EXPECT_FALSE(filled);
    EXPECT_EQ(reason, std::strerror(EFBIG));
    EXPECT_TRUE(more);
    EXPECT_FALSE(closed);
    // The file counts as closed even though its last flush failed.
    EXPECT_FALSE(out.IsFileOpen());
}

// Opening a second file on the same object must first write out what is buffered for the first, or
// "one" would be lost or end up in second.txt.
TEST(CTextOutputFileTest, ReopeningClosesThePreviousFileFirst)
{
    ZVTestTempDir dir;
    CTextOutputFile out;
    out.SetEncoding(TextEncodingUtf8);
    ASSERT_TRUE(out.OpenTextFileForWrite(CZVFilePath(dir.File("first.txt"))));
    out.Print("one");
    ASSERT_TRUE(out.OpenTextFileForWrite(CZVFilePath(dir.File("second.txt"))));
    out.Print("two");
    EXPECT_STREQ(out.GetCurrentPosition().GetSourceNamePtr(), dir.File("second.txt").c_str());
    ASSERT_TRUE(out.CloseFile());
    EXPECT_EQ(ZVTestReadFile(dir.File("first.txt")), "one");
    EXPECT_EQ(ZVTestReadFile(dir.File("second.txt")), "two");
}

}  // namespace ZV_TEST_FILE_ID
