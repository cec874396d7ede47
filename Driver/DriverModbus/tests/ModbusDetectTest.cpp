// Auto-detect against pymodbus (tests/fixtures/ModbusSlave.py): over a pty
// pair for the serial detector, on port 502 for the TCP detector.
#include "AutoDetectParameters.h"
#include "AutoDetectSerialFrameFormat.h"
#include "DetectionRun.h"
#include "DriverModbus.h"
#include "ZVTestPrivilegedPort.h"
#include "ZVTestPtyPair.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// The fixture directory comes from the build as a macro, so the script is found whatever directory
// the tests run in.
std::string const Script = std::string(ZV_TEST_FIXTURES) + "/ModbusSlave.py";

// Creates the plug-in's detector by name and runs it to its end. The result carries the device
// texts in the order found and the configuration text generated for them.
DetectionRun Detect(char const* detectorName, CAutoDetectParameters const& parameters)
{
    return RunDetectorToEnd(ModbusDriver().CreateDeviceDetector(detectorName, nullptr), parameters);
}

// A serial slave on one end of a pty pair.
struct SerialSlave {
    // Members are destroyed in reverse order: the slave process goes first, then the pty pair it
    // has open, then the directory the pair was started in. Keep this order when adding members.
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::unique_ptr<ZVTestPythonPeer> peer;
    std::string error;

    // mode: "rtu", "ascii" or "" for a silent line.
    bool Start(char const* mode, std::vector<std::string> const& options)
    {
        if (!pty.Start(dir.Path(), error))
            return false;
        // A silent line still needs the pair, so that the detector can open its port; it succeeds
        // with no peer started and peer left null.
        if (mode[0] == 0)
            return true;
        // The slave takes end B, and the tests give end A to the detector. The options follow
        // these two positional arguments.
        std::vector<std::string> args{mode, pty.PathB()};
        args.insert(args.end(), options.begin(), options.end());
        peer = std::make_unique<ZVTestPythonPeer>(Script, args);
        error = peer->Error();
        return peer->Started();
    }
};

// Returns the reason to skip, or an empty string when the serial tests can run. The tests call it
// before starting a slave, so a missing tool skips them where a failed start would fail them.
std::string SerialUnavailable()
{
    if (!ZVTestPythonPeer::HasModules({"pymodbus", "serial_asyncio"}))
        return "python3-pymodbus and python3-serial-asyncio are not installed";
    if (!ZVTestPtyPair::Available())
        return "socat is not installed";
    return {};
}

