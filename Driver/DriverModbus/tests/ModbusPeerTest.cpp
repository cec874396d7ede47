// The plug-in in a running tag database against pymodbus as the slave
// (tests/fixtures/ModbusSlave.py), over loopback TCP (Modbus TCP, RTU over
// TCP) and over a socat pty pair (RTU, ASCII): I/O tags and register blocks
// read the slave's tables, writes land in its tables, and the device follows
// the slave's answers, silences and restarts. Through the host program, a
// client of the native protocol reads what a register block reads and
// writes tags with tag commands and SQL statements, and an OPC UA client
// (node-opcua) writes tags and reads what the slave refuses.
#include "BaseTag.h"
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "CompositeValue.h"
#include "ConfigurationLock.h"
#include "DataSubscriptionClient.h"
#include "DriverCore.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "IOItemValue.h"
#include "ServerReqTagCommand.h"
#include "TagCompletionCodes.h"
#include "TagManager.h"
#include "ValueQualityStatus.h"
#include "ZVTestEmptyTrustStore.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestHostWithPlugins.h"
#include "ZVTestNativeClient.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestOpcUaWrites.h"
#include "ZVTestPluginBench.h"
#include "ZVTestProcess.h"
#include "ZVTestPtyPair.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestSqlRequests.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The hosts these tests start make client TLS contexts (the partner link
// among them); the tests trust their peers explicitly, so none of them loads
// the system's trust store (see ZVTestEmptyTrustStore.h).
ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();

namespace {

using zv_plugin_bench::ZVTestPluginBench;

std::string const Script = std::string(ZV_TEST_FIXTURES) + "/ModbusSlave.py";

// Why the peer cannot run here; empty when it can.
std::string PeerUnavailable(bool serial)
{
    std::vector<std::string> modules{"pymodbus"};
    if (serial)
        modules.push_back("serial_asyncio");
    if (!ZVTestPythonPeer::HasModules(modules))
        return "python3-pymodbus (and python3-serial-asyncio for serial lines) is not installed";
    if (serial && !ZVTestPtyPair::Available())
        return "socat is not installed";
    return {};
}

// The slave and the channel that reaches it.
struct Slave {
    enum Transport { TCP, RTUOverTCP, RTU, ASCII };

    explicit Slave(Transport transport, std::vector<std::string> options = {})
        : m_Transport(transport), m_Options(std::move(options))
    {}

    bool IsSerial() const { return m_Transport == RTU || m_Transport == ASCII; }

    // Starts the slave (on the port it had, once it ran on TCP).
    testing::AssertionResult Start()
    {
        static char const* const modes[] = {"tcp", "rtu-over-tcp", "rtu", "ascii"};
        std::vector<std::string> args{modes[m_Transport]};
        if (IsSerial()) {
            if (m_Pty.PathA().empty() && !m_Pty.Start(m_Dir.Path(), m_Error))
                return testing::AssertionFailure() << m_Error;
            args.push_back(m_Pty.PathB());
        } else if (m_Port != 0) {
            args.insert(args.end(), {"--port", std::to_string(m_Port)});
        }
        args.insert(args.end(), m_Options.begin(), m_Options.end());
        m_pPeer = std::make_unique<ZVTestPythonPeer>(Script, args);
        if (!m_pPeer->Started())
            return testing::AssertionFailure() << m_pPeer->Error();
        if (!IsSerial())
            m_Port = m_pPeer->Port();
        return testing::AssertionSuccess();
    }
    void Stop()
    {
        if (m_pPeer)
            m_pPeer->Finish();
        m_pPeer.reset();
    }

    // The channel "Line" to the slave.
    std::string Channel() const
    {
        std::string const timing = " ReplyTimeout:=T#300ms Retries:=2 ReconnectDelay:=T#200ms;\n";
        if (IsSerial())
            return "ModbusChannelSerial Line Port:='" + m_Pty.PathA() +
                   "' Mode:='Baud=9600 Parity=N Data=8 Stop=1' Protocol:=" + (m_Transport == ASCII ? "1" : "0") +
                   timing;
        return "ModbusChannelTCP Line Host:='127.0.0.1' Port:='" + std::to_string(m_Port) +
               "' Protocol:=" + (m_Transport == RTUOverTCP ? "1" : "0") + timing;
    }

    // Waits for the slave's next report of a write ("SET <function>
    // <table> <address> <values>"), which must be line.
    testing::AssertionResult ExpectWrite(std::string const& line)
    {
        std::string got;
        if (!m_pPeer || !m_pPeer->ReadLine(got, 30000))
            return testing::AssertionFailure() << "the slave reported no write; expected '" << line << "'";
        if (got == line)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the slave reported '" << got << "'; expected '" << line << "'";
    }

