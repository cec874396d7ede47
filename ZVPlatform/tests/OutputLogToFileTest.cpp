/*
 * Drives a rotating set of numbered log files and checks both the files on disk and the list of
 * numbers and sizes the log keeps of them. The usual path is a temporary folder, OpenAtLocation,
 * some printing, then reading the files back through ReadLines and Text. COutputLogToFileWithoutCS
 * has its lines on disk when a call returns, so its files are read at once. COutputLogToFile
 * buffers information lines, so its tests flush, close or wait first. A file starts with stamped
 * header lines, which TelemetryLines rebuilds, and a closed one ends with an unstamped line.
 */
#include "OutputLogToFile.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZVHostInformation.h"
#include "ZVTimestamp.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Splits at LF. A final LF adds no empty element, so back() is the last written line, while an
// empty file gives an empty vector; callers check for that before they use back().
std::vector<std::string> ReadLines(std::string const& path)
{
    std::vector<std::string> lines;
    std::istringstream in(ZVTestReadFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text of a time-stamped line; "<no stamp>" + the line when it has none.
std::string Text(std::string const& line)
{
    // Static, so the pattern is compiled once and not for each of the thousands of lines some
    // tests check.
    static std::regex const stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    if (!std::regex_search(line, stamp))
        return "<no stamp>" + line;
    // The stamp takes 24 characters: 10 for the date, a space, 12 for the time with milliseconds,
    // and the space before the text.
    return line.substr(24);
}

// The temporary stream is destroyed at the end of the statement, so the file is complete and
// closed on return. The content has no line end, which the reopening test relies on.
void WriteFile(std::string const& path, size_t size)
{
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

bool Exists(std::string const& path)
{
    return std::filesystem::exists(path);
}

// The lines every new or re-opened file carries after its first line.
std::vector<std::string> TelemetryLines()
{
    // The versions of the libraries this process runs with, as they report them.
    std::vector<std::string> lines = {"Velmarck SCADA 3.78 (20211130.3)", "3rd Party Software:",
                                      std::string("\t") + OpenSSL_version(OPENSSL_VERSION),
                                      std::string("\tCurl ") + curl_version_info(CURLVERSION_NOW)->version,
                                      std::string("\tzlib ") + zlibVersion(), "Host Information:"};
    // Asks the same class for the host lines at test time, so the expected header fits whatever
    // machine runs the test.
    CZVHostInformation host;
    for (int i = 0; i < host.GetOSInformationCount(); ++i)
        lines.push_back("\t" + host.GetOSInformation(i));
    return lines;
}

// The text of the file's last line, once it is not empty or 30 s have passed.
std::string LastLineOnceWritten(std::string const& path)
{
    // A steady clock keeps the limit at 30 s even if the system time is set meanwhile.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::vector<std::string> lines = ReadLines(path);
        // Text gives exactly "<no stamp>" for an empty line, so a file that is missing its text or
        // ends in an empty line is read again. Any other last line is returned at once, even one
        // from an earlier message.
        if (!lines.empty() && Text(lines.back()) != "<no stamp>")
            return Text(lines.back());
        if (std::chrono::steady_clock::now() >= until)
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Keeps the order of GetLogFiles, oldest first, so back() is the file being written and the
// comparisons check order as well as content.
std::vector<unsigned long> Numbers(COutputLogToFileWithoutCS const& log)
{
    std::vector<unsigned long> numbers;
    for (auto const& f : log.GetLogFiles())
        numbers.push_back(f.m_nNumber);
    return numbers;
}

} // namespace

// From 102400 up, the count is the total divided by the file size, rounded down: 102400 / 16384 =
// 6.25 gives 6, and 1000000 / 131072 = 7.6 gives 7. Zero and negative totals get the same result
// as 102400.
TEST(COutputLogToFileTest, SizeRule)
{
    struct Case {
        long long total;
        unsigned count;
        unsigned size;
    };
    Case const cases[] = {
        {-5, 6, 16384},
        {0, 6, 16384},
        {102400, 6, 16384},
        {1000000, 7, 131072},
        {2000000, 7, 262144},
        {2097152, 4, 524288},
        {10LL << 20, 5, 2097152},
        {33554432, 8, 4194304},
        {100LL << 20, 25, 4194304},
    };
    for (Case const& c : cases) {
        COutputLogToFileWithoutCS log(c.total);
        EXPECT_EQ(log.GetMaximumFileCount(), c.count) << c.total;
        EXPECT_EQ(log.GetMaximumFileSize(), c.size) << c.total;
    }
    // Without an argument the limits equal those of the 33554432 row: eight files of 4 MiB.
    COutputLogToFile byDefault;
    EXPECT_EQ(byDefault.GetMaximumFileCount(), 8u);
    EXPECT_EQ(byDefault.GetMaximumFileSize(), 4194304u);
}

// A valid name ends in an underscore, exactly three digits from 001 to 999, and ".log". The base
// name may itself contain underscores, as A_B_012.log shows.
TEST(COutputLogToFileTest, ValidateLogFileName)
{
    struct Case {
        char const* name;
        bool valid;
        unsigned long number;
    };
    Case const cases[] = {
        {"Log_001.log", true, 1},   {"Log_999.log", true, 999}, {"A_B_012.log", true, 12},
        {"Log_000.log", false, 0},  {"Log_7.log", false, 7},    {"Log_abc.log", false, 0},
        {"Log_0001.log", false, 1}, {"Log_01x.log", false, 1},  {"Log_001", false, 1},
        {"Log_1000.log", false, 1000},
    };
    for (Case const& c : cases) {
        // Starts at a value no valid name can give, so a call that accepts the name but leaves the
        // number unset fails the test.
        unsigned long number = 12345;
        EXPECT_EQ(COutputLogToFileWithoutCS::ValidateLogFileName(c.name, number), c.valid) << c.name;
        // The number is compared for accepted names alone; what a rejected name leaves in it is
        // not fixed by this test.
        if (c.valid) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

// Each replaced character becomes a percent sign and its two-digit hex code, so ':' (0x3A) turns
// into "%3A". Spaces, dashes, dots and the bytes of UTF-8 letters stay as they are.
TEST(COutputLogToFileTest, UnsafeCharactersOfTheBaseNameAreReplaced)
{
    struct Case {
        char const* name;
        char const* base;
    };
    Case const cases[] = {
        {"a:b", "a%3Ab"},
        {"<>:\"/\\|?*", "%3C%3E%3A%22%2F%5C%7C%3F%2A"},
        {"Server log-1.x", "Server log-1.x"},
        {"Z\xC3\xBCrich", "Z\xC3\xBCrich"},
    };
    for (Case const& c : cases) {
        COutputLogToFileWithoutCS log;
        log.SetLogfileName("folder", c.name);
        EXPECT_EQ(log.GetBaseName(), c.base) << c.name;
    }

    // The files carry the replaced name, inside the folder.
    ZVTestTempDir dir;
    COutputLogToFileWithoutCS log;
    // The slash becomes %2F, so the leading ".." is just part of a file name and does not lead to
    // the parent folder. The file exists right after opening, before any message.
    ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "../a:b"));
    EXPECT_TRUE(Exists(dir.File("..%2Fa%3Ab_001.log")));
}

TEST(COutputLogToFileTest, FirstMessageInAnEmptyFolderCreatesFile001WithItsHeader)
{
    ZVTestTempDir dir;
    COutputLogToFile log(2097152);
    ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "ZVServer"));
    log.Print("first message");
    // This log buffers information lines, so without the flush the file could still lack the
    // message when it is read below.
    log.Flush();

    std::string const path = dir.File("ZVServer_001.log");
    std::string content = ZVTestReadFile(path);
    ASSERT_FALSE(content.empty());
    // No byte-order mark: the file starts with the date.
    EXPECT_TRUE(content[0] >= '0' && content[0] <= '9');
    std::vector<std::string> lines = ReadLines(path);
    // The expected file in order: the line with its own path, the version and host lines, then the
    // message that was printed.
    std::vector<std::string> expected = {"Log file " + path};
    for (std::string const& line : TelemetryLines())
        expected.push_back(line);
    expected.push_back("first message");
    ASSERT_EQ(lines.size(), expected.size()) << content;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(Text(lines[i]), expected[i]) << i;

    // Every line is counted.
    ASSERT_EQ(Numbers(log), (std::vector<unsigned long> {1}));
    // The size is kept by counting written bytes, not by asking the file system, so it has to
    // match the real length for the size limit to work.
    EXPECT_EQ(log.GetLogFiles()[0].m_nSize, content.size());

    std::string name, wildcard;
    log.GetGeneralLogFileName(name);
    log.GetLogFileWildCard(wildcard);
    EXPECT_EQ(name, dir.Path() + "/ZVServer_nnn.log");
    EXPECT_EQ(wildcard, "ZVServer_*.log");
}

// The limit is inclusive: a newest file of 12288 bytes is continued, while one byte more starts
// file 004. Older files are left alone either way, since four files are fewer than the six
// allowed.
TEST(COutputLogToFileTest, ReopeningContinuesTheNewestFileUnlessItIsThreeQuartersFull)
{
    // Total 102400: files of 16384 bytes, three quarters = 12288.
    struct Case {
        size_t newestSize;
        bool reopened;
    };
    Case const cases[] = {{100, true}, {12288, true}, {12289, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.newestSize);
        ZVTestTempDir dir;
        WriteFile(dir.File("Log_001.log"), 100);
        WriteFile(dir.File("Log_002.log"), 100);
        WriteFile(dir.File("Log_003.log"), c.newestSize);
        COutputLogToFileWithoutCS log(102400);
        ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
        log.Print("message");

        if (c.reopened) {
            std::string const path = dir.File("Log_003.log");
            EXPECT_FALSE(Exists(dir.File("Log_004.log")));
            EXPECT_EQ(Numbers(log), (std::vector<unsigned long> {1, 2, 3}));
            std::string content = ZVTestReadFile(path);
            ASSERT_EQ(content.substr(0, c.newestSize), std::string(c.newestSize, 'x'));
            // The old last line is ended by the raw empty line.
            std::vector<std::string> lines = ReadLines(path);
            // One line of old content, the re-opened line, the version and host lines, and the
            // message.
            ASSERT_EQ(lines.size(), 1 + 1 + TelemetryLines().size() + 1);
            EXPECT_EQ(lines[0], std::string(c.newestSize, 'x'));
            EXPECT_EQ(Text(lines[1]), "Re-opened log file " + path);
            EXPECT_EQ(Text(lines[2]), "Velmarck SCADA 3.78 (20211130.3)");
            EXPECT_EQ(Text(lines.back()), "message");
            // The raw LF is on disk but not counted.
            EXPECT_EQ(log.GetLogFiles().back().m_nSize + 1, content.size());
        } else {
            std::string const path = dir.File("Log_004.log");
            EXPECT_EQ(Numbers(log), (std::vector<unsigned long> {1, 2, 3, 4}));
            // The file that was too full to continue keeps its bytes: no closing line or line end
            // is added to it.
            EXPECT_EQ(ZVTestReadFile(dir.File("Log_003.log")), std::string(c.newestSize, 'x'));
            std::vector<std::string> lines = ReadLines(path);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(Text(lines[0]), "Log file " + path);
            EXPECT_EQ(Text(lines.back()), "message");
        }
    }
}

// Opening cleans up leftovers that fit Log_*.log but carry no valid number. Names that would
// belong to a longer base name such as Log_Test are spared although the wildcard matches them too.
TEST(COutputLogToFileTest, OpeningErasesMatchingFilesThatAreNoNumberedLogFiles)
{
    ZVTestTempDir dir;
    std::vector<std::string> const erased = {"Log_7.log", "Log_abc.log", "Log_0001.log", "Log_000.log", "Log_.log"};
    // Not matched by the pattern, or another set's files, or a folder.
    std::vector<std::string> const kept = {"Log_001.txt", "Other_001.log", "Log_Test_001.log", "Log_Test_abc.log",
                                           "LogX_001.log"};
    for (std::string const& name : erased)
        WriteFile(dir.File(name), 10);
    for (std::string const& name : kept)
        WriteFile(dir.File(name), 10);
    WriteFile(dir.File("Log_002.log"), 10);
    // A folder whose name fits the pattern must survive, so the clean-up has to look at the kind
    // of entry and not just at the name.
    std::filesystem::create_directory(dir.File("Log_zzz.log"));

    COutputLogToFileWithoutCS log;
    ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
    for (std::string const& name : erased)
        EXPECT_FALSE(Exists(dir.File(name))) << name;
    for (std::string const& name : kept)
        EXPECT_EQ(ZVTestReadFile(dir.File(name)), std::string(10, 'x')) << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("Log_zzz.log")));
    // The 10-byte file 002 is the one valid member of the set and is continued, so no new number
    // appears.
    EXPECT_EQ(Numbers(log), (std::vector<unsigned long> {2}));
}

