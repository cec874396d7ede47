// The channels on running tasks: the serial channel over a pty pair and the
// initiating TCP channel on the kit's recording collection, and the
// listening channel in a running tag database with outstations that
// connect to it over loopback sockets and announce themselves with
// unsolicited responses.
#include "BaseTagChannel.h"
#include "CommProtocolDNP3Full.h"
#include "ConfigurationLock.h"
#include "DNP3Outstation.h"
#include "DNP3TagChannelSerial.h"
#include "DriverCore.h"
#include "DNP3TagChannelTCP.h"
#include "DNP3TagOutstation.h"
#include "DNP3IODataSource.h"
#include "DNP3TcpServer.h"
#include "DNP3TestFrames.h"
#include "DriverInstance.h"
#include "FakePlugin.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVTestDissector.h"
#include "ZVTestFreePort.h"
#include "ZVTestPluginBench.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using dnp3_frames::Bytes;
using zv_plugin_bench::ZVTestPluginBench;
using Clock = std::chrono::steady_clock;

// The fake driver's instance with DNP3 channels added as the tag database
// adds them; the tasks run on the system clock.
struct ChannelRig {
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());

    ~ChannelRig() { collection.StopDriverInstances(log); }

    template <typename Tag>
    Tag* Add(MetadataTagType const& type, std::map<std::string, CValue> const& values, std::string const& name = "Line")
    {
        TagConfiguration const configuration = Configuration(type, values);
        TagCreationContext context(collection, type, name);
        context.m_pDriverInstance = instance;
        context.m_Identification = {static_cast<uint32_t>(50 + name.size()), 1};
        TagConfiguration copy = configuration;
        context.m_pConfiguration = &copy;
        auto* tag = static_cast<Tag*>(type.GetCreatable()->CreateTag(context));
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, tag, TagConfigChangeClientCreate, configuration);
        return tag;
    }
    static TagConfiguration Configuration(MetadataTagType const& type, std::map<std::string, CValue> const& values)
    {
        return BuildTagConfiguration(MetadataTagMemoryLayout(378, type), 1, values);
    }
    void Change(CBaseTag* tag, MetadataTagType const& type, std::map<std::string, CValue> const& values)
    {
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.ChangeDriverTagConfiguration(tag, TagConfigChangeClientEdit, Configuration(type, values));
    }
    bool StartAndWaitRunning(CBaseTagChannel& channel)
    {
        collection.StartTasks(0, log);
        for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            if (channel.IsChannelTaskRunning())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

CValue Retries(unsigned char retries)
{
    return CValue(retries);
}

// The protocol carries the master address and the port's name; a new
// "DataLinkRetries" reaches the running link at once.
TEST(DNP3Channel, SerialChannelTakesDataLinkChangesWhileRunning)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    ChannelRig r;
    std::map<std::string, CValue> values = {{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)},
                                            {"SourceAddress", CValue(static_cast<unsigned short>(7))},
                                            {"DataLinkRetries", Retries(2)},
                                            {"DataLinkTimeout", CValue(1500LL, ET_TIME)}};
    auto* channel = r.Add<DNP3TagChannelSerial>(MetadataDNP3ChannelSerial(), values);
    ASSERT_TRUE(r.StartAndWaitRunning(*channel));
    CommProtocolDNP3Full* protocol = channel->GetProtocol();
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->GetName(), pty.PathA());
    EXPECT_EQ(protocol->GetMasterAddress(), 7);
    EXPECT_EQ(protocol->GetDataLinkRetryCount(), 2);
    EXPECT_EQ(protocol->GetDataLinkTimeout(), 1500);

    values["DataLinkRetries"] = Retries(4);
    r.Change(channel, MetadataDNP3ChannelSerial(), values);
    EXPECT_EQ(channel->GetProtocol(), protocol) << "the running path was built again";
    EXPECT_EQ(protocol->GetDataLinkRetryCount(), 4);
}

