// The file scanner on real files in a temporary folder, its timers on a
// clock the test moves: open retries, reads at start, on "Refresh" and after
// a change of file, and the update file that written values are appended to.
#include "ClientAccessContext.h"
#include "FileScannerFixture.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TaskQueueReq.h"
#include "ZVAlarmData.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using driver_kit_testing::RecordingCallback;
using file_scanner_testing::ScannerRuntime;
using file_scanner_testing::Text;
using file_scanner_testing::TimeMs;

// Opens the file for reading, which never creates it, so the check itself leaves the folder as it
// was.
bool Exists(std::string const& path)
{
    return std::ifstream(path).good();
}

// The caller owns the reference that comes back and releases it once the command is handed over. A
// command that is still waiting at that time stays alive, as the test of the queued writes shows.
TaskQueueReqTagCommand* Command(RecordingCallback& callback, uint32_t id, char const* name = "WriteValue",
                                uint32_t rights = CSecuritySettingsAccessRights::Full)
{
    CClientAccessContext const client("tester", rights);
    return new TaskQueueReqTagCommand(client, "Plant.Level", name, 0, nullptr, &callback, {nullptr, id, 0});
}

// The scanner sets no retry properties, so the defaults apply: three retries, 500 ms apart. Until
// the last one fails, the state stays undefined and no error shows, so the failure is reported
// 1500 ms after the first attempt.
TEST(FileScanner, MissingFileIsRetriedBeforeOpenFailedIsReported)
{
    ZVTestTempDir folder;
    ScannerRuntime r(folder.Path());
    // A read interval of 0 means no periodic reads, so whatever happens as the clock moves comes
    // from the retries. The startup reason puts off the first read until
    // InitialiseTagsAfterLoadState.
    auto* tag = r.Add<CCSVFile>(MetadataCSVFile(), "Scanner",
                                {{"FileName", Text("missing.csv")}, {"ReadInterval", TimeMs(0)}},
                                TagConfigChangeStartup);
    r.Start();
    r.OnTask([&] { tag->InitialiseTagsAfterLoadState(); });
    RetrievedDataFile const& file = tag->GetDataFile();
    for (int retry = 1; retry <= 3; ++retry) {
        EXPECT_EQ(file.GetFileState(), RetrievedDataFile::StateUndefined) << "before retry " << retry;
        // One millisecond short of the interval nothing may happen yet. The next step completes
        // the 500 ms and lets the retry run.
        r.AdvanceMs(499);
        EXPECT_EQ(file.GetFileState(), RetrievedDataFile::StateUndefined) << "early retry " << retry;
        r.AdvanceMs(1);
    }
    EXPECT_EQ(file.GetFileState(), RetrievedDataFile::StateOpenFailed);
    EXPECT_EQ(file.GetQuality(), 4);
    EXPECT_EQ(file.GetErrorMessage(), "No such file or directory");
    ZVAlarmData const& alarm = file.GetCondition().GetAlarmData();
    EXPECT_TRUE(alarm.IsActive());
    // Stored as index + 1, so the 1 stands for the first subcondition.
    EXPECT_EQ(alarm.m_SubConditionIndex, 1); // FileOpenError
    std::map<std::string, std::string> lines;
    // The report is built on the task, where the scanner works. RunAndWait returns only after the
    // work is done, so lines is filled when it is read below.
    r.OnTask([&] { lines = file_scanner_testing::StatusLines(*tag); });
    EXPECT_EQ(lines["File Name"], folder.File("missing.csv"));
    EXPECT_EQ(lines["Current State"], "Open file failed");
    EXPECT_EQ(lines["Error Message"], "No such file or directory");
    // Uses count because operator[] would insert the missing label and so hide its absence.
    EXPECT_EQ(lines.count("Read Timer"), 1u);

    // The next read finds the file.
    ZVTestWriteFile(folder.File("missing.csv"), "1,2\n");
    RecordingCallback callback;
    TaskQueueReqTagCommand* refresh = Command(callback, 1, "Refresh");
    // The read happens within the command, without a move of the clock, and its success clears
    // both the error state and the alarm.
    r.OnTask([&] { EXPECT_TRUE(tag->ExecuteTagCommand(refresh)); });
    refresh->Release();
    EXPECT_EQ(file.GetFileState(), RetrievedDataFile::StateOnline);
    EXPECT_FALSE(file.GetCondition().GetAlarmData().IsActive());
}

