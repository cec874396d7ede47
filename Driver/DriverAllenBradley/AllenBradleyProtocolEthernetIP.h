#pragma once

// The EtherNet/IP side of a PCCC transaction: the unconnected (UCMM) CIP
// request that carries the PCCC packet, and its reply. The encapsulation
// around it (SendRRData, the session, the route path) belongs to the
// EtherNet/IP channel, which extends the two envelope functions below; until
// then the CIP request and reply travel as they are.
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;

class AllenBradleyProtocolEthernetIP {
public:
    virtual ~AllenBradleyProtocolEthernetIP() = default;

protected:
    AllenBradleyProtocolEthernetIP() = default;

    // The CIP request and its reply, supplied by the PCCC side.
    virtual void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    virtual bool ProcessUCMMReply(IORxFrame const& frame) = 0;

    void BuildEthernetIPRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) { BuildUCMMRequest(frame, hints); }
    bool ProcessEthernetIPReply(IORxFrame const& frame) { return ProcessUCMMReply(frame); }
};