    Transport m_Transport;
    std::vector<std::string> m_Options;
    ZVTestTempDir m_Dir;
    ZVTestPtyPair m_Pty;
    std::string m_Error;
    unsigned short m_Port = 0;
    std::unique_ptr<ZVTestPythonPeer> m_pPeer;
};

// A device "PLC" at unit 1 with fast timers.
std::string Device(std::string const& name, std::string const& more = {})
{
    return "ModbusDevice " + name + " Channel:='Line' Unit:=1 CommCheckInterval:=T#300ms ScanInterval:=T#100ms" +
           more + ";\n";
}

std::string Tag(char const* type, std::string const& name, char const* source, char const* item,
                std::string const& more = {})
{
    return std::string(type) + " " + name + " IODataSource:='" + source + "' IOItemName:='" + item + "'" + more +
           ";\n";
}

testing::AssertionResult StartBench(ZVTestPluginBench& bench, std::string const& tags)
{
    // The test program links this plug-in as well as the Core driver: both
    // are registered whichever plug-in entry the bench found first.
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    testing::AssertionResult const loaded = bench.LoadPlugin("drv_modbus");
    if (!loaded)
        return loaded;
    return bench.Start(tags);
}

CValue Words(std::vector<uint16_t> const& words)
{
    CValue value(ET_COMPOSITE);
    value.SetCompositeValue(new CCompositeValue(ET_WORD, static_cast<unsigned>(words.size()), words.data()));
    return value;
}

CValue Item(char const* address)
{
    return CValue(address, ET_WSTRING);
}

// Waits until the property no longer shows text.
testing::AssertionResult WaitForChange(ZVTestPluginBench& bench, std::string const& path, std::string const& text)
{
    auto const end = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
    while (std::chrono::steady_clock::now() < end) {
        if (!bench.WaitForValue(path, text, -1, std::chrono::milliseconds(0)))
            return testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return testing::AssertionFailure() << "'" << path << "' stayed '" << text << "'";
}

// A number read back as a whole number (-1 when it is none).
long long WholeNumber(CValue value)
{
    CErrorLogToNull quiet;
    ErrorLocationNull where;
    return value.ChangeType(quiet, where, ET_LINT) ? static_cast<long long>(value.GetLINT()) : -1;
}

// Prepares and executes the statement on the client's link.
std::unique_ptr<ZVTestSqlExecute> RunSql(ZVTestNativeClient& client, std::string const& sql,
                                         std::vector<CValue> parameters = {})
{
    ZVTestSqlPrepare prepare(sql);
    EXPECT_TRUE(client.Link().ProcessRequestUntilComplete(&prepare)) << client.Log();
    EXPECT_TRUE(prepare.GetSuccess()) << sql << ": " << prepare.Messages();
    auto execute = std::make_unique<ZVTestSqlExecute>(prepare.m_Id, std::move(parameters));
    EXPECT_TRUE(client.Link().ProcessRequestUntilComplete(execute.get())) << client.Log();
    return execute;
}

class ModbusPeer : public testing::TestWithParam<Slave::Transport> {};

} // namespace

// Every table read through the device and through register blocks, both
// word orders, and every write function, on each transport.
TEST_P(ModbusPeer, ReadsAndWritesTheSlavesTables)
{
    Slave slave(GetParam());
    std::string const why = PeerUnavailable(slave.IsSerial());
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(slave.Start());
    std::string const tags =
        slave.Channel() + Device("PLC", " HasCommand22:=TRUE") + Device("Swapped", " WordOrder:=1") +
        Device("NoSingleCoil", " HasCommand05:=FALSE") +
        "ModbusRegisterBlock Block Device:='PLC' Register:='40011' RegisterCount:=5 ScanInterval:=T#100ms;\n"
        "ModbusRegisterBlock Inputs Device:='PLC' Register:='10001' RegisterCount:=20 ScanInterval:=T#100ms;\n" +
        Tag("IODataTagWord", "Holding", "PLC", "40001", " AllowControls:=TRUE") +
        Tag("IODataTagWord", "Input", "PLC", "30003") + Tag("IODataTagDigital", "Coil", "PLC", "00002") +
        Tag("IODataTagDigital", "CoilOff", "PLC", "00003") + Tag("IODataTagDigital", "Discrete", "PLC", "10004") +
        Tag("IODataTagDword", "High", "PLC", "40005") + Tag("IODataTagDword", "Low", "Swapped", "40005") +
        Tag("IODataTagWord", "InBlock", "Block", "40012") + Tag("IODataTagDigital", "BlockBit", "Inputs", "10007") +
        Tag("IODataTagDigital", "BlockBitOff", "Inputs", "10008");
    ZVTestPluginBench bench;
    ASSERT_TRUE(StartBench(bench, tags)) << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "15", 192)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("PLC.ActualPollMethod", "1"));
    EXPECT_TRUE(bench.WaitForValue("Holding", "1000", 192));
    EXPECT_TRUE(bench.WaitForValue("Input", "2002", 192));
    EXPECT_TRUE(bench.WaitForValue("Coil", "TRUE", 192));
    EXPECT_TRUE(bench.WaitForValue("CoilOff", "FALSE", 192));
    EXPECT_TRUE(bench.WaitForValue("Discrete", "TRUE", 192));
    EXPECT_TRUE(bench.WaitForValue("High", std::to_string(1004u * 65536u + 1005u), 192));
    EXPECT_TRUE(bench.WaitForValue("Low", std::to_string(1005u * 65536u + 1004u), 192));
    EXPECT_TRUE(bench.WaitForValue("InBlock", "1011", 192));
    EXPECT_TRUE(bench.WaitForValue("BlockBit", "TRUE", 192));
    EXPECT_TRUE(bench.WaitForValue("BlockBitOff", "FALSE", 192));

    // Function 6 from a tag write; the value comes back in the next scan.
    EXPECT_TRUE(bench.ExpectCommand("Holding", "WriteValue", {CValue(static_cast<long long>(4321), ET_UINT)}, 0));
    EXPECT_TRUE(slave.ExpectWrite("SET 6 h 0 4321"));
    EXPECT_TRUE(bench.WaitForValue("Holding", "4321", 192));
    // Functions 5, 15, 16 and 22 from the direct writes.
    // A number that is no Boolean sends nothing: the next write the slave
    // reports is the one after it.
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteBit", {Item("00005"), CValue(2.0)}, TagCompletionOutOfRange,
                                    "cannot be written as BOOL"));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteBit", {Item("00005"), CValue(true)}, 0));
    EXPECT_TRUE(slave.ExpectWrite("SET 5 c 4 1"));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteWord", {Item("00017"), Words({0x8001})}, 0));
    EXPECT_TRUE(slave.ExpectWrite("SET 15 c 16 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1"));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteWord", {Item("40021"), Words({7, 8, 9})}, 0));
    EXPECT_TRUE(slave.ExpectWrite("SET 16 h 20 7 8 9"));
    // 1030 is 0x406: bit 3 set makes 0x40E.
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteBit", {Item("40031.3"), CValue(true)}, 0));
    EXPECT_TRUE(slave.ExpectWrite("SET 22 h 30 1038"));
    // Without function 22: read, then function 6 with the bit cleared.
    EXPECT_TRUE(bench.WaitForValue("Swapped.DeviceState", "15", 192));
    EXPECT_TRUE(bench.ExpectCommand("Swapped", "DirectWriteBit", {Item("40031.3"), CValue(false)}, 0));
    EXPECT_TRUE(slave.ExpectWrite("SET 6 h 30 1030"));
    // Without function 5 a coil takes function 15.
    EXPECT_TRUE(bench.WaitForValue("NoSingleCoil.DeviceState", "15", 192));
    EXPECT_TRUE(bench.ExpectCommand("NoSingleCoil", "DirectWriteBit", {Item("00010"), CValue(true)}, 0));
    EXPECT_TRUE(slave.ExpectWrite("SET 15 c 9 1"));
}