TEST(FileScanner, ZeroIntervalReadsAtStartAndOnRefreshOnly)
{
    ZVTestTempDir folder;
    ZVTestWriteFile(folder.File("data.csv"), "1,2\n");
    ScannerRuntime r(folder.Path());
    auto* tag = r.Add<CCSVFile>(MetadataCSVFile(), "Scanner",
                                {{"FileName", Text("data.csv")}, {"ReadInterval", TimeMs(0)}}, TagConfigChangeStartup);
    r.Start();
    r.Settle();
    EXPECT_EQ(tag->GetReadCount(), 0u) << "loading the configuration reads nothing";
    r.OnTask([&] { tag->InitialiseTagsAfterLoadState(); });
    EXPECT_EQ(tag->GetReadCount(), 1u);
    // A whole day passes, so any timer still running for an interval of 0 would show up as a
    // second read.
    r.AdvanceMs(24 * 3600 * 1000LL);
    EXPECT_EQ(tag->GetReadCount(), 1u);

    RecordingCallback callback;
    // Without the Refresh right nothing is read, but the command completes.
    TaskQueueReqTagCommand* denied = Command(callback, 1, "Refresh", CSecuritySettingsAccessRights::None);
    r.OnTask([&] { EXPECT_TRUE(tag->ExecuteTagCommand(denied)); });
    denied->Release();
    EXPECT_EQ(tag->GetReadCount(), 1u);
    // The same command with full rights, so the rights alone explain why the first one read
    // nothing.
    TaskQueueReqTagCommand* refresh = Command(callback, 2, "Refresh");
    r.OnTask([&] { EXPECT_TRUE(tag->ExecuteTagCommand(refresh)); });
    refresh->Release();
    EXPECT_EQ(tag->GetReadCount(), 2u);
}

// A new file name must not wait for a timer, and with an interval of 0 there would be none to wait
// for.
TEST(FileScanner, FileNameChangeAtRunTimeReadsAtOnce)
{
    ZVTestTempDir folder;
    ZVTestWriteFile(folder.File("one.csv"), "1\n");
    ZVTestWriteFile(folder.File("two.csv"), "2\n");
    ScannerRuntime r(folder.Path());
    auto* tag = r.Add<CCSVFile>(MetadataCSVFile(), "Scanner",
                                {{"FileName", Text("one.csv")}, {"ReadInterval", TimeMs(0)}}, TagConfigChangeStartup);
    r.Start();
    r.OnTask([&] { tag->InitialiseTagsAfterLoadState(); });
    EXPECT_EQ(tag->GetReadCount(), 1u);
    {
        // The block ends the lock before Settle, so the test does not wait for the task while it
        // keeps the configuration locked.
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        // A complete configuration replaces the old one, so the interval is given again and the
        // file name is the only difference.
        tag->ChangeConfiguration(TagConfigChangeClientEdit,
                                 ScannerRuntime::Configuration(MetadataCSVFile(), {{"FileName", Text("two.csv")},
                                                                                   {"ReadInterval", TimeMs(0)}}));
    }
    // The clock stands still here: the second read has to come from the change itself.
    r.Settle();
    EXPECT_EQ(tag->GetReadCount(), 2u);
    // The relative name has been resolved against the working folder.
    EXPECT_EQ(tag->GetDataFilePath().GetPath(), folder.File("two.csv"));
}

// Writes a text, an integer and a decimal through WriteTag and compares the bytes of the file. The
// scanner is not started, so each write has to be finished when WriteTag returns, which its result
// true stands for.
TEST(FileScanner, UpdateFileLinesInEveryEncoding)
{
    // Each write becomes one line of the form address = value. Text is put in quotes with its own
    // quotes doubled, so a"b appears as "a""b", while numbers stay bare.
    std::string const lines = "B2 = \"a\"\"b\"\nC3 = 42\nD4 = 2.5\n";
    std::u16string const wide = u"B2 = \"a\"\"b\"\nC3 = 42\nD4 = 2.5\n";
    // The expected UTF-16 texts begin with their byte order marks, FF FE for little endian and FE
    // FF for big endian.
    std::string le = "\xFF\xFE";
    std::string be = "\xFE\xFF";
    // Splits each 16-bit unit into two bytes: B, which is 0x0042, becomes 42 00 in little endian
    // and 00 42 in big endian.
    for (char16_t c : wide) {
        le += static_cast<char>(c & 0xFF), le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8), be += static_cast<char>(c & 0xFF);
    }
    // Indexed by the value of UpdateFileEncoding: 0 is UTF-8 without a mark, 1 is UTF-8 with one,
    // 2 and 3 are UTF-16 little and big endian. The mark is expected once, although three writes
    // append to the file.
    std::string const expected[] = {lines, "\xEF\xBB\xBF" + lines, le, be};
    for (uint8_t encoding = 0; encoding < 4; ++encoding) {
        ZVTestTempDir folder;
        ScannerRuntime r(folder.Path());
        auto* tag = r.Add<CCSVFile>(MetadataCSVFile(), "Scanner",
                                    {{"UpdateFileName", Text("updates.txt")},
                                     {"UpdateFileEncoding", CValue(encoding)},
                                     {"ReadInterval", TimeMs(0)}});
        RecordingCallback callback;
        std::vector<std::pair<std::string, CValue>> const writes = {
            {"B2", CValue("a\"b", ET_WSTRING)}, {"C3", CValue(42)}, {"D4", CValue(2.5)}};
        uint32_t id = 0;
        for (auto const& [name, value] : writes) {
            TaskQueueReqTagCommand* command = Command(callback, ++id);
            EXPECT_TRUE(tag->WriteTag(name, value, command));
            command->Release();
        }
        EXPECT_EQ(ZVTestReadFile(folder.File("updates.txt")), expected[encoding]) << "encoding " << int(encoding);
        for (auto const& completion : callback.Completions())
            EXPECT_EQ(completion.m_Code, 0) << completion.m_Messages;
    }
}

