// The host's start and stop as an operator meets them: a root folder
// prepared with configuration, data and history files (damaged or
// unreadable), plug-ins present or missing, a second host on the same root,
// ports that cannot be listened on, bad options and a disk that fills up;
// what the host prints, its exit code and the files it leaves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <iostream>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZVTestConfigRequests.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagFileRead.h"
#include "ServerReqTagGetStatus.h"
#include "StoredFileCheck.h"
#include "TagFileContent.h"
#include "TextOutputString.h"
#include "ZVTestEmptyTrustStore.h"
#include "ZVTestFileText.h"
#include "ZVTestListeningHost.h"
#include "ZVTestNativeClient.h"
#include "ZVTestProcess.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

// Every host these tests start makes client TLS contexts (its partner link,
// its plug-ins' links), and so does every test client; no test of this
// program verifies a peer by the system's trust store, so none of them
// loads it (see ZVTestEmptyTrustStore.h).
ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();

namespace fs = std::filesystem;
using namespace host_process;

// The host line argv run as a user that file modes keep out; false, with
// the reason printed, where that cannot be done.
bool AsNobody(ZVTestTempDir const& dir, std::vector<std::string>& argv)
{
    std::string why;
    if (RunUnprivileged(dir, argv[0], argv, why))
        return true;
    std::cout << "skipped: " << why << "\n";
    return false;
}

// The guide's plant: internal tags, one keeping history, and two alarms.
constexpr char kPlant[] = "TagDatabase Version:=378;\n"
                          "FOLDER \"Plant\";\n"
                          "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42 Units:='m' "
                          "HistoricEnable:=TRUE;\n"
                          "    InternalDigital \"PumpRunning\";\n"
                          "    AlarmTagAnalogLevel \"LevelAlarm\" SourceTag:='.Level' HighLimit:=90 HighSeverity:=500;\n"
                          "    AlarmTagDigital \"PumpWatch\" SourceTag:='.PumpRunning';\n"
                          "END_FOLDER\n"
                          "End_TagDatabase\n";

// A root the plant ran on once and was stopped: its configuration, data,
// history and logs. Made once; each user copies it.
struct PlantRoot {
    ZVTestTempDir dir;
    std::string root = dir.File("root");
    int exitCode = -1;
    std::string log;
    PlantRoot()
    {
        std::string const program = HostWith(dir, {"driver_base"});
        // A guest may write, so that the level gets a value to keep and a
        // history record.
        RunningHost host;
        EXPECT_TRUE(host.Start(NewInstallLine(program, dir, root, kPlant))) << host.error;
        GuestWritesLevel(root, host.port, 77);
        exitCode = host.Stop();
        log = ZVTestServerLog(root);
        fs::remove(root + "/scada-host.lock");
    }
    static PlantRoot const& Get()
    {
        static PlantRoot const plant;
        return plant;
    }
    // A copy of the root at to.
    void CopyTo(std::string const& to) const
    {
        fs::copy(root, to, fs::copy_options::recursive);
    }
};

// A good configuration file: what a host saves for an empty tree.
std::string BlankConfiguration()
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    RunningHost host;
    EXPECT_TRUE(host.Start(HostLine(program, dir, dir.File("root")))) << host.error;
    EXPECT_EQ(host.Stop(), 0);
    return Read(dir.File("root/Configuration/Server.zvdbc"));
}

// A configuration file that exists but cannot be read, or does not hold a
// configuration, is never overwritten: unreadable (either file, also the one
// the start would save the loaded configuration over) ends the start naming
// the file and the reason; invalid is kept under another name before the
// host starts from the last good file, and ends the start when nothing else
// loads.
TEST(HostStartup, AConfigurationThatDoesNotLoadIsNeverOverwritten)
{
    std::string const good = BlankConfiguration();
    ASSERT_FALSE(good.empty());
    std::string const corrupt = "this is no configuration";
    enum Unusable { Readable, Folder, NoPermission };
    struct Case {
        char const* name;
        char const* unusableFile;  // null: both readable
        Unusable unusable;         // a folder in its place, or mode 000 with the host run as nobody
        char const* active;        // content of Server.zvdbc, null: none
        char const* lastGood;      // content of LastGoodServer.zvdbc, null: none
        bool starts;
        std::vector<std::string> message;  // parts of the start's message
    };
    Case const cases[] = {
        {"active cannot be read (a folder), last good fine", "Server.zvdbc", Folder, nullptr, "good", false,
         {"Server.zvdbc' cannot be read", "Is a directory"}},
        {"active without read permission, last good fine", "Server.zvdbc", NoPermission, "good", "good", false,
         {"Server.zvdbc' cannot be read", "Permission denied"}},
        {"active fine, last good cannot be read (a folder)", "LastGoodServer.zvdbc", Folder, "good", nullptr, false,
         {"LastGoodServer.zvdbc' cannot be read", "Is a directory"}},
        {"active fine, last good without read permission", "LastGoodServer.zvdbc", NoPermission, "good", "good",
         false, {"LastGoodServer.zvdbc' cannot be read", "Permission denied"}},
        {"active and last good invalid", nullptr, Readable, "corrupt", "corrupt", false,
         {"Server.zvdbc'", "LastGoodServer.zvdbc'", "not a valid configuration"}},
        {"active invalid, no last good", nullptr, Readable, "corrupt", nullptr, false,
         {"Server.zvdbc' is not a valid configuration"}},
        {"active invalid, last good fine", nullptr, Readable, "corrupt", "good", true, {}},
    };
    auto const content = [&](char const* which) { return std::string(which) == "good" ? good : corrupt; };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempDir dir;
        std::string const program = HostWith(dir, {"driver_base"});
        std::string const root = dir.File("root");
        std::string const configuration = root + "/Configuration";
        fs::create_directories(configuration);
        std::string const active = configuration + "/Server.zvdbc";
        std::string const lastGood = configuration + "/LastGoodServer.zvdbc";
        std::string const unusable = c.unusableFile != nullptr ? configuration + "/" + c.unusableFile : "";
        if (c.active != nullptr)
            ZVTestWriteFile(active, content(c.active));
        if (c.lastGood != nullptr)
            ZVTestWriteFile(lastGood, content(c.lastGood));
        if (c.unusable == Folder)
            fs::create_directories(unusable);
        std::vector<std::string> argv = HostLine(program, dir, root);
        if (c.unusable == NoPermission) {
            fs::permissions(unusable, fs::perms::none);
            if (!AsNobody(dir, argv))
                continue;
        }
        if (!c.starts) {
            std::string out;
            EXPECT_EQ(RunBoth(argv, out), 1) << out;
            for (std::string const& part : c.message)
                EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
            // Nothing was saved over, renamed or added.
            if (c.unusable == NoPermission)
                fs::permissions(unusable, fs::perms::owner_read);
            for (auto const& [file, held] : {std::pair(active, c.active), std::pair(lastGood, c.lastGood)}) {
                if (file == unusable && c.unusable == Folder)
                    EXPECT_TRUE(fs::is_directory(file)) << file;
                else if (held != nullptr)
                    EXPECT_EQ(Read(file), content(held)) << file;
                else
                    EXPECT_FALSE(fs::exists(file)) << file;
            }
            EXPECT_TRUE(FilesStartingWith(configuration, "Server.zvdbc.corrupt").empty());
            continue;
        }
        RunningHost host;
        ASSERT_TRUE(host.Start(argv)) << host.error;
        EXPECT_EQ(host.Stop(), 0);
        // The invalid file is kept beside the configuration, which the last
        // good one replaced.
        std::vector<std::string> const kept = FilesStartingWith(configuration, "Server.zvdbc.corrupt-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(Read(kept[0]), corrupt);
        EXPECT_EQ(Read(active), good);
        std::string log;
        for (std::string const& file : FilesStartingWith(root + "/Logs", "ZVServer"))
            log += Read(file);
        EXPECT_NE(log.find("is not valid; it is kept as '" + kept[0] + "'"), std::string::npos) << log;
        // The save logs its rename once it is done.
        EXPECT_NE(log.find("Replace " + active), std::string::npos) << log;
    }
}

