// The 3964R, S7 ABM and FDL links against scripted peers in Debian's Python
// on the other end of a socat pty pair: the real bytes both ways, through
// the driver kit's serial port. The peers check what they receive and say
// so line by line; the protocols run on the port's thread.
#include "CommProtocol3964R.h"
#include "CommProtocolProfibusMaster.h"
#include "CommProtocolS7ABM.h"

#include "FdPort.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "SerialPeerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

class SiemensLinksPeer : public SerialPeerFixture {
protected:
    SiemensLinksPeer()
        : SerialPeerFixture("siemens_links", "the Siemens link peers", {"serial", "crcmod"},
                            "python3-serial or python3-crcmod")
    {
    }

    // Runs fn on the port's thread, as the channel task would.
    template <typename Fn> void Post(Fn fn) { ASSERT_TRUE(m_Port.Post(fn)); }

    void Send(Bytes const& bytes)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        CommProtocol* const protocol = m_pProtocol.get();
        Post([protocol, frame] { protocol->SendDataMessage(frame, MessageHintsSend()); });
    }

    Lines Outcomes() const
    {
        Lines lines;
        for (auto const& line : m_Handler.Describe(false)) {
            if (line.rfind("TxMessageComplete", 0) == 0 || line.rfind("ProcessRxMessage", 0) == 0 ||
                line.rfind("TxMessageFailed", 0) == 0 || line.rfind("OnLogicalLinkDown", 0) == 0 ||
                line.rfind("ReportCommunicationError", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }
};

} // namespace

TEST_F(SiemensLinksPeer, Link3964RBothWaysAndACollision)
{
    Start("peer_3964r.py", std::make_unique<CommProtocol3964R>(&m_Port, &m_Handler, 1, "S7", nullptr, Priority3964RLow,
                                                               1500, 4, false));
    Send({0x01, 0x10, 0x02});
    ExpectPeer("rx 011002");
    ExpectPeer("tx ok");
    ASSERT_TRUE(WaitFor("ProcessRxMessage(104203)"));
    // The peer answers our next STX with its own: we yield, take its block,
    // then send ours.
    Send({0x10, 0x10});
    ExpectPeer("rx 1010");
    ExpectPeer("done");
    ASSERT_TRUE(WaitFor("TxMessageComplete(1, 1)", 2));
    EXPECT_EQ(Outcomes(), (Lines {"TxMessageComplete(1, 1)", "ProcessRxMessage(104203)", "ProcessRxMessage(77)",
                                  "TxMessageComplete(1, 1)"}));
}

TEST_F(SiemensLinksPeer, S7ABMLinkUpAndDown)
{
    auto protocol = std::make_unique<CommProtocolS7ABM>(&m_Port, &m_Handler, 2, "S7", false);
    CommProtocolS7ABM* const link = protocol.get();
    Start("peer_s7abm.py", std::move(protocol));
    Post([link] { link->StartS7ABM(); });
    ExpectPeer("rx fc -");
    Send({0x11, 0x22});
    ExpectPeer("rx 00 1122");
    ExpectPeer("rx 89 -");
    ASSERT_TRUE(WaitFor("ProcessRxMessage(33)"));
    Send({0x44});
    Send({0x55});
    for (char const* line : {"rx 11 44", "rx 21 55", "rx 11 44", "rx 21 55"})
        ExpectPeer(line);
    ASSERT_TRUE(WaitFor("TxMessageComplete(2, 2)"));
    Post([link] { link->StopS7ABM(); });
    ExpectPeer("rx 89 -");
    ExpectPeer("rx ca -");
    ASSERT_TRUE(WaitFor("OnLogicalLinkDown(true)"));
    Post([link] { link->StartS7ABM(); });
    ExpectPeer("rx fc -");
    ExpectPeer("rx ce -");
    ExpectPeer("done");
    ASSERT_TRUE(WaitFor("OnLogicalLinkDown(false)"));
    EXPECT_EQ(Outcomes(), (Lines {"TxMessageComplete(2, 0)", "ProcessRxMessage(33)", "TxMessageComplete(2, 1)",
                                  "TxMessageComplete(2, 2)", "OnLogicalLinkDown(true)", "OnLogicalLinkDown(false)"}));
}

TEST_F(SiemensLinksPeer, FDLRequestAcknowledgedPolledAndAnswered)
{
    Start("peer_fdl.py", std::make_unique<CommProtocolProfibusMaster>(&m_Port, &m_Handler, "PPI", false));
    Send({0x02, 0x00, 0x6C, 0x32});
    ExpectPeer("rx 68 02006c32");
    ExpectPeer("rx 10 02005c");
    ASSERT_TRUE(WaitFor("ProcessRxMessage(6805056800020832013D16)"));
    Send({0x02, 0x00, 0x0C, 0x32});
    ExpectPeer("rx 68 02007c32");
    ExpectPeer("done");
    ASSERT_TRUE(WaitFor("ProcessRxMessage(6805056800020832023E16)"));
    EXPECT_EQ(Outcomes(), (Lines {"TxMessageComplete(0, 0)", "TxMessageComplete(0, 0)",
                                  "ProcessRxMessage(6805056800020832013D16)", "TxMessageComplete(0, 0)",
                                  "ProcessRxMessage(6805056800020832023E16)"}));
}

}  // namespace ZV_TEST_FILE_ID
