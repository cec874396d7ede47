#include "DetectDeviceTCP.h"
#include "FakeChannel.h"
#include "FakeDetectProbe.h"
#include "FramedTestProtocol.h"
#include "GeneratedConfigFolder.h"
#include "OutputLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Devices behind one TCP port on 127.0.0.1: answers the framed probes
// (7E 00 01 <address>) of the addresses it has, and every other address
// with FF <address>.
class FakeTcpDevices {
public:
    // copies: how many times each answer frame is sent, in one write.
    explicit FakeTcpDevices(std::set<unsigned char> addresses, int copies = 1)
        : m_Addresses(std::move(addresses)), m_Copies(copies)
    {
        m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_Listener, 4);
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~FakeTcpDevices()
    {
        m_bStop = true;
        m_Thread.join();
        close(m_Listener);
    }
    uint16_t GetPort() const { return m_Port; }
    int GetConnections() const { return m_Connections.load(); }

private:
    void Run()
    {
        int client = -1;
        std::vector<unsigned char> buffer;
        while (!m_bStop) {
            pollfd p[2] = {{m_Listener, POLLIN, 0}, {client, POLLIN, 0}};
            if (poll(p, client >= 0 ? 2 : 1, 20) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                if (client >= 0)
                    close(client);
                client = accept(m_Listener, nullptr, nullptr);
                buffer.clear();
                ++m_Connections;
            }
            if (client >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
                unsigned char bytes[64];
                ssize_t const n = read(client, bytes, sizeof bytes);
                if (n <= 0) {
                    close(client);
                    client = -1;
                    continue;
                }
                buffer.insert(buffer.end(), bytes, bytes + n);
                while (buffer.size() >= 4) {
                    unsigned char const address = buffer[3];
                    buffer.erase(buffer.begin(), buffer.begin() + 4);
                    std::vector<unsigned char> const frame = m_Addresses.count(address) != 0
                                                                 ? CFramedTestProtocol::Frame({address})
                                                                 : FramedProbeNobodyHere(address);
                    std::vector<unsigned char> reply;
                    for (int copy = 0; copy < m_Copies; ++copy)
                        reply.insert(reply.end(), frame.begin(), frame.end());
                    ssize_t const written = write(client, reply.data(), reply.size());
                    (void)written;
                }
            }
        }
        if (client >= 0)
            close(client);
    }

    std::set<unsigned char> m_Addresses;
    int m_Copies = 1;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_Connections{0};
    std::thread m_Thread;
};

// Detection on 127.0.0.1 at the port: the protocols in turn, each over the
// address range.
CAutoDetectParameters LoopbackParameters(std::vector<std::string> const& protocols, uint16_t port, int first = 0,
                                         int last = 0)
{
    CAutoDetectParameters parameters;
    for (std::string const& protocol : protocols)
        parameters.AddProtocol(protocol.c_str());
    parameters.SetIPAddressRange(0x7F000001, 0x7F000001);
    parameters.SetIPPort(port);
    parameters.SetAddressRange(first, last);
    return parameters;
}

// Runs the detector to its end; false when it did not start.
bool RunToEnd(CDetectDeviceTCP& detector, CAutoDetectParameters const& parameters)
{
    COutputLogToRawList log;
    if (!detector.StartDetection(parameters, &log))
        return false;
    detector.WaitForDetectionThreadExit();
    return true;
}

class FakeTcpDetector : public CDetectDeviceTCP {
public:
    FakeTcpDetector() : CDetectDeviceTCP(nullptr, "Fake TCP", 1)
    {
        SetCommProtocol(new CFramedTestProtocol(this, this, 0, "Fake"));
    }
    bool SelectTCPProtocol(std::string const& protocol) override { return protocol != "Skipped"; }
    bool SetupNextTransaction(DetectionContext& context) override
    {
        if (context.m_Step == 0) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Probes.push_back(context.m_Protocol + " " + std::to_string(context.m_Address));
        }
        // Every probe is answered (FakeTcpDevices answers an absent address
        // too): the timeout only bounds a peer that stops answering, and a
        // loaded machine may take well over 100 ms to pass a reply.
        SetFramedProbe(context, *this, 10000);
        return true;
    }
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override
    {
        return FramedProbeAnswered(context, transaction) ? 4 : 0;
    }
    void AddDetectedDevice(DetectionContext& context) override
    {
        CDetectDeviceTCP::AddDetectedDevice(context);
        AddIPChannel("FakeChannel");
    }

    std::mutex m_Mutex;
    std::vector<std::string> m_Probes;
};