std::string TransportName(testing::TestParamInfo<Slave::Transport> const& info)
{
    static char const* const names[] = {"TCP", "RTUOverTCP", "RTU", "ASCII"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Transports, ModbusPeer,
                         testing::Values(Slave::TCP, Slave::RTUOverTCP, Slave::RTU, Slave::ASCII), TransportName);

// An exception turns the tag's quality bad (device failure), and a write
// that meets one fails with its text; a write to an address that does not parse fails
// with the parse message and sends nothing; a device whose channel does not
// exist is an orphan and never checked; a unit the slave does not serve
// times out and its device goes off line; the slave stopping and starting
// again takes the device off line and back.
TEST(ModbusPeerFaults, ExceptionsSilenceAndRestart)
{
    std::string const why = PeerUnavailable(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    Slave slave(Slave::TCP);
    ASSERT_TRUE(slave.Start());
    std::string const tags = slave.Channel() + Device("PLC") +
                             "ModbusDevice Ghost Channel:='Line' Unit:=9 CommCheckInterval:=T#300ms;\n"
                             "ModbusDevice Lost Channel:='Nowhere' Unit:=1;\n" +
                             Tag("IODataTagWord", "Holding", "PLC", "40001") +
                             Tag("IODataTagWord", "Missing", "PLC", "40200");
    ZVTestPluginBench bench;
    ASSERT_TRUE(StartBench(bench, tags)) << bench.GetLog();

    EXPECT_TRUE(bench.WaitForValue("Holding", "1000", 192)) << bench.GetLog();
    // Refused by the slave, which answers: a device failure, not a lost link.
    EXPECT_TRUE(bench.WaitForQuality("Missing", 12));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteWord", {Item("40200"), Words({1})}, 13,
                                    "Modbus Exception 02 - Illegal Data Address"));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteWord", {Item("4x"), Words({1})}, 2,
                                    "Tag 'PLC': '4x' is not a valid address of the device."));
    EXPECT_TRUE(bench.ExpectCommand("PLC", "DirectWriteBit", {Item("00003"), CValue(true)}, 0));
    EXPECT_TRUE(slave.ExpectWrite("SET 5 c 2 1"));
    {
        CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
        CBaseTag const* lost = bench.GetDatabase()->GetTagManager().FindDriverTag("Lost");
        ASSERT_NE(lost, nullptr);
        EXPECT_TRUE(lost->IsOrphanTag());
    }
    EXPECT_TRUE(bench.WaitForValue("Lost.DeviceState", "8", 12));
    EXPECT_TRUE(bench.ExpectCommand("Lost", "DirectWriteBit", {Item("00003"), CValue(true)}, 2));
    EXPECT_TRUE(bench.WaitForValue("Ghost.DeviceState", "2", 24));
    EXPECT_TRUE(bench.WaitForValue("Ghost.DeviceStateText", "No response"));
    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "15", 192));

    slave.Stop();
    EXPECT_TRUE(WaitForChange(bench, "PLC.DeviceState", "15"));
    EXPECT_TRUE(bench.WaitForQuality("Holding", 24));
    ASSERT_TRUE(slave.Start());
    EXPECT_TRUE(bench.WaitForValue("PLC.DeviceState", "15", 192)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Holding", "1000", 192));
}

// The host program started on a temporary folder loads the plug-in
// installed beside it and runs the channel, device and register block of
// its configuration against the slave: a client of the native protocol,
// logged on to the host, reads the block's value at good quality, and sees
// the quality turn bad when the slave stops.
TEST(ModbusPeerHost, AClientOfTheHostReadsTheSlave)
{
    std::string const why = PeerUnavailable(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    Slave slave(Slave::TCP);
    ASSERT_TRUE(slave.Start());
    std::string const tags =
        slave.Channel() + Device("PLC") +
        "ModbusRegisterBlock Block Device:='PLC' Register:='40011' RegisterCount:=5 ScanInterval:=T#100ms;\n" +
        Tag("IODataTagWord", "InBlock", "Block", "40012");
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MODBUS_PLUGIN_PATH});
    std::string error;
    ASSERT_TRUE(host.Start(tags, error, {"-guest"})) << error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(host.Root(), host.Port())) << client.Log() << "\n" << host.Log();

    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty("InBlock", nullptr, 0);
    CValueQualityStatus const read = ZVTestPollSubscriptionUntil(client.Link(), subscription, id, [](CValueQualityStatus const& v) {
        return v.m_Status == CValueQualityStatus::StatusValid && v.m_Quality == 192;
    });
    EXPECT_EQ(read.m_Quality, 192) << host.Log();
    // A word tag: the register as an unsigned 16-bit value.
    ASSERT_EQ(read.m_Value.GetType(), ET_UINT) << read.m_Value.GetTypeName(false);
    EXPECT_EQ(read.m_Value.GetUINT(), 1011);

    slave.Stop();
    CValueQualityStatus const lost =
        ZVTestPollSubscriptionUntil(client.Link(), subscription, id, [](CValueQualityStatus const& v) { return v.m_Quality != 192; });
    EXPECT_EQ(lost.m_Quality, 24) << host.Log();
    EXPECT_EQ(host.Stop(), 0);
}

