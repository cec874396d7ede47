// The DF1 and MELSEC links against scripted peers in Debian's Python: DF1
// and the MELSEC ASCII formats on the other end of a socat pty pair, MELSEC
// 1E/3E over TCP and UDP on 127.0.0.1. The peers check what they receive and
// say so line by line; the protocols run on the driver kit's port thread,
// and their time-outs on the test clock.
#include "CommProtocolDF1FullDuplex.h"
#include "CommProtocolDF1HalfDuplexMaster.h"
#include "CommProtocolDF1HalfDuplexSlave.h"
#include "CommProtocolMelsecEthernetMaster.h"
#include "CommProtocolMelsecSerialMaster.h"
#include "CommProtocolMelsecSerialSlave.h"

#include "DF1MelsecTestSupport.h"
#include "FdPort.h"
#include "ZVTestPtyPair.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace DF1MelsecTest;

namespace {

using Calls = std::vector<CRecordingMessageHandler::Call>;

// Each round gets a fresh port; final, so that it is deleted as what it is.
class PeerPort final : public CFdPort {
public:
    using CFdPort::CFdPort;
};

// ZV_TEST_FIXTURES must be a string macro set from outside this source; script is a bare file name
// in its df1_melsec folder.
std::string Fixture(char const* script)
{
    return std::string(ZV_TEST_FIXTURES) + "/df1_melsec/" + script;
}

// Holds one round: a port with its own thread, the protocol on it, and the Python peer at the
// other end. Several tests run more than one round in a loop and call Reset between them, so state
// that must not leak into the next round has to be cleared there.
class DF1MelsecPeer : public testing::Test {
protected:
    // Runs after a failed ASSERT or a skip too, so the port's thread is stopped before the members
    // it uses are destroyed. After a loop that already called Reset it simply runs on the fresh,
    // unstarted port.
    void TearDown() override { Reset(); }

    // Ends the round: the port's thread first, then the protocol, the peer
    // and the pty; a fresh port, pty and folder wait for the next round.
    void Reset()
    {
        // The thread calls into the protocol and the handler, so it has to end before either is
        // taken away.
        m_Port->Stop();
        m_pProtocol.reset();
        // There is no peer when the round was skipped before one was made, or was already reset.
        if (m_pPeer)
            m_pPeer->Finish(5000);
        m_pPeer.reset();
        m_pPty.reset();
        m_pDir.reset();
        // The protocol was built with a raw pointer to the old port, which is why it is destroyed
        // above before the port is replaced.
        m_Port = std::make_unique<PeerPort>(nullptr, "peer", false);
        // Tests compare the complete list of calls, so calls left from one round would fail the
        // next.
        m_Handler.Clear();
    }

    // A pty pair with the peer script on end B and the port on end A.
    bool StartSerial(char const* script, std::vector<std::string> args)
    {
        // False means either a missing tool, named in m_Skip, or a failed step, with m_Skip empty.
        // Callers skip in both cases; a failure already recorded still makes the test fail,
        // because GTEST_SKIP does not erase it.
        if (!ZVTestPtyPair::Available()) {
            m_Skip = "socat is not installed: the DF1 and MELSEC serial peers need a pty pair";
            return false;
        }
        if (!ZVTestPythonPeer::HasModules({"serial", "crcmod"})) {
            m_Skip = "python3-serial or python3-crcmod is not installed for /usr/bin/python3";
            return false;
        }
        std::string error;
        // The folder comes first because the pty pair is started in it; Reset takes them down in
        // the opposite order.
        m_pDir = std::make_unique<ZVTestTempDir>();
        m_pPty = std::make_unique<ZVTestPtyPair>();
        EXPECT_TRUE(m_pPty->Start(m_pDir->Path(), error)) << error;
        EXPECT_TRUE(m_Port->OpenSerial(m_pPty->PathA(), "Baud=9600"));
        // The script receives the path of end B as its first argument, ahead of the test's own
        // arguments such as "crc" or the format number.
        args.insert(args.begin(), m_pPty->PathB());
        m_pPeer = std::make_unique<ZVTestPythonPeer>(Fixture(script), args, 60);
        EXPECT_TRUE(m_pPeer->Started()) << m_pPeer->Error();
        // Waiting for this line keeps the test from sending before the script is listening.
        EXPECT_EQ(m_pPeer->FirstLine(), "ready");
        // ASSERT needs a void function, so the steps above use EXPECT and their failures are
        // gathered here.
        return !HasFailure();
    }

