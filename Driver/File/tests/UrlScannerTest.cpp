// The URL scanner against a loopback HTTP(S) server started by the test:
// documents read into the content, transfer failures with the transfer's
// text, basic credentials, invalid options, and a refresh while a read runs.
#include "ClientAccessContext.h"
#include "DataAddress.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "PasswordMasterKey.h"
#include "FileScannerFixture.h"
#include "PasswordValue.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"
#include "ZVAlarmData.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestCertificates.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using file_scanner_testing::ScannerRuntime;
using file_scanner_testing::Text;
using file_scanner_testing::TimeMs;

// The loopback server's Python script; ZV_TEST_FIXTURES is a string macro that has to be defined
// when the test is compiled.
std::string const Script = std::string(ZV_TEST_FIXTURES) + "/peers/file_server.py";

// Waits (bounded) until the condition holds, looked at on the task.
bool WaitOnTask(ScannerRuntime& r, std::function<bool()> const& condition)
{
    // The steady clock keeps the limit right when the system time is set during a run.
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool done = false;
        // The condition runs on the task, where the scanner changes its state, so it needs no lock
        // of its own. The result comes back through a captured local, which is read only after
        // OnTask returns.
        r.OnTask([&] { done = condition(); });
        if (done)
            return true;
        // The time is checked after the condition, so the condition is looked at at least once and
        // a result that arrives late still counts.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A URL scanner that reads only when told to, on a started runtime.
struct UrlRig {
    // Declared before the runtime because the runtime is built from its path; members are
    // destroyed in reverse order, so the folder also outlives the runtime.
    ZVTestTempDir folder;
    ScannerRuntime runtime{folder.Path()};
    // Null until Add has run; the other methods use it without a check, so Add must be called
    // first.
    FileTagUrlScanner* tag = nullptr;

    void Add(std::map<std::string, CValue> values)
    {
        // An interval of 0 leaves the starting of reads to the test. emplace does not replace an
        // existing key, so a test that passes its own ReadInterval keeps it.
        values.emplace("ReadInterval", TimeMs(0));
        // The tag is added with its startup configuration before the runtime starts.
        tag = runtime.Add<FileTagUrlScanner>(MetadataFileTagUrlScanner(), "Web", values, TagConfigChangeStartup);
        runtime.Start();
    }
    // Starts a read and waits until it ended.
    bool Read()
    {
        runtime.OnTask([&] { tag->InitialiseTagsAfterLoadState(); });
        // True says only that no read is running any more, not that it succeeded: a failed
        // transfer, or a request that never started one, gives true as well. The outcome is in the
        // data file's state, which the tests check next.
        return WaitOnTask(runtime, [&] { return !tag->IsReadInProgress(); });
    }
    std::string Value(std::string const& address)
    {
        // Stays empty when the value cannot be read or converted, so a comparison with the
        // expected text then fails without an error of its own.
        std::string text;
        runtime.OnTask([&] {
            // The parsed address belongs to the caller, hence the unique_ptr; the data file only
            // borrows it for GetValue.
            std::unique_ptr<DataAddress> const parsed(tag->GetDataFile().ParseDataAddress(address));
            COutputLogNull discarded;
            CErrorLog log(&discarded);
            CValue value;
            ErrorLocationNull where;
            // GetValue reports success as 0, while the conversion reports it as true. The value is
            // turned into display text first, so that numbers and strings can be compared alike.
            if (tag->GetDataFile().GetValue(parsed.get(), value, log) == 0 &&
                value.ChangeTypeToDisplayWString(nullptr, log, where))
                value.GetStringValue(text);
        });
        return text;
    }
};

TEST(UrlScanner, DocumentsReachTheContent)
{
    struct Case {
        uint8_t fileType;
        char const* name;
        char const* content;
        char const* address;
        char const* value;
    };
    // File type 0 is read as CSV, where B2 is the second column of the second row: "a,b" then
    // "1,2" gives 2. Type 1 is read as JSON, where a.b[1] counts from 0, so [1,2] gives 2 again.
    Case const cases[] = {
        {0, "data.csv", "a,b\n1,2\n", "B2", "2"},
        {1, "data.json", "{\"a\":{\"b\":[1,2]}}", "a.b[1]", "2"},
    };
    for (Case const& c : cases) {
        // A fresh rig for each case, so no content or state of the file type before it can satisfy
        // the checks.
        UrlRig rig;
        ZVTestWriteFile(rig.folder.File(c.name), c.content);
        ZVTestPythonPeer server(Script, {rig.folder.Path()});
        ASSERT_TRUE(server.Started()) << server.Error();
        rig.Add({{"URL", Text("http://127.0.0.1:" + std::to_string(server.Port()) + "/" + c.name)},
                 {"FileType", CValue(c.fileType)}});
        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.tag->GetDataFile().GetFileState(), RetrievedDataFile::StateOnline)
            << rig.tag->GetDataFile().GetErrorMessage();
        EXPECT_EQ(rig.tag->GetDataFile().GetQuality(), 192);
        EXPECT_EQ(rig.Value(c.address), c.value);
        std::map<std::string, std::string> lines;
        rig.runtime.OnTask([&] { lines = file_scanner_testing::StatusLines(*rig.tag); });
        EXPECT_EQ(lines["Current State"], "Online");
        // Asked with count, because operator[] would insert the missing key and hide the
        // difference between an absent line and an empty one.
        EXPECT_EQ(lines.count("Error Message"), 0u) << "shown only while the URL is not online";
    }
}