// An initiating channel takes new data-link settings only when its I/O is
// built again, that is while it does not run.
TEST(DNP3Channel, InitiatingChannelKeepsItsDataLinkSettingsWhileRunning)
{
    ChannelRig r;
    std::map<std::string, CValue> values = {{"Host", CValue("127.0.0.1", ET_WSTRING)},
                                            {"Port", CValue(std::to_string(ZVTestFreePort()).c_str(), ET_WSTRING)},
                                            {"DataLinkRetries", Retries(2)}};
    auto* channel = r.Add<DNP3TagChannelTCP>(MetadataDNP3ChannelTCP(), values);
    EXPECT_FALSE(channel->IsListeningChannel());
    CommProtocolDNP3Full* built = channel->GetProtocol();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetName(), "127.0.0.1");
    EXPECT_EQ(built->GetMasterAddress(), 101);

    // Not running yet: the I/O is built again with the new setting.
    values["DataLinkRetries"] = Retries(3);
    r.Change(channel, MetadataDNP3ChannelTCP(), values);
    CommProtocolDNP3Full* protocol = channel->GetProtocol();
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->GetDataLinkRetryCount(), 3);

    ASSERT_TRUE(r.StartAndWaitRunning(*channel));
    values["DataLinkRetries"] = Retries(5);
    r.Change(channel, MetadataDNP3ChannelTCP(), values);
    EXPECT_EQ(channel->GetProtocol(), protocol);
    EXPECT_EQ(protocol->GetDataLinkRetryCount(), 3);
    EXPECT_EQ(channel->GetDataLinkSettings().m_Retries, 5) << "the channel keeps the setting for the next build";
}

TEST(DNP3Channel, ListeningPortOutOfRangeIsAConfigurationError)
{
    ChannelRig r;
    auto* channel = r.Add<DNP3TagChannelTCP>(
        MetadataDNP3ChannelTCP(),
        {{"EndPointType", CValue(static_cast<unsigned char>(1))}, {"Port", CValue("70000", ET_WSTRING)}});
    ASSERT_TRUE(channel->IsListeningChannel());
    ASSERT_NE(channel->GetChannelTask(), nullptr);
    EXPECT_EQ(channel->GetChannelTask()->GetChannelState(), ChannelStateInvalidConfig);
    EXPECT_NE(channel->GetChannelTask()->GetChannelStateText().find("'70000'"), std::string::npos)
        << channel->GetChannelTask()->GetChannelStateText();
}

// The end point with its accepting step open to the test.
class AcceptingServer : public DNP3TcpServer {
public:
    using DNP3TcpServer::DNP3TcpServer;
    std::unique_ptr<DNP3TCPConnection> Accept(int link)
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        close(fds[1]);
        return std::unique_ptr<DNP3TCPConnection>(
            static_cast<DNP3TCPConnection*>(CreateNewClientConnection(fds[0], link)));
    }
};

std::string Registered(DNP3TcpServer::DNP3TCPConnection& connection)
{
    std::string text;
    for (uint16_t address : {10, 11, 12})
        if (DNP3Outstation* outstation = connection.GetProtocol().FindOutstation(address)) {
            text += std::to_string(address) + " ";
            outstation->Release();
        }
    return text;
}

// A link takes the outstation addresses and data-link settings the channel
// has when it is accepted; later ones reach only links accepted later.
TEST(DNP3Channel, AcceptedLinksTakeTheSettingsOfTheirTime)
{
    ChannelRig r;
    std::map<std::string, CValue> values = {{"EndPointType", CValue(static_cast<unsigned char>(1))},
                                            {"DataLinkRetries", Retries(2)}};
    auto* channel = r.Add<DNP3TagChannelTCP>(MetadataDNP3ChannelTCP(), values);
    AcceptingServer server(r.collection, r.instance->GetTask(), channel, r.instance->GetTask().GetNextParentTaskId(),
                           false, 3);
    EXPECT_TRUE(server.AddDNP3Outstation(10));
    EXPECT_FALSE(server.AddDNP3Outstation(10));
    auto first = server.Accept(1);
    EXPECT_EQ(first->GetProtocol().GetName(), "Link #1");
    EXPECT_EQ(first->GetProtocol().GetMasterAddress(), 3);
    EXPECT_EQ(first->GetProtocol().GetDataLinkRetryCount(), 2);
    EXPECT_EQ(first->GetActionOnTransactionTimeout(), 2);

    EXPECT_TRUE(server.AddDNP3Outstation(11));
    values["DataLinkRetries"] = Retries(4);
    r.Change(channel, MetadataDNP3ChannelTCP(), values);
    auto second = server.Accept(2);
    EXPECT_EQ(Registered(*first), "10 ");
    EXPECT_EQ(Registered(*second), "10 11 ");
    EXPECT_EQ(first->GetProtocol().GetDataLinkRetryCount(), 2);
    EXPECT_EQ(second->GetProtocol().GetDataLinkRetryCount(), 4);

    server.RemoveDNP3Outstation(10);
    EXPECT_EQ(Registered(*server.Accept(3)), "11 ");
}

