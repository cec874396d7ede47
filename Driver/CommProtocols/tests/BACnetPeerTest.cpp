// The tag encoder and decoder and the BACnet/IP link against a real BACnet/IP
// device: the npm package @bacnet-js/client run by node as a device on a
// free loopback port (tests/fixtures/BACnetPeerDevice.js). Requests are
// built with the encoder and sent from another port (never 47808, which the
// device ignores); replies are read with the decoder. Every exchange runs
// twice: once from a plain UDP socket with BVLC and NPDU headers written by
// the test itself, and once through our link (CommProtocolBACnetIP on a
// datagram CFdPort), whose datagrams and receive hints are checked as well.
// Each exchange is also checked with Wireshark's dissectors (text2pcap and
// tshark, decode-as BVLC on the device's port): every datagram must decode
// through bvlc, bacnet and bacapp without a malformed packet or an expert
// warning.
#include "BACnetDecoder.h"
#include "BACnetDeviceAddress.h"
#include "BACnetEncoder.h"
#include "BACnetEnumMetadata.h"
#include "BACnetTag.h"
#include "BACnetValue.h"
#include "CommProtocolBACnetIP.h"
#include "ElementaryType.h"
#include "FdPort.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "Value.h"
#include "ZVTestFreePort.h"
#include "ZVTestNodePackage.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// posix_spawnp takes the environment as an argument, and POSIX leaves it to the program to declare
// this variable. The device process inherits the test's environment through it.
extern char** environ;

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The datagrams of an exchange through our link, sent and received, in the
// order the port's thread saw them.
class ExchangeRecord {
public:
    // Called for both directions while the exchange runs, so the lock keeps the list whole when
    // the test's thread reads it.
    void Add(std::vector<unsigned char> datagram)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Datagrams.push_back(std::move(datagram));
    }
    // Returns a copy made under the lock, so the caller can walk through it while more datagrams
    // are added.
    std::vector<std::vector<unsigned char>> Get() const
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Datagrams;
    }

private:
    // Mutable so that the const Get can lock it.
    mutable std::mutex m_Lock;
    std::vector<std::vector<unsigned char>> m_Datagrams;
};

// Our datagram port, recording each datagram the link hands to it.
class RecordingFdPort final : public CFdPort {
public:
    explicit RecordingFdPort(ExchangeRecord& record) : CFdPort(nullptr, "BACnet", false), m_Record(record) {}

    // Records first and sends afterwards. A request is therefore in the record before the device
    // can answer it, which keeps requests ahead of their replies.
    void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                    IOTxFrameBuffer const* frame) override
    {
        std::vector<unsigned char> bytes(frame->GetLength());
        for (unsigned i = 0; i < frame->GetLength(); ++i)
            bytes[i] = frame->GetByte(i);
        m_Record.Add(std::move(bytes));
        CFdPort::IOSendData(addressLength, address, flag, frame);
    }

private:
    ExchangeRecord& m_Record;
};

// Our link, recording each datagram it receives.
class RecordingLink : public CommProtocolBACnetIP {
public:
    // The link is built as expecting replies, which matches the 04 control byte that the plain
    // socket path writes by hand for unicasts.
    RecordingLink(CFullDuplexIO* io, CCommMessageHandler* handler, ExchangeRecord& record)
        : CommProtocolBACnetIP(io, handler, true, "BACnet", false), m_Record(record)
    {
    }

    // Records the raw datagram before the link unwraps it, so even one that the link refused would
    // be in the record and reach the dissectors. The result of the real link is passed on
    // unchanged.
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override
    {
        m_Record.Add(std::vector<unsigned char>(bytes, bytes + count));
        return CommProtocolBACnetIP::IOReceiveData(addressLength, address, count, bytes);
    }

private:
    ExchangeRecord& m_Record;
};

// Parameter: false for the plain socket, true for our link.
class BACnetPeer : public testing::TestWithParam<bool> {
protected:
    bool ThroughLink() const { return GetParam(); }