TEST(UrlScanner, FailedTransfersReportTheTransfersText)
{
    ZVTestTempDir files;
    ZVTestWriteFile(files.File("data.csv"), "1\n");
    ZVTestPythonPeer plain(Script, {files.Path()});
    // This server demands credentials and the other does not, so the same document can be asked
    // for with and without the right to it.
    ZVTestPythonPeer guarded(Script, {files.Path(), "--user", "alice", "--password", "secret"});
    ASSERT_TRUE(plain.Started()) << plain.Error();
    ASSERT_TRUE(guarded.Started()) << guarded.Error();
    struct Case {
        std::string url;
        char const* user;
        char const* text;
    };
    // Three ways to fail: a document that does not exist, a user name sent without its password,
    // and a port on which nothing listens. "onnect" matches both "Connect" and "connect" in the
    // transfer's text.
    std::vector<Case> const cases = {
        {"http://127.0.0.1:" + std::to_string(plain.Port()) + "/missing.csv", "", "404"},
        {"http://127.0.0.1:" + std::to_string(guarded.Port()) + "/data.csv", "alice", "401"},
        {"http://127.0.0.1:" + std::to_string(ZVTestFreePort()) + "/data.csv", "", "onnect"},
    };
    for (Case const& c : cases) {
        UrlRig rig;
        rig.Add({{"URL", Text(c.url)}, {"UserName", Text(c.user)}});
        ASSERT_TRUE(rig.Read());
        // A reference, not a copy; it stays usable because the tag lives as long as the rig of
        // this case.
        RetrievedDataFile const& file = rig.tag->GetDataFile();
        EXPECT_EQ(file.GetFileState(), RetrievedDataFile::StateOpenFailed) << c.url;
        EXPECT_EQ(file.GetQuality(), 4);
        EXPECT_NE(file.GetErrorMessage().find(c.text), std::string::npos) << file.GetErrorMessage();
        EXPECT_EQ(file.GetCondition().GetAlarmData().m_SubConditionIndex, 1); // UrlReadError
    }
}

