#pragma once

// The BACnet/IP link of the BACnet/IP driver over a UDP port. Each APDU the
// driver sends is wrapped in a BVLC header and an NPDU header (network
// addresses from the send hints) and queued, so that one datagram at a time
// is with the port. Each received datagram is unwrapped and its APDU handed
// to the message handler with the BVLC function, the sender's socket address
// and the NPDU's network addresses in the receive hints. BVLC messages of
// other functions pass through unchanged both ways, which is how the driver
// registers as a foreign device; the link keeps no registration state and
// neither segments nor reassembles APDUs.
//
// Send hints: slot 0 = 1 for a raw BVLC message (slot 1 its function),
// anything else for an NPDU (slot 1 non-zero: Original-Broadcast-NPDU; slots
// 3 and 4 the destination and source BACnetDeviceAddress hints); slot 2 the
// length of the peer's socket address, held in the blob at offset 0 (0: the
// port's connected peer).
// Receive hints: slot 0 the BVLC function, slot 1 the length of the sender's
// socket address (in the blob at offset 0), slots 2 and 3 the destination
// and source address hints.
#include "CommProtocol.h"
#include "CommProtocolsExport.h"
#include "IORxFrameBuffer.h"
#include "IOTxFrameBuffer.h"
#include "ZVSocket.h"

#include <list>
#include <string>

class COMMPROTOCOLS_API CommProtocolBACnetIP : public CommProtocol {
public:
    static constexpr unsigned char BVLCType = 0x81;
    static constexpr unsigned char BVLCResult = 0x00;
    static constexpr unsigned char BVLCForwardedNPDU = 0x04;
    static constexpr unsigned char BVLCOriginalUnicastNPDU = 0x0A;
    static constexpr unsigned char BVLCOriginalBroadcastNPDU = 0x0B;
    static constexpr unsigned char NPDUVersion = 0x01;
    static constexpr unsigned char ControlDestination = 0x20;
    static constexpr unsigned char ControlSource = 0x08;
    static constexpr unsigned char ControlExpectingReply = 0x04;
    static constexpr unsigned char HopCount = 0xFF;
    // Larger datagrams are refused.
    static constexpr unsigned int ReceiveFrameSize = 2048;
    // The BVLC length field is 16 bits.
    static constexpr unsigned int MaxDatagramLength = 0xFFFF;

    // Send hint slots.
    static constexpr int SendHintKind = 0;
    static constexpr int SendHintRawMessage = 1;
    static constexpr int SendHintFunction = 1;
    static constexpr int SendHintBroadcast = 1;
    static constexpr int SendHintAddressLength = 2;
    // Receive hint slots.
    static constexpr int ReceiveHintFunction = 0;
    static constexpr int ReceiveHintAddressLength = 1;

    // One datagram waiting for the port and where it goes.
    struct COMMPROTOCOLS_API AddressAndData {
        unsigned int AddressLength = 0;
        ZVSocketAddress Address {};
        IOTxFrameBuffer Datagram;
    };

    // io and handler are not owned. expectingReply sets the NPDU's
    // expecting-reply bit on unicast NPDUs. Protocol id 0.
    CommProtocolBACnetIP(CFullDuplexIO* io, CCommMessageHandler* handler, bool expectingReply,
                         std::string const& name, bool verbose);

    // Wraps the frame (an APDU, or the body of a raw BVLC message) into a
    // datagram and queues it for the peer named by the hints. A peer
    // address longer than a socket address, an address hint that does not
    // read back, or a datagram past the BVLC length field is refused with a
    // log line and TxMessageFailed(16).
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    // Queues the datagram (moved in) for the address; hands it to the port
    // at once when nothing else is with the port. An address length above
    // the size of a socket address is taken as 0.
    void SendNewFrame(unsigned int addressLength, void const* address, IOTxFrameBuffer&& datagram);
    // One datagram; false when it was malformed (reported as discarded
    // bytes) or dropped.
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // The datagram with the port has left: the next queued one goes.
    void IOSendDataComplete() override;
    // Forgets the queue and the sending mark, so that the next datagram is
    // handed to the port at once instead of waiting for a completion that
    // will not come.
    void IOLinkFailed() override;

    bool IsExpectingReply() const { return m_bExpectingReply; }
    bool IsSending() const { return m_bSending; }
    // Datagrams queued, the one with the port included.
    size_t GetQueuedCount() const { return m_SendQueue.size(); }

private:
    bool BuildDatagram(IOTxFrameBuffer const& frame, MessageHintsSend const& hints, IOTxFrameBuffer& datagram);
    void SendFirstQueued();
    bool ProcessNPDU(unsigned int offset);
    bool Discard(unsigned int count);

    bool m_bExpectingReply;
    std::list<AddressAndData> m_SendQueue;
    bool m_bSending = false;
    IORxFrameBuffer m_RxFrame;
};