// One changed bit of the configuration that still parses (a letter of a
// tag's name) is found by the file's check value: the start goes on from
// the last good copy, which stays as it was, and the damaged file is kept
// aside and named; it is never saved over the last good copy.
TEST(HostStartup, AConfigurationWithAChangedBitFallsBackToTheLastGoodCopyAndKeepsIt)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0) << plant.log;
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    plant.CopyTo(root);
    std::string const configuration = root + "/Configuration/";
    // A start whose configuration loads saves it as the last good copy.
    {
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root))) << host.error;
        ASSERT_EQ(host.Stop(), 0);
    }
    std::string const lastGood = Read(configuration + "LastGoodServer.zvdbc");
    std::string damaged = Read(configuration + "Server.zvdbc");
    size_t const at = damaged.find("PumpWatch");
    ASSERT_NE(at, std::string::npos);
    damaged[at + 4] ^= 0x02;  // "PumpUatch"
    ZVTestWriteFile(configuration + "Server.zvdbc", damaged);

    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root))) << host.error;
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_EQ(Read(configuration + "LastGoodServer.zvdbc"), lastGood);
    std::vector<std::string> const kept = FilesStartingWith(configuration, "Server.zvdbc.corrupt-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Read(kept[0]), damaged);
    std::string const active = Read(configuration + "Server.zvdbc");
    EXPECT_EQ(active.find("PumpUatch"), std::string::npos);
    EXPECT_NE(active.find("PumpWatch"), std::string::npos);
    std::string const log = ZVTestServerLog(root);
    EXPECT_NE(log.find("The configuration file '" + configuration + "Server.zvdbc' is damaged"), std::string::npos)
        << log;
    EXPECT_NE(log.find("is not valid; it is kept as '" + kept[0] + "'"), std::string::npos) << log;
}

// Damages a stored file as a bad sector would: one bit in its middle.
void FlipAMiddleBit(std::string const& file)
{
    std::string damaged = Read(file);
    ASSERT_FALSE(damaged.empty()) << file;
    damaged[damaged.size() / 2] ^= 0x10;
    ZVTestWriteFile(file, damaged);
}

// The new installation's Demo (a program and the tags it changes) with a
// text file and two calculations beside it, one of them short enough to be
// stored uncompressed, run once and stopped: the tag files are stored below
// Configuration/TagFiles.
struct DemoRoot {
    ZVTestTempDir dir;
    std::string root = dir.File("root");
    std::string program;
    int exitCode = -1;
    static constexpr char kTripled[] = "%'Demo.Setpoint' * 3.0";
    DemoRoot()
    {
        program = HostWith(dir, {"driver_base"});
        fs::create_directories(dir.File("defaults"));
        std::string text = Read(GUIDE_DEFAULT_CONFIGURATION);
        size_t const end = text.find("END_FOLDER");
        EXPECT_NE(end, std::string::npos) << text;
        text.insert(end, "GUITextFile \"Notes\" Text:=" +
                             TagFileText("Shift notes: the level is checked every hour by the operator.") +
                             ";\nCalculatedAnalog \"Doubled\" Calculation:=" +
                             TagFileText("%'Demo.Level' * 2.0 + %'Demo.Setpoint' * 0.0") +
                             ";\nCalculatedAnalog \"Tripled\" Calculation:=" + TagFileText(kTripled) + ";\n");
        ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), text);
        RunningHost host;
        EXPECT_TRUE(host.Start(HostLine(program, dir, root, {"-newinstall", "-defaults", dir.File("defaults")})))
            << host.error;
        exitCode = host.Stop();
        fs::remove(root + "/scada-host.lock");
    }
    // Made once; each user copies it.
    static DemoRoot const& Get()
    {
        static DemoRoot const demo;
        return demo;
    }
    // A copy of the root, without its logs, to damage and start on.
    std::string Copy(std::string const& name) const
    {
        std::string const copy = dir.File(name);
        fs::copy(root, copy, fs::copy_options::recursive);
        fs::remove_all(copy + "/Logs");
        return copy;
    }
    static std::string TagFile(std::string const& root, std::string const& stored)
    {
        return root + "/Configuration/TagFiles/" + stored;
    }
    // Starts the host on the root (a copy), a guest holding every right.
    bool StartForGuests(std::string const& root, RunningHost& host) const
    {
        fs::create_directories(root + "/Security");
        ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
        return host.Start(HostLine(program, dir, root, {"-guest"}));
    }
};

// The stored files of the demo: a program's source, a text file and two
// calculations (one stored uncompressed).
std::vector<std::string> const kDemoTagFiles = {"Demo/Logic~.SourceCode", "Demo/Notes~.Text",
                                                "Demo/Doubled~.Calculation", "Demo/Tripled~.Calculation"};

