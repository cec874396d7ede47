// The transactions through a BACnet/IP channel against a real device: the
// npm package @bacnet-js/client run by node (fixtures/
// BACnetTransactionsDevice.js) on a free loopback port. Our channel is bound
// to another free port (never 47808); a relay between the two records every
// datagram, which must then decode in Wireshark's bvlc, bacnet and bacapp
// dissectors without a malformed packet or an expert warning.
#include "BACnetDriver.h"
#include "BACnetTagChannel.h"
#include "BACnetTestFrames.h"
#include "BACnetTransactions.h"
#include "Value.h"
#include "ZVTestDissector.h"
#include "ZVTestFreePort.h"
#include "ZVTestNodePackage.h"
#include "ZVTestPluginChannelRig.h"
#include "ZVTestProcess.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace bacnet_test;

// Forwards the channel's datagrams to the device and the device's back to
// the channel, recording each.
class UdpRelay {
public:
    // Binds to port 0 so that the system picks a free port, then asks which one it got. If any
    // step fails, the constructor returns with m_Port still 0 and no thread, so the user has to
    // check Port() before relying on the relay.
    UdpRelay(unsigned short channelPort, unsigned short devicePort)
        : m_Channel(Loopback(channelPort)), m_Device(Loopback(devicePort))
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        ZVSocketAddress local = Loopback(0);
        socklen_t length = sizeof local.m_IPv4;
        if (m_Socket < 0 || bind(m_Socket, &local.m_Address, sizeof local.m_IPv4) != 0 ||
            getsockname(m_Socket, &local.m_Address, &length) != 0)
            return;
        m_Port = ntohs(local.m_IPv4.sin_port);
        // Receiving gives up after 100 ms. Without this limit Run would sit in recvfrom when no
        // traffic comes, never see m_bStop, and the destructor would wait for the thread forever.
        timeval timeout{0, 100000};
        setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // Started last, when the socket, the port and the timeout are in place.
        m_Thread = std::thread([this] { Run(); });
    }
    ~UdpRelay()
    {
        // The order matters: the flag lets the loop end, the join waits for it, and only then is
        // the socket closed, so the thread never uses a closed descriptor.
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Socket >= 0)
            close(m_Socket);
    }
    unsigned short Port() const { return m_Port; }
    std::vector<Bytes> Datagrams() const
    {
        // The relay thread may still be adding datagrams, so the caller gets a copy made under the
        // lock.
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Datagrams;
    }

private:
    void Run()
    {
        unsigned char buffer[2048];
        while (!m_bStop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t const count =
                recvfrom(m_Socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // A timeout gives -1 and an empty datagram 0; either way there is nothing to forward
            // and the loop looks at the stop flag again.
            if (count <= 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                // Recorded before it is sent on. When the channel has received a reply, that reply
                // and its request are therefore already in the list, which makes the count at the
                // end of the test dependable.
                m_Datagrams.emplace_back(buffer, buffer + count);
            }
            // The sender's port alone decides the direction, as both ends are on the loopback
            // address: what comes from the device's port goes to the channel, anything else to the
            // device.
            ZVSocketAddress const& to = from.sin_port == m_Device.m_IPv4.sin_port ? m_Channel : m_Device;
            sendto(m_Socket, buffer, static_cast<size_t>(count), 0, &to.m_Address, sizeof to.m_IPv4);
        }
    }

    ZVSocketAddress m_Channel;
    ZVSocketAddress m_Device;
    int m_Socket = -1;
    unsigned short m_Port = 0;
    // Written by the destructing thread and read by the relay thread, hence atomic.
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_Mutex;
    std::vector<Bytes> m_Datagrams;
    std::thread m_Thread;
};

struct PeerRig : ZVTestPluginChannelRig<BACnetTagChannelIP> {
    PeerRig() : ZVTestPluginChannelRig(BACnetDriver()) {}
};

