// What a generic OPC UA client meets on the server, tried with node-opcua
// on one anonymous session over the None endpoint: services the server does
// not run answered while the connection stays; writes to attributes other
// than the value refused; the operation limits kept and a write of the
// wrong type refused; tag qualities as status codes in reads and in
// notifications (a quality change alone notifies); absolute and percent
// deadbands; and a cut connection after which the client activates its
// session on a new channel and its subscription goes on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ClientAccessContext.h"
#include "Database.h"
#include "OpcUAServer.h"
#include "SecuritySettingsAccessRights.h"
#include "ServerOnFolder.h"
#include "TagRequestCallback.h"
#include "Value.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestProcess.h"
#include "ZVUserIdentity.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

constexpr int kWaitMs = 60000;

// Waits for the completion of one tag command.
class CommandDone final : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t code,
                              COutputLogToRawList const&, TaskQueueReq*) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Code = code;
        m_Done = true;
        m_Changed.notify_all();
    }
    // The completion code; -1 when none came in time.
    int Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_Done; }) ? m_Code : -1;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Done = false;
    int m_Code = 0;
};

// A running server with the OPC UA server on, over the tags Plant.Setpoint,
// Plant.Level and Plant.Flow (internal analog, range 0 to 100), Plant.Pump
// (internal digital) and Plant.Count (internal word, no range); the guest
// may write.
struct StandardClientHost {
    ZVTestTempDir defaults;
    std::unique_ptr<ServerOnFolder> host;

    StandardClientHost()
    {
        std::ofstream(defaults.File("DefaultForNewInstall.zvsbak"), std::ios::binary)
            << "TagDatabase Version:=378\r\n\t;\r\n\tFOLDER \"Plant\";\r\n"
               "\t\tInternalAnalog \"Setpoint\";\r\n\t\tInternalAnalog \"Level\";\r\n"
               "\t\tInternalAnalog \"Flow\";\r\n\t\tInternalDigital \"Pump\";\r\n\t\tInternalWord \"Count\";\r\n"
               "\tEND_FOLDER\r\nEnd_TagDatabase\r\n";
        host = std::make_unique<ServerOnFolder>(std::vector<std::string> {
            "-newinstall", "-defaults", defaults.Path(), "-opcua", "-opcuaport", "0"});
        EXPECT_TRUE(host->server->StartServer());
        CZVUserIdentity guest;
        guest.SetIdentity(UserIdentityType::Guest, "Guest");
        if (host->server->GetSecuritySettings().AddNewUser(guest, CSecuritySettingsAccessRights::Full) == nullptr)
            EXPECT_TRUE(
                host->server->GetSecuritySettings().UpdateUserWorldRights(guest, CSecuritySettingsAccessRights::Full));
        host->server->EnableGuestLoginFromSecuritySettings();
    }

    OpcUAServer* UA() const { return host->server->GetOpcUAServer(); }

    // The tag's value and quality, as its driver would set them.
    int SetValueQuality(std::string const& tag, double value, int quality) const
    {
        CommandDone done;
        CValue const arguments[] = {CValue(value), CValue(static_cast<short>(quality))};
        host->server->GetTagDatabase()->ExecuteTagCommand(
            CClientAccessContext("test", CSecuritySettingsAccessRights::Full), tag, "WriteValueQuality", 2, arguments,
            &done, TagRequestCallbackArg {nullptr, 0, 0});
        return done.Wait();
    }
};

