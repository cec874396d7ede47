#include "OmronFINSUdpServer.h"

#include "BaseTag.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "MetadataTagType.h"
#include "OmronDetect.h"
#include "OmronModule.h"
#include "OutputLog.h"
#include "TagConfiguration.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Bytes = std::vector<uint8_t>;

class RoutedTagType : public MetadataTagType {
public:
    RoutedTagType() : MetadataTagType(g_OmronModule, "OmronRoutedTestTag", 100, 0, nullptr, 0) {}
};

RoutedTagType& TestType()
{
    static RoutedTagType type;
    return type;
}

// A tag that counts what the server routes to it.
class RoutedTag : public CBaseTag {
public:
    using CBaseTag::CBaseTag;
    MetadataTagType const& GetMetadataTagType() const override { return TestType(); }
    void OnRxRoutedData(uint8_t const* data, unsigned int size) override
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        m_Received.emplace_back(data, data + size);
        m_Arrived.notify_all();
    }
    std::vector<Bytes> Received()
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        return m_Received;
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Arrived.wait_for(lock, std::chrono::seconds(30), [&] { return m_Received.size() >= count; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Arrived;
    std::vector<Bytes> m_Received;
};

// The server's name as its thread is called.
class NamedServer : public COmronFINSUdpServer {
public:
    using COmronFINSUdpServer::COmronFINSUdpServer;
    std::string Name() const { return m_szName; }
};

struct ServerRig {
    CDriverManager manager;
    CDataFormatSettings formats;
    COutputLogToString log;
    CDriverInstanceCollection collection{manager, nullptr, formats, 3, &log};
    NamedServer server{&log, collection, manager, 0};
    RoutedTag* first = AddTag("Plant.First", 11);
    RoutedTag* second = AddTag("Plant.Second", 12);

    ServerRig() { server.SetBindAddress(htonl(INADDR_LOOPBACK)); }
    ~ServerRig()
    {
        server.StopSocketThread();
        collection.StopDriverInstances(log);
    }

    RoutedTag* AddTag(std::string const& name, uint32_t id)
    {
        TagCreationContext context(collection, TestType(), name);
        context.m_Identification = {id, 1};
        auto* tag = new RoutedTag(context);
        CConfigurationWriteLock const write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(nullptr, tag, TagConfigChangeClientCreate, TagConfiguration{100, {}, {}});
        return tag;
    }
};

sockaddr_in Peer(uint16_t port, char const* address = "127.0.0.1")
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address, &peer.sin_addr);
    return peer;
}

// A FINS reply to (network, node, unit) from node 9: full header, 0501,
// end code 0.
Bytes Reply(uint8_t network, uint8_t node, uint8_t unit)
{
    return {0xC0, 0, 2, network, node, unit, 0, 9, 0, 1, 0x05, 0x01, 0, 0};
}

void Route(COmronFINSUdpServer& server, Bytes const& datagram, sockaddr_in from)
{
    server.OnRxData(-1, &from, sizeof from, datagram.data(), static_cast<unsigned int>(datagram.size()));
}

// Units rise across the tags and detectors of one server, whatever their
// network and node, and a unit given back is not handed out again at once.
TEST(OmronFINSUdpServer, UnitsRiseAcrossChannelsAndDetectors)
{
    ServerRig r;
    auto detector = std::make_shared<COmronFINSDetectorLink>(nullptr);
    EXPECT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.first->GetIdentification()), 1);
    EXPECT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.second->GetIdentification()), 2);
    EXPECT_EQ(r.server.RegisterFINSForwardToDeviceDetector(0, 7, detector), 3);
    EXPECT_EQ(r.server.RegisterFINSForwardToTag(1, 5, r.first->GetIdentification()), 4);
    r.server.UnRegisterFINSForward(OmronFINSEndPoint(0, 5, 1));
    EXPECT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.first->GetIdentification()), 5);
    EXPECT_NE(r.log.GetOutputLog().find("Registered FINS Network 0 Node 5 Unit 2 to forward to TagId 1:12"),
              std::string::npos)
        << r.log.GetOutputLog();
    EXPECT_NE(r.log.GetOutputLog().find("Registered FINS Network 0 Node 7 Unit 3 to forward to UDP Detector"),
              std::string::npos);
    EXPECT_NE(r.log.GetOutputLog().find("UnRegistered FINS Network 0 Node 5 Unit 1"), std::string::npos);
}

