#pragma once

// A pair made as the operator's guide makes one, for the host's pair tests:
// two roots made with -newinstall (the main's from a configuration text,
// the standby's empty), the certificates exchanged, the main's password key
// copied to the standby, a guest holding every right; and what the tests do
// with it: start each, wait for transfers, hand over in order, run SQL.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostDataTableText.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"
#include "ZVTestTextSearch.h"

namespace host_process {

using Rows = std::vector<std::string>;
using host_tables::RunSql;
using host_tables::SqlOutcome;

// The configuration line of a DatabaseTable tag exposed to SQL as
// DatabaseTable.<sqlName>: Name VARCHAR(16) and Qty DINT, holding rows rows,
// row i named "<prefix><i>" with Qty i.
inline std::string TableTag(std::string const& tag, std::string const& sqlName, int rows, char const* prefix = "r")
{
    host_tables::NameQtyRows cells;
    for (int i = 1; i <= rows; ++i)
        cells.emplace_back(prefix + std::to_string(i), i);
    return "DatabaseTable \"" + tag + "\" SQLTableName:='" + sqlName + "' UserDefinedTable:=[" +
           host_tables::Base64(host_tables::NameQtyTableImage(16, cells)) + "];\n";
}

// A plant of one analog tag, Plant.Level, that starts at 42.
inline constexpr char kLevelPlant[] = "TagDatabase Version:=378;\n"
                                      "FOLDER \"Plant\";\n"
                                      "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42;\n"
                                      "END_FOLDER\n"
                                      "End_TagDatabase\n";

// Two roots made as the guide makes a pair: a, the main, from the
// configuration text given to Make; b, the standby, from an empty one.
struct GuidePair {
    ZVTestTempDir dir;
    std::string program = HostWith(dir, {"driver_base"});
    std::string a = dir.File("a");
    std::string b = dir.File("b");
    int portA = ZVTestFreePort();
    int portB = ZVTestFreePort();
    RunningHost main;
    RunningHost standby;

    void Make(std::string const& configuration)
    {
        MakeRoot(a, configuration);
        MakeRoot(b, "TagDatabase Version:=378;\nEnd_TagDatabase\n");
        fs::copy_file(b + "/Server/Certificates/ZVServer.cer", a + "/partner.cer");
        fs::copy_file(a + "/Server/Certificates/ZVServer.cer", b + "/partner.cer");
        fs::copy_file(a + "/Security/SecureFieldKey.zvdat", b + "/Security/SecureFieldKey.zvdat",
                      fs::copy_options::overwrite_existing);
    }
    void MakeRoot(std::string const& root, std::string const& configuration)
    {
        std::string const defaults = root + "-defaults";
        fs::create_directories(defaults);
        ZVTestWriteFile(defaults + "/DefaultForNewInstall.zvsbak", configuration);
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-newinstall", "-defaults", defaults}))) << host.error;
        ASSERT_EQ(host.Stop(), 0);
        fs::remove(root + "/scada-host.lock");
        fs::remove_all(root + "/Logs");
    }
    std::vector<std::string> Line(std::string const& root, int port, int partnerPort)
    {
        std::string const phrase = dir.File("phrase");
        if (!fs::exists(phrase)) {
            ZVTestWriteFile(phrase, "two of a kind\n");
            fs::permissions(phrase, fs::perms::owner_read | fs::perms::owner_write);
        }
        fs::create_directories(root + "/Security");
        ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
        return {program,  "-folder",      root, "-port",        std::to_string(port),      "-pamfolder",
                dir.File("pam"), "-guest", "-partner", "localhost", "-partnerport", std::to_string(partnerPort),
                "-passphrase-file", phrase, "-partner-certificate", root + "/partner.cer"};
    }
    void StartMain()
    {
        ASSERT_TRUE(main.Start(Line(a, portA, portB))) << main.error;
        ASSERT_TRUE(WaitUntil([&] { return LastPairState(a) == "MainWithoutStandby"; })) << ZVTestServerLog(a);
    }
    void StartStandby()
    {
        ASSERT_TRUE(standby.Start(Line(b, portB, portA))) << standby.error;
        ASSERT_TRUE(WaitUntil([&] { return LastPairState(b) == "StandbySynchronised"; })) << ZVTestServerLog(b);
    }
    // The roots made with the configuration on A, A started as the main and
    // B as its synchronised standby.
    void MakeAndStart(std::string const& configuration)
    {
        Make(configuration);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        StartMain();
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        StartStandby();
    }
    // Two more transfers completed on the main: the later one began after
    // this call, so it carried every change confirmed before it.
    void WaitForTransfers()
    {
        size_t const before = ZVTestCount(ZVTestServerLog(a), " completed\n");
        ASSERT_TRUE(WaitUntil([&] { return ZVTestCount(ZVTestServerLog(a), " completed\n") >= before + 2; }))
            << ZVTestServerLog(a);
    }
    // The orderly stop of the main: the standby takes over.
    void HandOver()
    {
        EXPECT_EQ(main.Stop(), 0);
        main.port = 0;
        EXPECT_NE(ZVTestServerLog(a).find("the standby holds every change confirmed here"), std::string::npos)
            << ZVTestServerLog(a);
        ASSERT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(b)); })) << ZVTestServerLog(b);
    }
    ~GuidePair()
    {
        if (standby.port != 0)
            standby.Stop();
        if (main.port != 0)
            main.Stop();
    }
};

}  // namespace host_process