    // Takes over the protocol, and attaches it before the thread starts so that the thread does
    // not run without it. A failed ASSERT leaves only this helper, not the calling test.
    void Run(std::unique_ptr<CommProtocol> protocol)
    {
        m_pProtocol = std::move(protocol);
        m_Port->SetCommProtocol(m_pProtocol.get());
        ASSERT_TRUE(m_Port->Start());
    }

    // Runs fn later on the port's thread, so whatever it captures must still exist then. Once Run
    // has been called, the tests change protocol state through here.
    template <typename Fn> void Post(Fn fn) { ASSERT_TRUE(m_Port->Post(fn)); }

    void Send(Bytes const& bytes)
    {
        // The lambda holds the frame by value, since bytes may be a temporary that is gone when
        // the port's thread gets to it. The raw protocol pointer stays good until Reset, which
        // stops the thread first.
        CommProtocol* const protocol = m_pProtocol.get();
        IOTxFrameBuffer const frame = FrameOf(bytes);
        Post([protocol, frame] { protocol->SendDataMessage(frame, MessageHintsSend()); });
    }

    // Takes the peer's next line, whatever it is, so a test must expect the lines in the order in
    // which the script prints them.
    void ExpectPeer(std::string const& expected)
    {
        std::string line;
        ASSERT_TRUE(m_pPeer->ReadLine(line, 30000)) << "the peer said nothing; waited for: " << expected;
        ASSERT_EQ(line, expected);
    }

    // Waits until the handler has seen count calls described as line.
    bool WaitFor(std::string const& line, size_t count = 1)
    {
        // Counts afresh over the calls so far, without log lines. More than count also passes, so
        // tests that need an exact number check the list afterwards.
        auto const seen = [&] {
            Lines const calls = m_Handler.Describe(false);
            return static_cast<size_t>(std::count(calls.begin(), calls.end(), line)) >= count;
        };
        // This limit is real time; moving the test clock does not shorten it.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!seen()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Moves the test clock on, on the port's thread after what was posted
    // before, and lets the port look at it.
    void Advance(long long ms)
    {
        Post([this, ms] { m_Clock.AdvanceMilliseconds(ms); });
    }

    // The handler's calls in order, without the discarded-byte reports, so that a test can compare
    // the entire list without fixing how often those reports come. rfind with position 0 looks at
    // the start of the line only, which makes it a prefix test.
    Lines Outcomes() const
    {
        Lines lines;
        for (auto const& line : m_Handler.Describe(false))
            if (line.rfind("ReportDiscardedBytes", 0) != 0)
                lines.push_back(line);
        return lines;
    }

    // A socket of the given type connected to the peer's port on 127.0.0.1.
    int Connect(int type)
    {
        // Close-on-exec keeps peer processes started later from inheriting the socket. For a
        // datagram socket, connect exchanges nothing; it sets the destination and limits reception
        // to that address.
        int const fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_pPeer->Port());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ADD_FAILURE() << "cannot connect to the peer on 127.0.0.1:" << m_pPeer->Port();
            close(fd);
            return -1;
        }
        return fd;
    }

    // Filled when a needed tool is missing, as the text for GTEST_SKIP.
    std::string m_Skip;
    // Reset does not turn this clock back; it runs on through the rounds of a test.
    CTestClock m_Clock;
    std::unique_ptr<ZVTestTempDir> m_pDir;
    std::unique_ptr<ZVTestPtyPair> m_pPty;
    CRecordingMessageHandler m_Handler;
    // Members are destroyed in reverse order of declaration, so the protocol declared below goes
    // before the port, and the port before the handler. Keep that order, as the protocol holds
    // pointers to both.
    std::unique_ptr<PeerPort> m_Port = std::make_unique<PeerPort>(nullptr, "peer", false);
    std::unique_ptr<CommProtocol> m_pProtocol;
    std::unique_ptr<ZVTestPythonPeer> m_pPeer;
};

} // namespace