bool Contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Each row: the slave on the line, the protocols and frame format searched,
// the units, and what is found.
TEST(ModbusDetect, SerialSlavesAreFoundByTheirAnswers)
{
    std::string const why = SerialUnavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    // The first row searches units 16 and 17 with a slave at 17 only, so an unanswered address
    // must neither be reported nor end the search. The two rows with 7 data bits search both
    // protocols: RTU needs all 8 bits of a byte, so an ASCII slave is found as ASCII only and an
    // RTU slave not at all.
    struct Row {
        char const* m_Name;
        char const* m_Mode;
        std::vector<std::string> m_Options;
        std::vector<char const*> m_Protocols;
        CAutoDetectSerialFrameFormat m_Format;
        unsigned int m_First;
        unsigned int m_Last;
        char const* m_Found; // "%s" the port; empty: nothing
    } const rows[] = {
        {"RTU unit 17 at 8E1", "rtu", {"--unit", "17"}, {"Modbus RTU"}, CAutoDetectSerialFrameFormat(8, 2, 0), 16, 17,
         "Modbus RTU Device at address 17 on port %s"},
        {"diagnostics refused with exception 1", "rtu", {"--fc8-exception"}, {"Modbus RTU"},
         CAutoDetectSerialFrameFormat(8, 0, 2), 1, 1, "Modbus RTU Device at address 1 on port %s"},
        {"diagnostics unanswered: found by the read of 40001", "rtu", {"--fc8-silent"}, {"Modbus RTU"},
         CAutoDetectSerialFrameFormat(8, 2, 0), 1, 1, "Modbus RTU Device at address 1 on port %s"},
        {"7 data bits: ASCII only", "ascii", {}, {"Modbus RTU", "Modbus ASCII"}, CAutoDetectSerialFrameFormat(7, 2, 0),
         1, 1, "Modbus ASCII Device at address 1 on port %s"},
        {"7 data bits: RTU skipped", "rtu", {}, {"Modbus RTU", "Modbus ASCII"}, CAutoDetectSerialFrameFormat(7, 2, 0),
         1, 1, ""},
        {"silent line", "", {}, {"Modbus RTU"}, CAutoDetectSerialFrameFormat(8, 2, 0), 1, 1, ""},
    };
    for (Row const& row : rows) {
        // Each row gets its own pty pair and slave, so no late reply of one row can reach the
        // next.
        SerialSlave slave;
        ASSERT_TRUE(slave.Start(row.m_Mode, row.m_Options)) << row.m_Name << ": " << slave.error;
        CAutoDetectParameters parameters;
        parameters.AddComPort(slave.pty.PathA());
        for (char const* protocol : row.m_Protocols)
            parameters.AddProtocol(protocol);
        parameters.AddBaudRate(9600);
        parameters.AddFrameFormat(row.m_Format.GetAsInteger());
        parameters.SetAddressRange(row.m_First, row.m_Last);

        DetectionRun const found = Detect("Modbus Serial", parameters);
        std::vector<std::string> expected;
        if (row.m_Found[0] != 0) {
            std::string text = row.m_Found;
            // Puts the port's path in place of the two characters "%s". The path differs from run
            // to run, so the table cannot hold it; each row that expects a find has to contain the
            // marker.
            text.replace(text.find("%s"), 2, slave.pty.PathA());
            expected.push_back(text);
        }
        // The whole list is compared, so a device reported twice or under a second protocol fails
        // as well as a missing one.
        EXPECT_EQ(found.m_Devices, expected) << row.m_Name;
        // With nothing found, the generated text must not hold a device either; checking the list
        // alone would miss that.
        if (expected.empty())
            EXPECT_FALSE(Contains(found.m_Configuration, "ModbusDevice")) << row.m_Name << found.m_Configuration;
    }
}

// The generated configuration of a serial find: the channel on the port
// with the protocol found, and beside it the unit's folder with "PLC" and
// the example tags reading through it.
TEST(ModbusDetect, SerialFindGeneratesChannelFolderAndDevice)
{
    std::string const why = SerialUnavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    SerialSlave slave;
    ASSERT_TRUE(slave.Start("ascii", {"--unit", "17"})) << slave.error;
    CAutoDetectParameters parameters;
    parameters.AddComPort(slave.pty.PathA());
    parameters.AddProtocol("Modbus ASCII");
    parameters.AddBaudRate(9600);
    parameters.AddFrameFormat(CAutoDetectSerialFrameFormat(7, 2, 0).GetAsInteger());
    // First and last are the same, so unit 17 alone is searched.
    parameters.SetAddressRange(17, 17);

    std::string const text = Detect("Modbus Serial", parameters).m_Configuration;
    // The channel is named after the last part of the port's path: a path ending in "/ttyA" gives
    // "ttyA".
    std::string const port = slave.pty.PathA().substr(slave.pty.PathA().rfind('/') + 1);
    // Matches the text exactly, with its tabs, CR LF ends and property order. Protocol 1 stands
    // for ASCII on a serial channel, and the unit is padded to three digits in the folder's name,
    // 17 becoming "017".
    EXPECT_TRUE(Contains(text, "\tModbusChannelSerial \"" + port + "\"\r\n\t\tMode := \"Baud=9600 Data=7 Parity=E "
                                                              "Stop=1\" Port := \"" + slave.pty.PathA() +
                                    "\" Protocol := 1;\r\n\tFolder \"Modbus_017\";"))
        << text;
    // The device sits inside the folder while the channel is beside it, so the reference starts
    // with ".." to go up one level.
    EXPECT_TRUE(Contains(text, "\t\tModbusDevice \"PLC\"\r\n\t\t\tChannel := \".." + port + "\" Unit := 17;\r\n\tEnd_Folder"))
        << text;
    // The example tags lie one level below "PLC" and reach it by the same kind of relative name.
    // 100001 is the first discrete input in six-digit notation.
    EXPECT_TRUE(Contains(text, "IODataSource := \"..PLC\" IOItemName := \"100001\"")) << text;
    EXPECT_TRUE(Contains(text, "Example Discrete Inputs")) << text;
    EXPECT_TRUE(Contains(text, "Example Holding Registers")) << text;
}