// Starts the host on the given tags with guest logons allowed and the guest
// given the right to write every tag.
bool StartWhereTheGuestWrites(ZVTestHostWithPlugins& host, std::string const& tags, std::string& error,
                              std::vector<std::string> more = {})
{
    std::filesystem::create_directories(host.Root() + "/Security");
    ZVTestWriteFile(host.Root() + "/Security/user-rights.conf", "Guest: World=Write;\n");
    more.insert(more.begin(), "-guest");
    return host.Start(tags, error, more);
}

// The host started where the guest writes (with the more arguments), and a
// guest's client linked to it.
void StartWithGuestClient(ZVTestHostWithPlugins& host, std::string const& tags, ZVTestNativeClient& client,
                          std::vector<std::string> const& more = {})
{
    std::string error;
    ASSERT_TRUE(StartWhereTheGuestWrites(host, tags, error, more)) << error;
    ASSERT_TRUE(client.ConnectAsGuest(host.Root(), host.Port())) << client.Log() << "\n" << host.Log();
}

// Waits until the host reads the tag from the slave with good quality: a
// write before the device is on line is refused as off line.
bool ReadsGood(ZVTestNativeClient& client, char const* tag)
{
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty(tag, nullptr, 0);
    return ZVTestPollSubscriptionUntil(client.Link(), subscription, id, [](CValueQualityStatus const& v) {
               return v.m_Status == CValueQualityStatus::StatusValid && v.m_Quality == 192;
           }).m_Quality == 192;
}

// A number written as text to a word tag, by a client of the host: the text
// is read whole, as the same number written as a number would be ("1e1" is
// 10); a text that is no number or holds a number the word cannot hold is
// refused, and then the slave receives nothing and the internal tag keeps
// its value.
TEST(ModbusPeerHost, TextWrittenToAWordTagIsReadWholeOrRefused)
{
    std::string const why = PeerUnavailable(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    Slave slave(Slave::TCP);
    ASSERT_TRUE(slave.Start());
    std::string const tags = slave.Channel() + Device("PLC") +
                             Tag("IODataTagWord", "Holding", "PLC", "40001", " AllowControls:=TRUE") +
                             "InternalWord Count;\n";
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MODBUS_PLUGIN_PATH});
    ZVTestNativeClient client;
    ASSERT_NO_FATAL_FAILURE(StartWithGuestClient(host, tags, client));
    ASSERT_TRUE(ReadsGood(client, "Holding")) << host.Log();
    CDataSubscriptionClient subscription(1);
    unsigned const count = subscription.AddAbsoluteProperty("Count", nullptr, 0);

    struct Row {
        char const* text;
        ElementaryType type;
        // 0 when written; the value then reaches the slave and the tag.
        uint8_t code;
        unsigned written;
        char const* message;
    };
    Row const rows[] = {
        {"1e1", ET_STRING, 0, 10, ""},
        {"7", ET_WSTRING, 0, 7, ""},
        {"16#FF", ET_STRING, 0, 255, ""},
        {"2.5", ET_STRING, TagCompletionOutOfRange, 0, "the value 2.5 cannot be written as"},
        {"2.9", ET_STRING, TagCompletionOutOfRange, 0, "the value 2.9 cannot be written as"},
        {"3.5", ET_WSTRING, TagCompletionOutOfRange, 0, "the value 3.5 cannot be written as"},
        {"2abc", ET_STRING, TagCompletionTypeMismatch, 0, "Could not convert '2abc'"},
        {"70000", ET_STRING, TagCompletionOutOfRange, 0, "the value 70000 cannot be written as"},
        {"-1", ET_STRING, TagCompletionOutOfRange, 0, "the value -1 cannot be written as"},
        {"12", ET_STRING, 0, 12, ""},
    };
    unsigned last = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.text) + (row.type == ET_STRING ? " as STRING" : " as WSTRING"));
        CValue const argument(row.text, row.type);
        for (char const* tag : {"Holding", "Count"}) {
            SCOPED_TRACE(tag);
            ServerReqTagCommand command(tag, "WriteValue", 1, &argument);
            ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&command)) << client.Log();
            EXPECT_EQ(command.GetResultCode(), row.code) << command.GetErrorText();
            EXPECT_NE(command.GetErrorText().find(row.message), std::string::npos) << command.GetErrorText();
        }
        if (row.code != 0)
            continue;
        // The slave reports each write in order: a refused one before this
        // one would show here instead of it.
        EXPECT_TRUE(slave.ExpectWrite("SET 6 h 0 " + std::to_string(row.written)));
        CValueQualityStatus const read = ZVTestPollSubscriptionUntil(
            client.Link(), subscription, count, [&](CValueQualityStatus const& v) { return v.m_Value.GetUINT() == row.written; });
        EXPECT_EQ(read.m_Value.GetUINT(), row.written);
        last = row.written;
    }
    EXPECT_EQ(last, 12u);
    EXPECT_EQ(host.Stop(), 0);
}