// A stored tag file damaged as disks and hands damage files never ends the
// start and is never taken as the tag's content: the server log names the
// tag, the file and its path, the start goes on without it, and the file is
// left as it is, for the operator to restore. One bit changed anywhere
// (also in content short enough to be stored uncompressed, which reads as
// well as before), a file cut short, emptied or zeroed is damaged (none of
// them is taken for content of its own); a folder in its place cannot be
// read. Each start damages every file, each in another way.
TEST(HostStartup, ADamagedTagFileIsNamedAndNeverTakenAsTheTagsContent)
{
    DemoRoot const& demo = DemoRoot::Get();
    ASSERT_EQ(demo.exitCode, 0);
    struct Damage {
        char const* name;
        std::function<std::string(std::string const&)> change;  // null: a folder in its place
        char const* said;                                        // after the file's path
    };
    auto const flip = [](std::function<size_t(size_t)> at, char bit) {
        return [=](std::string const& file) {
            std::string damaged = file;
            damaged[at(file.size())] ^= bit;
            return damaged;
        };
    };
    size_t const trailer = StoredFileCheck::TrailerBytes;
    Damage const damages[] = {
        {"one bit of the first byte", flip([](size_t) { return 0; }, 0x01), ") is damaged"},
        {"one bit in the middle", flip([](size_t n) { return n / 2; }, 0x08), ") is damaged"},
        {"one bit of the last content byte", flip([=](size_t n) { return n - trailer - 1; }, 0x01), ") is damaged"},
        {"one bit of the check value", flip([](size_t n) { return n - 1; }, 0x80), ") is damaged"},
        {"cut in half", [](std::string const& file) { return file.substr(0, file.size() / 2); }, ") is damaged"},
        {"cut by one byte", [](std::string const& file) { return file.substr(0, file.size() - 1); },
         ") is damaged"},
        {"emptied", [](std::string const&) { return std::string(); }, ") is damaged"},
        {"zeroed", [](std::string const& file) { return std::string(file.size(), '\0'); }, ") is damaged"},
        {"a folder in its place", nullptr, ") cannot be read: Is a directory"},
    };
    size_t const count = std::size(damages);
    for (size_t start = 0; start * kDemoTagFiles.size() < count; ++start) {
        std::string const root = demo.Copy("start" + std::to_string(start));
        struct Damaged {
            std::string file;
            Damage const* damage;
            std::string content;  // as the damage left it
        };
        std::vector<Damaged> damaged;
        for (size_t i = 0; i < kDemoTagFiles.size(); ++i) {
            Damage const& damage = damages[(start * kDemoTagFiles.size() + i) % count];
            std::string const file = DemoRoot::TagFile(root, kDemoTagFiles[i]);
            std::string content;
            if (damage.change) {
                content = damage.change(Read(file));
                ZVTestWriteFile(file, content);
            } else {
                fs::remove(file);
                fs::create_directory(file);
            }
            damaged.push_back({file, &damage, content});
        }
        RunningHost host;
        if (!host.Start(HostLine(demo.program, demo.dir, root))) {
            ADD_FAILURE() << host.error << "\n" << ZVTestServerLog(root);
            continue;
        }
        EXPECT_EQ(host.Stop(), 0);
        std::string const log = ZVTestServerLog(root);
        for (Damaged const& d : damaged) {
            SCOPED_TRACE(d.file + ": " + d.damage->name);
            EXPECT_NE(log.find("(" + d.file + d.damage->said), std::string::npos) << log;
            if (d.damage->change)
                EXPECT_EQ(Read(d.file), d.content);
            else
                EXPECT_TRUE(fs::is_directory(d.file));
        }
    }
}

// One bit changed in a calculation short enough to be stored uncompressed
// ("* 3.0" read as "* 2.0") is never served as the tag's value: the tag
// goes on without its calculation, and is never Good with the value the
// changed text gives.
TEST(HostStartup, AChangedBitOfAShortTagFileIsNotServed)
{
    DemoRoot const& demo = DemoRoot::Get();
    ASSERT_EQ(demo.exitCode, 0);
    std::string const root = demo.Copy("changed");
    std::string const file = DemoRoot::TagFile(root, "Demo/Tripled~.Calculation");
    std::string damaged = Read(file);
    size_t const at = damaged.find("3.0");
    ASSERT_NE(at, std::string::npos) << "stored uncompressed";
    damaged[at] ^= 0x01;  // "2.0"
    ZVTestWriteFile(file, damaged);
    RunningHost host;
    ASSERT_TRUE(demo.StartForGuests(root, host)) << host.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        CDataSubscriptionClient subscription(1);
        unsigned const tripled = subscription.AddAbsoluteProperty("Demo.Tripled", nullptr, 0);
        // The first value with a quality: the calculation's first run, or
        // the tag's state without one.
        CValueQualityStatus value;
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (value.m_Quality == 0 && std::chrono::steady_clock::now() < end) {
            std::map<unsigned, CValueQualityStatus> changed = ZVTestPollSubscription(client.Link(), subscription);
            if (changed.count(tripled) != 0)
                value = changed[tripled];
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(value.m_Quality, 0);
        EXPECT_FALSE(value.m_Status == CValueQualityStatus::StatusValid && value.m_Quality == 192)
            << value.m_Value.GetLREAL();
        // A client that opens the calculation is told why it is empty.
        ServerReqTagFileRead read(0, "Demo.Tripled", "Calculation");
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&read)) << client.Log();
        EXPECT_TRUE(read.GetContent().IsEmpty());
        bool said = false;
        for (auto const& entry : read.GetFileLog().GetLogEntries())
            said = said || entry.m_Text.find("The stored file '" + file + "' is damaged") != std::string::npos;
        EXPECT_TRUE(said);
    }
    EXPECT_EQ(host.Stop(), 0);
    std::string const log = ZVTestServerLog(root);
    EXPECT_NE(log.find("(" + file + ") is damaged"), std::string::npos) << log;
    EXPECT_EQ(Read(file), damaged);
}

// A tag whose stored file did not load says so in the status a client
// reads for it, whatever its kind: an error line naming the file's path;
// a program or calculation, which builds the file, has the configuration
// error quality too.
TEST(HostStartup, ATagWhoseStoredFileDidNotLoadSaysSoInItsStatus)
{
    DemoRoot const& demo = DemoRoot::Get();
    ASSERT_EQ(demo.exitCode, 0);
    std::string const root = demo.Copy("status");
    struct Row {
        char const* tag;
        char const* stored;
        bool builds;  // the tag builds the file: its quality says it too
    };
    Row const rows[] = {{"Demo.Logic", "Demo/Logic~.SourceCode", true},
                        {"Demo.Notes", "Demo/Notes~.Text", false},
                        {"Demo.Doubled", "Demo/Doubled~.Calculation", true}};
    for (Row const& row : rows) {
        ASSERT_NO_FATAL_FAILURE(FlipAMiddleBit(DemoRoot::TagFile(root, row.stored)));
    }
    RunningHost host;
    ASSERT_TRUE(demo.StartForGuests(root, host)) << host.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        for (Row const& row : rows) {
            SCOPED_TRACE(row.tag);
            if (std::string(row.stored).find("Calculation") != std::string::npos) {
                // Calculated once now, rather than waiting for its timer.
                ServerReqTagCommand run(row.tag, "Run", 0, nullptr);
                ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&run)) << client.Log();
            }
            ServerReqTagGetStatus status(row.tag);
            ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&status)) << client.Log();
            ASSERT_TRUE(status.GetSuccess());
            CTextOutputString text;
            status.GetReport().PrintTagStatusReport(text);
            std::string const said = "The stored file '" + DemoRoot::TagFile(root, row.stored) + "' is damaged";
            bool error = false;
            for (CTagStatusReport::StatusLine const& line : status.GetReport().GetLines())
                error = error || (line.m_Label == "Error" && line.m_Value.find(said) != std::string::npos &&
                                  line.m_Colour == CTagStatusReport::StatusColour_Error);
            EXPECT_TRUE(error) << text.GetString();
            if (row.builds)
                EXPECT_NE(text.GetString().find("configuration error"), std::string::npos) << text.GetString();
        }
        // The tag that holds the other calculation, which loaded, says
        // nothing of a stored file.
        ServerReqTagGetStatus status("Demo.Tripled");
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&status)) << client.Log();
        CTextOutputString text;
        status.GetReport().PrintTagStatusReport(text);
        EXPECT_EQ(text.GetString().find("stored file"), std::string::npos) << text.GetString();
    }
    EXPECT_EQ(host.Stop(), 0);
}