// The TCP detector probes port 502: one unit puts "PLC" beside the channel,
// a range of units a folder per unit found, all on one channel.
TEST(ModbusDetect, TCPFindOnPort502)
{
    // Ports below 1024 usually need extra rights to listen on, so the test is skipped with the
    // reason when 502 cannot be used.
    std::string const why = ZVTestPrivilegedPortSkip(502);
    if (!why.empty())
        GTEST_SKIP() << why;
    if (!ZVTestPythonPeer::HasModules({"pymodbus"}))
        GTEST_SKIP() << "python3-pymodbus is not installed";
    // One server answers for units 1 and 2 and serves both rows; the rows differ only in how far
    // the detector searches.
    ZVTestPythonPeer peer(Script, {"tcp", "--port", "502", "--unit", "1", "--unit", "2"});
    ASSERT_TRUE(peer.Started()) << peer.Error();

    // Searching unit 1 alone gives a device text without a unit number, although unit 2 would
    // answer too. Searching 1 to 2 names the unit in each text and gives each its own folder.
    struct Row {
        unsigned int m_Last;
        std::vector<std::string> m_Devices;
        std::vector<char const*> m_Places;
    } const rows[] = {
        {1, {"Modbus TCP Device 127.0.0.1"}, {"\tModbusDevice \"PLC\""}},
        {2,
         {"Modbus TCP Device 127.0.0.1 (UnitID 1)", "Modbus TCP Device 127.0.0.1 (UnitID 2)"},
         {"\"Modbus UnitID 1\"", "\"Modbus UnitID 2\""}},
    };
    for (Row const& row : rows) {
        CAutoDetectParameters parameters;
        parameters.AddProtocol("Modbus TCP");
        // Start and end are the same address, which keeps the scan to the one host where the slave
        // listens.
        parameters.SetIPAddressRange(CAutoDetectParameters::DefaultIPAddress, CAutoDetectParameters::DefaultIPAddress);
        parameters.SetAddressRange(1, row.m_Last);
        DetectionRun const found = Detect("Modbus TCP", parameters);
        EXPECT_EQ(found.m_Devices, row.m_Devices);
        std::string const& text = found.m_Configuration;
        EXPECT_TRUE(Contains(text, "ModbusChannelTCP")) << text;
        EXPECT_TRUE(Contains(text, "Port := \"502\"")) << text;
        for (char const* place : row.m_Places)
            EXPECT_TRUE(Contains(text, place)) << text;
        // The first and last occurrence coincide only if the channel appears once. The earlier
        // check that it appears at all is needed too, since two failed searches would also compare
        // equal.
        EXPECT_EQ(text.find("ModbusChannelTCP"), text.rfind("ModbusChannelTCP")) << text;
        EXPECT_TRUE(Contains(text, "Example Discrete Inputs")) << text;
        EXPECT_TRUE(Contains(text, "Example Holding Registers")) << text;
    }
}

} // namespace ZV_TEST_FILE_ID
