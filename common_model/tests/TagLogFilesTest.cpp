/*
 * Builds ZIP archives from log files on disk and checks them byte by byte, then with unzip and
 * Python's zipfile as independent readers. Files are read and compressed when they are added, so
 * sizes and CRC can be checked before a save and the source may disappear afterwards. The same
 * collection can also be written as a transfer record and loaded elsewhere, which must lead to an
 * identical archive. The remaining tests cover what has to be refused: wildcards that leave the
 * folder, damaged records, too many entries and failing writes, none of which may leave a partial
 * result behind.
 */
#include "TagLogFiles.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"
#include "TagFileTestSupport.h"
#include "ZVFilePath.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using zvtest::BytesOf;
using zvtest::InputOver;

CZVTimestamp Time(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
{
    // The milliseconds are fixed at 0, so expected DOS times depend on the six arguments alone.
    CZVTimestamp t;
    t.SetDateAndHHMMSSFFF(year, month, day, hour, minute, second, 0);
    return t;
}

// Reads a little-endian 16-bit value. The casts to unsigned char matter where char is signed: a
// byte such as 0xBD would otherwise be sign-extended and spoil the upper bits. The index is not
// checked, so at + 1 must lie inside the string.
unsigned U16(std::string const& bytes, size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

unsigned U32(std::string const& bytes, size_t at)
{
    // The low half comes first: the bytes 50 4B 03 04 give 0x4B50 | 0x0403 << 16 = 0x04034B50.
    return U16(bytes, at) | U16(bytes, at + 2) << 16;
}

// Produces repetitive, well compressible text of exactly n bytes. The fixed seed makes each run
// see the same content, and the final cut may fall in the middle of a line.
std::string LogText(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string text;
    while (text.size() < n)
        text += "2024-03-15 14:37:59.123 Channel " + std::to_string(generator() % 50) + " poll " +
                std::to_string(generator()) + " ok\n";
    return text.substr(0, n);
}

// Random bytes hardly compress, so the archive stays about as large as the input. The tests use
// this where the size of the written file matters.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// Serialises the collection as a transfer record, with strings preceded by a 7-bit encoded length;
// for short names that is a single byte.
std::string Record(TagLogFiles const& files)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    files.SaveTagLogFiles(out);
    return BytesOf(out);
}

// unzip -t, then Python's zipfile: testzip() and every member's bytes
// against the files of the source folder (printed "OK" when all match).
void CheckWithOracles(std::string const& archive, std::string const& sourceFolder, size_t entries)
{
    std::string output;
    // A missing unzip counts as a failure and not as a skip, so the check cannot silently drop out
    // on a machine without the tool.
    if (zvtest::HaveTool("unzip")) {
        EXPECT_EQ(zvtest::RunCommand("unzip -t " + archive, output), 0) << output;
        EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
    } else {
        ADD_FAILURE() << "unzip is not installed";
    }
    std::string const script =
        "import sys,zipfile,os\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "names=z.namelist()\n"
        "assert len(names)==int(sys.argv[3]), names\n"
        "for n in names:\n"
        "    assert z.read(n)==open(os.path.join(sys.argv[2],n),'rb').read(), n\n"
        "print('OK')\n";
    // The script is placed next to the archive, not in the source folder, so it does not mix with
    // the files being compared.
    ZVTestWriteFile(archive + ".py", script);
    // The script receives the archive, the source folder and the expected entry count as its
    // arguments 1 to 3. A failed assert ends Python with a non-zero code, and the output is shown
    // with the failure.
    EXPECT_EQ(zvtest::RunCommand("/usr/bin/python3 " + archive + ".py " + archive + " " + sourceFolder + " " +
                                     std::to_string(entries),
                                 output),
              0)
        << output;
    EXPECT_EQ(output, "OK\n");
}

} // namespace