// After 999 comes 1, so the highest number is not always the newest file. In {1, 2, 997, 998, 999}
// the gap between 2 and 997 shows where the set starts: 997 is the oldest and 2 the newest, and 3
// comes next.
TEST(COutputLogToFileTest, NumbersWrapAfter999)
{
    struct Case {
        char const* what;
        std::vector<unsigned long> existing;
        size_t newestSize;
        std::vector<unsigned long> afterOpen;  // oldest first
        unsigned long nextNew;
    };
    Case const cases[] = {
        {"wrapped set", {1, 2, 997, 998, 999}, 10, {997, 998, 999, 1, 2}, 3},
        {"newest is 999", {997, 998, 999}, 16000, {997, 998, 999, 1}, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempDir dir;
        COutputLogToFileWithoutCS log(102400);
        for (unsigned long n : c.existing) {
            char name[32];
            snprintf(name, sizeof name, "Log_%03lu.log", n);
            // The size matters in the second case: 16000 is above the 12288 at which a file is
            // still continued, so opening moves on from 999 to 1. In the first case all files have
            // 10 bytes and the newest, 2, is continued.
            WriteFile(dir.File(name), n == c.existing.back() ? c.newestSize : 10);
        }
        ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
        EXPECT_EQ(Numbers(log), c.afterOpen);

        // Rotation by logging continues with the next number.
        std::string const line(200, 'm');
        char next[32];
        snprintf(next, sizeof next, "Log_%03lu.log", c.nextNew);
        // Each line takes 225 bytes with stamp and line end, so 200 lines make 45000 bytes, well
        // over one 16384-byte file. The bound merely keeps a log that does not rotate from looping
        // forever.
        for (int i = 0; i < 200 && !Exists(dir.File(next)); ++i)
            log.Print("%s", line.c_str());
        EXPECT_TRUE(Exists(dir.File(next)));
        EXPECT_EQ(Numbers(log).back(), c.nextNew);
    }
}

// Creating file 005 makes five files where four are allowed, so 001 has to go. The log notes the
// deletion in the new file.
TEST(COutputLogToFileTest, RotationKeepsTheNewestFilesOfTheTotal)
{
    // 2 MiB: four files of 512 KiB.
    ZVTestTempDir dir;
    COutputLogToFile log(2097152);
    ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
    std::string const message(2000, 'r');
    // A line takes 2025 bytes, so about 259 fill one file and some 1040 reach file 005; 3000 is a
    // generous upper bound.
    for (int i = 0; i < 3000 && !Exists(dir.File("Log_005.log")); ++i)
        log.PrintString(message);
    // One more message after the rotation, so that the newest file ends in a message line
    // whichever line caused the switch.
    log.PrintString(message);
    log.Flush();
    ASSERT_TRUE(Exists(dir.File("Log_005.log")));

    EXPECT_FALSE(Exists(dir.File("Log_001.log")));
    EXPECT_EQ(Numbers(log), (std::vector<unsigned long> {2, 3, 4, 5}));
    for (char const* name : {"Log_002.log", "Log_003.log", "Log_004.log"}) {
        std::vector<std::string> lines = ReadLines(dir.File(name));
        ASSERT_FALSE(lines.empty());
        // Compared without Text because the closing line is written raw, with no time stamp.
        EXPECT_EQ(lines.back(), "Closing file (file reached size limit )") << name;
        // Closed once a line took it past the limit.
        size_t size = ZVTestReadFile(dir.File(name)).size();
        EXPECT_GT(size, 524288u) << name;
        // The excess is at most one 2025-byte message line plus the 40 bytes of the closing line,
        // 2065 in all, which stays under 2100.
        EXPECT_LT(size, 524288u + 2100u) << name;
    }
    std::vector<std::string> newest = ReadLines(dir.File("Log_005.log"));
    bool deleted = false;
    for (std::string const& line : newest)
        deleted = deleted || Text(line) == "Delete old file '" + dir.File("Log_001.log") + "'...";
    EXPECT_TRUE(deleted);
    EXPECT_EQ(Text(newest.back()).size(), 2000u);
}

// Text longer than the line buffer must come out as one line with one stamp, with no character
// torn apart where the buffer is emptied. A byte that is not valid UTF-8 is replaced by U+FFFD,
// stored as EF BF BD.
TEST(COutputLogToFileTest, LongAndMalformedTextIsWrittenWholeAsOneLine)
{
    struct Case {
        char const* what;
        std::string text;
        std::string written;
    };
    std::string twoByte;
    for (int i = 0; i < 1000; ++i)
        twoByte += "\xC3\xA9";
    Case const cases[] = {
        {"2000 bytes", std::string(2000, 'L'), std::string(2000, 'L')},
        // Code points that straddle every flush of the 512-byte line buffer.
        {"two-byte characters", twoByte, twoByte},
        {"malformed byte", "a\xFFz", "a\xEF\xBF\xBDz"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempDir dir;
        COutputLogToFileWithoutCS log;
        ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
        log.PrintString(c.text);
        std::vector<std::string> lines = ReadLines(dir.File("Log_001.log"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Text(lines.back()), c.written);
        // The count must be of bytes written, not bytes passed in: the malformed text goes in as 3
        // bytes and comes out as 5.
        EXPECT_EQ(log.GetLogFiles().back().m_nSize, ZVTestReadFile(dir.File("Log_001.log")).size());
    }
}

// Closing does not end the use of a log. The location is remembered, and the next message opens
// the newest file again and adds the header before its own line.
TEST(COutputLogToFileTest, ClosingWritesARawLineAndTheNextMessageReopens)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("Log_001.log");
    {
        COutputLogToFileWithoutCS log;
        ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
        log.Print("one");
        log.CloseFile();
        EXPECT_FALSE(log.IsFileOpen());
        EXPECT_EQ(ReadLines(path).back(), "Closing file");

        log.Print("two");
        EXPECT_TRUE(log.IsFileOpen());
        std::vector<std::string> lines = ReadLines(path);
        auto closing = std::find(lines.begin(), lines.end(), "Closing file");
        ASSERT_NE(closing, lines.end());
        // Makes sure that closing[1] and closing[2] below are inside the vector.
        ASSERT_GE(lines.end() - closing, 3);
        // Reopening puts a bare line end first. Here the closing line was already ended, so it
        // shows as an empty line; after a file cut off in mid-line it would end that line instead.
        EXPECT_EQ(closing[1], "");
        EXPECT_EQ(Text(closing[2]), "Re-opened log file " + path);
        EXPECT_EQ(Text(lines.back()), "two");
    }
    // The destructor closes the file.
    EXPECT_EQ(ReadLines(path).back(), "Closing file");
    EXPECT_FALSE(Exists(dir.File("Log_002.log")));
}

TEST(COutputLogToFileTest, MessagesWithoutAFileAreLostUntilOneCanBeOpened)
{
    ZVTestTempDir dir;
    std::string const folder = dir.File("later");
    COutputLogToFileWithoutCS log;
    // The folder does not exist and is not created, so opening fails, yet the log remembers the
    // location for later attempts.
    EXPECT_FALSE(log.OpenAtLocation(CZVFilePath(folder), "Log"));
    EXPECT_FALSE(log.IsFileOpen());
    log.Print("lost");
    log.PrintRaw("lost too");
    // Printing and closing must both be harmless while no file is open.
    log.CloseFile();

    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // No second OpenAtLocation is needed: printing tries to open the file again and now succeeds.
    // Messages from before are not kept for later, so "lost" must not appear.
    log.Print("kept");
    std::vector<std::string> lines = ReadLines(folder + "/Log_001.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Text(lines[0]), "Log file " + folder + "/Log_001.log");
    EXPECT_EQ(Text(lines.back()), "kept");
    EXPECT_EQ(ZVTestReadFile(folder + "/Log_001.log").find("lost"), std::string::npos);
}

// Given a plain name instead of a path, the log uses a hidden folder in HOME, with the name in
// lower case and without its space: "My Logs" becomes ".mylogs". The folder is created when
// needed.
TEST(COutputLogToFileTest, WithoutAFolderTheLogUsesTheUserLogFolder)
{
    ZVTestTempDir home;
    ASSERT_EQ(setenv("HOME", home.Path().c_str(), 1), 0);
    COutputLogToFileWithoutCS log;
    log.SetLogfileName("My Logs", "Server");
    // The first message opens the file by itself; there is no call to Open before it.
    log.Print("hello");
    EXPECT_EQ(log.GetFolder().GetPath(), home.Path() + "/.mylogs");
    std::vector<std::string> lines = ReadLines(home.Path() + "/.mylogs/Server_001.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Text(lines.back()), "hello");

    ASSERT_EQ(unsetenv("HOME"), 0);
    COutputLogToFileWithoutCS homeless;
    homeless.SetLogfileName("My Logs", "Server");
    // Without HOME there is no place for the folder, so opening fails and messages are dropped.
    EXPECT_FALSE(homeless.Open());
    homeless.Print("lost");
    EXPECT_FALSE(homeless.IsFileOpen());
}

// Every message must arrive exactly once and unbroken while several threads write and files
// change. A line takes 72 bytes with stamp and line end, so 1000 of them make 72000: more than
// four files of 16384, but within the six that are kept, so no message is lost to deletion.
TEST(COutputLogToFileTest, ManyThreadsLogWholeLinesAcrossRotations)
{
    ZVTestTempDir dir;
    // Six files of 16 KiB; the messages below fill about three.
    COutputLogToFile log(102400);
    ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
    constexpr int Threads = 4;
    constexpr int PerThread = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The log is
        // captured by reference, which holds because all threads are joined before it is
        // destroyed.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < PerThread; ++i)
                log.Print("thread %d message %03d ..........................", t, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Writes out what is still buffered; the files are read right after this.
    log.CloseFile();

    EXPECT_TRUE(Exists(dir.File("Log_003.log")));
    EXPECT_TRUE(Exists(dir.File("Log_001.log")));
    std::set<std::string> seen;
    static std::regex const message(R"(^thread \d message \d{3} \.{26}$)");
    for (unsigned long n : Numbers(log)) {
        char name[32];
        snprintf(name, sizeof name, "Log_%03lu.log", n);
        for (std::string const& line : ReadLines(dir.File(name))) {
            std::string text = Text(line);
            // Skips header and closing lines, which are not part of the count.
            if (text.rfind("thread ", 0) != 0)
                continue;
            EXPECT_TRUE(std::regex_match(text, message)) << line;
            // insert reports false for a text already present, so a line written twice, perhaps
            // once in each of two files, is caught here. Together with the size check below this
            // proves that none is missing or doubled.
            EXPECT_TRUE(seen.insert(text).second) << line;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(Threads * PerThread));
}

// With all of 1 to 999 present there is no gap to show the start of the set; the log then takes
// 500 as the oldest and 499 as the newest. The new file gets number 500, so the old entry must
// leave the front of the list, which makes 501 the first and keeps the length at 999.
TEST(COutputLogToFileTest, AWrappedNumberStillListedIsNotListedTwice)
{
    // A total above 999 files of 4 MiB: every number is in use when the
    // numbers wrap, and the new file reuses the oldest one.
    ZVTestTempDir dir;
    for (unsigned long n = 1; n <= 999; ++n) {
        char name[32];
        snprintf(name, sizeof name, "Log_%03lu.log", n);
        WriteFile(dir.File(name), 1);
    }
    // The newest file after the wrap is 499; make it over three quarters full
    // without writing megabytes.
    ASSERT_EQ(truncate(dir.File("Log_499.log").c_str(), 4000000), 0);

    COutputLogToFileWithoutCS log(5000LL * 4194304);
    // If fewer files were allowed, old ones would be deleted for the count and the reuse of a
    // listed number would not be tested.
    ASSERT_GE(log.GetMaximumFileCount(), 1000u);
    ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
    std::vector<unsigned long> numbers = Numbers(log);
    EXPECT_EQ(numbers.size(), 999u);
    EXPECT_EQ(std::set<unsigned long>(numbers.begin(), numbers.end()).size(), numbers.size());
    EXPECT_EQ(numbers.front(), 501u);
    EXPECT_EQ(numbers.back(), 500u);
}

// The locked log keeps information lines in its buffer; how each kind of
// line reaches the file without Flush.
TEST(COutputLogToFileTest, BufferedLinesReachTheFile)
{
    struct Case {
        char const* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*log)(COutputLogToFile& log);
        char const* lastLine;
    };
    Case const cases[] = {
        // At once, with the lines before them.
        {"a warning", [](COutputLogToFile& log) { log.PrintWarning("careful"); }, "careful"},
        {"an error", [](COutputLogToFile& log) { log.PrintError(7, "failed"); }, "failed"},
        // When the file is closed.
        {"closing", [](COutputLogToFile& log) { log.CloseFile(); }, "<no stamp>Closing file"},
        // More lines than the write buffer holds: the full buffer is written.
        {"a full buffer",
         [](COutputLogToFile& log) {
             // Each line is at least 100 bytes with its line end, even before the stamp, so this
             // many lines exceed the buffer whatever its size.
             for (unsigned i = 0; i < COutputLogToFile::WriteBufferSize / 100 + 1; ++i)
                 log.PrintString(std::string(99, 'f'));
         },
         nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempDir dir;
        COutputLogToFile log;
        ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
        log.Print("before");
        c.log(log);
        std::vector<std::string> lines = ReadLines(dir.File("Log_001.log"));
        auto const before = std::find_if(lines.begin(), lines.end(),
                                         [](std::string const& line) { return Text(line) == "before"; });
        EXPECT_NE(before, lines.end());
        // A row without a last line is the full-buffer case: the newest lines may still be in
        // memory, so just a minimum number of lines is checked.
        if (c.lastLine != nullptr) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(Text(lines.back()), c.lastLine);
            EXPECT_EQ(before + 2, lines.end()) << "nothing between them";
        } else {
            EXPECT_GE(lines.end() - before, 400);
        }
    }
}

// With no further call, flush or close, the buffered line must still reach the file in a short
// time.
TEST(COutputLogToFileTest, AnIdleLogWritesItsLinesWithoutAnotherCall)
{
    ZVTestTempDir dir;
    COutputLogToFile log;
    ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
    log.Print("first");
    EXPECT_EQ(LastLineOnceWritten(dir.File("Log_001.log")), "first");
    // Again once the buffer has been written: the log waits a second time.
    log.Print("second");
    // The helper returns as soon as the file has a last line, and that is "first" until the new
    // line arrives. So this loop repeats the call and has its own time limit.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (LastLineOnceWritten(dir.File("Log_001.log")) != "second" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(LastLineOnceWritten(dir.File("Log_001.log")), "second");
}

// The thread must be gone by the time the destructor of the log returns, because the count is
// taken directly after the block.
TEST(COutputLogToFileTest, TheWritingThreadEndsWithTheLastLog)
{
    // Linux lists each thread of the process as one entry in this folder.
    auto threads = [] {
        size_t count = 0;
        for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    };
    size_t const before = threads();
    {
        ZVTestTempDir dir;
        // Declared after the folder and so destroyed before it: the log can still write its last
        // lines while the folder exists.
        COutputLogToFile log;
        ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
        log.Print("written by the thread");
        // Waiting for the line shows that the thread has really run; otherwise equal counts would
        // prove nothing.
        EXPECT_EQ(LastLineOnceWritten(dir.File("Log_001.log")), "written by the thread");
    }
    EXPECT_EQ(threads(), before);
}

// The statement runs in a child process. exit does not destroy the log on the heap, so its buffer
// has to be written by something that runs at process exit. Nor does it destroy the child's copy
// of dir, so the folder is still there for the parent to read.
TEST(COutputLogToFileTest, TheLinesOfAProcessThatExitsAreInTheFile)
{
    ZVTestTempDir dir;
    // A log the process never closes, as a program that calls exit would leave it.
    EXPECT_EXIT(
        {
            auto* log = new COutputLogToFile;
            log->OpenAtLocation(CZVFilePath(dir.Path()), "Log");
            log->Print("last words");
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    std::vector<std::string> lines = ReadLines(dir.File("Log_001.log"));
    ASSERT_FALSE(lines.empty());
    // The message is the last line: the exit writes out the buffer but adds no closing line.
    EXPECT_EQ(Text(lines.back()), "last words");
}

TEST(COutputLogToFileTest, EachLineCarriesTheTimeItWasLoggedAcrossASecond)
{
    // The date and time up to the second are formatted once a second; a
    // line logged after the second changed must not carry the old one.
    ZVTestTempDir dir;
    COutputLogToFileWithoutCS log;
    ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(dir.Path()), "Log"));
    // Gives the time in the form used by the log. The fields run from year to millisecond with
    // fixed widths, so comparing two such texts compares the times.
    auto stampNow = [] {
        char text[32];
        int const n = CZVTimestamp::UTCNow().ToText(text, ' ');
        return std::string(text, static_cast<size_t>(n));
    };
    std::vector<std::pair<std::string, std::string>> bounds;
    std::string const first = stampNow();
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        // One line a millisecond at most: the check below reads every line.
        std::string const before = stampNow();
        // Skips the turn while the clock still shows the millisecond at which the last message
        // ended.
        if (!bounds.empty() && before == bounds.back().second)
            continue;
        log.Print("tick");
        bounds.emplace_back(before, stampNow());
        // The first 19 characters run up to the seconds. Once they differ from the start, one line
        // from the new second has been logged and the loop can stop, normally within about a
        // second.
        if (bounds.back().second.compare(0, 19, first, 0, 19) != 0)
            break;
    }
    std::vector<std::string> ticks;
    for (std::string const& line : ReadLines(dir.File("Log_001.log")))
        if (Text(line) == "tick")
            ticks.push_back(line.substr(0, 23));
    // The two lists are matched by index below, so each tick needs its pair of times.
    ASSERT_EQ(ticks.size(), bounds.size());
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_LE(bounds[i].first, ticks[i]) << i;
        EXPECT_LE(ticks[i], bounds[i].second) << i;
    }
    // Guards the test itself: without a change of second the checks above would pass without
    // having tried the case.
    EXPECT_NE(ticks.front().substr(0, 19), ticks.back().substr(0, 19)) << "the run crossed no second";
}

}  // namespace ZV_TEST_FILE_ID