// Tag files of older builds still load: an envelope without the check
// value, and a text file whose content an operator put there as it is.
TEST(HostStartup, TagFilesOfOlderBuildsStillLoad)
{
    DemoRoot const& demo = DemoRoot::Get();
    ASSERT_EQ(demo.exitCode, 0);
    std::string const root = demo.Copy("older");
    for (std::string const& stored : kDemoTagFiles) {
        std::string const file = DemoRoot::TagFile(root, stored);
        std::string content = Read(file);
        ASSERT_GT(content.size(), StoredFileCheck::TrailerBytes) << file;
        content.resize(content.size() - StoredFileCheck::TrailerBytes);
        ZVTestWriteFile(file, content);
    }
    ZVTestWriteFile(DemoRoot::TagFile(root, "Demo/Notes~.Text"), "Notes written by hand.\n");
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(demo.program, demo.dir, root))) << host.error;
    EXPECT_EQ(host.Stop(), 0);
    std::string const log = ZVTestServerLog(root);
    EXPECT_EQ(log.find("is damaged"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot be read"), std::string::npos) << log;
}

// A text tag written empty is saved empty at the stop; the next start loads
// it as the empty text it was (a sanitized host ended that start copying the
// text's no units from an empty buffer).
TEST(HostStartup, ATextTagSavedEmptyStartsAgainEmpty)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    fs::create_directories(root + "/Security");
    fs::create_directories(dir.File("defaults"));
    ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), "TagDatabase Version:=378;\n"
                                                                      "FOLDER \"Plant\";\n"
                                                                      "    InternalString \"Note\";\n"
                                                                      "END_FOLDER\n"
                                                                      "End_TagDatabase\n");
    ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
    auto const writes = [&](int port, std::string const& text) {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
        CValue const argument(text.c_str(), static_cast<unsigned>(text.size()), ET_STRING);
        ServerReqTagCommand write("Plant.Note", "WriteValue", 1, &argument);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
        EXPECT_TRUE(write.RequestSucceeded()) << write.GetErrorText();
    };
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest", "-newinstall", "-defaults", dir.File("defaults")})))
        << host.error;
    ASSERT_NO_FATAL_FAILURE(writes(host.port, "before"));
    ASSERT_NO_FATAL_FAILURE(writes(host.port, ""));
    ASSERT_EQ(host.Stop(), 0);

    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty("Plant.Note", nullptr, 0);
    CValueQualityStatus const read = ZVTestPollSubscriptionUntil(
        client.Link(), subscription, id,
        [](CValueQualityStatus const& v) { return v.m_Status == CValueQualityStatus::StatusValid; });
    ASSERT_EQ(read.m_Status, CValueQualityStatus::StatusValid);
    std::string text = "unread";
    read.m_Value.GetStringValue(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(host.Stop(), 0);
}

// Tags of a driver plug-in the host does not find are never dropped: the
// start ends naming their types and the files stay (a new installation's
// default text with them saves nothing); the host of the build tree finds
// every plug-in built with it and serves them, and its help says where
// plug-ins are looked for.
TEST(HostStartup, TagsOfAMissingPlugInAreKeptAndTheBuildTreeHostFindsItsPlugIns)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    fs::create_directories(dir.File("defaults"));
    ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"),
                    "TagDatabase Version:=378;\n"
                    "FOLDER \"Modbus\";\n"
                    "    ModbusChannelTCP \"Line\" Host:='127.0.0.1' Port:='1';\n"
                    "    ModbusDevice \"PLC\" Channel:='.Line' Unit:=1;\n"
                    "END_FOLDER\n"
                    "End_TagDatabase\n");
    std::vector<std::string> const newInstall {"-newinstall", "-defaults", dir.File("defaults")};
    std::string const missing = "holds tags of types that no loaded driver plug-in registers: ModbusChannelTCP, "
                                "ModbusDevice";
    std::string const bare = HostWith(dir, {"driver_base"});
    std::string out;
    EXPECT_EQ(RunBoth(HostLine(bare, dir, root, newInstall), out), 1) << out;
    EXPECT_NE(out.find("The default configuration '" + dir.File("defaults/DefaultForNewInstall.zvsbak") + "' " +
                       missing),
              std::string::npos)
        << out;
    for (char const* file : {"Server.zvdbc", "LastGoodServer.zvdbc", "Data.zvdat"})
        EXPECT_FALSE(fs::exists(root + "/Configuration/" + file)) << file;

    // The configuration made by a host with the Modbus plug-in.
    {
        ZVTestTempDir maker;
        std::string const program = HostWith(maker, {"driver_base", "drv_modbus"});
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, maker, root, newInstall))) << host.error;
        ASSERT_EQ(host.Stop(), 0);
    }
    std::string const active = root + "/Configuration/Server.zvdbc";
    std::string const lastGood = root + "/Configuration/LastGoodServer.zvdbc";
    std::string const saved = Read(active);
    ASSERT_NE(saved.find("ModbusChannelTCP"), std::string::npos);

    // Without the plug-in.
    EXPECT_EQ(RunBoth(HostLine(bare, dir, root), out), 1) << out;
    EXPECT_NE(out.find(missing), std::string::npos) << out;
    EXPECT_EQ(Read(active), saved);
    EXPECT_FALSE(fs::exists(lastGood));

    // The build tree's own host, as the build made it.
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(SCADA_HOST_PATH, dir, root))) << host.error;
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_NE(Read(active).find("ModbusDevice"), std::string::npos);
    EXPECT_NE(Read(lastGood).find("ModbusDevice"), std::string::npos);

    ASSERT_EQ(ZVTestProcess::Run({SCADA_HOST_PATH, "-help"}, out, kWaitMs), 0);
    std::string const folder = fs::path(SCADA_HOST_PATH).parent_path().string();
    EXPECT_NE(out.find("Driver plug-ins"), std::string::npos) << out;
    EXPECT_NE(out.find("  " + folder + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  " + fs::path(folder).parent_path().string() + "/lib/velmarck-scada\n"), std::string::npos)
        << out;
    for (char const* plugin : {"libdrv_modbus.so", "libdrv_mqtt.so", "libdriver_base.so"})
        EXPECT_TRUE(fs::exists(fs::path(folder) / plugin)) << plugin;
}

// One host per root: a second exits non-zero and says why, also after the
// lock file was removed (an operator clearing a "stale pid file"); the lock
// goes with the process, also when it is killed. A lock file that is a link
// is never written through.
TEST(HostStartup, ASecondHostOnTheSameRootIsRefused)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    RunningHost first;
    ASSERT_TRUE(first.Start(HostLine(program, dir, root))) << first.error;
    for (bool const removed : {false, true}) {
        if (removed)
            ASSERT_TRUE(fs::remove(root + "/scada-host.lock"));
        std::string out;
        EXPECT_EQ(RunBoth(HostLine(program, dir, root), out), 1) << out;
        EXPECT_NE(out.find("Another server is running on the folder '" + root + "'"), std::string::npos) << out;
    }
    // The first host's log has no lines of the second.
    first.process.Signal(SIGKILL);
    first.process.Wait(kWaitMs);
    RunningHost third;
    ASSERT_TRUE(third.Start(HostLine(program, dir, root))) << third.error;
    EXPECT_EQ(third.Stop(), 0);

    ZVTestWriteFile(dir.File("precious"), "precious\n");
    fs::remove(root + "/scada-host.lock");
    fs::create_symlink(dir.File("precious"), root + "/scada-host.lock");
    std::string out;
    EXPECT_EQ(RunBoth(HostLine(program, dir, root), out), 1) << out;
    EXPECT_NE(out.find("Cannot open the lock file '" + root + "/scada-host.lock': it is a symbolic link"),
              std::string::npos)
        << out;
    EXPECT_EQ(Read(dir.File("precious")), "precious\n");
}