    // Starts the device, waits until it says that it listens, and only then opens the test's own
    // end. When this method skips or fails part way, gtest leaves out the test body but still runs
    // TearDown, which copes because the members start as -1 or null.
    void SetUp() override
    {
        std::string why;
        std::string const package = ZVTestNodePackage("bacnet-peer", "@bacnet-js/client", "@bacnet-js/client@3",
                                                       "the BACnet peer tests are skipped", why);
        if (package.empty())
            GTEST_SKIP() << why;
        m_DevicePort = static_cast<unsigned short>(ZVTestFreePort());
        ASSERT_NE(m_DevicePort, 0);
        std::string const script = std::string(ZV_TEST_FIXTURES) + "/BACnetPeerDevice.js";
        std::string const output = m_Dir.File("device.log");
        std::string const port = std::to_string(m_DevicePort);
        char const* argv[] = {"node", script.c_str(), package.c_str(), port.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
        // The device's standard output goes to a file that the loop below polls, so no pipe has to
        // be drained while the device runs. Its error output is dropped.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Returns the error number directly instead of setting errno, so the message below is made
        // from rc.
        int const rc = posix_spawnp(&m_Device, "node", &actions, nullptr, const_cast<char* const*>(argv), environ);
        // Stands before the assertion so that the file actions are released when the spawn fails
        // as well.
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << std::strerror(rc);

        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Reads the whole file again every 20 ms, for up to 30 seconds. The READY mark is looked
        // for first, then whether the process has ended, then the deadline.
        while (true) {
            std::ifstream in(output);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("READY") != std::string::npos)
                break;
            int status;
            if (waitpid(m_Device, &status, WNOHANG) == m_Device) {
                // The waitpid call has already reaped the child, so its id may be given to another
                // process. With -1, TearDown does not signal it.
                m_Device = -1;
                FAIL() << "the BACnet device ended before it listened";
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the BACnet device did not listen in time";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

        if (ThroughLink()) {
            StartLink();
            return;
        }
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(m_Socket, 0);
        // The port stays 0, so the kernel picks a free one for the test's end.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(m_Socket, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        // Without this limit a missing reply would block the test for good. After 3 seconds recv
        // fails, and ReceiveApdu returns an empty vector that the tests check for.
        timeval timeout{3, 0};
        setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    void TearDown() override
    {
        // The port is stopped before anything is destroyed, because it may still call into the
        // link. In plain socket mode the pointer is null, and through the link m_Socket is still
        // -1.
        if (m_pPort)
            m_pPort->Stop();
        if (m_Socket >= 0)
            close(m_Socket);
        if (m_Device > 0) {
            kill(m_Device, SIGTERM);
            int status;
            // Waits for the child after the signal, so that no zombie process stays behind and the
            // device has ended before the next test starts its own.
            waitpid(m_Device, &status, 0);
        }
    }

    // Sends the APDU of apdu to the device in an Original-Unicast-NPDU or
    // Original-Broadcast-NPDU (global broadcast) with the expecting-reply
    // bit set for unicast.
    // Our link on a datagram port bound to a free loopback port.
    void StartLink()
    {
        int const fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // If the bind fails, the socket has not been given to the port yet, so it is closed here.
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            FAIL() << "cannot bind a loopback UDP port";
        }
        m_pPort = std::make_unique<RecordingFdPort>(m_Record);
        m_pLink = std::make_unique<RecordingLink>(m_pPort.get(), &m_Handler, m_Record);
        ASSERT_TRUE(m_pPort->AttachDatagramSocket(fd));
        // The link is set before Start, because a datagram could arrive as soon as the port runs
        // and must find a receiver.
        m_pPort->SetCommProtocol(m_pLink.get());
        ASSERT_TRUE(m_pPort->Start());
    }

    // Ports and addresses are in network byte order here; ReceiveThroughLink turns the sender's
    // address back to host order for its comparison.
    sockaddr_in DeviceAddress() const
    {
        sockaddr_in device{};
        device.sin_family = AF_INET;
        device.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        device.sin_port = htons(m_DevicePort);
        return device;
    }

    // The same request through our link: the device's socket address and,
    // for a broadcast, the global broadcast network in the hints.
    void SendThroughLink(IOTxFrameBuffer const& apdu, bool broadcast)
    {
        MessageHintsSend hints;
        sockaddr_in const device = DeviceAddress();
        ASSERT_TRUE(hints.WriteToBinaryDataBlob(&device, sizeof device));
        hints.SetIntValue(CommProtocolBACnetIP::SendHintAddressLength, static_cast<int>(sizeof device));
        // A broadcast needs both parts: the flag selects BVLC function 0B, and the global network
        // puts DNET FFFF into the NPDU. The datagram itself still goes to the device's loopback
        // address, not to a broadcast address.
        if (broadcast) {
            hints.SetIntValue(CommProtocolBACnetIP::SendHintBroadcast, 1);
            BACnetDeviceAddress everyone;
            everyone.SetBroadcastNetwork();
            ASSERT_TRUE(everyone.WriteToMessageHintsSend(true, hints));
        }
        IOTxFrameBuffer const frame(apdu);
        // The send is posted to the port instead of being called here, so it does not run beside
        // the port's own calls into the link. Frame and hints are captured by value: this method
        // may have returned, and the caller may have refilled its frame, by the time it runs.
        ASSERT_TRUE(m_pPort->Post([this, frame, hints] { m_pLink->SendDataMessage(frame, hints); }));
    }

    // The APDU of the next message our link delivered (empty on a time-out),
    // with the hints of an Original-Unicast-NPDU from the device that
    // carries no network addresses.
    std::vector<unsigned char> ReceiveThroughLink()
    {
        using Call = CRecordingMessageHandler::Call;
        // Picks the delivered messages out of the handler's calls, since other events can stand
        // between them and would upset the counting.
        auto messages = [](std::vector<Call> const& calls) {
            std::vector<Call> found;
            for (Call const& call : calls)
                if (call.type == CRecordingMessageHandler::CallType::ProcessRxMessage)
                    found.push_back(call);
            return found;
        };
        // Counts from the first message of the test. A reply that arrived before this call is
        // found at once, and one already taken is not returned again.
        size_t const wanted = m_Received + 1;
        // Waits 3000 ms, the same limit as the plain socket, so both variants treat a missing
        // reply alike: an empty result.
        if (!m_Handler.WaitUntil([&](std::vector<Call> const& calls) { return messages(calls).size() >= wanted; },
                                 3000))
            return {};
        Call const call = messages(m_Handler.GetCalls())[m_Received++];
        MessageHintsReceive const& hints = call.hints;
        EXPECT_EQ(hints.GetIntValue(CommProtocolBACnetIP::ReceiveHintFunction), 0x0A);
        EXPECT_EQ(hints.GetIntValue(CommProtocolBACnetIP::ReceiveHintAddressLength), static_cast<int>(sizeof(sockaddr_in)));
        sockaddr_in sender{};
        EXPECT_TRUE(hints.ReadFromBinaryDataBlob(0, &sender, sizeof sender));
        EXPECT_EQ(ntohs(sender.sin_port), m_DevicePort);
        EXPECT_EQ(ntohl(sender.sin_addr.s_addr), INADDR_LOOPBACK);
        // A hint value of 0 means that the NPDU had no such address, as expected from a device
        // that is reached directly.
        EXPECT_EQ(hints.GetIntValue(BACnetDeviceAddress::ReceiveHintDestination), 0);
        EXPECT_EQ(hints.GetIntValue(BACnetDeviceAddress::ReceiveHintSource), 0);
        // Checked with each reply, so a datagram that the link threw away on the way fails the
        // test even though the wanted message came through.
        EXPECT_EQ(m_Handler.Count(CRecordingMessageHandler::CallType::ReportDiscardedBytes), 0u);
        return call.frame;
    }

    void Send(IOTxFrameBuffer const& apdu, bool broadcast)
    {
        if (ThroughLink()) {
            SendThroughLink(apdu, broadcast);
            return;
        }
        // Bytes 2 and 3 hold the BVLC length and stay 0 until the size is known. The trailing 01
        // is the NPDU version; the control byte follows in either branch.
        std::vector<unsigned char> datagram = {0x81, static_cast<unsigned char>(broadcast ? 0x0B : 0x0A), 0, 0, 0x01};
        if (broadcast) {
            // Control byte 20 announces a destination, followed by network FFFF, MAC length 0 and
            // hop count FF. The reply bit 04 is not set, just as in our link's broadcasts.
            unsigned char const npdu[] = {0x20, 0xFF, 0xFF, 0x00, 0xFF};
            datagram.insert(datagram.end(), npdu, npdu + sizeof npdu);
        } else {
            datagram.push_back(0x04);
        }
        for (unsigned i = 0; i < apdu.GetLength(); ++i)
            datagram.push_back(apdu.GetByte(i));
        // The length covers the header too and goes high byte first. A broadcast Who-Is has 5 + 5
        // + 2 = 12 bytes, so it states 00 0C.
        datagram[2] = static_cast<unsigned char>(datagram.size() >> 8);
        datagram[3] = static_cast<unsigned char>(datagram.size());
        sockaddr_in device{};
        device.sin_family = AF_INET;
        device.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        device.sin_port = htons(m_DevicePort);
        // Kept for the dissector check; through the link, m_Record does this job.
        m_Exchange.push_back(datagram);
        ASSERT_EQ(sendto(m_Socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&device),
                         sizeof device),
                  static_cast<ssize_t>(datagram.size()));
    }

    // The APDU of the next datagram from the device (empty on a time-out):
    // an Original-Unicast-NPDU whose NPDU carries no addresses.
    std::vector<unsigned char> ReceiveApdu()
    {
        if (ThroughLink())
            return ReceiveThroughLink();
        unsigned char buffer[2048];
        ssize_t const count = recv(m_Socket, buffer, sizeof buffer, 0);
        // Also covers the time-out, where recv returns -1. Six bytes are the smallest header, 4 of
        // BVLC and 2 of NPDU, so the buffer reads below stay within what was received.
        if (count < 6)
            return {};
        m_Exchange.emplace_back(buffer, buffer + count);
        EXPECT_EQ(buffer[0], 0x81);
        EXPECT_EQ(buffer[1], 0x0A);
        EXPECT_EQ((buffer[2] << 8) | buffer[3], count);
        EXPECT_EQ(buffer[4], 0x01);
        // The mask joins the destination bit 20 and the source bit 08. With both clear the NPDU is
        // 2 bytes long, which is why the APDU can be taken from offset 6.
        EXPECT_EQ(buffer[5] & 0x28, 0) << "no network addresses expected";
        return std::vector<unsigned char>(buffer + 6, buffer + count);
    }

    // A ReadProperty request with invoke id invokeId.
    static void ReadPropertyRequest(IOTxFrameBuffer& frame, unsigned char invokeId, unsigned type,
                                    unsigned instance, unsigned property)
    {
        // Resetting here lets a test use one frame for several requests in a row.
        frame.ResetTxFrame();
        frame.PutUint8(0x00);  // confirmed request
        frame.PutUint8(0x05);  // up to 1476 bytes accepted
        frame.PutUint8(invokeId);
        frame.PutUint8(12);  // read_property
        BACnetEncoder encoder(frame);
        // The object goes out under context tag 0 and the property under tag 1, without an array
        // index, so the whole property is asked for.
        encoder.PutContextSpecificObjectIdentifier(0, type, instance);
        encoder.PutContextSpecificUnsignedInteger(1, property);
    }

    // The value of a ReadProperty acknowledgement for invoke id invokeId.
    static void ReadPropertyValue(std::vector<unsigned char> const& apdu, unsigned char invokeId, unsigned objectId,
                                  unsigned property, BACnetValue& value)
    {
        // Follows the acknowledgement from its header to its end and leaves the one value in
        // value. An ASSERT ends just this helper, so after a failure the caller goes on with value
        // unset and the test is already marked as failed.
        ASSERT_GE(apdu.size(), 3u);
        EXPECT_EQ(apdu[0], 0x30) << "complex acknowledgement";
        EXPECT_EQ(apdu[1], invokeId);
        EXPECT_EQ(apdu[2], 12);
        IORxFrameByteArray frame(apdu.data(), static_cast<unsigned>(apdu.size()));
        // Decoding starts at 3, after the PDU type, invoke id and service bytes checked above.
        BACnetDecoder decoder(frame, 3, frame.GetLength());
        unsigned id = 0;
        unsigned propertyRead = 0;
        ASSERT_TRUE(decoder.ReadBACnetObjectIdentifierValue(id));
        // The id is type and instance packed into 32 bits, type << 22 | instance. Device 1234
        // gives 8 << 22 | 1234, or 020004D2.
        EXPECT_EQ(id, objectId);
        ASSERT_TRUE(decoder.ReadUnsignedIntegerValue(propertyRead));
        EXPECT_EQ(propertyRead, property);
        BACnetTag list;
        ASSERT_TRUE(decoder.ReadNextItem(list));
        ASSERT_TRUE(list.IsOpeningTag());
        ASSERT_TRUE(list.IsContextTag(3));
        // The value sits between an opening and a closing tag 3. Pushing the opening tag makes the
        // decoder read inside that pair, and the pop below must match it before the end of the
        // frame is tested.
        decoder.PushConstructedTag(list);
        BACnetTag item;
        ASSERT_TRUE(decoder.ReadNextItem(item));
        ASSERT_TRUE(value.SetFromBACnetTag(item, frame));
        BACnetTag closing;
        ASSERT_TRUE(decoder.ReadNextItem(closing));
        EXPECT_TRUE(closing.IsClosingTag());
        decoder.PopConstructedTag();
        // Nothing may follow the closing tag, so a second value or stray bytes would be noticed.
        EXPECT_TRUE(decoder.IsEof());
    }

    // Every datagram of the exchange decodes in the bvlc, bacnet and bacapp
    // dissectors without a malformed packet or an expert warning (skipped
    // without tshark).
    void ExpectDissectorsAccept()
    {
        // Without the tools the method returns and the test still passes, because the exchange
        // itself has been checked by then.
        if (!ZVTestProcess::ShellSucceeds("tshark --version") || !ZVTestProcess::ShellSucceeds("text2pcap --version")) {
            std::printf("tshark or text2pcap is not installed: the dissector check is skipped\n");
            return;
        }
        if (ThroughLink()) {
            // Stopping the port first means that no datagram can be added after the copy is taken.
            // The link cannot send or receive after this, so the check has to come last in a test.
            m_pPort->Stop();
            m_Exchange = m_Record.Get();
        }
        ASSERT_FALSE(m_Exchange.empty());
        std::string const dump = m_Dir.File("exchange.txt");
        std::string const capture = m_Dir.File("exchange.pcap");
        {
            // The inner scope closes and flushes the file before text2pcap opens it.
            std::ofstream out(dump);
            for (std::vector<unsigned char> const& datagram : m_Exchange) {
                // Offset 0000 tells text2pcap that a new packet begins. The bytes follow on the
                // same line, however many there are.
                out << "0000";
                for (unsigned char b : datagram) {
                    // A blank, two hex digits and the terminating null fill the four characters
                    // exactly.
                    char hex[4];
                    std::snprintf(hex, sizeof hex, " %02x", b);
                    out << hex;
                }
                out << "\n\n";
            }
        }
        std::string const port = std::to_string(m_DevicePort);
        // The captured bytes have no UDP header, so text2pcap adds one with the device's port as
        // destination. Replies get the same header, which does not matter, since the decode-as
        // rule below matches either port.
        ASSERT_TRUE(ZVTestProcess::ShellSucceeds("timeout 60 text2pcap -q -u 40000," + port + " " + ZVTestProcess::ShellQuoted(dump) + " " +
                                    ZVTestProcess::ShellQuoted(capture)));
        std::string const command = "timeout 60 tshark -r " + ZVTestProcess::ShellQuoted(capture) + " -d udp.port==" + port +
                                    ",bvlc -T fields -E separator=/t -e frame.protocols -e _ws.expert.severity "
                                    "-e _ws.expert.message -e _ws.malformed 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string lines;
        char line[1024];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            lines += line;
        pclose(pipe);
        std::istringstream in(lines);
        std::string text;
        std::size_t count = 0;
        while (std::getline(in, text)) {
            ++count;
            std::vector<std::string> fields;
            std::istringstream line(text);
            std::string field;
            while (std::getline(line, field, '\t'))
                fields.push_back(field);
            // Reading up to each tab yields no item for an empty last field. A line with no expert
            // messages gives three items, the protocols and two empty ones, so the vector is
            // filled up to the four that are read below.
            fields.resize(4);
            // The full protocol chain is compared because a dissector that gives up early would
            // just leave out the later layers.
            EXPECT_EQ(fields[0], "eth:ethertype:ip:udp:bvlc:bacnet:bacapp") << "datagram " << count;
            // Severities are comma-separated; warnings (0x600000) and errors
            // (0x800000) fail, comments, chats and notes do not.
            std::istringstream severities(fields[1]);
            std::string severity;
            while (std::getline(severities, severity, ','))
                EXPECT_LT(std::stoul(severity), 0x600000u) << "datagram " << count << ": " << fields[2];
            EXPECT_EQ(fields[3], "") << "datagram " << count << " is malformed: " << fields[2];
        }
        // Without this, a tshark run that failed and printed nothing would pass, since the loop
        // above would have had no line to check.
        EXPECT_EQ(count, m_Exchange.size());
    }

    // Filled by Send and ReceiveApdu in plain socket mode. Through the link it stays empty until
    // ExpectDissectorsAccept copies m_Record into it.
    std::vector<std::vector<unsigned char>> m_Exchange;
    ZVTestTempDir m_Dir;
    // Greater than 0 only while there is a child process that TearDown has to end.
    pid_t m_Device = -1;
    unsigned short m_DevicePort = 0;
    int m_Socket = -1;
    // Our link (ThroughLink() only): the port is stopped before the link goes.
    ExchangeRecord m_Record;
    CRecordingMessageHandler m_Handler;
    // Members are destroyed in reverse order: the link goes before the port whose pointer it
    // holds, and both go before the record and the handler they refer to.
    std::unique_ptr<RecordingFdPort> m_pPort;
    std::unique_ptr<RecordingLink> m_pLink;
    // The number of messages ReceiveThroughLink has already returned, and so the index of the next
    // one in the handler's list.
    size_t m_Received = 0;
};

} // namespace

