// Files below the root as the host program's start meets them: the known
// logon addresses (Security/KnownLogonAddresses.zvdat) with times beyond
// what the system's clock holds or accounts written escaped, and a FIFO in
// the place of each stored file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "HostProcessSupport.h"
#include "StoredFileCheck.h"
#include "ZVTestFileText.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

constexpr int kWaitMs = zvsvrtest::HostProcess::WaitMs;

// The file's bytes for its text: the text and its check value, as the
// server writes it.
std::string WithCheckValue(std::string const& text)
{
    BinaryOutputBuffer record(BinaryStringLengthNotAllowed);
    record.Write(text.data(), static_cast<unsigned>(text.size()));
    StoredFileCheck::Append(record);
    std::unique_ptr<unsigned char[]> const bytes(record.ToByteArray());
    return std::string(reinterpret_cast<char const*>(bytes.get()), record.GetTotalDataSize());
}

// Known-addresses files whose check value matches but whose time is more
// than a day past this machine's clock (up to what the system's clock type
// holds, and beyond it: an 18-digit time overflowed at the start, the
// sanitized host ended there and a release build dropped the line), or
// whose account is not written as the server writes it: each is damage,
// named, kept aside, and the host starts without known addresses. A time up
// to a day ahead (a clock put back a little), a file of an older build
// without accounts and an account with escaped bytes load. Any time the
// clock type held was taken, so an address that became known while the
// clock was years ahead stayed known for years once it was put right.
TEST(HostRootFilesAtStart, KnownAddressesWithTimesBeyondTheClockAreDamage)
{
    zvsvrtest::HostProcess host;
    ASSERT_TRUE(host.Start(SCADA_HOST_PATH));
    ASSERT_TRUE(host.Stop());
    std::string const file = host.Root() + "/Security/KnownLogonAddresses.zvdat";
    ASSERT_TRUE(std::filesystem::is_directory(host.Root() + "/Security"));

    constexpr char const* kNotParsed = "a line that does not parse";
    constexpr char const* kAhead = "a time more than a day past this machine's clock";
    long long const now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    constexpr long long kHour = 3600;
    auto const at = [](long long seconds) { return std::to_string(seconds); };
    struct Case {
        char const* what;
        std::string text;
        // Why it is damage; null: it loads.
        char const* damage;
    };
    Case const cases[] = {
        {"18 digits", "Velmarck SCADA known logon addresses 2\n127.0.0.1\t999999999999999999\toperator\n",
         kAhead},
        {"a second beyond what the clock type holds, in a file without accounts",
         "Velmarck SCADA known logon addresses 1\n127.0.0.2\t1700000000\n127.0.0.1\t9223372037\n", kAhead},
        {"the last second the clock type holds",
         "Velmarck SCADA known logon addresses 1\n127.0.0.2\t1700000000\n127.0.0.1\t9223372036\n", kAhead},
        {"a day and an hour ahead of the clock",
         "Velmarck SCADA known logon addresses 2\n127.0.0.1\t" + at(now + 25 * kHour) + "\toperator\n", kAhead},
        {"23 hours ahead of the clock and a day behind it, in a file of an older build without accounts",
         "Velmarck SCADA known logon addresses 1\n127.0.0.2\t" + at(now - 24 * kHour) + "\n127.0.0.1\t" +
             at(now + 23 * kHour) + "\n",
         nullptr},
        {"an account with a blank and a percent sign written escaped",
         "Velmarck SCADA known logon addresses 2\n127.0.0.1\t1700000000\tplant%20operator%2550\n", nullptr},
        {"an escape cut short", "Velmarck SCADA known logon addresses 2\n127.0.0.1\t1700000000\tplant%2\n",
         kNotParsed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        ZVTestWriteFile(file, WithCheckValue(c.text));
        size_t const logBefore = host.Log().size();
        ASSERT_TRUE(host.Start(SCADA_HOST_PATH)) << host.process.Diagnosis();
        EXPECT_TRUE(host.Stop()) << host.process.Diagnosis();
        std::string const log = host.Log().substr(logBefore);
        std::vector<std::string> kept;
        for (auto const& entry : std::filesystem::directory_iterator(host.Root() + "/Security"))
            if (entry.path().filename().string().rfind("KnownLogonAddresses.zvdat.bad-", 0) == 0)
                kept.push_back(entry.path().string());
        if (c.damage == nullptr) {
            EXPECT_EQ(log.find("known logon addresses file"), std::string::npos) << log;
            EXPECT_TRUE(kept.empty());
            continue;
        }
        EXPECT_NE(log.find("The known logon addresses file '" + file + "' is damaged (" + c.damage +
                           "); it is kept as '" + file + ".bad-"),
                  std::string::npos)
            << log;
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(ZVTestReadFile(kept[0]), WithCheckValue(c.text));
        std::filesystem::remove(kept[0]);
    }
}

// Each file the server opens at a start or a load with a FIFO in its place
// (a device would do the same): the start never waits on it. A file the
// server does not go on without ends the start (exit code 1) naming it; one
// it goes on without is named in the server log, and the server runs. The
// FIFO is left as it is. The certificates and keys, the rights, a tag file,
// the driver log and the event table held the start for good (and took no
// SIGTERM); the others ended it already.
TEST(HostRootFilesAtStart, AFifoInAnyStoredFilesPlaceNeverHoldsTheStart)
{
    namespace fs = std::filesystem;
    zvsvrtest::HostProcess host;
    std::vector<std::string> const arguments {"-newinstall", "-guest", "-defaults", ZV_DEFAULTS_FOLDER,
                                              "-opcua",      "-opcuaport", "0"};
    ASSERT_TRUE(host.Start(SCADA_HOST_PATH, arguments)) << host.process.Diagnosis();
    ASSERT_TRUE(host.Stop()) << host.process.Diagnosis();
    std::string eventTable;
    for (auto const& entry : fs::directory_iterator(host.Root() + "/EventLog"))
        if (entry.path().extension() == ".zvhis")
            eventTable = "EventLog/" + entry.path().filename().string();
    ASSERT_FALSE(eventTable.empty());

    // Each message names the file (# stands for its path).
    struct Case {
        std::string file;
        bool endsStart;
        std::string message;
    };
    std::string const notRegular = "it is not a regular file";
    Case const cases[] = {
        {"Configuration/Server.zvdbc", true, "The file '#' cannot be read: " + notRegular},
        {"Configuration/Server.zvdbc.renames", true, "The file '#' cannot be read: " + notRegular},
        {"Configuration/Data.zvdat", true, "The file '#' cannot be read: " + notRegular},
        {"Security/KnownLogonAddresses.zvdat", true, "The file '#' cannot be read: " + notRegular},
        {"Security/SecureFieldKey.zvdat", true, "The password key file '#' cannot be read: " + notRegular},
        {"Server/Certificates/ZVServer.cer", true,
         "The certificate file '#' is there but cannot be read: " + notRegular},
        {"Server/Certificates/ZVServer.key", true,
         "The private key file '#' is there but cannot be read: " + notRegular},
        {"Server/Certificates/OpcUAServer.cer", true,
         "The certificate file '#' is there but cannot be read: " + notRegular},
        {"Server/Certificates/OpcUAServer.key", true,
         "The private key file '#' is there but cannot be read: " + notRegular},
        {"Logs/ZVServer_001.log", true,
         "The server log cannot be opened in " + host.Root() + "/Logs: '#': " + notRegular},
        {"scada-host.lock", true, "Cannot open the lock file '#': " + notRegular},
        {"Security/user-rights.conf", false, "Reading '#' failed: " + notRegular},
        {"Configuration/TagFiles/Demo/Logic~.SourceCode", false,
         "Tag 'Demo.Logic': file 'SourceCode' (#) cannot be read: " + notRegular},
        {"Configuration/DriverLogs/Core_001.log", false,
         "The driver log of 'Core' cannot be opened in '" + host.Root() + "/Configuration/DriverLogs': '#': " +
             notRegular},
        {"Logs/ServerStartSummary.log", false, "The start-up summary '#' cannot be written: " + notRegular},
        {eventTable, false, "Open file '#' (Append) returns: " + notRegular},
        {"Configuration/ConfirmedWork.zvgen", false,
         "The generation of confirmed work cannot be written to '#' (" + notRegular + ")"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        std::string const file = host.Root() + "/" + c.file;
        std::string const kept = file + ".kept";
        // Read before the FIFO is there: the test's own reading would wait
        // on the log's.
        size_t const logBefore = host.Log().size();
        if (fs::exists(file))
            fs::rename(file, kept);
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        bool const started = host.Start(SCADA_HOST_PATH, arguments);
        if (c.endsStart) {
            EXPECT_FALSE(started);
            host.process.Wait(kWaitMs);
            EXPECT_EQ(host.process.ExitCode(), 1) << "the start waited on the FIFO: " << host.process.Diagnosis();
        } else {
            EXPECT_TRUE(started) << "the start waited on the FIFO: " << host.process.Diagnosis();
            host.process.Signal(SIGTERM);
            host.process.Wait(kWaitMs);
        }
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
        fs::remove(file);
        if (fs::exists(kept))
            fs::rename(kept, file);
        std::string const said = host.Log().substr(logBefore) + host.process.Diagnosis();
        std::string message = c.message;
        message.replace(message.find('#'), 1, file);
        EXPECT_NE(said.find(message), std::string::npos) << said;
    }
}

}  // namespace ZV_TEST_FILE_ID