// A port that cannot be listened on ends the start; bad port numbers,
// option values their setting cannot hold and a HOME that is no folder are
// refused with a message that says so.
TEST(HostStartup, PortsAndFoldersThatCannotBeUsedEndTheStart)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    struct BadOption {
        std::vector<std::string> words;
        char const* message;
    };
    BadOption const options[] = {
        {{"-opcuaport", "113832"}, "Bad value '113832' for option '-opcuaport'"},
        {{"-opcuaport", "65536"}, "Bad value '65536' for option '-opcuaport'"},
        {{"-partnerport", "abc"}, "Bad value 'abc' for option '-partnerport'"},
        {{"-partnerport", "70000"}, "Bad value '70000' for option '-partnerport'"},
        {{"-port", "-5"}, "Bad value '-5' for option '-port'"},
        {{"-port", "65536"}, "Bad value '65536' for option '-port'"},
        // Values the setting cannot hold, never cut or clamped.
        {{"-pamhelpers", "0"}, "Bad value '0' for option '-pamhelpers': a whole number from 1 to 8"},
        {{"-pamhelpers", "9"}, "Bad value '9' for option '-pamhelpers': a whole number from 1 to 8"},
        {{"-pamservice", "a/b"}, "Bad value 'a/b' for option '-pamservice'"},
        {{"-eventlimit", "4294967297"}, "Bad value '4294967297' for option '-eventlimit'"},
        {{"-eventlimit", "0"}, "Bad value '0' for option '-eventlimit'"},
        {{"-opcualoglevel", "4294967298"}, "Bad value '4294967298' for option '-opcualoglevel'"},
        {{"-logon-bound", "2147483648"}, "Bad value '2147483648' for option '-logon-bound'"},
        {{"-links-before-logon", "4294967296"}, "Bad value '4294967296' for option '-links-before-logon'"},
        {{"-links-before-logon-per-address", "4294967296"},
         "Bad value '4294967296' for option '-links-before-logon-per-address'"},
        {{"-loglevel", "101"}, "Bad value '101' for option '-loglevel'"},
    };
    for (BadOption const& option : options) {
        // In a root of the test's own, so that a value taken by mistake
        // starts no server in HOME.
        std::vector<std::string> argv = HostLine(program, dir, dir.File("bad-option-root"));
        argv.insert(argv.end(), option.words.begin(), option.words.end());
        std::string out;
        EXPECT_EQ(RunBoth(argv, out), 2) << out;
        EXPECT_NE(out.find(option.message), std::string::npos) << out;
    }

    // IPv4 taken by another program (on the loopback address), IPv6 free.
    int const taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string const port = std::to_string(ntohs(address.sin_port));
    struct Listener {
        std::vector<std::string> words;
        std::string message;
    };
    Listener const listeners[] = {
        {{"-port", port}, "The native server cannot listen on port " + port + ": Address already in use"},
        {{"-opcua", "-opcuaport", port}, "The OPC UA server cannot listen on port " + port + ": Address already in use"},
    };
    for (Listener const& listener : listeners) {
        std::vector<std::string> argv {program, "-folder", dir.File("root"), "-pamfolder", dir.File("pam")};
        if (listener.words[0] != "-port")
            argv.insert(argv.end(), {"-port", "0"});
        argv.insert(argv.end(), listener.words.begin(), listener.words.end());
        std::string out;
        EXPECT_EQ(RunBoth(argv, out), 1) << out;
        EXPECT_NE(out.find(listener.message), std::string::npos) << out;
    }
    close(taken);

    std::string out;
    EXPECT_EQ(RunBoth({"env", "HOME=" + dir.File("no-such-home"), program, "-port", "0"}, out), 1) << out;
    EXPECT_NE(out.find("HOME ('" + dir.File("no-such-home") + "') is not an existing folder"), std::string::npos) << out;

    // A file where a folder of the root goes is left as it is.
    for (char const* folder : {"Configuration", "Configuration/HistoricData", "Security", "Logs", "Server"}) {
        SCOPED_TRACE(folder);
        std::string const root = dir.File("file-in-place");
        fs::remove_all(root);
        std::string const file = root + "/" + folder;
        fs::create_directories(fs::path(file).parent_path());
        ZVTestWriteFile(file, "not a folder");
        EXPECT_EQ(RunBoth(HostLine(program, dir, root), out), 1) << out;
        EXPECT_NE(out.find("Cannot create the folder '" + file + "': Not a directory"), std::string::npos) << out;
        EXPECT_EQ(Read(file), "not a folder");
    }
}