// The empty prefix keeps the test names short, and the lambda gives each variant a readable ending
// in place of /0 and /1.
INSTANTIATE_TEST_SUITE_P(, BACnetPeer, testing::Values(false, true),
                         [](testing::TestParamInfo<bool> const& info) { return info.param ? "OurLink" : "PlainSocket"; });

TEST_P(BACnetPeer, WhoIsIsAnsweredByIAm)
{
    IOTxFrameBuffer whoIs;
    whoIs.ResetTxFrame();
    whoIs.PutUint8(0x10);  // unconfirmed request
    whoIs.PutUint8(8);     // who_is
    // The request has no device range, so its two bytes are the whole APDU and any device may
    // answer.
    Send(whoIs, true);
    std::vector<unsigned char> const apdu = ReceiveApdu();
    ASSERT_GE(apdu.size(), 2u) << "no I-Am";
    EXPECT_EQ(apdu[0], 0x10);
    EXPECT_STREQ(BACnetEnumMetadata::LookupUnconfirmedServiceChoice(apdu[1]), "i_am");
    IORxFrameByteArray frame(apdu.data(), static_cast<unsigned>(apdu.size()));
    // An unconfirmed request has no invoke id, so the parameters start at offset 2 and not at 3 as
    // in an acknowledgement.
    BACnetDecoder decoder(frame, 2, frame.GetLength());
    unsigned device = 0;
    unsigned maxApdu = 0;
    unsigned segmentation = 0;
    unsigned vendor = 0;
    ASSERT_TRUE(decoder.ReadBACnetObjectIdentifierValue(device));
    EXPECT_EQ(device, (8u << 22) | 1234u);
    EXPECT_STREQ(BACnetEnumMetadata::LookupObjectType(static_cast<int>(device >> 22)), "Device");
    ASSERT_TRUE(decoder.ReadUnsignedIntegerValue(maxApdu));
    EXPECT_GE(maxApdu, 480u);
    // Segmentation is an enumerated value in the I-Am, not an unsigned one; the same read method
    // is expected to take it.
    ASSERT_TRUE(decoder.ReadUnsignedIntegerValue(segmentation));
    EXPECT_EQ(segmentation, 3u);
    ASSERT_TRUE(decoder.ReadUnsignedIntegerValue(vendor));
    EXPECT_EQ(vendor, 999u);
    // The four parameters must use up the APDU, so a wrongly decoded length in one of them would
    // show here at the latest.
    EXPECT_TRUE(decoder.IsEof());
}