// 0xCBF43926 is the well-known CRC-32 check value of "123456789". Feeding the digits in two pieces
// shows that the running value carries over from one call to the next.
TEST(TagLogFiles, CrcIsZipCrc32)
{
    TagLogFiles::LogFile file("x", CZVTimestamp());
    file.UpdateCRC(reinterpret_cast<unsigned char const*>("1234"), 4);
    file.UpdateCRC(reinterpret_cast<unsigned char const*>("56789"), 5);
    EXPECT_EQ(file.GetCRC(), 0xCBF43926u);
}

TEST(TagLogFiles, DosDateAndTime)
{
    struct Case {
        CZVTimestamp time;
        unsigned dosTime;
        unsigned dosDate;
    };
    // The time word is hour * 2048 + minute * 32 + second / 2: 14:37:59 gives 28672 + 1184 + 29 =
    // 0x74BD, so odd seconds are rounded down. The date word is (year - 1980) * 512 + month * 32 +
    // day: 2024-03-15 gives 22528 + 96 + 15 = 0x586F. A year before 1980 is clamped to year field
    // 0 while month and day are kept, as the 1975 row shows.
    Case const cases[] = {
        {Time(2024, 3, 15, 14, 37, 59), 0x74BD, 0x586F},
        {Time(1975, 6, 1, 0, 0, 0), 0, 0 * 512 + 6 * 32 + 1},
        {Time(1980, 1, 1, 23, 59, 58), 23 * 2048 + 59 * 32 + 29, 1 * 32 + 1},
    };
    for (Case const& c : cases) {
        TagLogFiles::LogFile file("x", c.time);
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        ASSERT_TRUE(file.ZipSaveModificationTimeAsDosDateTime(out));
        std::string const bytes = BytesOf(out);
        // The time word is written before the date word, the order the ZIP headers need.
        EXPECT_EQ(U16(bytes, 0), c.dosTime);
        EXPECT_EQ(U16(bytes, 2), c.dosDate);
    }
}