// An orderly stop is no alarm: the alarms lose their sources as every tag
// goes, and that raises no condition. History and every log (the start-up
// summary among them) are written for the server's user alone, as every
// other file of the root.
TEST(HostStartup, AnOrderlyStopRaisesNoAlarmAndHistoryAndLogsAreOwnerOnly)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0) << plant.log;
    ASSERT_NE(plant.log.find("Service stopped"), std::string::npos) << plant.log;
    EXPECT_EQ(plant.log.find("Invalid SourceTag"), std::string::npos) << plant.log;
    int tables = 0;
    for (auto const& entry : fs::recursive_directory_iterator(plant.root)) {
        if (entry.path().extension() != ".zvhis")
            continue;
        tables += entry.path().string().find("/HistoricData/") != std::string::npos;
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
    EXPECT_GT(tables, 0);
    int logs = 0;
    for (auto const& entry : fs::directory_iterator(plant.root + "/Logs")) {
        logs += entry.path().filename() == "ServerStartSummary.log";
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
    EXPECT_EQ(logs, 1);
}

// The run-time data and the history index are never saved over when they
// did not load: one that is there and cannot be read ends the start naming
// it; a damaged one is kept under another name before the start goes on.
TEST(HostStartup, ADataFileThatDoesNotLoadIsNeverSavedOver)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0) << plant.log;
    enum Damage { FlipByte, FlipNameBit, CutShort, Emptied, Zeroed, OlderBuild, Folder, NoPermission };
    struct Case {
        char const* name;
        char const* file;  // below the root
        Damage damage;
        char const* reason;  // why the start ends; null: it goes on
    };
    Case const cases[] = {
        {"data: a byte flipped", "Configuration/Data.zvdat", FlipByte, nullptr},
        {"data: cut short", "Configuration/Data.zvdat", CutShort, nullptr},
        {"data: a folder", "Configuration/Data.zvdat", Folder, "Is a directory"},
        {"data: no read permission", "Configuration/Data.zvdat", NoPermission, "Permission denied"},
        {"history index: cut short", "Configuration/HistoricData/HistoricDataIndex.zvhix", CutShort, nullptr},
        // "Plant.Ldvel": an index that still parses.
        {"history index: one bit of a tag name", "Configuration/HistoricData/HistoricDataIndex.zvhix", FlipNameBit,
         nullptr},
        {"history index: emptied", "Configuration/HistoricData/HistoricDataIndex.zvhix", Emptied, nullptr},
        {"history index: zeroed", "Configuration/HistoricData/HistoricDataIndex.zvhix", Zeroed, nullptr},
        // Without the check value, as older builds wrote it: it loads.
        {"history index of an older build", "Configuration/HistoricData/HistoricDataIndex.zvhix", OlderBuild,
         nullptr},
        {"history index: no read permission", "Configuration/HistoricData/HistoricDataIndex.zvhix", NoPermission,
         "Permission denied"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempDir dir;
        std::string const program = HostWith(dir, {"driver_base"});
        std::string const root = dir.File("root");
        plant.CopyTo(root);
        fs::remove_all(root + "/Logs");
        std::string const file = root + "/" + c.file;
        std::string content = Read(file);
        ASSERT_GT(content.size(), 16u);
        if (c.damage == FlipByte)
            content[content.size() / 2] ^= 0x20;
        else if (c.damage == CutShort)
            content.resize(content.size() / 2);
        else if (c.damage == Emptied)
            content.clear();
        else if (c.damage == Zeroed)
            content.assign(content.size(), '\0');
        else if (c.damage == OlderBuild)
            content.resize(content.size() - StoredFileCheck::TrailerBytes);
        if (c.damage == FlipNameBit) {
            size_t const at = content.find("Plant.Level");
            ASSERT_NE(at, std::string::npos);
            content[at + 7] ^= 0x01;
        }
        if (c.damage == Folder) {
            fs::remove(file);
            fs::create_directories(file);
        } else {
            ZVTestWriteFile(file, content);
        }
        std::vector<std::string> argv = HostLine(program, dir, root);
        if (c.damage == NoPermission) {
            fs::permissions(file, fs::perms::none);
            if (!AsNobody(dir, argv))
                continue;
        }
        std::string const folder = fs::path(file).parent_path().string();
        std::string const name = fs::path(file).filename().string();
        if (c.reason != nullptr) {
            std::string out;
            EXPECT_EQ(RunBoth(argv, out), 1) << out;
            EXPECT_NE(out.find("The file '" + file + "' cannot be read: " + c.reason), std::string::npos) << out;
            EXPECT_EQ(fs::is_directory(file), c.damage == Folder);
            if (c.damage != Folder) {
                fs::permissions(file, fs::perms::owner_read);
                EXPECT_EQ(Read(file), content);
            }
            EXPECT_TRUE(FilesStartingWith(folder, name + ".corrupt").empty());
            continue;
        }
        // Left readable by everyone: the copy kept aside is the owner's
        // alone all the same.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
        RunningHost host;
        ASSERT_TRUE(host.Start(argv)) << host.error;
        EXPECT_EQ(host.Stop(), 0);
        std::vector<std::string> const kept = FilesStartingWith(folder, name + ".corrupt-");
        if (c.damage == OlderBuild) {
            EXPECT_TRUE(kept.empty());
            EXPECT_NE(Read(file).find("Plant.Level"), std::string::npos);
            continue;
        }
        // Nothing of the damaged file is saved again.
        if (c.damage == FlipNameBit)
            EXPECT_EQ(Read(file).find("Plant.Ldvel"), std::string::npos);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(Read(kept[0]), content);
        EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        std::string const log = ZVTestServerLog(root);
        EXPECT_NE(log.find("kept as " + std::string(name == "Data.zvdat" ? "'" : "") + kept[0]), std::string::npos)
            << log;
    }
}

// A stop whose save fails (the disk full) says so: exit code 3 and each
// file not saved named on standard error; the files keep what they held,
// and the server starts from them once there is room again.
TEST(HostStartup, AStopWhoseSaveFailsSaysSo)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0) << plant.log;
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    fs::create_directories(root);
    // A small file system of its own, filled while the host runs. Where
    // none can be mounted (not root), the host's file size limit, lowered
    // while it runs, fails its writes in the same way.
    SmallDisk const disk(root, "4m");
    bool const tmpfs = disk.mounted;
    for (auto const& entry : fs::directory_iterator(plant.root))
        fs::copy(entry.path(), fs::path(root) / entry.path().filename(), fs::copy_options::recursive);
    // The level's next history record and the next events then need room
    // of their own (appended to a table file they could go into that file's
    // last page).
    std::vector<fs::path> tables;
    for (char const* folder : {"/Configuration/HistoricData", "/EventLog"})
        for (auto const& entry : fs::recursive_directory_iterator(root + folder))
            if (entry.path().extension() == ".zvhis")
                tables.push_back(entry.path());
    ASSERT_FALSE(tables.empty());
    for (fs::path const& table : tables)
        fs::remove(table);

    // Standard error with the output, read after the stop; a write past the
    // size limit fails instead of ending the process.
    std::string line = "trap '' XFSZ; exec";
    for (std::string const& word : HostLine(program, dir, root, {"-guest"}))
        line += " " + ZVTestProcess::ShellQuoted(word);
    RunningHost host;
    ASSERT_TRUE(host.Start({"/bin/sh", "-c", line + " 2>&1"})) << host.error;
    if (tmpfs) {
        ASSERT_TRUE(SmallDisk::Fill(root + "/filler"));
    } else {
        rlimit const limit {1, 1};
        ASSERT_EQ(prlimit(host.process.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
    }
    // A value that keeps history, written once the disk is full.
    GuestWritesLevel(root, host.port, 55);
    // What the last good save wrote: the saves fall on the wall clock's
    // half minutes, and one may have come between the start and the full
    // disk.
    std::string const configuration = Read(root + "/Configuration/Server.zvdbc");
    std::string const data = Read(root + "/Configuration/Data.zvdat");
    EXPECT_EQ(host.Stop(), 3);
    std::string out;
    host.process.ReadAll(out, kWaitMs);
    for (char const* file : {"Configuration/Server.zvdbc", "Configuration/Data.zvdat"})
        EXPECT_NE(out.find("The last save of '" + root + "/" + file + "' failed: "), std::string::npos) << out;
    EXPECT_NE(out.find("The last save of '" + root + "/Configuration/HistoricData' failed: 1 history records not written"),
              std::string::npos)
        << out;
    // Whether the events still fit into the last page of the event table
    // the start made depends on when the event thread wrote them, so the
    // event log's part is checked where it cannot write at all (below).
    EXPECT_NE(out.find(tmpfs ? "No space left on device" : "File too large"), std::string::npos) << out;
    EXPECT_EQ(out.find("Server stopped"), std::string::npos) << out;
    EXPECT_EQ(Read(root + "/Configuration/Server.zvdbc"), configuration);
    EXPECT_EQ(Read(root + "/Configuration/Data.zvdat"), data);

    fs::remove(root + "/filler");
    RunningHost again;
    ASSERT_TRUE(again.Start(HostLine(program, dir, root))) << again.error;
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_TRUE(FilesStartingWith(root + "/Configuration", "Data.zvdat.corrupt").empty());
}


// Events the event log cannot write (its table and folder read-only) fail
// the stop as history does: exit code 3 naming the event log folder, each
// failed write logged as it happens with the file and the reason.
TEST(HostStartup, EventsThatCannotBeWrittenFailTheStop)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0) << plant.log;
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    plant.CopyTo(root);
    fs::remove_all(root + "/Logs");
    std::vector<std::string> argv = HostLine(program, dir, root, {"-guest"});
    if (!AsNobody(dir, argv))
        return;
    std::string const events = root + "/EventLog";
    int tables = 0;
    for (auto const& entry : fs::directory_iterator(events))
        if (entry.path().extension() == ".zvhis") {
            fs::permissions(entry.path(), fs::perms::owner_read);
            ++tables;
        }
    ASSERT_GT(tables, 0);
    fs::permissions(events, fs::perms::owner_read | fs::perms::owner_exec);

    std::string line = "exec";
    for (std::string const& word : argv)
        line += " " + ZVTestProcess::ShellQuoted(word);
    RunningHost host;
    ASSERT_TRUE(host.Start({"/bin/sh", "-c", line + " 2>&1"})) << host.error;
    GuestWritesLevel(root, host.port, 95);  // above the level alarm's limit
    EXPECT_EQ(host.Stop(), 3);
    std::string out;
    host.process.ReadAll(out, kWaitMs);
    EXPECT_NE(out.find("The last save of '" + events + "' failed: "), std::string::npos) << out;
    EXPECT_NE(out.find("events not written"), std::string::npos) << out;
    EXPECT_EQ(out.find("Server stopped"), std::string::npos) << out;
    std::string const log = ZVTestServerLog(root);
    EXPECT_NE(log.find("Open file '" + events + "/"), std::string::npos) << log;
    EXPECT_NE(log.find("(Append) returns: Permission denied"), std::string::npos) << log;
}