TEST_P(BACnetPeer, ReadPropertyValuesDecode)
{
    IOTxFrameBuffer request;
    ReadPropertyRequest(request, 1, 8, 1234, 77);
    Send(request, false);
    BACnetValue name;
    ReadPropertyValue(ReceiveApdu(), 1, (8u << 22) | 1234u, 77, name);
    std::string text;
    name.GetStringValue(text);
    // The name ends in a non-ASCII letter, given here as the UTF-8 bytes C3 A9, so the test covers
    // the conversion of text and not just the copying of ASCII.
    EXPECT_EQ(text, "Test Device \xC3\xA9");
    CValue vm;
    name.GetVMValue(vm);
    EXPECT_EQ(vm.GetType(), ET_WSTRING);

    // A new invoke id for each request lets ReadPropertyValue tell this reply from the one before.
    ReadPropertyRequest(request, 2, 0, 3, 85);
    Send(request, false);
    BACnetValue present;
    // The object has type 0 and instance 3, so its packed id is 0 << 22 | 3, plainly 3.
    ReadPropertyValue(ReceiveApdu(), 2, 3, 85, present);
    present.GetVMValue(vm);
    ASSERT_EQ(vm.GetType(), ET_REAL);
    // 21.5 is exact in binary floating point, so an equality test is sound.
    EXPECT_EQ(vm.GetREAL(), 21.5f);
}

