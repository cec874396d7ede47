/*
 * Runs the serial detection sweep over pty pairs, with the detector on end A and a thread playing
 * the devices on end B. The fake detector logs each protocol selection and probe in m_Calls and
 * each answer in m_Found. The sweep runs on a detection thread, so the tests set the detector's
 * fields before StartDetection and read the lists after WaitForDetectionThreadExit. One test
 * compares the full order of the sweep, the other counts the probes made before a cancel.
 */
#include "DetectDeviceSerial.h"
#include "AutoDetectSerialFrameFormat.h"
#include "FakeChannel.h"
#include "FakeDetectProbe.h"
#include "FramedTestProtocol.h"
#include "GeneratedConfigFolder.h"
#include "OutputLog.h"
#include "TextOutputString.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A device line: reads framed probes (7E 00 01 <address>) at its end of a
// pty pair and answers the addresses it has with the same frame, every
// other address with FF <address>.
class FakeSerialDevices {
public:
    // The thread starts in the body, when the members it uses are set. If open fails, m_Fd is -1,
    // Run returns at once and IsOpen reports it.
    FakeSerialDevices(std::string const& path, std::set<unsigned char> addresses)
        : m_Fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), m_Addresses(std::move(addresses))
    {
        m_Thread = std::thread([this] { Run(); });
    }
    ~FakeSerialDevices()
    {
        // Stop, join, then close: the thread uses m_Fd until it has ended. The poll timeout of 20
        // ms bounds how long an idle thread takes to see the flag.
        m_bStop = true;
        m_Thread.join();
        if (m_Fd >= 0)
            close(m_Fd);
    }
    bool IsOpen() const { return m_Fd >= 0; }

private:
    void Run()
    {
        std::vector<unsigned char> buffer;
        while (!m_bStop && m_Fd >= 0) {
            pollfd p{m_Fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            unsigned char bytes[64];
            ssize_t const n = read(m_Fd, bytes, sizeof bytes);
            if (n <= 0)
                continue;
            buffer.insert(buffer.end(), bytes, bytes + n);
            // A read may bring part of a probe or several; an incomplete one stays in the buffer
            // for the next read. Bytes before a 7E are dropped one at a time, so 00 7E 00 01 02
            // loses its 00 and is then taken as a probe of address 2.
            while (buffer.size() >= 4) {
                if (buffer[0] != 0x7E) {
                    buffer.erase(buffer.begin());
                    continue;
                }
                unsigned char const address = buffer[3];
                buffer.erase(buffer.begin(), buffer.begin() + 4);
                // With address 2 present, a probe of 2 gets 7E 00 01 02 back and a probe of 1 gets
                // FF 01. Answering absent addresses spares the detector a timeout for each.
                std::vector<unsigned char> const reply = m_Addresses.count(address) != 0
                                                             ? CFramedTestProtocol::Frame({address})
                                                             : FramedProbeNobodyHere(address);
                ssize_t const written = write(m_Fd, reply.data(), reply.size());
                (void)written;
            }
        }
    }

    int m_Fd;
    std::set<unsigned char> m_Addresses;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// Probes each address with its one-byte frame; an answer is a device.
class FakeSerialDetector : public CDetectDeviceSerial {
public:
    FakeSerialDetector() : CDetectDeviceSerial(nullptr, "Fake Serial")
    {
        SetCommProtocol(new CFramedTestProtocol(this, this, 0, "Fake"));
    }

    bool SelectProtocol(std::string const& protocol) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The entry is written before the decision, so a refused selection shows in m_Calls too.
        m_Calls.push_back("select " + protocol + " " + GetCurrentContext().m_Port.substr(0, 0));
        // m_Selected is reached only for the refused protocol, so it counts just those selections:
        // the first finds 0 and is accepted, later ones are refused.
        return m_RefusedProtocol.empty() || protocol != m_RefusedProtocol || m_Selected++ == 0;
    }
    bool SetupNextTransaction(DetectionContext& context) override
    {
        if (context.m_Step == 0) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Keeps what follows the last slash. Both pairs name this end "A", so the two ports
            // look alike in the lists.
            std::string port = context.m_Port.substr(context.m_Port.rfind('/') + 1);
            m_Calls.push_back(context.m_Protocol + " " + port + " " + context.m_PortMode + " " +
                              std::to_string(context.m_Address));
            // With m_CancelAfter at 0 nothing is counted or cancelled. The probe that reaches the
            // limit is already logged, so a limit of 3 leaves three probes in m_Calls.
            if (m_CancelAfter != 0 && ++m_Probes >= m_CancelAfter)
                CancelDetection();
        }
        SetFramedProbe(context, *this, m_ProbeTimeoutMs);
        return true;
    }
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override
    {
        return FramedProbeAnswered(context, transaction) ? 4 : 0;
    }
    void AddDetectedDevice(DetectionContext& context) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Found.push_back(context.m_Port.substr(context.m_Port.rfind('/') + 1) + " " +
                          std::to_string(context.m_Address));
        AddSerialChannel("FakeSerialChannel", false);
    }

    // Guards the two lists and the counters while the detection runs.
    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::vector<std::string> m_Found;
    std::string m_RefusedProtocol;
    int m_Selected = 0;
    int m_CancelAfter = 0;
    int m_Probes = 0;
    unsigned int m_ProbeTimeoutMs = 100;
};

