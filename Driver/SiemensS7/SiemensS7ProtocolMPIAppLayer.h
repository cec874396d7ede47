#pragma once

// The exchange of one S7 PDU through an MPI adapter's application layer.
// Every message to a PLC starts with its address prefix: 04, (address |
// 0x80), 00 with the extended-address flag (V5 adapters), else 00; reply
// offsets move by two with the flag. One request runs in four steps:
//   0 send  prefix 0C dst src F1 n PDU        (n: the PLC's next number)
//   1 await the PLC's acknowledgement         type B0 at 4, number n at 6
//   2 await the PLC's data message            type F1 at 4, its number at 5,
//                                             the reply PDU from 6
//   3 send  prefix 0C dst src B0 01 m         (m: the PLC's number), no reply
// then the PDU's result stands; a transaction that is not finished starts
// again at 0 with its next request.
#include <cstdint>

class CDeviceError;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;
struct MPIAppLayerParameters;

class SiemensS7ProtocolMPIAppLayer {
public:
    static constexpr uint8_t MessageData = 0xF1;
    static constexpr uint8_t MessageAck = 0xB0;

    enum MPIState : uint8_t {
        MPISendRequest = 0,
        MPIAwaitAck = 1,
        MPIAwaitData = 2,
        MPISendAck = 3,
        MPIAckSent = 4,
    };

    virtual ~SiemensS7ProtocolMPIAppLayer() = default;

    // The address prefix of a message to the PLC, and the shift of reply
    // offsets it brings.
    static void PutMPIAddressPrefix(IOTxFrameBuffer& frame, MPIAppLayerParameters const& parameters);
    static unsigned int GetMPIReplyShift(MPIAppLayerParameters const& parameters);

    MPIState GetMPIState() const { return m_MPIState; }
    uint8_t GetMPISentMessageNumber() const { return m_SentNumber; }

protected:
    void BuildMPIApplicationRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // True when the transaction is finished.
    bool ProcessMPIApplicationReply(IORxFrame const& frame);

    virtual MPIAppLayerParameters const& GetMPIParameters() const = 0;
    virtual void BuildPDU(IOTxFrameBuffer& frame) = 0;
    virtual bool ProcessReplyPDU(IORxFrame const& pdu) = 0;
    // A reply that breaks the application layer (code 20); true: finished.
    virtual bool ProcessMPIProtocolError(CDeviceError const& error) = 0;

    virtual void BuildMPIAppLayerRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
    {
        BuildMPIApplicationRequest(frame, hints);
    }
    virtual bool ProcessMPIAppLayerReply(IORxFrame const& frame) { return ProcessMPIApplicationReply(frame); }

private:
    bool ProcessMPIApplicationAck(IORxFrame const& frame);
    bool ProcessMPIPayload(IORxFrame const& frame);

    MPIState m_MPIState = MPISendRequest;
    uint8_t m_SentNumber = 0;
    uint8_t m_PLCNumber = 0;
    bool m_bResult = false;
};