// Values sent as text with SQL Prepare and Execute, as most SQL tools send
// every parameter, by a client of the host: an UPDATE of a tag's value reads
// the text whole, as a tag command does ("1e1" is 10), and refuses a text
// that is no number or holds a number the tag cannot hold, naming the
// parameter; the slave then receives nothing and the tag keeps its value.
TEST(ModbusPeerHost, SqlTextParametersAreReadWholeOrRefused)
{
    std::string const why = PeerUnavailable(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    Slave slave(Slave::TCP);
    ASSERT_TRUE(slave.Start());
    std::string const tags = slave.Channel() + Device("PLC") +
                             Tag("IODataTagWord", "Holding", "PLC", "40001", " AllowControls:=TRUE") +
                             "InternalWord Count;\nInternalDword Total;\nInternalLword Big;\n";
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MODBUS_PLUGIN_PATH});
    ZVTestNativeClient client;
    ASSERT_NO_FATAL_FAILURE(StartWithGuestClient(host, tags, client));
    ASSERT_TRUE(ReadsGood(client, "Holding")) << host.Log();

    struct Row {
        char const* table;
        char const* tag;
        char const* text;
        ElementaryType type;
        long long written;   // -1: refused
    };
    Row const rows[] = {
        {"InternalWord", "Count", "1e1", ET_STRING, 10},
        {"InternalWord", "Count", "2abc", ET_STRING, -1},
        {"InternalDword", "Total", "2.5", ET_STRING, -1},
        {"InternalDword", "Total", " 7 ", ET_WSTRING, 7},
        {"InternalLword", "Big", "0x10", ET_STRING, -1},
        {"InternalLword", "Big", "16#10", ET_STRING, 16},
        {"IODataTagWord", "Holding", "2.5", ET_STRING, -1},
        {"IODataTagWord", "Holding", "1e1", ET_STRING, 10},
        {"IODataTagWord", "Holding", "2abc", ET_STRING, -1},
        {"IODataTagWord", "Holding", "70000", ET_WSTRING, -1},
        {"IODataTagWord", "Holding", "12", ET_WSTRING, 12},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.tag) + " '" + row.text + "'");
        std::string const where = std::string(" FROM ") + row.table + " WHERE FullName = '" + row.tag + "'";
        std::unique_ptr<ZVTestSqlExecute> const before = RunSql(client, "SELECT Value" + where);
        ASSERT_TRUE(before->GetSuccess() && before->m_Rows.size() == 1) << before->Messages();
        long long const kept = WholeNumber(before->m_Rows[0][0]);
        std::unique_ptr<ZVTestSqlExecute> const update =
            RunSql(client, std::string("UPDATE ") + row.table + " SET Value = ? WHERE FullName = '" + row.tag + "'",
                   {CValue(row.text, row.type)});
        if (row.written < 0) {
            EXPECT_FALSE(update->GetSuccess()) << "modified " << update->m_Modified;
            EXPECT_NE(update->Messages().find("parameter 1"), std::string::npos) << update->Messages();
        } else {
            EXPECT_TRUE(update->GetSuccess()) << update->Messages();
            EXPECT_EQ(update->m_Modified, 1u);
        }
        long long const expected = row.written < 0 ? kept : row.written;
        if (std::string(row.tag) == "Holding" && row.written >= 0) {
            // The slave reports each write in order: a refused one before
            // this one would show here instead of it.
            EXPECT_TRUE(slave.ExpectWrite("SET 6 h 0 " + std::to_string(expected)));
        }
        // The tag's value read back (the Modbus tag once the slave's next
        // scan brought it).
        long long value = -2;
        for (int attempt = 0; attempt < 3000 && value != expected; ++attempt) {
            std::unique_ptr<ZVTestSqlExecute> const after = RunSql(client, "SELECT Value" + where);
            ASSERT_TRUE(after->GetSuccess() && after->m_Rows.size() == 1) << after->Messages();
            value = WholeNumber(after->m_Rows[0][0]);
            if (value != expected)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(host.Stop(), 0);
}

// The slave and node-opcua, for OPC UA writes through the host: the test
// is skipped without them (failed when node-opcua should be there).
void RequireNodeOpcUaWrites(std::string& package)
{
    std::string const why = PeerUnavailable(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    std::string skip;
    std::string const skipped = "the OPC UA writes are not tried with node-opcua";
    package = ZVTestNodeOpcUa(skipped, skip);
    if (package.empty()) {
        if (skip.ends_with(skipped))
            GTEST_SKIP() << skip;
        FAIL() << skip;
    }
}

// The host on the tags with an OPC UA port of its own, a guest's client
// linked, and the tag named reading good from the slave.
void StartWithOpcUa(ZVTestHostWithPlugins& host, std::string const& tags, int& uaPort, ZVTestNativeClient& client,
                    char const* goodTag)
{
    uaPort = ZVTestFreePort();
    ASSERT_NE(uaPort, 0);
    ASSERT_NO_FATAL_FAILURE(StartWithGuestClient(host, tags, client, {"-opcua", "-opcuaport", std::to_string(uaPort)}));
    ASSERT_TRUE(ReadsGood(client, goodTag)) << host.Log();
}

// Runs opcua-writes.js against the host's OPC UA port with the plan (a
// JSON list of [node id, data type, value]).
ZVTestOpcUaWriteRun OpcUaWrites(ZVTestHostWithPlugins& host, std::string const& package, int port,
                                std::string const& plan)
{
    return ZVTestOpcUaWrites(ZV_TEST_FIXTURES "/opcua-writes.js", package, host.Root() + "/home", port, plan,
                             ZVTestHostWithPlugins::WaitMs);
}

// The plan of the rows' writes, each to the Value of the tag row.node as a
// row.type of the JSON row.value.
template <typename Row, size_t N>
std::string OpcUaWritePlan(Row const (&rows)[N])
{
    std::string plan = "[";
    for (Row const& row : rows)
        plan += std::string(plan.size() > 1 ? "," : "") + "[\"ns=1;s=" + row.node + ".Value\",\"" + row.type +
                "\"," + row.value + "]";
    return plan + "]";
}

// OPC UA writes to a Boolean tag, an internal one and a Modbus coil, by a
// node-opcua client of the host: a Boolean, or the number 0 or 1, is
// written; NaN and every other number are refused out of range and the
// slave receives nothing. A Boolean written to a word tag is written as 1,
// as the value conversion makes a Boolean a number.
TEST(ModbusPeerHost, OpcUaWritesToBooleanTagsTakeOnlyTrueOrFalse)
{
    std::string package;
    RequireNodeOpcUaWrites(package);
    if (IsSkipped() || HasFatalFailure())
        return;
    Slave slave(Slave::TCP);
    ASSERT_TRUE(slave.Start());
    std::string const tags = slave.Channel() + Device("PLC") +
                             Tag("IODataTagDigital", "Coil", "PLC", "00001", " AllowControls:=TRUE") +
                             "InternalDigital Flag;\nInternalWord Count;\n";
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MODBUS_PLUGIN_PATH});
    int uaPort = 0;
    ZVTestNativeClient client;
    ASSERT_NO_FATAL_FAILURE(StartWithOpcUa(host, tags, uaPort, client, "Coil"));

    struct Row {
        char const* node;
        char const* type;
        char const* value;   // JSON
        char const* status;
        char const* written;   // what the slave then receives; null: nothing
    };
    Row const rows[] = {
        {"Coil", "Double", "\"NaN\"", "BadOutOfRange", nullptr},
        {"Coil", "Double", "2", "BadOutOfRange", nullptr},
        {"Coil", "Double", "0.5", "BadOutOfRange", nullptr},
        {"Coil", "Int32", "-1", "BadOutOfRange", nullptr},
        {"Coil", "Boolean", "true", "Good", "SET 5 c 0 1"},
        {"Coil", "Double", "0", "Good", "SET 5 c 0 0"},
        {"Coil", "Int32", "1", "Good", "SET 5 c 0 1"},
        {"Coil", "Boolean", "false", "Good", "SET 5 c 0 0"},
        {"Flag", "Double", "\"NaN\"", "BadOutOfRange", nullptr},
        {"Flag", "Double", "2", "BadOutOfRange", nullptr},
        {"Flag", "Float", "0.5", "BadOutOfRange", nullptr},
        {"Flag", "Boolean", "true", "Good", nullptr},
        {"Flag", "Byte", "0", "Good", nullptr},
        {"Count", "Boolean", "true", "Good", nullptr},
    };
    ZVTestOpcUaWriteRun const writes = OpcUaWrites(host, package, uaPort, OpcUaWritePlan(rows));
    EXPECT_TRUE(writes.done) << writes.output;
    ASSERT_EQ(writes.statuses.size(), std::size(rows)) << writes.output;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string(rows[i].node) + " " + rows[i].type + " " + rows[i].value);
        EXPECT_EQ(writes.statuses[i], rows[i].status) << writes.output;
        // The slave reports each write in order: one of a refused value
        // would show here in place of the next accepted one.
        if (rows[i].written != nullptr)
            EXPECT_TRUE(slave.ExpectWrite(rows[i].written));
    }

    // What the internal tags hold now: the last accepted writes.
    std::unique_ptr<ZVTestSqlExecute> const flag =
        RunSql(client, "SELECT Value FROM InternalDigital WHERE FullName = 'Flag'");
    ASSERT_TRUE(flag->GetSuccess() && flag->m_Rows.size() == 1) << flag->Messages();
    EXPECT_EQ(WholeNumber(flag->m_Rows[0][0]), 0);
    std::unique_ptr<ZVTestSqlExecute> const count =
        RunSql(client, "SELECT Value FROM InternalWord WHERE FullName = 'Count'");
    ASSERT_TRUE(count->GetSuccess() && count->m_Rows.size() == 1) << count->Messages();
    EXPECT_EQ(WholeNumber(count->m_Rows[0][0]), 1);
    EXPECT_EQ(host.Stop(), 0);
}