// Each pair has a folder of its own because the ends have the same names. The folders are declared
// first, so they are destroyed after the pairs that use them.
struct PtyLines {
    ZVTestTempDir dir1;
    ZVTestTempDir dir2;
    ZVTestPtyPair pair1;
    ZVTestPtyPair pair2;
    std::string error;
    bool Start() { return pair1.Start(dir1.Path(), error) && pair2.Start(dir2.Path(), error); }
};

// Two ports, two protocols, two baud rates and two addresses make 16 probes when no protocol is
// refused.
CAutoDetectParameters SweepParameters(PtyLines const& lines)
{
    CAutoDetectParameters parameters;
    parameters.AddComPort(lines.pair1.PathA());
    parameters.AddComPort(lines.pair2.PathA());
    parameters.AddProtocol("P1");
    parameters.AddProtocol("P2");
    parameters.AddBaudRate(9600);
    parameters.AddBaudRate(19200);
    parameters.AddFrameFormat(CAutoDetectSerialFrameFormat(8, 0, 0).GetAsInteger());
    parameters.SetAddressRange(1, 2);
    return parameters;
}

// Ports, then protocols (the plug-in may refuse one for a port), then baud
// rates, then addresses; every answer is one detected device.
TEST(DetectDeviceSerial, SweepsInOrderAndAddsEachAnswer)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    PtyLines lines;
    ASSERT_TRUE(lines.Start()) << lines.error;
    // The lines have different addresses, so m_Found tells which port answered although both are
    // called "A".
    FakeSerialDevices devices1(lines.pair1.PathB(), {2});
    FakeSerialDevices devices2(lines.pair2.PathB(), {1});
    ASSERT_TRUE(devices1.IsOpen() && devices2.IsOpen());

    auto* detector = new FakeSerialDetector;
    detector->m_RefusedProtocol = "P2";   // P2 is taken on the first port only
    // Every probe is answered, so the reply timeout is only a bound for a
    // line that stops answering: a loaded machine may take well over 100 ms
    // to pass a reply through the pty.
    detector->m_ProbeTimeoutMs = 10000;
    COutputLogToRawList log;
    ASSERT_TRUE(detector->StartDetection(SweepParameters(lines), &log));
    detector->WaitForDetectionThreadExit();

    std::string const mode9600 = "Baud=9600 Data=8 Parity=N Stop=1";
    std::string const mode19200 = "Baud=19200 Data=8 Parity=N Stop=1";
    std::vector<std::string> expected;
    // Adds four entries per call, the address changing fastest: 9600 with 1 and 2, then 19200 with
    // 1 and 2.
    auto probes = [&](std::string const& protocol, std::string const& port) {
        for (std::string const& mode : {mode9600, mode19200})
            for (int address : {1, 2})
                expected.push_back(protocol + " " + port + " " + mode + " " + std::to_string(address));
    };
    expected.push_back("select P1 ");
    probes("P1", "A");
    expected.push_back("select P2 ");
    probes("P2", "A");
    expected.push_back("select P1 ");
    probes("P1", "A");
    // P2 is refused on the second port, so its selection is logged but no probes follow: 12 probes
    // and 4 selections in all.
    expected.push_back("select P2 ");
    EXPECT_EQ(detector->m_Calls, expected);
    // The first port answers at address 2 for two protocols at two baud rates, four times; the
    // second at address 1 for P1 only, twice.
    EXPECT_EQ(detector->m_Found, (std::vector<std::string>{"A 2", "A 2", "A 2", "A 2", "A 1", "A 1"}));
    // The channels the devices were found on are in the generated
    // configuration.
    CTextOutputString text;
    detector->GetDetectedConfiguration().GetConfiguration(text);
    EXPECT_NE(text.GetString().find("FakeSerialChannel"), std::string::npos) << text.GetString();
    // Comes last, since the lists and the configuration read above belong to the detector.
    detector->Release();
}

// A cancel stops the sweep between two probes.
TEST(DetectDeviceSerial, CancelStopsBetweenProbes)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    PtyLines lines;
    ASSERT_TRUE(lines.Start()) << lines.error;
    auto* detector = new FakeSerialDetector;
    // No devices run on the lines here, so no probe is answered and the default timeout of 100 ms
    // bounds each wait.
    detector->m_CancelAfter = 3;
    COutputLogToRawList log;
    ASSERT_TRUE(detector->StartDetection(SweepParameters(lines), &log));
    detector->WaitForDetectionThreadExit();
    size_t probes = 0;
    // Entries starting with "select" are protocol selections; the rest are probes.
    for (std::string const& call : detector->m_Calls)
        probes += call.rfind("select", 0) == 0 ? 0 : 1;
    EXPECT_EQ(probes, 3u);
    detector->Release();
}

} // namespace ZV_TEST_FILE_ID