// Each selected protocol connects to the host once and probes the address
// range over that connection; the answers become devices with their channel.
TEST(DetectDeviceTCP, ProbesTheAddressesOfEachSelectedProtocolOverOneConnection)
{
    FakeTcpDevices devices({3});
    auto* detector = new FakeTcpDetector;
    ASSERT_TRUE(RunToEnd(*detector, LoopbackParameters({"Skipped", "T"}, devices.GetPort(), 1, 3)));
    EXPECT_EQ(detector->m_Probes, (std::vector<std::string>{"T 1", "T 2", "T 3"}));
    EXPECT_EQ(devices.GetConnections(), 1);
    std::list<std::string> const& found = detector->GetDetectedConfiguration().GetDetectedDevices();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front(), "T device at address 3 on 127.0.0.1");
    auto const& children = detector->GetGeneratedRoot().GetChildren();
    ASSERT_EQ(children.size(), 1u);
    std::string host;
    children.begin()->second->GetProperties().at("Host").GetStringValue(host);
    EXPECT_EQ(host, "127.0.0.1");
    detector->Release();
}

// A host that refuses the connection is passed over without a probe.
TEST(DetectDeviceTCP, RefusedHostIsSkipped)
{
    int const probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);   // nothing listens there now

    CAutoDetectParameters parameters;
    parameters.SetIPAddressRange(0x7F000001, 0x7F000001);
    parameters.SetIPPort(ntohs(address.sin_port));
    auto* detector = new FakeTcpDetector;
    ASSERT_TRUE(RunToEnd(*detector, parameters));
    EXPECT_TRUE(detector->m_Probes.empty());
    detector->Release();
}

// A probe answered by two frames at once, the second taken by a step of its
// own: the second frame arrives while the first step is still working on
// the first, and waits for the next step instead of being dropped.
class TwoFrameDetector : public CDetectDeviceTCP {
public:
    TwoFrameDetector() : CDetectDeviceTCP(nullptr, "Two frames", 1)
    {
        SetCommProtocol(new CFramedTestProtocol(this, this, 0, "Fake"));
    }
    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override
    {
        CDetectDeviceTCP::ProcessRxMessage(hints, frame);
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Frames;
        m_Received.notify_all();
    }
    bool SetupNextTransaction(DetectionContext& context) override
    {
        FakeTransScript script;
        FakeStep first{CFramedTestProtocol::Frame({static_cast<unsigned char>(context.m_Address)})};
        first.m_bFinish = false;
        script.m_Steps = {first, FakeStep{}};
        script.m_bFailureFinishes = true;
        context.SetTransaction(new SlowFirstStep(*this, script), 2000);
        return true;
    }
    int ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction) override
    {
        return transaction->IsSuccess() ? 4 : 0;
    }

private:
    // Works on the first frame until the port has handed over the second.
    class SlowFirstStep : public CFakeChannelTrans {
    public:
        SlowFirstStep(TwoFrameDetector& detector, FakeTransScript script)
            : CFakeChannelTrans(detector, "Probe", std::move(script)), m_Detector(detector)
        {}
        bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                               unsigned int& consumed) override
        {
            if (step == 0) {
                std::unique_lock<std::mutex> lock(m_Detector.m_Mutex);
                m_Detector.m_Received.wait_for(lock, std::chrono::seconds(30), [&] { return m_Detector.m_Frames >= 2; });
            }
            return CFakeChannelTrans::ProcessReplyFrame(step, hints, frame, consumed);
        }

    private:
        TwoFrameDetector& m_Detector;
    };

    std::mutex m_Mutex;
    std::condition_variable m_Received;
    int m_Frames = 0;
};

TEST(DetectDeviceTCP, FramesArrivingBetweenStepsWaitForTheNextStep)
{
    FakeTcpDevices devices({5}, 2);
    auto* detector = new TwoFrameDetector;
    ASSERT_TRUE(RunToEnd(*detector, LoopbackParameters({"T"}, devices.GetPort(), 5, 5)));
    EXPECT_EQ(detector->GetDetectedConfiguration().GetDetectedDevices().size(), 1u);
    detector->Release();
}

} // namespace ZV_TEST_FILE_ID