TEST_P(BACnetPeer, UnknownPropertyGivesErrorNames)
{
    IOTxFrameBuffer request;
    // Object 0:3 exists, as the test above reads it; the property is what the device does not
    // have, so an error in the property class is expected.
    ReadPropertyRequest(request, 3, 0, 3, 28);
    Send(request, false);
    std::vector<unsigned char> const apdu = ReceiveApdu();
    ASSERT_GE(apdu.size(), 3u) << "no reply";
    EXPECT_EQ(apdu[0], 0x50) << "error";
    EXPECT_EQ(apdu[1], 3);
    EXPECT_STREQ(BACnetEnumMetadata::LookupConfirmedServiceChoice(apdu[2]), "read_property");
    IORxFrameByteArray frame(apdu.data(), static_cast<unsigned>(apdu.size()));
    // The error starts like an acknowledgement, with PDU type, invoke id and service, so the error
    // class and code follow from offset 3.
    BACnetDecoder decoder(frame, 3, frame.GetLength());
    unsigned errorClass = 0;
    unsigned errorCode = 0;
    ASSERT_TRUE(decoder.ReadUnsignedIntegerValue(errorClass));
    ASSERT_TRUE(decoder.ReadUnsignedIntegerValue(errorCode));
    EXPECT_STREQ(BACnetEnumMetadata::LookupErrorClass(static_cast<int>(errorClass)), "property");
    EXPECT_STREQ(BACnetEnumMetadata::LookupErrorCode(static_cast<int>(errorCode)), "unknown_property");
}

// Repeats the requests of the other tests in one go, so the dissectors see a broadcast, an I-Am,
// two acknowledgements and an error.
TEST_P(BACnetPeer, ExchangeDecodesInTheDissectors)
{
    IOTxFrameBuffer request;
    request.ResetTxFrame();
    request.PutUint8(0x10);
    request.PutUint8(8);
    Send(request, true);
    // Waiting for each reply before the next request keeps the exchange in pairs. In plain socket
    // mode the call is also what records the reply for the check at the end.
    ASSERT_FALSE(ReceiveApdu().empty()) << "no I-Am";
    ReadPropertyRequest(request, 4, 8, 1234, 77);
    Send(request, false);
    ASSERT_FALSE(ReceiveApdu().empty()) << "no ReadProperty acknowledgement";
    ReadPropertyRequest(request, 5, 0, 3, 85);
    Send(request, false);
    ASSERT_FALSE(ReceiveApdu().empty()) << "no ReadProperty acknowledgement";
    ReadPropertyRequest(request, 6, 0, 3, 28);
    Send(request, false);
    ASSERT_FALSE(ReceiveApdu().empty()) << "no error";
    ExpectDissectorsAccept();
}

}  // namespace ZV_TEST_FILE_ID
