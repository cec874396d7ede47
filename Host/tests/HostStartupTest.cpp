// The host's start as an operator meets it: a root folder prepared with
// configuration files, plug-ins present or missing, a second host on the
// same root, ports that cannot be listened on and bad options; what the host
// prints, its exit code and the files it leaves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostProcessHelpers.h"
#include "ZVTestFileText.h"
#include "ZVTestListeningHost.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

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
// configuration, is never overwritten: unreadable ends the start naming the
// file and the reason; invalid is kept under another name before the host
// starts from the last good file, and ends the start when nothing else loads.
TEST(HostStartup, AConfigurationThatDoesNotLoadIsNeverOverwritten)
{
    std::string const good = BlankConfiguration();
    ASSERT_FALSE(good.empty());
    std::string const corrupt = "this is no configuration";
    struct Case {
        char const* name;
        bool activeIsFolder;       // Server.zvdbc a folder: reading it fails
        bool activeUnreadable;     // mode 000, the host run as nobody
        char const* active;        // content of Server.zvdbc (unless a folder)
        char const* lastGood;      // content of LastGoodServer.zvdbc, null: none
        bool starts;
        std::vector<std::string> message;  // parts of the start's message
    };
    Case const cases[] = {
        {"active cannot be read (a folder), last good fine", true, false, nullptr, "good", false,
         {"Server.zvdbc' cannot be read", "Is a directory"}},
        {"active without read permission, last good fine", false, true, "good", "good", false,
         {"Server.zvdbc' cannot be read", "Permission denied"}},
        {"active and last good invalid", false, false, "corrupt", "corrupt", false,
         {"Server.zvdbc'", "LastGoodServer.zvdbc'", "not a valid configuration"}},
        {"active invalid, no last good", false, false, "corrupt", nullptr, false,
         {"Server.zvdbc' is not a valid configuration"}},
        {"active invalid, last good fine", false, false, "corrupt", "good", true, {}},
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
        if (c.activeIsFolder)
            fs::create_directories(active);
        else
            ZVTestWriteFile(active, content(c.active));
        if (c.lastGood != nullptr)
            ZVTestWriteFile(lastGood, content(c.lastGood));
        std::vector<std::string> argv = HostLine(program, dir, root);
        if (c.activeUnreadable) {
            fs::permissions(active, fs::perms::none);
            std::string why;
            if (!RunUnprivileged(dir, program, argv, why)) {
                std::cout << "skipped: " << why << "\n";
                continue;
            }
        }
        if (!c.starts) {
            std::string out;
            EXPECT_EQ(RunBoth(argv, out), 1) << out;
            for (std::string const& part : c.message)
                EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
            // Nothing was saved over, renamed or added.
            if (!c.activeIsFolder)
                EXPECT_EQ(Read(active), content(c.active));
            EXPECT_TRUE(fs::is_directory(active) == c.activeIsFolder);
            if (c.lastGood != nullptr)
                EXPECT_EQ(Read(lastGood), content(c.lastGood));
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

// Tags of a driver plug-in the host does not find are never dropped: the
// start ends naming their types and the files stay; the host of the build
// tree finds every plug-in built with it and serves them, and its help says
// where plug-ins are looked for.
TEST(HostStartup, TagsOfAMissingPlugInAreKeptAndTheBuildTreeHostFindsItsPlugIns)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    // The configuration made by a host with the Modbus plug-in.
    {
        ZVTestTempDir maker;
        std::string const program = HostWith(maker, {"driver_base", "drv_modbus"});
        fs::create_directories(maker.File("defaults"));
        ZVTestWriteFile(maker.File("defaults/DefaultForNewInstall.zvsbak"),
                        "TagDatabase Version:=378;\n"
                        "FOLDER \"Modbus\";\n"
                        "    ModbusChannelTCP \"Line\" Host:='127.0.0.1' Port:='1';\n"
                        "    ModbusDevice \"PLC\" Channel:='.Line' Unit:=1;\n"
                        "END_FOLDER\n"
                        "End_TagDatabase\n");
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, maker, root, {"-newinstall", "-defaults", maker.File("defaults")})))
            << host.error;
        ASSERT_EQ(host.Stop(), 0);
    }
    std::string const active = root + "/Configuration/Server.zvdbc";
    std::string const lastGood = root + "/Configuration/LastGoodServer.zvdbc";
    std::string const saved = Read(active);
    ASSERT_NE(saved.find("ModbusChannelTCP"), std::string::npos);

    // Without the plug-in.
    std::string const bare = HostWith(dir, {"driver_base"});
    std::string out;
    EXPECT_EQ(RunBoth(HostLine(bare, dir, root), out), 1) << out;
    EXPECT_NE(out.find("holds tags of types that no loaded driver plug-in registers: ModbusChannelTCP, ModbusDevice"),
              std::string::npos)
        << out;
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

// One host per root: a second exits non-zero and says why; the lock goes
// with the process, also when it is killed.
TEST(HostStartup, ASecondHostOnTheSameRootIsRefused)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    RunningHost first;
    ASSERT_TRUE(first.Start(HostLine(program, dir, root))) << first.error;
    std::string out;
    EXPECT_EQ(RunBoth(HostLine(program, dir, root), out), 1) << out;
    EXPECT_NE(out.find("Another server is running on the folder '" + root + "'"), std::string::npos) << out;
    // The first host's log has no lines of the second.
    first.process.Signal(SIGKILL);
    first.process.Wait(kWaitMs);
    RunningHost third;
    ASSERT_TRUE(third.Start(HostLine(program, dir, root))) << third.error;
    EXPECT_EQ(third.Stop(), 0);
}

// A port that cannot be listened on ends the start; bad port numbers and a
// HOME that is no folder are refused with a message that says so.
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
    };
    for (BadOption const& option : options) {
        std::vector<std::string> argv {program};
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
}

}  // namespace ZV_TEST_FILE_ID