TEST(UrlScanner, BasicCredentialsAreSentAndNeverLogged)
{
    UrlRig rig;
    ZVTestWriteFile(rig.folder.File("data.csv"), "x,y\n");
    // The password holds a colon on purpose: basic authentication joins user and password with
    // one, and the receiver must split at the first only.
    ZVTestPythonPeer server(Script, {rig.folder.Path(), "--user", "alice", "--password", "s3cr:et"});
    ASSERT_TRUE(server.Started()) << server.Error();
    // The key must exist before the password can be encrypted with it, and it must be the
    // collection's own so that the tag can get the password back from its stored form.
    rig.runtime.collection.InitialisePasswordMasterKey(CZVFilePath(rig.folder.Path()));
    PasswordMasterKey const* key = rig.runtime.collection.GetPasswordMasterKey();
    ASSERT_NE(key, nullptr);
    PasswordValue password;
    ASSERT_TRUE(password.SetPassword(*key, true, CZVSecureWString("s3cr:et")));
    // The property takes the Base64 text of the encrypted password, not the password itself.
    CTextOutputString stored;
    password.ToBase64String(stored);
    rig.Add({{"URL", Text("http://127.0.0.1:" + std::to_string(server.Port()) + "/data.csv")},
             {"UserName", Text("alice")},
             {"Password", Text(stored.GetString())}});
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.tag->GetDataFile().GetFileState(), RetrievedDataFile::StateOnline)
        << rig.tag->GetDataFile().GetErrorMessage();
    EXPECT_EQ(rig.Value("B1"), "y");
    // Looking for the part before the colon also finds a password that was cut short or whose
    // colon was escaped.
    for (std::string const& line : rig.runtime.collection.m_Lines)
        EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
}

TEST(UrlScanner, UntrustedServerCertificateFailsTheRead)
{
    if (!ZVTestCertificates::Available())
        GTEST_SKIP() << "openssl is not installed";
    UrlRig rig;
    ZVTestWriteFile(rig.folder.File("data.csv"), "1\n");
    ZVTestCertificates certificates;
    std::string error;
    ASSERT_TRUE(certificates.Make(rig.folder.Path(), "localhost", error)) << error;
    // The server presents a self-signed certificate, which no certificate authority vouches for.
    // The wording of the failure is left open below; there only has to be one.
    ZVTestPythonPeer server(Script, {rig.folder.Path(), "--cert", certificates.SelfSigned(), "--key",
                                     certificates.SelfSignedKey()});
    ASSERT_TRUE(server.Started()) << server.Error();
    rig.Add({{"URL", Text("https://127.0.0.1:" + std::to_string(server.Port()) + "/data.csv")}});
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.tag->GetDataFile().GetFileState(), RetrievedDataFile::StateOpenFailed);
    EXPECT_FALSE(rig.tag->GetDataFile().GetErrorMessage().empty());
}

TEST(UrlScanner, ReplyOverTheLimitFailsAndKeepsTheLastContent)
{
    UrlRig rig;
    ZVTestWriteFile(rig.folder.File("data.csv"), "1,2\n");
    // One byte more than the limit, the smallest reply that has to be refused.
    ZVTestWriteFile(rig.folder.File("big.csv"), std::string(FileTagUrlScanner::MaxReplyBytes + 1, '7'));
    ZVTestPythonPeer server(Script, {rig.folder.Path()});
    ASSERT_TRUE(server.Started()) << server.Error();
    std::string const base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    rig.Add({{"URL", Text(base + "data.csv")}});
    ASSERT_TRUE(rig.Read());
    ASSERT_EQ(rig.tag->GetDataFile().GetFileState(), RetrievedDataFile::StateOnline);
    {
        // The configuration may change only under the write lock. The block releases it before the
        // wait below, so it is not held while the task reads.
        CConfigurationWriteLock write(rig.runtime.collection.GetConfigurationLock());
        // This bypasses UrlRig::Add, so ReadInterval has to be given again. No read is started by
        // hand here: the changed URL itself must bring about the second one.
        rig.tag->ChangeConfiguration(TagConfigChangeClientEdit,
                                     ScannerRuntime::Configuration(MetadataFileTagUrlScanner(),
                                                                   {{"URL", Text(base + "big.csv")},
                                                                    {"ReadInterval", TimeMs(0)}}));
    }
    // The count is needed too: before the second read starts none is in progress, and that test
    // alone would pass with the first result still in place.
    ASSERT_TRUE(WaitOnTask(rig.runtime,
                           [&] { return rig.tag->GetReadCount() >= 2 && !rig.tag->IsReadInProgress(); }));
    RetrievedDataFile const& file = rig.tag->GetDataFile();
    EXPECT_EQ(file.GetFileState(), RetrievedDataFile::StateOpenFailed);
    EXPECT_EQ(file.GetErrorMessage(), "Maximum file size exceeded");
    // The CSV content of the first read is still there, although the state is now that of the
    // failed one.
    EXPECT_TRUE(file.HasCSV());
}