// What a link's protocol hands up: an unsolicited response of the
// outstation with an analog input.
void Unsolicited(DNP3TcpServer::DNP3TCPConnection& link, uint16_t from, int32_t value)
{
    Bytes const objects = dnp3_frames::AnalogInput(7, value);
    IORxFrameByteArray frame(objects.data(), static_cast<unsigned int>(objects.size()));
    MessageHintsReceive hints(0);
    hints.SetIntValue(0, from);
    hints.SetIntValue(4, 1);
    hints.SetUnsolicited();
    link.ProcessRxMessage(hints, frame);
}

// On a serial or initiating channel an unsolicited response goes to the
// outstation child with the sender's address; another address is dropped.
TEST(DNP3Channel, UnsolicitedResponseReachesTheOutstationWithItsAddress)
{
    ChannelRig r;
    auto* channel = r.Add<DNP3TagChannelSerial>(MetadataDNP3ChannelSerial(), {});
    auto* outstation = r.Add<DNP3TagOutstation>(
        MetadataDNP3TagDevice(),
        {{"Channel", CValue("Line", ET_WSTRING)}, {"OutstationAddress", CValue(static_cast<unsigned short>(10))}},
        "O10");
    {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.ProcessPostConfigurationChangeSet();
    }
    CommProtocolDNP3Full* protocol = channel->GetProtocol();
    ASSERT_NE(protocol, nullptr);
    DNP3Outstation* registered = protocol->FindOutstation(10);
    ASSERT_NE(registered, nullptr) << "the outstation did not register its address";
    registered->Release();

    for (uint16_t from : {11, 10}) {
        Bytes const objects = dnp3_frames::AnalogInput(7, from);
        IORxFrameByteArray frame(objects.data(), static_cast<unsigned int>(objects.size()));
        MessageHintsReceive hints(0);
        hints.SetIntValue(0, from);
        hints.SetUnsolicited();
        channel->ProcessUnsolicitedReply(hints, frame);
    }
    auto const points = outstation->GetDNP3DataSource().GetPointsCopy();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points.begin()->second.m_Value.GetDINT(), 10);
}