TEST(TagLogFiles, EmptyArchiveIsTheEndRecord)
{
    ZVTestTempDir dir;
    TagLogFiles files;
    std::string error;
    ASSERT_TRUE(files.SaveToZipFile(CZVFilePath(dir.File("empty.zip")), error)) << error;
    std::string const archive = ZVTestReadFile(dir.File("empty.zip"));
    // Without entries the archive is just the 22-byte end record: the signature and 18 zero bytes
    // for counts, sizes, offset and comment length.
    EXPECT_EQ(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(TagLogFiles, ArchiveLayout)
{
    ZVTestTempDir dir;
    std::filesystem::create_directory(dir.File("logs"));
    ZVTestWriteFile(dir.File("logs/empty.log"), "");
    ZVTestWriteFile(dir.File("logs/server_001.log"), LogText(5000, 1));
    TagLogFiles files;
    // Adding reads and compresses the file at once; the checks on the empty file below run before
    // any save.
    files.AddLogFile(CZVFilePath(dir.File("logs")), "empty.log", Time(2024, 3, 15, 14, 37, 59));
    files.AddLogFile(CZVFilePath(dir.File("logs")), "server_001.log", Time(2024, 3, 15, 14, 37, 59));

    TagLogFiles::LogFile const& empty = files.GetFiles().front();
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetCRC(), 0u);
    // Even empty input yields a deflate stream: the two bytes 03 00, a final block that holds
    // nothing but its end code. They reappear in the archive at offset 39.
    ASSERT_EQ(empty.GetCompressedSize(), 2u);

    std::string error;
    ASSERT_TRUE(files.SaveToZipFile(CZVFilePath(dir.File("logs.zip")), error)) << error;
    std::string const archive = ZVTestReadFile(dir.File("logs.zip"));
    // Local headers: at 0, and after the first header, name and 2 data bytes.
    EXPECT_EQ(U32(archive, 0), 0x04034B50u);
    // A local header has 30 fixed bytes, followed by the name and then the compressed data.
    EXPECT_EQ(archive.substr(30, 9), "empty.log");
    EXPECT_EQ(archive.substr(39, 2), std::string("\x03\x00", 2));
    size_t const second = 30 + 9 + 2;
    EXPECT_EQ(files.GetFiles().back().GetLocalHeaderOffset(), second);
    EXPECT_EQ(U32(archive, second), 0x04034B50u);
    // From here the fields of the second local header are checked: version 2.0 needed to extract,
    // the flag for UTF-8 names, method 8 (deflate), then time, date and, at offset 22, the
    // uncompressed size.
    EXPECT_EQ(U16(archive, second + 4), 20u);
    EXPECT_EQ(U16(archive, second + 6), 0x0800u);
    EXPECT_EQ(U16(archive, second + 8), 8u);
    EXPECT_EQ(U16(archive, second + 10), 0x74BDu);
    EXPECT_EQ(U16(archive, second + 12), 0x586Fu);
    EXPECT_EQ(U32(archive, second + 22), 5000u);

    // The end record can be found from the back because the archive has no comment, which would
    // make it longer than 22 bytes.
    size_t const end = archive.size() - 22;
    EXPECT_EQ(U32(archive, end), 0x06054B50u);
    EXPECT_EQ(U16(archive, end + 8), 2u);
    EXPECT_EQ(U16(archive, end + 10), 2u);
    // The central directory holds two fixed parts of 46 bytes plus the names of 9 and 14
    // characters, 115 bytes in total.
    EXPECT_EQ(U32(archive, end + 12), 2u * 46u + 9u + 14u);
    EXPECT_EQ(U32(archive, end + 16), files.GetCentralDirectoryOffset());
    EXPECT_EQ(files.GetCentralDirectoryEnd(), end);
    size_t const central = files.GetCentralDirectoryOffset();
    EXPECT_EQ(U32(archive, central), 0x02014B50u);
    // The high byte 3 marks Unix as the creating system, the low byte 20 is ZIP version 2.0.
    EXPECT_EQ(U16(archive, central + 4), 0x0314u);
    // The second central entry starts 46 + 9 bytes after the first; its field at offset 42 points
    // back to the local header.
    EXPECT_EQ(U32(archive, central + 46 + 9 + 42), second);

    CheckWithOracles(dir.File("logs.zip"), dir.File("logs"), 2);
}

// A few files of some MB each, one of them not compressible, and a file that
// vanished between listing and reading.
TEST(TagLogFiles, LargerFilesPassTheOracles)
{
    ZVTestTempDir dir;
    std::filesystem::create_directory(dir.File("logs"));
    ZVTestWriteFile(dir.File("logs/a.log"), LogText(3 << 20, 2));
    ZVTestWriteFile(dir.File("logs/b.bin"), RandomBytes(1 << 20, 3));
    // The name contains a two-byte UTF-8 character. Python finds the matching source file only if
    // the archive marks its names as UTF-8.
    ZVTestWriteFile(dir.File("logs/c\xC3\xA4.log"), LogText(100000, 4));
    ZVTestWriteFile(dir.File("logs/gone.log"), "");
    TagLogFiles files;
    ASSERT_TRUE(files.AddFilesFromWildCard(CZVFilePath(dir.File("logs")), "*"));
    ASSERT_EQ(files.GetFiles().size(), 4u);
    // This file was already read when the wildcard added it, so removing it must not disturb the
    // save.
    std::filesystem::remove(dir.File("logs/gone.log"));
    // This name does not exist on disk at all. The entry is added nevertheless, with all sizes 0;
    // unlike an existing empty file, it does not even have the 2-byte deflate stream.
    files.AddLogFile(CZVFilePath(dir.File("logs")), "vanished.log", CZVTimestamp::UTCNow());
    TagLogFiles::LogFile const& vanished = files.GetFiles().back();
    EXPECT_EQ(vanished.GetSize(), 0u);
    EXPECT_EQ(vanished.GetCRC(), 0u);
    EXPECT_EQ(vanished.GetCompressedSize(), 0u);
    // Both files are recreated empty because the Python check opens a source file for each archive
    // member.
    ZVTestWriteFile(dir.File("logs/vanished.log"), "");
    ZVTestWriteFile(dir.File("logs/gone.log"), "");

    std::string error;
    ASSERT_TRUE(files.SaveToZipFile(CZVFilePath(dir.File("logs.zip")), error)) << error;
    CheckWithOracles(dir.File("logs.zip"), dir.File("logs"), 5);

    // The transfer record carries the compressed data unchanged: the client
    // writes the same archive.
    std::string const record = Record(files);
    auto in = InputOver(record);
    TagLogFiles received;
    received.LoadTagLogFiles(in);
    // Loading must consume the record to its last byte, otherwise data following it in a stream
    // would be misread.
    EXPECT_TRUE(in.IsEOF());
    ASSERT_TRUE(received.SaveToZipFile(CZVFilePath(dir.File("received.zip")), error)) << error;
    EXPECT_EQ(ZVTestReadFile(dir.File("received.zip")), ZVTestReadFile(dir.File("logs.zip")));
}

TEST(TagLogFiles, WildcardNamesThisFolderOnly)
{
    ZVTestTempDir dir;
    std::filesystem::create_directory(dir.File("logs"));
    std::filesystem::create_directory(dir.File("logs/sub.log"));
    ZVTestWriteFile(dir.File("logs/server_001.log"), "one");
    ZVTestWriteFile(dir.File("logs/server_002.log"), "two");
    ZVTestWriteFile(dir.File("logs/other.txt"), "three");
    ZVTestWriteFile(dir.File("secret.log"), "outside");
    struct Case {
        char const* wildcard;
        bool accepted;
        size_t files;
    };
    // A pattern without a match is accepted and adds nothing. Patterns with a slash, a backslash
    // or ".." are rejected as a whole, even where the folder they name exists.
    Case const cases[] = {
        {"*.log", true, 2},
        {"server_00?.log", true, 2},
        {"nothing*", true, 0},
        {"../*.log", false, 0},
        {"..", false, 0},
        {"sub.log/*", false, 0},
        {"..\\*.log", false, 0},
    };
    for (Case const& c : cases) {
        TagLogFiles files;
        EXPECT_EQ(files.AddFilesFromWildCard(CZVFilePath(dir.File("logs")), c.wildcard), c.accepted) << c.wildcard;
        EXPECT_EQ(files.GetFiles().size(), c.files) << c.wildcard;
    }
}

TEST(TagLogFiles, DamagedTransferRecords)
{
    ZVTestTempDir dir;
    ZVTestWriteFile(dir.File("a.log"), LogText(3000, 5));
    TagLogFiles files;
    files.AddLogFile(CZVFilePath(dir.Path()), "a.log", CZVTimestamp::UTCNow());
    std::string const good = Record(files);

    // Cuts the record at every seventh length, starting with empty input. Each part is too short
    // and must throw; the entry added beforehand must then still be the only one, so a failed load
    // adds no half-read files.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        std::string const part = good.substr(0, cut);
        auto in = InputOver(part);
        TagLogFiles received;
        received.AddLogFile(CZVFilePath(dir.Path()), "a.log", CZVTimestamp());
        EXPECT_THROW(received.LoadTagLogFiles(in), CBinaryInput::EOFException) << cut;
        EXPECT_EQ(received.GetFiles().size(), 1u);
    }
    // The name at offset 4 is "a.log" (5 characters after its length byte).
    for (std::string name : {"../a1", "b/a.l", "b\\a.l", "..", "."}) {
        // Keeps the first four bytes, writes the new name with its own length byte, and resumes at
        // offset 10, behind the old 1 + 5 bytes. The rest of the record stays valid, so only the
        // name can be the reason for the exception.
        std::string record = good.substr(0, 4) + static_cast<char>(name.size()) + name + good.substr(10);
        auto in = InputOver(record);
        TagLogFiles received;
        EXPECT_THROW(received.LoadTagLogFiles(in), std::invalid_argument) << name;
        EXPECT_TRUE(received.GetFiles().empty());
    }
}