// With every unit of a (network, node) pair taken, registration fails and
// says so; other pairs still get units.
TEST(OmronFINSUdpServer, NoFreeUnitFailsTheRegistration)
{
    ServerRig r;
    for (int i = 0; i < 256; ++i)
        ASSERT_GE(r.server.RegisterFINSForwardToTag(0, 5, r.first->GetIdentification()), 0) << i;
    EXPECT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.second->GetIdentification()), -1);
    EXPECT_NE(r.log.GetOutputLog().find("No free FINS unit for Network 0 Node 5"), std::string::npos);
    EXPECT_GE(r.server.RegisterFINSForwardToTag(0, 6, r.second->GetIdentification()), 0);
}

// Which tag a datagram reaches: by the unit it is addressed to, and only from
// the channel's peer (its port, or 9600 with static conversion).
TEST(OmronFINSUdpServer, RoutesByUnitFromThePeerOnly)
{
    ServerRig r;
    sockaddr_in const plc = Peer(9601);
    ASSERT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.first->GetIdentification(), &plc, false), 1);
    ASSERT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.second->GetIdentification(), &plc, true), 2);
    Bytes const unit1 = Reply(0, 5, 1);

    struct Row {
        char const* what;
        Bytes datagram;
        sockaddr_in from;
        size_t first;
        size_t second;
    } const rows[] = {
        {"unit 2 from the peer", Reply(0, 5, 2), plc, 0, 1},
        {"unit 1 from the peer", Reply(0, 5, 1), plc, 1, 1},
        {"9 bytes", Bytes(unit1.begin(), unit1.begin() + 9), plc, 1, 1},
        {"unit 1 from another port", Reply(0, 5, 1), Peer(9700), 1, 1},
        {"unit 1 from port 9600 without static conversion", Reply(0, 5, 1), Peer(9600), 1, 1},
        {"unit 2 from port 9600 with static conversion", Reply(0, 5, 2), Peer(9600), 1, 2},
        {"unit 2 from another host", Reply(0, 5, 2), Peer(9601, "127.0.0.2"), 1, 2},
        {"unit 3 (nobody)", Reply(0, 5, 3), plc, 1, 2},
        {"another node", Reply(0, 6, 1), plc, 1, 2},
    };
    for (Row const& row : rows) {
        Route(r.server, row.datagram, row.from);
        EXPECT_EQ(r.first->Received().size(), row.first) << row.what;
        EXPECT_EQ(r.second->Received().size(), row.second) << row.what;
    }
    EXPECT_EQ(r.first->Received().at(0), Reply(0, 5, 1));
    // The 9-byte datagram is not even counted as dropped.
    EXPECT_EQ(r.server.GetDroppedCount(), 5u);
}

// A datagram for a unit nobody holds goes without a routing line.
TEST(OmronFINSUdpServer, UnknownUnitIsDroppedWithoutALogLine)
{
    ServerRig r;
    r.server.SetOutputLog(nullptr);
    ASSERT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.first->GetIdentification()), 1);
    r.server.SetOutputLog(&r.log);
    std::string const before = r.log.GetOutputLog();
    Route(r.server, Reply(0, 5, 9), Peer(9600));
    std::string const added = r.log.GetOutputLog().substr(before.size());
    EXPECT_EQ(added.find("FINS msg"), std::string::npos) << added;
    EXPECT_EQ(added.find("simulator"), std::string::npos) << added;
    EXPECT_EQ(r.server.GetDroppedCount(), 1u);
}