// An outstation bound to a live link is not taken over by another one; a
// link that goes leaves alone an outstation that is bound elsewhere by then.
TEST(DNP3Channel, OutstationBindingFollowsItsLink)
{
    ChannelRig r;
    auto* channel = r.Add<DNP3TagChannelTCP>(MetadataDNP3ChannelTCP(),
                                             {{"EndPointType", CValue(static_cast<unsigned char>(1))}});
    auto* outstation = r.Add<DNP3TagOutstation>(
        MetadataDNP3TagDevice(),
        {{"Channel", CValue("Line", ET_WSTRING)}, {"OutstationAddress", CValue(static_cast<unsigned short>(10))}},
        "O10");
    {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.ProcessPostConfigurationChangeSet();
    }
    ASSERT_EQ(outstation->GetDeviceChannel(), channel);
    AcceptingServer server(r.collection, r.instance->GetTask(), channel, r.instance->GetTask().GetNextParentTaskId(),
                           false, 3);
    server.AddDNP3Outstation(10);
    auto first = server.Accept(1);
    auto second = server.Accept(2);
    auto value = [&] {
        auto points = outstation->GetDNP3DataSource().GetPointsCopy();
        return points.empty() ? -1 : points.begin()->second.m_Value.GetDINT();
    };

    Unsolicited(*first, 10, 1);
    EXPECT_EQ(first->GetSeenOutstations(), std::set<uint16_t>{10});
    EXPECT_FALSE(outstation->IsBoundToOtherConnection(&first->GetQueue()));
    Unsolicited(*second, 10, 2);
    EXPECT_TRUE(second->GetSeenOutstations().empty());
    EXPECT_EQ(value(), 1) << "the second link's data was taken";

    // The outstation leaves its link (its configuration changed) and comes
    // back on the second one; the first link then goes.
    outstation->RemoveFromParent(TagConfigChangeClientEdit);
    outstation->AttachToParent("Channel", channel);
    Unsolicited(*second, 10, 3);
    EXPECT_EQ(value(), 3);
    first.reset();
    EXPECT_FALSE(outstation->IsBoundToOtherConnection(&second->GetQueue()));
    EXPECT_TRUE(outstation->IsBoundToOtherConnection(nullptr)) << "the second link lost its outstation";
    second.reset();
    EXPECT_FALSE(outstation->IsBoundToOtherConnection(nullptr));
    EXPECT_EQ(outstation->GetDeviceState(), PLCDeviceStateWaitForConnection);
}