TEST_F(DF1MelsecPeer, DF1FullDuplexWithBothChecks)
{
    for (char const* check : {"bcc", "crc"}) {
        SCOPED_TRACE(check);
        if (!StartSerial("df1_full_duplex_peer.py", {check}))
            GTEST_SKIP() << m_Skip;
        // The comparison gives the first field: 1 for "crc", 0 for "bcc".
        DF1FullDuplexConfig const config {static_cast<unsigned char>(std::string(check) == "crc"), 3, 3};
        Run(std::make_unique<CommProtocolDF1FullDuplex>(m_Port.get(), &m_Handler, "AB", nullptr, config, false));
        // The bytes 0x10 are deliberate: that is DLE, which DF1 doubles on the line. The peer must
        // report the message with single ones, 07010f001010a210, including the one at the very
        // end.
        Bytes const request {0x07, 0x01, 0x0F, 0x00, 0x10, 0x10, 0xA2, 0x10};
        Send(request);
        // Hex writes capitals and the peer small letters, hence the conversion.
        ExpectPeer("rx " + [&] {
            std::string hex = Hex(request);
            std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
            return hex;
        }());
        ExpectPeer("done");
        ASSERT_TRUE(WaitFor("ProcessRxMessage(01004F0010101042)"));
        // The full list shows that the send completed once, before the reply, and that the reply
        // was delivered once.
        EXPECT_EQ(Outcomes(), (Lines {"TxMessageComplete(0, 1)", "ProcessRxMessage(01004F0010101042)"}));
        Reset();
    }
}

TEST_F(DF1MelsecPeer, DF1HalfDuplexMasterWithThreeStations)
{
    if (!StartSerial("df1_half_duplex_slaves.py", {}))
        GTEST_SKIP() << m_Skip;
    auto protocol = std::make_unique<CommProtocolDF1HalfDuplexMaster>(
        m_Port.get(), &m_Handler, "AB", nullptr, DF1HalfDuplexConfig {0, 1, 2, 0, 1000, 0}, false);
    // Run takes the ownership, so this pointer is kept for the calls below; it is valid until
    // Reset.
    CommProtocolDF1HalfDuplexMaster* const master = protocol.get();
    // Stations are added before Run, while no other thread uses the master; polling, started after
    // it, has to be posted.
    for (unsigned char station : {1, 2, 3})
        master->AddStation(station);
    Run(std::move(protocol));
    Post([master] { master->StartPolling(); });
    ExpectPeer("polled 1");
    ExpectPeer("polled 2");
    ExpectPeer("polled 3");
    // Station 3 is silent: the master waits for its answer, and so does the
    // message, until the clock passes the reply time-out. Only then does
    // the clock move, so that the live stations are never timed out however
    // slowly their peer answers.
    Send({0x02, 0x01, 0x0F, 0x00, 0x34, 0x12, 0x55});
    // Posts run in order, so the message is already with the master when the clock moves by 1000,
    // the figure in the configuration above.
    Advance(1000);
    ASSERT_TRUE(WaitFor("TxMessageComplete(2, 1)"));
    // The two literals join to 02010f00341255, the seven bytes sent, after the station number 2.
    ExpectPeer("rx 2 02010f0034125" "5");
    ASSERT_TRUE(WaitFor("ProcessRxMessage(01024F0034122A)"));
    ExpectPeer("answer acknowledged");
    EXPECT_FALSE(master->IsSlaveOnline(3));
    EXPECT_TRUE(master->IsSlaveOnline(2));
    EXPECT_EQ(Outcomes(), (Lines {"TxMessageComplete(2, 1)", "ProcessRxMessage(01024F0034122A)"}));
}

TEST_F(DF1MelsecPeer, DF1HalfDuplexSlaveUnderAScriptedMaster)
{
    if (!StartSerial("df1_half_duplex_master.py", {}))
        GTEST_SKIP() << m_Skip;
    auto protocol =
        std::make_unique<CommProtocolDF1HalfDuplexSlave>(m_Port.get(), &m_Handler, 0, nullptr, "AB", false, false);
    CommProtocolDF1HalfDuplexSlave* const slave = protocol.get();
    // Set before the thread starts, so the station is online when the master's first frame
    // arrives.
    slave->SetStationOnline(5);
    Run(std::move(protocol));
    // The decoded frame begins with the station and STX.
    ASSERT_TRUE(WaitFor("ProcessRxMessage(050205010F001010A2)"));
    // The answer to the request above: addresses 05 and 01 swapped, command 0F with 0x40 added to
    // give 4F, and the same 10 10 after the status byte.
    IOTxFrameBuffer const reply = FrameOf({0x01, 0x05, 0x4F, 0x00, 0x10, 0x10, 0x99});
    // Both calls sit in one posted function, so the reply is handed over before the
    // acknowledgement and nothing else on that thread comes between them.
    Post([slave, reply] {
        slave->SendDataMessage(reply, MessageHintsSend());
        slave->SendAck();
    });
    ExpectPeer("message acknowledged");
    // The same reply is expected twice, so the slave must keep it after the first sending; the
    // HasReply check at the end shows that it is let go afterwards.
    ExpectPeer("reply 01054f0010109" "9");
    ExpectPeer("reply 01054f0010109" "9");
    ExpectPeer("done");
    // The protocol's state is the port thread's: read once that has ended.
    m_Port->Stop();
    EXPECT_FALSE(slave->HasReply());
}