TEST(TagLogFiles, FailedSavesLeaveNoFile)
{
    ZVTestTempDir dir;
    TagLogFiles files;
    // The missing file still becomes an entry, so the save fails because of the target folder and
    // not because the list is empty.
    files.AddLogFile(CZVFilePath(dir.Path()), "missing.log", CZVTimestamp());
    std::string error;
    EXPECT_FALSE(files.SaveToZipFile(CZVFilePath(dir.File("no/such/folder/logs.zip")), error));
    EXPECT_EQ(error, "No such file or directory");

    // One entry too many for a ZIP archive without ZIP64.
    TagLogFiles many;
    // The loop includes its upper bound and so adds 65536 entries, one more than the 16-bit count
    // of the end record can hold.
    for (unsigned i = 0; i <= TagLogFiles::MaxZipEntries; ++i)
        many.AddLogFile(CZVFilePath(dir.Path()), "missing.log", CZVTimestamp());
    EXPECT_FALSE(many.SaveToZipFile(CZVFilePath(dir.File("many.zip")), error));
    EXPECT_EQ(error, "Too many files for a ZIP archive (at most 65535)");
    // The folder must be completely empty, which also rules out a temporary file under another
    // name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

TEST(TagLogFiles, ArchiveOfOneEmptyFile)
{
    ZVTestTempDir dir;
    std::filesystem::create_directory(dir.File("logs"));
    ZVTestWriteFile(dir.File("logs/empty.log"), "");
    TagLogFiles files;
    ASSERT_TRUE(files.AddFilesFromWildCard(CZVFilePath(dir.File("logs")), "*.log"));
    std::string error;
    ASSERT_TRUE(files.SaveToZipFile(CZVFilePath(dir.File("one.zip")), error)) << error;
    // Local header, name and data take 30 + 9 + 2 bytes, the central entry 46 + 9 and the end
    // record 22: 118 in total.
    EXPECT_EQ(ZVTestReadFile(dir.File("one.zip")).size(), 30u + 9u + 2u + 46u + 9u + 22u);
    CheckWithOracles(dir.File("one.zip"), dir.File("logs"), 1);
}

// A write that fails half-way (the file-size limit of the process is hit)
// answers false with the system's text and leaves no file behind. Run in a
// child process so that the limit stays there.
TEST(TagLogFiles, FailedWriteLeavesNoFile)
{
    ZVTestTempDir dir;
    // 256 KiB of incompressible data ensure that the archive exceeds the 64 KiB limit set in the
    // child.
    ZVTestWriteFile(dir.File("big.bin"), RandomBytes(256 << 10, 9));
    TagLogFiles files;
    files.AddLogFile(CZVFilePath(dir.Path()), "big.bin", CZVTimestamp::UTCNow());
    // The entry already holds the data. With the source removed, the final check can demand an
    // empty folder.
    std::filesystem::remove(dir.File("big.bin"));

    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    // Exceeding the limit normally kills the process with SIGXFSZ. With the signal ignored, the
    // write fails with an ordinary "File too large" error that the save can report.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit const limit{64 << 10, 64 << 10};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        std::string error;
        // The child leaves through _exit so that no destructors or exit handlers run twice. Code 0
        // means the expected failure, 1 any other outcome, and 2 that the limit could not be set.
        bool const saved = files.SaveToZipFile(CZVFilePath(dir.File("logs.zip")), error);
        ::_exit(!saved && error == "File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

}  // namespace ZV_TEST_FILE_ID
