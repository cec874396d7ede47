// Files below the root as the host program's start meets them: the known
// logon addresses (Security/KnownLogonAddresses.zvdat) with times beyond
// what the system's clock holds or accounts written escaped, and a FIFO in
// the place of a stored file.
#include <gtest/gtest.h>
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

// A FIFO in the place of a stored file ends the start as a folder there
// does, naming the file, and is left as it is: the start held on the known
// addresses' FIFO for good (and took no SIGTERM), and so it did on the
// others'.
TEST(HostRootFilesAtStart, AFifoInAStoredFilesPlaceEndsTheStart)
{
    zvsvrtest::HostProcess host;
    ASSERT_TRUE(host.Start(SCADA_HOST_PATH));
    ASSERT_TRUE(host.Stop());
    struct Case {
        char const* file;
        std::string message;
    };
    Case const cases[] = {
        {"Security/KnownLogonAddresses.zvdat", "The file '"},
        {"Configuration/Data.zvdat", "The file '"},
        {"Security/SecureFieldKey.zvdat", "The password key file '"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        std::string const file = host.Root() + "/" + c.file;
        std::string const kept = file + ".kept";
        if (std::filesystem::exists(file))
            std::filesystem::rename(file, kept);
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        size_t const logBefore = host.Log().size();
        EXPECT_FALSE(host.Start(SCADA_HOST_PATH));
        host.process.Wait(kWaitMs);
        EXPECT_EQ(host.process.ExitCode(), 1) << "the start waited on the FIFO: " << host.process.Diagnosis();
        EXPECT_NE(host.Log().substr(logBefore).find(c.message + file + "' cannot be read: it is not a regular file"),
                  std::string::npos)
            << host.Log().substr(logBefore);
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
        std::filesystem::remove(file);
        if (std::filesystem::exists(kept))
            std::filesystem::rename(kept, file);
    }
}

}  // namespace ZV_TEST_FILE_ID