// A 32-bit floating-point item (IOItemType 6) takes a non-zero number only
// when it stays a normal non-zero single: 1e-50, -1e-60 and a number that
// would be a subnormal single are refused like 1e39 is, by a tag command,
// an SQL UPDATE and an OPC UA Write alike, and the slave receives nothing
// (pymodbus would otherwise get [0, 0], or -0). A Double tag refuses a
// whole number it cannot hold exactly (Int64 2^53 + 1, UInt64 2^64 - 1)
// instead of storing its rounded neighbour. A write to the device once it
// is down is answered as its read is: no communication.
TEST(ModbusPeerHost, NumbersAFloatCannotHoldAreRefused)
{
    std::string package;
    RequireNodeOpcUaWrites(package);
    if (IsSkipped() || HasFatalFailure())
        return;
    Slave slave(Slave::TCP);
    ASSERT_TRUE(slave.Start());
    std::string const tags =
        slave.Channel() + Device("PLC") +
        Tag("IODataTagAnalog", "Real", "PLC", "40001", " IOItemType:=6 AllowControls:=TRUE") +
        "InternalAnalog Level;\n";
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MODBUS_PLUGIN_PATH});
    int uaPort = 0;
    ZVTestNativeClient client;
    ASSERT_NO_FATAL_FAILURE(StartWithOpcUa(host, tags, uaPort, client, "Real"));

    // Through a tag command and an SQL UPDATE; each accepted value is what
    // the slave reports next, so a refused one sent before it would show.
    struct Row {
        CValue value;
        char const* written;   // the slave's report; null: refused
    };
    Row const rows[] = {
        {CValue(1e-50), nullptr},
        {CValue(-1e-60), nullptr},
        {CValue(1e-40), nullptr},           // a subnormal single
        {CValue(1e-40f), nullptr},          // the same, given as a REAL
        {CValue("1e-50", ET_STRING), nullptr},
        {CValue(1e39), nullptr},
        {CValue(2.5), "SET 16 h 0 16416 0"},
        {CValue(1.17549435e-38), "SET 16 h 0 128 0"},   // the least normal single
        {CValue(-0.0), "SET 16 h 0 32768 0"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(IOItemValue::ValueText(row.value));
        ServerReqTagCommand command("Real", "WriteValue", 1, &row.value);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&command)) << client.Log();
        std::unique_ptr<ZVTestSqlExecute> const update =
            RunSql(client, "UPDATE IODataTagAnalog SET Value = ? WHERE FullName = 'Real'", {row.value});
        if (row.written == nullptr) {
            EXPECT_EQ(command.GetResultCode(), TagCompletionOutOfRange) << command.GetErrorText();
            EXPECT_FALSE(update->GetSuccess()) << "modified " << update->m_Modified;
            continue;
        }
        EXPECT_EQ(command.GetResultCode(), 0) << command.GetErrorText();
        EXPECT_TRUE(update->GetSuccess()) << update->Messages();
        EXPECT_TRUE(slave.ExpectWrite(row.written));
        EXPECT_TRUE(slave.ExpectWrite(row.written));
    }

    // Through OPC UA Writes, to the float item and to a Double tag.
    struct UaRow {
        char const* node;
        char const* type;
        char const* value;   // JSON; an Int64 or UInt64 as [high, low]
        char const* status;
        char const* written;
    };
    UaRow const uaRows[] = {
        {"Real", "Double", "1e-50", "BadOutOfRange", nullptr},
        {"Real", "Double", "-1e-60", "BadOutOfRange", nullptr},
        {"Real", "Double", "1e-40", "BadOutOfRange", nullptr},
        {"Real", "Double", "1e39", "BadOutOfRange", nullptr},
        {"Real", "Float", "0.5", "Good", "SET 16 h 0 16128 0"},
        {"Level", "Int64", "[2097152, 1]", "BadOutOfRange", nullptr},        // 2^53 + 1
        {"Level", "UInt64", "[4294967295, 4294967295]", "BadOutOfRange", nullptr},
        {"Level", "Int64", "[2097152, 0]", "Good", nullptr},                 // 2^53
    };
    ZVTestOpcUaWriteRun const writes = OpcUaWrites(host, package, uaPort, OpcUaWritePlan(uaRows));
    ASSERT_EQ(writes.statuses.size(), std::size(uaRows)) << writes.output;
    for (size_t i = 0; i < std::size(uaRows); ++i) {
        SCOPED_TRACE(std::string(uaRows[i].node) + " " + uaRows[i].type + " " + uaRows[i].value);
        EXPECT_EQ(writes.statuses[i], uaRows[i].status) << writes.output;
        if (uaRows[i].written != nullptr)
            EXPECT_TRUE(slave.ExpectWrite(uaRows[i].written));
    }
    std::unique_ptr<ZVTestSqlExecute> const level =
        RunSql(client, "SELECT Value FROM InternalAnalog WHERE FullName = 'Level'");
    ASSERT_TRUE(level->GetSuccess() && level->m_Rows.size() == 1) << level->Messages();
    ASSERT_EQ(level->m_Rows[0][0].GetType(), ET_LREAL);
    EXPECT_EQ(level->m_Rows[0][0].GetLREAL(), 9007199254740992.0);

    // The device down: its read says no communication, and so does a write.
    slave.Stop();
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty("Real", nullptr, 0);
    EXPECT_EQ(ZVTestPollSubscriptionUntil(client.Link(), subscription, id,
                                          [](CValueQualityStatus const& v) { return v.m_Quality == 24; })
                  .m_Quality,
              24);
    ZVTestOpcUaWriteRun const down = OpcUaWrites(host, package, uaPort, "[[\"ns=1;s=Real.Value\",\"Double\",7]]");
    EXPECT_EQ(down.statuses, std::vector<std::string>{"BadNoCommunication"}) << down.output;
    EXPECT_EQ(host.Stop(), 0);
}

