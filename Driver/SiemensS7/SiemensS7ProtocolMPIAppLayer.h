#pragma once

// The exchange of a request through the MPI adapter's application layer:
// the adapter channel supplies it (the connection's message numbers and
// acknowledgements). The PDU inside is the same as on the other transports.
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;

class SiemensS7ProtocolMPIAppLayer {
public:
    virtual ~SiemensS7ProtocolMPIAppLayer() = default;

protected:
    virtual void BuildMPIAppLayerRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    // True when the transaction is finished.
    virtual bool ProcessMPIAppLayerReply(IORxFrame const& frame) = 0;
};