TEST_F(DF1MelsecPeer, MelsecEthernetOverTcpAndUdp)
{
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        char const* const mode = type == SOCK_STREAM ? "tcp" : "udp";
        SCOPED_TRACE(mode);
        // Made directly and not through StartSerial, as this peer needs neither a pty nor the
        // serial modules.
        m_pPeer = std::make_unique<ZVTestPythonPeer>(Fixture("melsec_ethernet_peer.py"), std::vector<std::string> {mode},
                                                     60);
        if (!m_pPeer->Started())
            GTEST_SKIP() << m_pPeer->Error();
        ASSERT_NE(m_pPeer->Port(), 0) << m_pPeer->FirstLine();
        int const fd = Connect(type);
        // Connect returns -1 after recording a failure; stopping here keeps that value from
        // reaching the port.
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(type == SOCK_STREAM ? m_Port->AttachStreamSocket(fd) : m_Port->AttachDatagramSocket(fd));
        Run(std::make_unique<CommProtocolMelsecEthernetMaster>(m_Port.get(), &m_Handler, "MC", false));
        // In the first request 0C 00 is the length, low byte first: 12 bytes follow it. The other
        // two are the shorter 1E frames, which carry no length.
        Bytes const requests[] = {
            {0x50, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0C, 0x00, 0x10, 0x00, 0x01, 0x04, 0x00, 0x00, 0x64, 0x00,
             0x00, 0xA8, 0x02, 0x00},
            {0x01, 0xFF, 0x0A, 0x00, 0x64, 0x00, 0x00, 0x00, 0x20, 0x44, 0x01, 0x00},
            {0x03, 0xFF, 0x0A, 0x00, 0x64, 0x00, 0x00, 0x00, 0x20, 0x44, 0x01, 0x00, 0x34, 0x12},
        };
        // The first response states 06 00, and six bytes follow. The others begin with their
        // request's first byte plus 0x80: 01 gives 81 and 03 gives 83.
        Lines const responses {"ProcessRxMessage(D00000FFFF03000600000034127856)", "ProcessRxMessage(81003412)",
                               "ProcessRxMessage(8300)"};
        // One request at a time: the next goes out only after the response to the last has been
        // delivered.
        for (size_t i = 0; i < 3; ++i) {
            Send(requests[i]);
            std::string hex = Hex(requests[i]);
            std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
            ExpectPeer("rx " + hex);
            ASSERT_TRUE(WaitFor(responses[i]));
        }
        ExpectPeer("done");
        Lines const outcomes = m_Handler.Describe(false);
        // WaitFor is content with the first match, so this count is what rules out a response
        // delivered twice.
        EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(),
                                [](std::string const& l) { return l.rfind("ProcessRxMessage", 0) == 0; }),
                  3);
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "ReportDiscardedBytes(5)"), 0);
        Reset();
    }
}