// The UDP detector's forwarder holds one reference to its link from
// BeginDetection to EndDetection; routed datagrams reach the detector's
// protocol while it is registered.
TEST(OmronFINSUdpServer, DetectorForwarderHoldsOneReferenceWhileDetecting)
{
    ServerRig r;
    auto* detector = new COmronDetectUDP(nullptr, &r.server);
    long const idle = detector->GetServerLink().use_count();
    ASSERT_TRUE(detector->BeginDetection());
    EXPECT_EQ(detector->GetServerLink().use_count(), idle + 1);
    {
        std::vector<COmronFINSUdpServer::FINSForward> const forwarders = r.server.GetForwarders();
        ASSERT_EQ(forwarders.size(), 1u);
        EXPECT_EQ(forwarders[0].m_Key, detector->GetPLCAddress().m_Source);
        EXPECT_EQ(forwarders[0].m_Key.m_Unit, 1);
    }
    detector->EndDetection();
    EXPECT_EQ(detector->GetServerLink().use_count(), idle);
    EXPECT_TRUE(r.server.GetForwarders().empty());
    detector->Release();
}

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name))
                names.push_back(name);
        }
        closedir(tasks);
    }
    return names;
}

// Over a loopback socket: a datagram sent to the server reaches the tag of
// its unit, SendFINSData leaves from the server's port, and the thread named
// after the port stops.
TEST(OmronFINSUdpServer, LoopbackReceiveSendAndStop)
{
    ServerRig r;
    EXPECT_EQ(NamedServer(nullptr, r.collection, r.manager).Name(), "UdpSvr@9600");
    // The string log is not for two threads.
    r.server.SetOutputLog(nullptr);
    ASSERT_TRUE(r.server.StartSocketThread());
    uint16_t const port = r.server.GetPort();
    ASSERT_NE(port, 0);
    std::string const name = "UdpSvr@" + std::to_string(port);
    EXPECT_EQ(r.server.Name(), name);

    int const plc = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = Peer(0);
    ASSERT_EQ(bind(plc, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    getsockname(plc, reinterpret_cast<sockaddr*>(&local), &length);
    ASSERT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.second->GetIdentification(), &local, false), 1);

    Bytes const reply = Reply(0, 5, 1);
    sockaddr_in const to = Peer(port);
    ASSERT_EQ(sendto(plc, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to),
              static_cast<ssize_t>(reply.size()));
    ASSERT_TRUE(r.second->WaitFor(1));
    EXPECT_EQ(r.second->Received()[0], reply);

    Bytes const request{0x80, 0, 2, 0, 9, 0, 0, 5, 1, 1, 0x05, 0x01};
    ASSERT_TRUE(r.server.SendFINSData(local, request.data(), static_cast<unsigned int>(request.size())));
    pollfd wait{plc, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 30000), 1);
    uint8_t received[64];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t const count =
        recvfrom(plc, received, sizeof received, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    EXPECT_EQ(Bytes(received, received + (count > 0 ? count : 0)), request);
    EXPECT_EQ(ntohs(from.sin_port), port) << "the request must leave from the server's port";
    close(plc);

    std::vector<std::string> const running = ThreadNames();
    EXPECT_NE(std::find(running.begin(), running.end(), name.substr(0, 15)), running.end());
    r.server.StopSocketThread();
    EXPECT_FALSE(r.server.IsSocketServerRunning());
    EXPECT_FALSE(r.server.SendFINSData(local, request.data(), static_cast<unsigned int>(request.size())));
}

