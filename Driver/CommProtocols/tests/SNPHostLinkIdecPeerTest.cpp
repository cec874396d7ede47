// The SNP master and slave, Host Link and IDEC links against scripted peers
// in Debian's Python on the other end of a socat pty pair: the real bytes
// both ways, through the driver kit's serial port. The peers check what they
// receive and say so line by line; the protocols run on the port's thread.
// A break is not observable over a pty: the loopback tests check it.
#include "CommProtocolGEFanucSNPMaster.h"
#include "CommProtocolGEFanucSNPSlave.h"
#include "CommProtocolHostLink.h"
#include "CommProtocolIdecMicro.h"

#include "FdPort.h"
#include "GEFanucSNPTestFrames.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "SerialPeerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace SNPTest;

namespace {

class SNPHostLinkIdecPeer : public SerialPeerFixture {
protected:
    SNPHostLinkIdecPeer()
        : SerialPeerFixture("snp_hostlink_idec", "the SNP, Host Link and IDEC peers", {"serial"}, "python3-serial")
    {
    }

    // Hands a request over on the port's thread. The protocols keep a
    // pointer to the request, so the frame lives as long as the test.
    void Send(Bytes const& bytes, char const* cpuId = "", int service = 0, int errorCode = 0)
    {
        m_Frames.emplace_back();
        IOTxFrameBuffer* const frame = &m_Frames.back();
        frame->ResetTxFrame();
        frame->PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        MessageHintsSend hints;
        hints.SetStringValue(cpuId);
        hints.SetIntValue(0, service);
        hints.SetIntValue(1, errorCode);
        CommProtocol* const protocol = m_pProtocol.get();
        ASSERT_TRUE(m_Port.Post([protocol, frame, hints] { protocol->SendDataMessage(*frame, hints); }));
    }

    // The handler's reports of trouble.
    Lines Errors() const
    {
        Lines lines;
        for (auto const& line : m_Handler.Describe(false)) {
            if (line.rfind("ReportCommunicationError", 0) == 0 || line.rfind("TxMessageFailed", 0) == 0 ||
                (line.rfind("ReportDiscardedBytes", 0) == 0 && line != "ReportDiscardedBytes(0)"))
                lines.push_back(line);
        }
        return lines;
    }

    std::deque<IOTxFrameBuffer> m_Frames;
};

std::string Message(Bytes const& bytes)
{
    return "ProcessRxMessage(" + Hex(bytes) + ")";
}

// Lower-case hex, as the peers print it.
std::string LowerHex(Bytes const& bytes)
{
    std::string text = Hex(bytes);
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Bytes Text(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace

TEST_F(SNPHostLinkIdecPeer, SNPMasterAttachesSendsAndInquires)
{
    GEFanucSNPMasterProtocolParams params;
    params.Name = "GE";
    params.InquiryIntervalMS = 1500;
    Start("peer_snp_plc.py", std::make_unique<CommProtocolGEFanucSNPMaster>(&m_Port, &m_Handler, params));
    Send(Sequence(1, 10), "PLC1", 4);
    ExpectPeer("rx attach PLC1");
    ExpectPeer("rx request 1 4 " + LowerHex(Sequence(1, 10)));
    Bytes const reply = ReplyMailbox(1, 0xD4, {0xAA, 0xBB});
    ASSERT_TRUE(WaitFor(Message(Bytes(reply.begin(), reply.begin() + 34))));
    // Mailbox and text frame one way, mailbox and text frame back.
    Send(Sequence(0x61, 20), "PLC1", 4);
    ExpectPeer("rx request 2 4 " + LowerHex(Sequence(0x61, 20)));
    ASSERT_TRUE(WaitFor(Message(Sequence(0x20, 30))));
    // The quiet line brings an inquiry.
    ExpectPeer("rx inquiry");
    ExpectPeer("done");
    EXPECT_EQ(Errors(), Lines {});
}

TEST_F(SNPHostLinkIdecPeer, SNPSlaveUnderAScriptedMaster)
{
    auto slave = std::make_unique<CommProtocolGEFanucSNPSlave>(&m_Port, &m_Handler, GEFanucSNPProtocolParams());
    slave->AddGEFanucPLC("PLC1");
    Start("peer_snp_master.py", std::move(slave));
    ExpectPeer("rx attach response PLC1");
    Bytes const request = RequestMailbox(5, 4, {0x11, 0x22});
    ASSERT_TRUE(WaitFor(Message(Bytes(request.begin(), request.begin() + 34))));
    Send({0xCA, 0xFE});
    ExpectPeer("rx reply seq 5 type d4 cafe");
    ExpectPeer("rx inquiry response");
    ExpectPeer("done");
    EXPECT_EQ(Errors(), Lines {});
}

TEST_F(SNPHostLinkIdecPeer, HostLinkMultiFrameBothWays)
{
    Start("peer_hostlink.py", std::make_unique<CommProtocolHostLink>(&m_Port, &m_Handler, "HostLink", 256, false));
    std::string command = "@00WD0100";
    while (command.size() < 300)
        command += static_cast<char>('0' + command.size() % 10);
    Send(Text(command));
    ExpectPeer("rx frame 256");
    ExpectPeer("rx frame 44 last");
    ExpectPeer("rx command " + command);
    ExpectPeer("rx next-frame request");
    ExpectPeer("done");
    ASSERT_TRUE(WaitFor(Message(Text("@00RD00" + std::string(100, 'A') + std::string(50, 'B')))));
    EXPECT_EQ(Errors(), Lines {});
}

TEST_F(SNPHostLinkIdecPeer, IdecReadWithTheEchoOfTheRequest)
{
    Start("peer_idec.py", std::make_unique<CommProtocolIdecMicro>(&m_Port, &m_Handler, "IDEC", 0, false));
    std::string request = "\x05" "01RD0000";
    unsigned char check = 0;
    for (char c : request)
        check ^= static_cast<unsigned char>(c);
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02X", check);
    Send(Text(request + digits + "\r"));
    ExpectPeer("rx request 01RD0000");
    ExpectPeer("done");
    std::string reply = "\x06" "001234ABCD";
    check = 0;
    for (char c : reply)
        check ^= static_cast<unsigned char>(c);
    std::snprintf(digits, sizeof(digits), "%02X", check);
    ASSERT_TRUE(WaitFor(Message(Text(reply + digits + "\r"))));
    EXPECT_EQ(Errors(), Lines {});
}

}  // namespace ZV_TEST_FILE_ID