// A read the slave refuses (exception 2 for 40200, an address it does not
// have, as a mistyped one) shows the device's reason while the device
// answers: the tag reads as a device failure (over OPC UA Bad_DeviceFailure,
// as its write says), the device stays on line, and nothing says the link
// is lost. A write to an input register or a discrete input, which have no
// write function, is refused as not writable (a tag command's access
// denied, over OPC UA Bad_UserAccessDenied) and the slave receives nothing.
TEST(ModbusPeerHost, RefusedReadsAndReadOnlyItemsSayWhy)
{
    std::string package;
    RequireNodeOpcUaWrites(package);
    if (IsSkipped() || HasFatalFailure())
        return;
    Slave slave(Slave::TCP);
    ASSERT_TRUE(slave.Start());
    std::string const controls = " AllowControls:=TRUE";
    std::string const tags = slave.Channel() + Device("PLC") +
                             Tag("IODataTagWord", "Holding", "PLC", "40001", controls) +
                             Tag("IODataTagWord", "Missing", "PLC", "40200", controls) +
                             Tag("IODataTagWord", "Input", "PLC", "30001", controls) +
                             Tag("IODataTagDigital", "Discrete", "PLC", "10001", controls);
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MODBUS_PLUGIN_PATH});
    int uaPort = 0;
    ZVTestNativeClient client;
    ASSERT_NO_FATAL_FAILURE(StartWithOpcUa(host, tags, uaPort, client, "Holding"));

    CDataSubscriptionClient subscription(1);
    unsigned const missing = subscription.AddAbsoluteProperty("Missing", nullptr, 0);
    EXPECT_EQ(ZVTestPollSubscriptionUntil(client.Link(), subscription, missing,
                                          [](CValueQualityStatus const& v) { return v.m_Quality == 12; })
                  .m_Quality,
              12)
        << host.Log();

    struct Command {
        char const* tag;
        CValue value;
    };
    for (Command const& command : {Command{"Input", CValue(5.0)}, Command{"Discrete", CValue(true)}}) {
        SCOPED_TRACE(command.tag);
        ServerReqTagCommand write(command.tag, "WriteValue", 1, &command.value);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
        EXPECT_EQ(write.GetResultCode(), TagCompletionAccessDenied) << write.GetErrorText();
        EXPECT_NE(write.GetErrorText().find("read-only address"), std::string::npos) << write.GetErrorText();
    }

    struct UaRow {
        char const* node;
        char const* type;   // "Read": the value is read
        char const* value;
        char const* status;
        char const* written;
    };
    // The device stays on line: the holding register is read and written
    // after the refusals.
    UaRow const uaRows[] = {
        {"Missing", "Read", "null", "BadDeviceFailure", nullptr},
        {"Missing", "Double", "1", "BadDeviceFailure", nullptr},
        {"Input", "Double", "5", "BadUserAccessDenied", nullptr},
        {"Discrete", "Boolean", "true", "BadUserAccessDenied", nullptr},
        {"Holding", "Read", "null", "Good", nullptr},
        {"Holding", "Double", "7", "Good", "SET 6 h 0 7"},
    };
    ZVTestOpcUaWriteRun const writes = OpcUaWrites(host, package, uaPort, OpcUaWritePlan(uaRows));
    ASSERT_EQ(writes.statuses.size(), std::size(uaRows)) << writes.output;
    for (size_t i = 0; i < std::size(uaRows); ++i) {
        SCOPED_TRACE(std::string(uaRows[i].node) + " " + uaRows[i].type + " " + uaRows[i].value);
        EXPECT_EQ(writes.statuses[i], uaRows[i].status) << writes.output;
        // The slave reports each write in order: one to a read-only item
        // would show here in place of the holding register's.
        if (uaRows[i].written != nullptr)
            EXPECT_TRUE(slave.ExpectWrite(uaRows[i].written));
    }
    EXPECT_EQ(host.Stop(), 0);
}