TEST_F(DF1MelsecPeer, MelsecSerialFormatsOneToFour)
{
    for (unsigned char format = 1; format <= 4; ++format) {
        SCOPED_TRACE(static_cast<int>(format));
        if (!StartSerial("melsec_serial_peer.py", {std::to_string(format)}))
            GTEST_SKIP() << m_Skip;
        Run(std::make_unique<CommProtocolMelsecSerialMaster>(m_Port.get(), &m_Handler, "MC", format, false));
        // The literals are split after the control byte because a hex escape takes in every hex
        // digit that follows; "\x0200FF" would be read as one oversized character. Format 3 opens
        // with STX, the others with ENQ.
        std::string const request = format == 3 ? "\x02" "00FFQR0D000002\x03" "00" : "\x05" "00FFWR0D00000200";
        Send(Ascii(request));
        ExpectPeer("rx " + [&] {
            std::string hex = Hex(Ascii(request));
            std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
            return hex;
        }());
        std::string const block = format == 2 ? "01" : "";
        // The sum covers everything after STX up to and including ETX, modulo 256. Format 1 adds
        // up to 0x2C3 and gives "C3"; the block number "01" of format 2 makes it "24", and "QA" in
        // format 3 makes it "55".
        std::string body = block + "00FF" + (format == 3 ? "QA" : "") + "1234ABCD\x03";
        unsigned char sum = 0;
        for (char c : body)
            sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", sum);
        // Format 4 adds CR LF behind the sum digits, outside the sum.
        std::string const response = "\x02" + body + digits + (format == 4 ? "\r\n" : "");
        ASSERT_TRUE(WaitFor("ProcessRxMessage(" + Hex(Ascii(response)) + ")"));
        // The same request goes out again; this time the peer answers with a bare acknowledgement,
        // which has no data and no sum.
        Send(Ascii(request));
        ExpectPeer("rx " + [&] {
            std::string hex = Hex(Ascii(request));
            std::transform(hex.begin(), hex.end(), hex.begin(), ::tolower);
            return hex;
        }());
        std::string const ack = format == 3 ? "\x02" "00FFGG\x03" : "\x06" + block + "00FF" + (format == 4 ? "\r\n" : "");
        ASSERT_TRUE(WaitFor("ProcessRxMessage(" + Hex(Ascii(ack)) + ")"));
        ExpectPeer("done");
        // The stray blank before the response was counted.
        Lines const calls = m_Handler.Describe(false);
        // The very first call must report 0, so the 1 looked for next is a change and not the
        // starting value.
        EXPECT_EQ(calls.front(), "ReportDiscardedBytes(0)");
        EXPECT_NE(std::find(calls.begin(), calls.end(), "ReportDiscardedBytes(1)"), calls.end());
        Reset();
    }
}

TEST_F(DF1MelsecPeer, MelsecSerialSlaveUnderAScriptedMaster)
{
    for (unsigned char format = 1; format <= 4; ++format) {
        SCOPED_TRACE(static_cast<int>(format));
        if (!StartSerial("melsec_serial_master_peer.py", {std::to_string(format)}))
            GTEST_SKIP() << m_Skip;
        Run(std::make_unique<CommProtocolMelsecSerialSlave>(m_Port.get(), &m_Handler, "MC", format, false));
        std::string const block = format == 2 ? "07" : "";
        // The request comes from the peer; it is rebuilt here to know what must be delivered. Only
        // format 3 has an ETX, and it counts in the sum. Format 1 adds up to 0x32B, so its digits
        // are "2B"; block "07" in format 2 makes them "92".
        std::string const body = format == 3 ? "F90000FF0004010000D*0001000002\x03" : block + "00FFWR0D000002";
        unsigned char sum = 0;
        for (char c : body)
            sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", sum);
        std::string request(1, format == 3 ? '\x02' : '\x05');
        request += body;
        request += digits;
        if (format == 4)
            request += "\r\n";
        // The handler gets the entire frame, with its opening control byte, sum digits and, in
        // format 4, CR LF.
        ASSERT_TRUE(WaitFor("ProcessRxMessage(" + Hex(Ascii(request)) + ")"));
        std::string reply = format == 3 ? "\x02" "F90000FF001234\x03" "00" : "\x02" + block + "00FF1234\x03" "00";
        if (format == 4)
            reply += "\r\n";
        Send(Ascii(reply));
        // The peer prints the reply without its STX and line end, but with ETX and the two digits
        // behind it.
        std::string expected = reply.substr(1);
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
            expected.pop_back();
        ExpectPeer("reply " + expected);
        ExpectPeer("done");
        // The acknowledgement frame was consumed, not delivered.
        Lines const calls = m_Handler.Describe(false);
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](std::string const& l) { return l.rfind("ProcessRxMessage", 0) == 0; }),
                  1);
        // Not even a report of 0 may appear here, unlike in the master test, where that is the
        // first call.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](std::string const& l) { return l.rfind("ReportDiscardedBytes", 0) == 0; }),
                  0);
        Reset();
    }
}

}  // namespace ZV_TEST_FILE_ID