TEST(OpcUAStandardClient, ServerAnswersAsStandardClientsExpect)
{
    std::string why;
    std::string const skipped = "the server is not tried against node-opcua-client";
    std::string const package = ZVTestNodeOpcUa(skipped, why);
    if (package.empty()) {
        if (why.ends_with(skipped))
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    StandardClientHost server;
    ASSERT_NE(server.UA(), nullptr);
    // Level uncertain (sub-normal), Flow bad (communication failure).
    ASSERT_EQ(server.SetValueQuality("Plant.Level", 7, 0x58), 0);
    ASSERT_EQ(server.SetValueQuality("Plant.Flow", 1.5, 0x18), 0);

    std::string const plan =
        R"({"value":"ns=1;s=Plant.Setpoint.Value","noRange":"ns=1;s=Plant.Count.Value",)"
        R"("notNumeric":"ns=1;s=Plant.Pump.Value",)"
        R"("quality":["ns=1;s=Plant.Level.Value","ns=1;s=Plant.Flow.Value"],"waitMs":)"
        + std::to_string(kWaitMs)
        + R"(,"steps":["unsupported","attributes","limits","capabilities","quality","deadband","reconnect"]})";
    std::filesystem::create_directories(server.host->dir.File("home"));
    ZVTestProcess client;
    std::string error;
    ASSERT_TRUE(client.Start({"env", "HOME=" + server.host->dir.File("home"), "node",
                              ZV_TEST_FIXTURES "/opcua-standard-client.js", package,
                              "opc.tcp://127.0.0.1:" + std::to_string(server.UA()->GetPort()), plan},
                             error))
        << error;
    std::map<std::string, std::vector<std::string>> seen;
    std::string line;
    std::string all;
    while (client.ReadLine(line, kWaitMs) && line != "DONE" && line.rfind("ERROR", 0) != 0) {
        all += line + "\n";
        std::string const key = line.substr(0, line.find(' '));
        seen[key].push_back(line.size() > key.size() ? line.substr(key.size() + 1) : "");
        // A quality change alone, the value unchanged.
        if (key == "QUALITY-SUBSCRIBED")
            EXPECT_EQ(server.SetValueQuality("Plant.Level", 7, 192), 0);
    }
    EXPECT_EQ(line, "DONE") << all;
    EXPECT_EQ(client.Wait(kWaitMs), 0);

    struct Row {
        char const* m_Key;
        std::vector<std::string> m_Expected;
    };
    Row const rows[] = {
        // Unsupported services: ServiceFaults, and the connection stays.
        {"CALL", {"BadServiceUnsupported"}},
        {"TRANSFER", {"BadServiceUnsupported"}},
        {"AFTER", {"Good 0"}},
        // Attributes other than Value are not written, the value stays.
        {"ATTRIBUTE", {"4 BadNotWritable", "5 BadNotWritable", "17 BadNotWritable", "3 BadNotWritable"}},
        {"ATTRIBUTE-VALUE", {"50"}},
        // MaxNodesPerRead is 65,536; text is no Double.
        {"LIMITS-READ", {"BadTooManyOperations"}},
        {"LIMITS-MISMATCH", {"BadTypeMismatch"}},
        // Values of the types their DataType names: Duration is a Double;
        // each session keeps 1,000 continuation points.
        {"CAPABILITY", {"2272 Double 0", "2735 UInt16 1000", "2736 UInt16 1000", "2737 UInt16 1000"}},
        // A number the word cannot hold is out of its range, not an
        // unexpected error a client might try again.
        {"OUT-OF-RANGE", {"70000 BadOutOfRange", "-1 BadOutOfRange", "2.5 BadOutOfRange"}},
        // Uncertain_SubNormal with its value; Bad_NoCommunication without.
        {"QUALITY-READ", {"ns=1;s=Plant.Level.Value 0x40950000 7", "ns=1;s=Plant.Flow.Value 0x80310000 null"}},
        {"QUALITY-SUBSCRIBED", {"0x40950000"}},
        {"QUALITY-CHANGED", {"0x00000000 7"}},
        // Deadbands from the value last reported: 5, and 10 % of 0 to 100.
        {"DEADBAND-ABSOLUTE", {"10 16 30 36 41.5"}},
        {"DEADBAND-PERCENT", {"10 30 41.5"}},
        // A percent deadband needs an engineering range; no deadband on a
        // Boolean.
        {"DEADBAND-REFUSED", {"BadMonitoredItemFilterUnsupported BadFilterNotAllowed"}},
        // The same session on the new channel, and its subscription reports.
        {"RECONNECT", {"yes 2"}},
    };
    for (Row const& row : rows)
        EXPECT_EQ(seen[row.m_Key], row.m_Expected) << row.m_Key << "\n" << all;
    // The reconnection made no second session.
    EXPECT_EQ(server.UA()->GetServerDiagnosticsSummary().m_CumulatedSessionCount, 1u);
}

} // namespace ZV_TEST_FILE_ID