// A whole number goes to a floating-point tag or item only when its type
// holds it exactly. A 32-bit float item, in both word orders, refuses
// DINT 16777217 (2^24 + 1) given to a tag command, and the same number
// given as an LREAL, instead of sending 16777216; an SQL UPDATE refuses
// Int64 2^53 + 1 and UInt64 2^64 - 1, bound as numbers or as text, for an
// internal Double tag and a 64-bit float item alike. The slave receives
// nothing for a refused write and the internal tag keeps its value.
TEST(ModbusPeerHost, WholeNumbersReachFloatItemsAndDoublesOnlyExactly)
{
    std::string const why = PeerUnavailable(false);
    if (!why.empty())
        GTEST_SKIP() << why;
    Slave slave(Slave::TCP);
    ASSERT_TRUE(slave.Start());
    std::string const tags =
        slave.Channel() + Device("PLC") + Device("Swapped", " WordOrder:=1") +
        Tag("IODataTagAnalog", "Real", "PLC", "40001", " IOItemType:=6 AllowControls:=TRUE") +
        Tag("IODataTagAnalog", "SwappedReal", "Swapped", "40003", " IOItemType:=6 AllowControls:=TRUE") +
        Tag("IODataTagAnalog", "Double", "PLC", "40005", " IOItemType:=7 AllowControls:=TRUE") +
        "InternalAnalog Level ApplyInitialValue:=1 InitialValue:=42;\n";
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MODBUS_PLUGIN_PATH});
    ZVTestNativeClient client;
    ASSERT_NO_FATAL_FAILURE(StartWithGuestClient(host, tags, client));
    for (char const* tag : {"Real", "SwappedReal", "Double"})
        ASSERT_TRUE(ReadsGood(client, tag)) << tag << "\n" << host.Log();

    struct CommandRow {
        char const* tag;
        CValue value;
        char const* written;   // the slave's report; null: refused
    };
    CommandRow const commands[] = {
        {"Real", CValue(16777217), nullptr},
        {"Real", CValue(16777217.0), nullptr},
        {"Real", CValue(-16777217), nullptr},
        {"Real", CValue(16777216), "SET 16 h 0 19328 0"},
        {"SwappedReal", CValue(16777217), nullptr},
        {"SwappedReal", CValue(123456789.0), nullptr},
        {"SwappedReal", CValue(16777218), "SET 16 h 2 1 19328"},
    };
    for (CommandRow const& row : commands) {
        SCOPED_TRACE(std::string(row.tag) + " " + IOItemValue::ValueText(row.value) + " " +
                     row.value.GetTypeName(false));
        ServerReqTagCommand command(row.tag, "WriteValue", 1, &row.value);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&command)) << client.Log();
        if (row.written == nullptr) {
            EXPECT_EQ(command.GetResultCode(), TagCompletionOutOfRange) << command.GetErrorText();
            continue;
        }
        EXPECT_EQ(command.GetResultCode(), 0) << command.GetErrorText();
        // The slave reports each write in order: a refused one sent before
        // this one would show here instead of it.
        EXPECT_TRUE(slave.ExpectWrite(row.written));
    }

    unsigned long long const beyond53 = (1ULL << 53) + 1;
    std::vector<CValue> const refused = {
        CValue(static_cast<long long>(beyond53), ET_LINT),
        CValue(static_cast<long long>(-static_cast<long long>(beyond53)), ET_LINT),
        CValue(static_cast<unsigned long long>(UINT64_MAX), ET_ULINT),
        CValue("9007199254740993", ET_STRING),
        CValue("18446744073709551615", ET_WSTRING),
    };
    struct Target {
        char const* table;
        char const* tag;
    };
    for (Target const target : {Target{"InternalAnalog", "Level"}, Target{"IODataTagAnalog", "Double"}}) {
        for (CValue const& value : refused) {
            SCOPED_TRACE(std::string(target.tag) + " " + IOItemValue::ValueText(value) + " " +
                         value.GetTypeName(false));
            std::unique_ptr<ZVTestSqlExecute> const update =
                RunSql(client, std::string("UPDATE ") + target.table + " SET Value = ? WHERE FullName = '" +
                                   target.tag + "'",
                       {value});
            EXPECT_FALSE(update->GetSuccess()) << "modified " << update->m_Modified;
            EXPECT_NE(update->Messages().find("parameter 1"), std::string::npos) << update->Messages();
        }
    }
    // 2^53 is a Double: it is written, and is the first write the slave
    // reports since the float items' last.
    std::unique_ptr<ZVTestSqlExecute> const exact =
        RunSql(client, "UPDATE IODataTagAnalog SET Value = ? WHERE FullName = 'Double'",
               {CValue(static_cast<long long>(1ULL << 53), ET_LINT)});
    EXPECT_TRUE(exact->GetSuccess()) << exact->Messages();
    EXPECT_TRUE(slave.ExpectWrite("SET 16 h 4 17216 0 0 0"));
    std::unique_ptr<ZVTestSqlExecute> const level =
        RunSql(client, "SELECT Value FROM InternalAnalog WHERE FullName = 'Level'");
    ASSERT_TRUE(level->GetSuccess() && level->m_Rows.size() == 1) << level->Messages();
    EXPECT_EQ(WholeNumber(level->m_Rows[0][0]), 42);
    EXPECT_EQ(host.Stop(), 0);
}

} // namespace ZV_TEST_FILE_ID