TEST(UrlScanner, InvalidOptionsStartNoTransfer)
{
    UrlRig rig;
    // Nothing listens there: a transfer would fail with another state.
    rig.Add({{"URL", Text("http://127.0.0.1:" + std::to_string(ZVTestFreePort()) + "/data.csv")},
             {"URLOptions", Text("--no-such-option")}});
    // The options are judged when the tag is configured, before any read is asked for.
    EXPECT_FALSE(rig.tag->AreOptionsValid());
    // Returns at once when no read was started, as nothing is in progress then.
    ASSERT_TRUE(rig.Read());
    RetrievedDataFile const& file = rig.tag->GetDataFile();
    EXPECT_EQ(file.GetFileState(), RetrievedDataFile::StateInvalidOptions);
    EXPECT_EQ(file.GetQuality(), 4);
    EXPECT_FALSE(file.GetErrorMessage().empty());
    EXPECT_EQ(file.GetCondition().GetAlarmData().m_SubConditionIndex, 3); // InvalidOptions
    EXPECT_STREQ(RetrievedDataFile::GetStateName(file.GetFileState(), true), "Invalid URLOptions");
}

TEST(UrlScanner, RefreshDuringAReadStartsNothing)
{
    UrlRig rig;
    ZVTestWriteFile(rig.folder.File("data.csv"), "1\n");
    ZVTestPythonPeer server(Script, {rig.folder.Path()});
    ASSERT_TRUE(server.Started()) << server.Error();
    // The delay in the path holds the reply back, so the first read is still running when the
    // refresh arrives.
    rig.Add({{"URL", Text("http://127.0.0.1:" + std::to_string(server.Port()) + "/delay/1500/data.csv")}});
    // Not rig.Read(), which would wait for the end of the read that the refresh has to meet.
    rig.runtime.OnTask([&] { rig.tag->InitialiseTagsAfterLoadState(); });
    driver_kit_testing::RecordingCallback callback;
    CClientAccessContext const client("tester", CSecuritySettingsAccessRights::Full);
    // Reference counted: the test gives up its own reference with Release after the command was
    // executed, and must not delete it.
    auto* refresh = new TaskQueueReqTagCommand(client, "Web", "Refresh", 0, nullptr, &callback, {nullptr, 1, 0});
    rig.runtime.OnTask([&] {
        // Checked in the same task call as the command, so the read cannot end unnoticed between
        // the two.
        EXPECT_TRUE(rig.tag->IsReadInProgress());
        EXPECT_TRUE(rig.tag->ExecuteTagCommand(refresh));
    });
    refresh->Release();
    ASSERT_TRUE(WaitOnTask(rig.runtime, [&] { return !rig.tag->IsReadInProgress(); }));
    EXPECT_EQ(rig.tag->GetDataFile().GetFileState(), RetrievedDataFile::StateOnline);
    // The refused refresh is counted as well, so 2 does not mean two transfers.
    EXPECT_EQ(rig.tag->GetReadCount(), 2u);
    bool logged = false;
    for (std::string const& line : rig.runtime.collection.m_Lines)
        logged = logged || line.find("Start read request when read in progress") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace ZV_TEST_FILE_ID