TEST(BACnetPeer, ReadsAndWritesThroughTheChannel)
{
    std::string why;
    std::string const package = ZVTestNodePackage("bacnet-peer", "@bacnet-js/client", "@bacnet-js/client@3",
                                                   "the BACnet peer test is skipped", why);
    if (package.empty())
        GTEST_SKIP() << why;
    unsigned short const devicePort = static_cast<unsigned short>(ZVTestFreePort());
    unsigned short const channelPort = static_cast<unsigned short>(ZVTestFreePort());
    ASSERT_NE(devicePort, 0);
    ASSERT_NE(channelPort, 0);
    ASSERT_NE(channelPort, 47808);
    ZVTestProcess device;
    std::string error;
    ASSERT_TRUE(device.Start({"node", std::string(ZV_TEST_FIXTURES) + "/BACnetTransactionsDevice.js", package,
                              std::to_string(devicePort)},
                             error))
        << error;
    std::string line;
    // Reads the device's output until it reports that it listens, with up to 30 seconds for each
    // line; requests sent earlier could go unanswered.
    while (line.find("READY") == std::string::npos)
        ASSERT_TRUE(device.ReadLine(line, 30000)) << "the BACnet device did not listen in time";

    UdpRelay relay(channelPort, devicePort);
    ASSERT_NE(relay.Port(), 0);
    PeerRig rig;
    // The channel must use the port that the relay was given, since replies are forwarded there.
    BACnetTagChannelIP* channel =
        rig.Add(MetadataBACnetChannelIP(), 378,
                {{"BACnetNetwork", CValue("127.0.0.0/8", ET_WSTRING)},
                 {"BACnetPort", CValue(std::to_string(channelPort).c_str(), ET_WSTRING)}});
    rig.Start();

    BACnetDeviceInformation info;
    // The channel is pointed at the relay, not at the device, so every exchange is recorded on its
    // way.
    ZVSocketAddress const destination = Loopback(relay.Port());
    info.SetDestination(destination, sizeof destination.m_IPv4);
    BACnetPropertyValues values;
    // Copies the results when a transaction completes. A write is no read transaction, so the cast
    // gives null and the values stay as they are.
    rig.host.SetOnComplete([&](CChannelTrans& transaction) {
        if (auto* read = dynamic_cast<BACnetTransCSRReadProperties*>(&transaction))
            values = read->GetPropertyValues();
    });
    // Value and quality in one string, for example "21.500000 q192", or "none" if the read left no
    // entry for property 85 of the object.
    auto text = [&](uint32_t object) {
        BACnetPropertyValues::Stored const* stored = values.Find(object, 85);
        if (stored == nullptr)
            return std::string("none");
        CValue value;
        stored->m_Value.GetVMValue(value);
        return std::to_string(value.GetREAL()) + " q" + std::to_string(stored->m_Quality);
    };
    TagIdentification const tag{41, 1};
    // The multiple flag is set before the transaction is made from info. The old values are
    // emptied before the run, so that a read which delivers nothing cannot pass on the results of
    // the one before.
    auto read = [&](bool multiple, std::vector<uint32_t> const& objects, uint32_t property = 85) {
        info.SetSupportsReadPropertyMultiple(multiple);
        auto* transaction = new BACnetTransCSRReadProperties(rig.host, tag, nullptr, info,
                                                             channel->GetInvokeIDCounter(), 1234);
        for (uint32_t object : objects)
            transaction->AddProperty(object, property);
        values = BACnetPropertyValues();
        return rig.Run(*channel, transaction);
    };

    CFakeTransactionHost::Completed done = read(false, {AnalogInput(3)});
    EXPECT_EQ(done.m_Code, 0) << done.m_Text;
    EXPECT_EQ(text(AnalogInput(3)), std::to_string(21.5f) + " q192");

    done = read(true, {AnalogInput(3), AnalogValue(1)});
    EXPECT_EQ(done.m_Code, 0) << done.m_Text;
    EXPECT_EQ(text(AnalogInput(3)), std::to_string(21.5f) + " q192");
    EXPECT_EQ(text(AnalogValue(1)), std::to_string(12.5f) + " q192");

    BACnetValue written;
    written.SetRealValue(33.25f);
    done = rig.Run(*channel, new BACnetTransCSRWriteProperty(rig.host, tag, nullptr, info,
                                                             channel->GetInvokeIDCounter(), 1234, AnalogValue(1), 85,
                                                             written));
    EXPECT_EQ(done.m_Code, 0) << done.m_Text;
    // Reading back from the device shows that the write took effect there and was not merely
    // acknowledged.
    done = read(false, {AnalogValue(1)});
    EXPECT_EQ(text(AnalogValue(1)), std::to_string(33.25f) + " q192");

    // An unknown property of a single read is marked; of a multiple read it
    // fails the read with the device's class and code.
    done = read(false, {AnalogInput(3)}, 28);
    EXPECT_EQ(done.m_Code, 0) << done.m_Text;
    ASSERT_NE(values.Find(AnalogInput(3), 28), nullptr);
    EXPECT_EQ(values.Find(AnalogInput(3), 28)->m_Error, 25);
    done = read(true, {AnalogInput(3), AnalogValue(1)}, 28);
    EXPECT_EQ(done.m_Code, 13);
    // Service 14 is ReadPropertyMultiple; class 2 and error 32 are the device's own numbers,
    // passed through into the text.
    EXPECT_EQ(done.m_Text, "Service 14, Class 2, Error 32 (Unknown property)");

    std::vector<Bytes> const datagrams = relay.Datagrams();
    // Six transactions, five reads and one write, with one request and one reply each. A repeated
    // request, or a multiple read split into single ones, would raise the count.
    EXPECT_EQ(datagrams.size(), 12u);
    // The records are bare UDP payloads, so the port named here need not be one that was used. It
    // is not the standard BACnet port, so the -d option has to tell the dissector to decode it as
    // bvlc.
    ZVDissectorResult const result =
        ZVCheckFramesWithDissector(datagrams, ZVDissectorTransport::Udp, 47999, "bacapp", {"bacapp.type"},
                                   {"-d", "udp.port==47999,bvlc"});
    // By now the checks of the transactions have run, so skipping here leaves out only the
    // decoding.
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
}

} // namespace ZV_TEST_FILE_ID