// The host never writes through a symbolic link in its root: event tables
// and driver logs replaced by links to files outside the root leave those
// files as they were; the events that could not be written fail the stop
// (exit code 3), the server log naming the link.
TEST(HostStartup, NothingIsWrittenThroughASymbolicLinkInTheRoot)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0) << plant.log;
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    plant.CopyTo(root);
    fs::create_directories(dir.File("outside"));
    std::vector<std::pair<std::string, std::string>> outside;  // the link's target and its content
    int n = 0;
    for (char const* folder : {"/EventLog", "/Configuration/DriverLogs"}) {
        ASSERT_TRUE(fs::is_directory(root + folder)) << folder;
        std::vector<fs::path> files;
        for (auto const& entry : fs::recursive_directory_iterator(root + folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        ASSERT_FALSE(files.empty()) << folder;
        for (fs::path const& file : files) {
            std::string const target = dir.File("outside/" + std::to_string(++n));
            fs::rename(file, target);
            fs::create_symlink(target, file);
            outside.emplace_back(target, Read(target));
        }
    }
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    GuestWritesLevel(root, host.port, 95);  // above the level alarm's limit: events
    // The events could not be written: the stop says so.
    EXPECT_EQ(host.Stop(), 3);
    std::string const log = ZVTestServerLog(root);
    EXPECT_NE(log.find("Too many levels of symbolic links"), std::string::npos) << log;
    // The driver log's lines go nowhere: said in the server log, naming the
    // file.
    EXPECT_NE(log.find("The driver log of 'Core' cannot be opened in '" + root + "/Configuration/DriverLogs': '" + root +
                       "/Configuration/DriverLogs/Core_001.log': Too many levels of symbolic links"),
              std::string::npos)
        << log;
    for (auto const& [target, content] : outside)
        EXPECT_EQ(Read(target), content) << target;
}

// A rights file zeroed (a crash, a disk) gives nobody any right, and the
// server log says why, naming it.
TEST(HostStartup, ARightsFileOfNulBytesFailsClosedAndSaysWhy)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0) << plant.log;
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    plant.CopyTo(root);
    fs::remove_all(root + "/Logs");
    std::string const rights = root + "/Security/user-rights.conf";
    ZVTestWriteFile(rights, std::string(64, '\0'));
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-guest"}))) << host.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        CValue const argument(12.0);
        ServerReqTagCommand write("Plant.Level", "WriteValue", 1, &argument);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
        EXPECT_FALSE(write.RequestSucceeded());
    }
    EXPECT_EQ(host.Stop(), 0);
    std::string const log = ZVTestServerLog(root);
    EXPECT_NE(log.find("Reading '" + rights + "' failed: it holds NUL bytes"), std::string::npos) << log;
    EXPECT_EQ(Read(rights), std::string(64, '\0'));
}