// An outstation's end of a TCP link to the listening channel.
class Outstation {
public:
    explicit Outstation(uint16_t port)
    {
        m_Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bConnected = connect(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Outstation() { Close(); }
    bool IsConnected() const { return m_bConnected; }
    void Send(Bytes const& bytes) const { EXPECT_EQ(write(m_Fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void Close()
    {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }
    // The next whole frame the master sent (empty after 10 s).
    Bytes ReadFrame()
    {
        for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            if (size_t const length = dnp3_frames::FrameLength(m_Pending)) {
                Bytes frame(m_Pending.begin(), m_Pending.begin() + static_cast<long>(length));
                m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<long>(length));
                return frame;
            }
            pollfd wait{m_Fd, POLLIN, 0};
            if (poll(&wait, 1, 100) != 1)
                continue;
            unsigned char buffer[512];
            ssize_t const n = read(m_Fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_Pending.insert(m_Pending.end(), buffer, buffer + n);
        }
        return {};
    }

private:
    int m_Fd = -1;
    bool m_bConnected = false;
    Bytes m_Pending;
};

// Waits until a driver log file of the bench holds the text.
testing::AssertionResult WaitForDriverLog(ZVTestPluginBench& bench, std::string const& text)
{
    for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
        if (bench.GetLogAndFolderText().find(text) != std::string::npos)
            return testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return testing::AssertionFailure() << "no driver log line with '" << text << "'";
}

// Waits until the double-word I/O tag holds the value with quality 192.
testing::AssertionResult WaitForPoint(ZVTestPluginBench& bench, std::string const& tag, uint32_t expected)
{
    return bench.WaitForValue(tag, std::to_string(expected), 192);
}

// Outstations 10 and 11 report over one accepted link and both bind to it;
// a second link cannot take outstation 10 over while the first one lives;
// when the first link closes both wait for a connection again and the
// second link may then take outstation 10. An unknown address binds
// nothing. Every frame the master sends back decodes as DNP3. The
// outstations never answer the restart sequence: a reply time-out longer
// than the test keeps it from failing (and the points from taking the
// failure's quality) before the links change, however slow the machine.
TEST(DNP3Channel, ListeningChannelBindsOutstationsByTheirUnsolicitedResponses)
{
    int const port = ZVTestFreePort();
    ASSERT_NE(port, 0);
    ZVTestPluginBench bench;
    // The I/O tags are the Core driver's (the test links this plug-in, whose
    // entry the bench would take for the Core's).
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_dnp3"));
    ASSERT_TRUE(bench.Start("DNP3ChannelTCP L EndPointType:=1 Port:='" + std::to_string(port) +
                            "' SourceAddress:=3 ReplyTimeout:=T#60s;\n"
                            "DNP3TagOutstation O10 Channel:='L' OutstationAddress:=10;\n"
                            "DNP3TagOutstation O11 Channel:='L' OutstationAddress:=11;\n"
                            "IODataTagDword A10 IODataSource:='.O10' IOItemName:='AI 7';\n"
                            "IODataTagDword A11 IODataSource:='.O11' IOItemName:='AI 7';\n"))
        << bench.GetLog();
    ASSERT_TRUE(bench.WaitForChannelState("L", ChannelStateOnline));
    EXPECT_TRUE(bench.WaitForValue("O10.DeviceState", "5"));

    Outstation first(static_cast<uint16_t>(port));
    ASSERT_TRUE(first.IsConnected());
    // No outstation tag has address 99: the link drops its response.
    first.Send(dnp3_frames::Unsolicited(99, 3, 0, dnp3_frames::AnalogInput(7, 5)));
    EXPECT_TRUE(WaitForDriverLog(bench, "unknown source address 99"));
    first.Send(dnp3_frames::Unsolicited(10, 3, 0, dnp3_frames::AnalogInput(7, 1234)));
    ASSERT_TRUE(WaitForPoint(bench, "A10", 1234)) << bench.GetLogAndFolderText();
    first.Send(dnp3_frames::Unsolicited(11, 3, 0, dnp3_frames::AnalogInput(7, 55)));
    EXPECT_TRUE(WaitForPoint(bench, "A11", 55));

    // The master confirms each unsolicited response it took and starts
    // bringing the outstations on line (the restart sequence begins by
    // disabling unsolicited responses). Every frame decodes as DNP3.
    std::vector<Bytes> sent;
    std::set<std::string> confirmed;
    for (int i = 0; i < 8 && confirmed.size() < 2; ++i) {
        Bytes frame = first.ReadFrame();
        ASSERT_FALSE(frame.empty());
        sent.push_back(frame);
        // User data of 3 bytes with function 0: a confirm, to 10 or 11.
        if (frame[2] == 8 && frame[12] == 0x00)
            confirmed.insert(std::to_string(frame[4]));
    }
    EXPECT_EQ((std::set<std::string>{"10", "11"}), confirmed);
    ZVDissectorResult const decoded =
        ZVCheckFramesWithDissector(sent, ZVDissectorTransport::Tcp, 20000, "dnp3", {"dnp3.al.func", "dnp3.dst"});
    if (!decoded.skipped) {
        EXPECT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.Field(0, "dnp3.al.func"), "0");
        EXPECT_EQ(decoded.Field(0, "dnp3.dst"), "10");
    }

    Outstation second(static_cast<uint16_t>(port));
    ASSERT_TRUE(second.IsConnected());
    second.Send(dnp3_frames::Unsolicited(10, 3, 1, dnp3_frames::AnalogInput(7, 999)));
    EXPECT_TRUE(WaitForDriverLog(bench, "Outstation 10 is connected from 127.0.0.1"));
    EXPECT_TRUE(WaitForPoint(bench, "A10", 1234));

    first.Close();
    EXPECT_TRUE(WaitForDriverLog(bench, "Set Outstation 10 to 'Wait for Connection'"));
    EXPECT_TRUE(WaitForDriverLog(bench, "Set Outstation 11 to 'Wait for Connection'"));
    // The lines of one closed link are written together: 99 never bound.
    EXPECT_EQ(bench.GetLogAndFolderText().find("Set Outstation 99"), std::string::npos);
    EXPECT_TRUE(bench.WaitForQuality("A10", 32));
    EXPECT_TRUE(bench.WaitForQuality("A11", 32));
    EXPECT_TRUE(bench.WaitForValue("O11.DeviceState", "5"));

    second.Send(dnp3_frames::Unsolicited(10, 3, 2, dnp3_frames::AnalogInput(7, 999)));
    EXPECT_TRUE(WaitForPoint(bench, "A10", 999));
}

} // namespace ZV_TEST_FILE_ID
