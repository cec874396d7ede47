/*
 * Carries one S7 PDU through the MPI adapter as a small state machine shared by the build and the
 * reply side. Building moves the state on when a message is sent; processing moves it on when the
 * expected message arrives. The result of the reply PDU is held in m_bResult until our
 * acknowledgement has gone out, and only then decides whether the transaction ends or a new
 * request starts.
 */
#include "SiemensS7ProtocolMPIAppLayer.h"

#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "PDUProtocolParameters.h"
#include "SiemensS7DeviceErrors.h"
#include "SiemensS7MPI.h"

namespace {

// Offsets of a reply without the extended prefix.
constexpr unsigned int MPITypeOffset = 4;
constexpr unsigned int MPIAckNumberOffset = 6;
constexpr unsigned int MPIDataNumberOffset = 5;
// The data message has its number directly after the type, while the acknowledgement has one more
// byte between them, hence number offsets 5 and 6.
constexpr unsigned int MPIDataPDUOffset = 6;

} // namespace

void SiemensS7ProtocolMPIAppLayer::PutMPIAddressPrefix(IOTxFrameBuffer& frame, MPIAppLayerParameters const& parameters)
{
    if (parameters.m_ExtendedAddress != 0) {
        frame.PutUint8(0x04);
        frame.PutUint8(static_cast<unsigned char>(parameters.m_PLCAddress | 0x80));
        frame.PutUint8(0x00);
    } else {
        frame.PutUint8(0x00);
    }
}

unsigned int SiemensS7ProtocolMPIAppLayer::GetMPIReplyShift(MPIAppLayerParameters const& parameters)
{
    // The extended prefix is three bytes instead of one, so everything after it lies two further
    // on: the type moves from 4 to 6.
    return parameters.m_ExtendedAddress != 0 ? 2 : 0;
}

void SiemensS7ProtocolMPIAppLayer::BuildMPIApplicationRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    MPIAppLayerParameters const& parameters = GetMPIParameters();
    switch (m_MPIState) {
    case MPISendRequest:
    case MPIAwaitAck: // a reply time-out sends the request again
        // Each sending takes a fresh number, also a repeated one, so the acknowledgement is
        // checked against the latest sending. Without a counter map the number is 0.
        m_SentNumber = parameters.m_pMessageNumbers != nullptr
                           ? parameters.m_pMessageNumbers->GetNextMessageNumber(parameters.m_PLCAddress)
                           : 0;
        PutMPIAddressPrefix(frame, parameters);
        frame.PutUint8(0x0C);
        frame.PutUint8(parameters.m_DestinationConnection);
        frame.PutUint8(parameters.m_SourceConnection);
        frame.PutUint8(MessageData);
        frame.PutUint8(m_SentNumber);
        BuildPDU(frame);
        m_MPIState = MPIAwaitAck;
        break;
    case MPISendAck:
        PutMPIAddressPrefix(frame, parameters);
        frame.PutUint8(0x0C);
        frame.PutUint8(parameters.m_DestinationConnection);
        frame.PutUint8(parameters.m_SourceConnection);
        frame.PutUint8(MessageAck);
        frame.PutUint8(0x01);
        frame.PutUint8(m_PLCNumber);
        // The PLC does not answer an acknowledgement, so waiting for a reply here would end in a
        // time-out.
        hints.SetNoReply();
        m_MPIState = MPIAckSent;
        break;
    default:
        // The data message follows the acknowledgement unasked.
        break;
    }
}

bool SiemensS7ProtocolMPIAppLayer::ProcessMPIApplicationReply(IORxFrame const& frame)
{
    switch (m_MPIState) {
    case MPIAwaitAck:
        return ProcessMPIApplicationAck(frame);
    case MPIAwaitData:
        return ProcessMPIPayload(frame);
    case MPIAckSent:
        // The frame is not read in this state; the call only delivers the result kept from the
        // data message.
        if (m_bResult)
            return true;
        m_MPIState = MPISendRequest;
        return false;
    default:
        return false;
    }
}

bool SiemensS7ProtocolMPIAppLayer::ProcessMPIApplicationAck(IORxFrame const& frame)
{
    unsigned int const shift = GetMPIReplyShift(GetMPIParameters());
    // The added 1 turns the offset of the last byte read into a length: 7 bytes, or 9 with the
    // extended prefix.
    unsigned int const minimum = MPIAckNumberOffset + shift + 1;
    if (frame.GetLength() < minimum)
        return ProcessMPIProtocolError(CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::ApplicationMessageTooShort,
                                                              static_cast<int>(frame.GetLength()),
                                                              static_cast<int>(minimum)));
    uint8_t const type = frame.GetUint8(MPITypeOffset + shift);
    if (type != MessageAck)
        return ProcessMPIProtocolError(
            CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::ApplicationMessageType, type, MessageAck));
    uint8_t const number = frame.GetUint8(MPIAckNumberOffset + shift);
    if (number != m_SentNumber)
        return ProcessMPIProtocolError(
            CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::ApplicationAck, number, m_SentNumber));
    // False keeps the transaction open, and the next build writes nothing because the PLC sends
    // its data message by itself.
    m_MPIState = MPIAwaitData;
    return false;
}

bool SiemensS7ProtocolMPIAppLayer::ProcessMPIPayload(IORxFrame const& frame)
{
    unsigned int const shift = GetMPIReplyShift(GetMPIParameters());
    // An empty PDU passes this check; its length is left to ProcessReplyPDU to judge.
    unsigned int const minimum = MPIDataPDUOffset + shift;
    if (frame.GetLength() < minimum)
        return ProcessMPIProtocolError(CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::ApplicationMessageTooShort,
                                                              static_cast<int>(frame.GetLength()),
                                                              static_cast<int>(minimum)));
    uint8_t const type = frame.GetUint8(MPITypeOffset + shift);
    if (type != MessageData)
        return ProcessMPIProtocolError(
            CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::ApplicationMessageType, type, MessageData));
    m_PLCNumber = frame.GetUint8(MPIDataNumberOffset + shift);
    m_bResult = ProcessReplyPDU(IORxFrameWindow(frame, minimum, frame.GetLength() - minimum));
    m_MPIState = MPISendAck;
    // Returns false even when the PDU finished the transaction, as the PLC's message still has to
    // be acknowledged with m_PLCNumber.
    return false;
}