// A new installation's default text that does not parse, or parses but is
// not whole, ends the start: exit code 1, the file and the line of the
// first error on standard error, and nothing saved (an empty or partial
// configuration would be what later starts read); nothing of the text, no
// key, rights or events are written into the root (the log aside). Empty,
// cut before its End_TagDatabase, or naming a tag twice is not whole.
TEST(HostStartup, ADefaultTextThatDoesNotParseOrIsNotWholeEndsTheStart)
{
    struct Case {
        char const* name;
        char const* text;
        char const* said;  // after "The default configuration '<file>' "; a "%s" stands for the file
    };
    Case const cases[] = {
        {"a property without a value",
         "TagDatabase Version:=378;\nFOLDER \"Plant\";\n"
         "    InternalAnalog \"Level\" InitialValue:=;\nEND_FOLDER\nEnd_TagDatabase\n",
         "is not a valid configuration: %s(3,"},
        {"no TagDatabase block", "TagDatabse Version:=378;\nEnd_TagDatabase\n", "is not a valid configuration: %s(1,"},
        {"empty", "", "is empty"},
        {"cut after a folder's END_FOLDER",
         "TagDatabase Version:=378;\nFOLDER \"Plant\";\n    InternalAnalog \"Level\";\nEND_FOLDER\n",
         "is not a valid configuration: %s("},
        {"cut inside a folder", "TagDatabase Version:=378;\nFOLDER \"Plant\";\n    InternalAnalog \"Level\";\n",
         "is not a valid configuration: %s("},
        {"a tag named twice",
         "TagDatabase Version:=378;\nFOLDER \"Plant\";\n    InternalAnalog \"Level\";\n"
         "    InternalDigital \"level\";\nEND_FOLDER\nEnd_TagDatabase\n",
         "is not a valid configuration: Tag 'Plant.level' is there twice"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempDir dir;
        std::string const program = HostWith(dir, {"driver_base"});
        std::string const root = dir.File("root");
        std::string const file = dir.File("defaults/DefaultForNewInstall.zvsbak");
        fs::create_directories(dir.File("defaults"));
        ZVTestWriteFile(file, c.text);
        std::string out;
        EXPECT_EQ(RunBoth(HostLine(program, dir, root, {"-newinstall", "-defaults", dir.File("defaults")}), out), 1)
            << out;
        std::string said = c.said;
        if (size_t const at = said.find("%s"); at != std::string::npos)
            said.replace(at, 2, file);
        EXPECT_NE(out.find("The default configuration '" + file + "' " + said), std::string::npos) << out;
        // Nothing was written into the root but the server's log and lock:
        // no tag files of the text, no key, no rights, no events.
        for (auto const& entry : fs::recursive_directory_iterator(root))
            if (!entry.is_directory() && entry.path().filename() != "scada-host.lock")
                EXPECT_EQ(entry.path().string().rfind(root + "/Logs/", 0), 0u) << entry.path();
    }
}

// A -defaults folder named on the command line that holds no readable
// default (mistyped, or the file missing or a folder) ends a new
// installation's start, naming the file: the installed demo never takes its
// place, and nothing is written into the root but the log and the lock.
TEST(HostStartup, ANamedDefaultsFolderWithoutItsTextEndsTheStart)
{
    struct Case {
        char const* name;
        std::function<void(std::string const& folder)> make;
        char const* reason;
    };
    Case const cases[] = {
        {"no such folder", [](std::string const&) {}, "No such file or directory"},
        {"the folder without the file", [](std::string const& folder) { fs::create_directories(folder); },
         "No such file or directory"},
        {"a folder in the file's place",
         [](std::string const& folder) { fs::create_directories(folder + "/DefaultForNewInstall.zvsbak"); },
         "Is a directory"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempDir dir;
        std::string const program = HostWith(dir, {"driver_base"});
        // The installed demo beside the program, as an installation has it.
        fs::create_directories(dir.File("Defaults"));
        fs::copy_file(GUIDE_DEFAULT_CONFIGURATION, dir.File("Defaults/DefaultForNewInstall.zvsbak"));
        std::string const root = dir.File("root");
        std::string const folder = dir.File("defualts");
        c.make(folder);
        std::string out;
        EXPECT_EQ(RunBoth(HostLine(program, dir, root, {"-newinstall", "-defaults", folder}), out), 1) << out;
        EXPECT_NE(out.find("The default configuration '" + folder + "/DefaultForNewInstall.zvsbak' (in the folder "
                           "-defaults names) cannot be read: " + c.reason),
                  std::string::npos)
            << out;
        for (auto const& entry : fs::recursive_directory_iterator(root))
            if (!entry.is_directory() && entry.path().filename() != "scada-host.lock")
                EXPECT_EQ(entry.path().string().rfind(root + "/Logs/", 0), 0u) << entry.path();
    }
}

// A tag whose stored file did not load, renamed or moved with its folder,
// says in its status where the file is now (it moved with the tag); a copy
// of it, or of a folder above it, says that it holds the tag without the
// file.
TEST(HostStartup, ATagWhoseStoredFileDidNotLoadIsNamedWhereItIsAfterARenameAndItsCopySaysSo)
{
    DemoRoot const& demo = DemoRoot::Get();
    ASSERT_EQ(demo.exitCode, 0);
    std::string const root = demo.Copy("renamed");
    for (char const* stored : {"Demo/Notes~.Text", "Demo/Logic~.SourceCode"}) {
        ASSERT_NO_FATAL_FAILURE(FlipAMiddleBit(DemoRoot::TagFile(root, stored)));
    }
    RunningHost host;
    ASSERT_TRUE(demo.StartForGuests(root, host)) << host.error;
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
        struct Step {
            char const* tag;      // renamed
            char const* newName;
            std::vector<std::pair<char const*, char const*>> now;  // each tag and where its damaged file is now
        };
        Step const steps[] = {
            {"Demo.Notes", "Memo", {{"Demo.Memo", "Demo/Memo~.Text"}, {"Demo.Logic", "Demo/Logic~.SourceCode"}}},
            {"Demo", "Area", {{"Area.Memo", "Area/Memo~.Text"}, {"Area.Logic", "Area/Logic~.SourceCode"}}},
        };
        for (Step const& step : steps) {
            SCOPED_TRACE(std::string(step.tag) + " renamed " + step.newName);
            ZVTestTagConfigChange rename(step.tag, ZVTestTagConfigChange::Rename, step.newName);
            ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&rename)) << client.Log();
            std::string messages;
            rename.GetErrorText(messages);
            ASSERT_TRUE(rename.GetSuccess()) << messages;
            for (auto const& [tag, stored] : step.now) {
                SCOPED_TRACE(tag);
                ServerReqTagGetStatus status(tag);
                ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&status)) << client.Log();
                ASSERT_TRUE(status.GetSuccess());
                CTextOutputString text;
                status.GetReport().PrintTagStatusReport(text);
                std::string const said = "The stored file '" + DemoRoot::TagFile(root, stored) + "' is damaged";
                EXPECT_NE(text.GetString().find(said), std::string::npos) << text.GetString();
                EXPECT_TRUE(fs::exists(DemoRoot::TagFile(root, stored)));
                // Said once, at the path where the file is.
                EXPECT_EQ(text.GetString().find("stored file"), text.GetString().rfind("stored file"))
                    << text.GetString();
            }
        }
        ServerReqTagCopyConfig copy("Area", false, 378);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&copy)) << client.Log();
        ASSERT_TRUE(copy.GetSuccess());
        std::string messages;
        copy.GetErrorText(messages);
        for (char const* tag : {"Area.Memo", "Area.Logic"})
            EXPECT_NE(messages.find(std::string("Tag '") + tag + "': The stored file '"), std::string::npos)
                << messages;
        EXPECT_NE(messages.find("the copy holds the tag without this file"), std::string::npos) << messages;
    }
    EXPECT_EQ(host.Stop(), 0);
}

// A root restored at the running host's path (the old root moved aside, the
// backup unpacked in its place) is another folder: a second host starts on
// it, and the first, whose lock stays on the folder it locked, saves nothing
// into it. Its stop says so: exit code 3 naming the root and each file.
TEST(HostStartup, AHostNeverSavesIntoARootRestoredAtItsPath)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0) << plant.log;
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    plant.CopyTo(root);
    std::string line = "exec";
    for (std::string const& word : HostLine(program, dir, root, {"-guest"}))
        line += " " + ZVTestProcess::ShellQuoted(word);
    RunningHost first;
    ASSERT_TRUE(first.Start({"/bin/sh", "-c", line + " 2>&1"})) << first.error;
    GuestWritesLevel(root, first.port, 11);

    fs::rename(root, dir.File("root.before-restore"));
    plant.CopyTo(root);
    RunningHost second;
    ASSERT_TRUE(second.Start(HostLine(program, dir, root, {"-guest"}))) << second.error;
    GuestWritesLevel(root, second.port, 33);
    EXPECT_EQ(second.Stop(), 0);
    std::string const configuration = Read(root + "/Configuration/Server.zvdbc");
    std::string const data = Read(root + "/Configuration/Data.zvdat");

    GuestWritesLevel(root + ".before-restore", first.port, 12);
    EXPECT_EQ(first.Stop(), 3);
    std::string out;
    first.process.ReadAll(out, kWaitMs);
    EXPECT_NE(out.find("The root folder '" + root + "' is no longer the folder this server locked"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("The last save of '" + root + "/Configuration/Data.zvdat' failed: "), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Server stopped"), std::string::npos) << out;
    EXPECT_EQ(Read(root + "/Configuration/Server.zvdbc"), configuration);
    EXPECT_EQ(Read(root + "/Configuration/Data.zvdat"), data);
}

}  // namespace ZV_TEST_FILE_ID