// Datagrams routed on the server's thread while channels register and leave
// on another: each reaches only the tag that holds its unit at the time, and
// the server stops cleanly (a race here shows under the thread sanitizer).
TEST(OmronFINSUdpServer, RoutingWhileChannelsComeAndGo)
{
    ServerRig r;
    r.server.SetOutputLog(nullptr);
    ASSERT_TRUE(r.server.StartSocketThread());
    int const plc = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = Peer(0);
    ASSERT_EQ(bind(plc, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    getsockname(plc, reinterpret_cast<sockaddr*>(&local), &length);
    // The first tag keeps unit 1 throughout; the second comes and goes.
    ASSERT_EQ(r.server.RegisterFINSForwardToTag(0, 5, r.first->GetIdentification(), &local, false), 1);
    sockaddr_in const to = Peer(r.server.GetPort());
    constexpr int Rounds = 200;
    for (int i = 0; i < Rounds; ++i) {
        int const unit = r.server.RegisterFINSForwardToTag(0, 5, r.second->GetIdentification(), &local, false);
        ASSERT_GT(unit, 1);
        for (uint8_t target : {static_cast<uint8_t>(unit), uint8_t(1)}) {
            Bytes const reply = Reply(0, 5, target);
            sendto(plc, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
        }
        r.server.UnRegisterFINSForward(OmronFINSEndPoint(0, 5, static_cast<uint8_t>(unit)));
        // One round in flight at a time: a burst would overrun the socket.
        ASSERT_TRUE(r.first->WaitFor(i + 1)) << i;
    }
    close(plc);
    r.server.StopSocketThread();
    std::vector<Bytes> const first = r.first->Received();
    EXPECT_EQ(first.size(), static_cast<size_t>(Rounds));
    for (Bytes const& datagram : first)
        EXPECT_EQ(datagram[5], 1);
    for (Bytes const& datagram : r.second->Received())
        EXPECT_NE(datagram[5], 1);
}

// A datagram for a (network, node) no forwarder holds goes to the simulator
// hook of that pair, whose answer is sent back to the sender on the socket
// the datagram came in on.
TEST(OmronFINSUdpServer, SimulatorHookAnswersUnroutedDatagrams)
{
    ServerRig r;
    r.server.AddSimulatorHook(0, 9, [](uint8_t const* request, unsigned int length, uint8_t* reply,
                                       unsigned int& replyLength, bool& fromFINSPort) {
        if (length < 12 || request[10] != 0x05)
            return false;
        uint8_t const answer[] = {0xC0, 0, 2, request[6], request[7], request[8], 0, 9, 0, request[9], 5, 1, 0, 0};
        std::copy(answer, answer + sizeof answer, reply);
        replyLength = sizeof answer;
        fromFINSPort = false;
        return true;
    });
    int const server = socket(AF_INET, SOCK_DGRAM, 0);
    int const client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Peer(0);
    ASSERT_EQ(bind(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(client, reinterpret_cast<sockaddr*>(&address), &length);

    Bytes const request{0x80, 0, 2, 0, 9, 0, 0, 7, 3, 0x21, 0x05, 0x01};
    pollfd wait{client, POLLIN, 0};
    r.server.OnRxData(server, &address, sizeof address, request.data(), static_cast<unsigned int>(request.size()));
    ASSERT_EQ(poll(&wait, 1, 30000), 1);
    uint8_t received[64];
    ssize_t const count = recv(client, received, sizeof received, 0);
    EXPECT_EQ(Bytes(received, received + (count > 0 ? count : 0)),
              (Bytes{0xC0, 0, 2, 0, 7, 3, 0, 9, 0, 0x21, 5, 1, 0, 0}));
    EXPECT_NE(r.log.GetOutputLog().find("Redirect FINS msg to simulator..."), std::string::npos);

    Bytes const refused{0x80, 0, 2, 0, 9, 0, 0, 7, 3, 0x22, 0x06, 0x01};
    r.server.OnRxData(server, &address, sizeof address, refused.data(), static_cast<unsigned int>(refused.size()));
    EXPECT_NE(r.log.GetOutputLog().find("No reply from simulator"), std::string::npos);
    close(server);
    close(client);
}

} // namespace ZV_TEST_FILE_ID