// These writes can't succeed however often they are tried, so they are answered at once with code
// 2, without retries and without creating the file.
TEST(FileScanner, UpdateFileRefusals)
{
    struct Case {
        char const* updateFile;
        CValue value;
        char const* message;
    };
    // The update file holds one line per write, so a value with a line break would split its
    // entry. A lone carriage return counts as a break too, as the last case shows.
    Case const cases[] = {
        {"", CValue(1), "No update file is configured"},
        {"updates.txt", CValue("two\nlines", ET_WSTRING), "'Plant.Level' holds a line break"},
        {"updates.txt", CValue("cr\r", ET_WSTRING), "holds a line break"},
    };
    for (Case const& c : cases) {
        ZVTestTempDir folder;
        ScannerRuntime r(folder.Path());
        auto* tag = r.Add<CCSVFile>(MetadataCSVFile(), "Scanner",
                                    {{"UpdateFileName", Text(c.updateFile)}, {"ReadInterval", TimeMs(0)}});
        RecordingCallback callback;
        TaskQueueReqTagCommand* command = Command(callback, 1);
        // True means that the command is finished, not that the write succeeded. The outcome is in
        // the completion.
        EXPECT_TRUE(tag->WriteTag("A1", c.value, command));
        command->Release();
        auto const completions = callback.Completions();
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0].m_Code, 2);
        EXPECT_NE(completions[0].m_Messages.find(c.message), std::string::npos) << completions[0].m_Messages;
        EXPECT_FALSE(Exists(folder.File("updates.txt")));
    }
}

// Unlike the refusals, a file that can't be opened may become available, so the commands wait
// through the retries and then all fail together.
TEST(FileScanner, UnopenableUpdateFileFailsEveryQueuedWriteAfterTheRetries)
{
    for (bool absolute : {false, true}) {
        ZVTestTempDir folder;
        // A folder that does not exist, named relative to the working folder or in full.
        std::string const name = absolute ? folder.File("missing/updates.txt") : std::string("missing/updates.txt");
        ScannerRuntime r(folder.Path());
        // The first attempt is made at the write and the two retries follow at 1000 and 2000 ms,
        // so the failure is final only at 2000 ms.
        auto* tag = r.Add<CCSVFile>(MetadataCSVFile(), "Scanner",
                                    {{"UpdateFileName", Text(name)},
                                     {"RetryAttempts", CValue(uint16_t(2))},
                                     {"RetryInterval", TimeMs(1000)},
                                     {"ReadInterval", TimeMs(0)}});
        // Needed here, unlike in the tests whose writes finish at once, because the retries run on
        // the task.
        r.Start();
        RecordingCallback callback;
        r.OnTask([&] {
            for (uint32_t id = 1; id <= 2; ++id) {
                TaskQueueReqTagCommand* command = Command(callback, id);
                // False means that the command is still pending. The test gives up its reference
                // right away, and the completion arrives later all the same.
                EXPECT_FALSE(tag->WriteTag("A1", CValue(id), command));
                command->Release();
            }
        });
        r.AdvanceMs(1000);
        // One retry has failed and one is left, so neither command may have been answered yet.
        EXPECT_TRUE(callback.Completions().empty()) << name;
        r.AdvanceMs(1000);
        auto const completions = callback.Completions();
        ASSERT_EQ(completions.size(), 2u) << name;
        for (auto const& completion : completions) {
            EXPECT_EQ(completion.m_Code, 2);
            // The message names the resolved path, also when the configuration gave a relative
            // name.
            EXPECT_NE(completion.m_Messages.find("Could not open or append to file '" +
                                                 tag->GetUpdateFilePath().GetPath() + "'"),
                      std::string::npos)
                << completion.m_Messages;
        }
    }
}

} // namespace ZV_TEST_FILE_ID
