/*
 * Builds S7 request PDUs and checks the replies, whichever transport carries them. BuildRequest
 * hands over to the framing the parameters name, and the ISO-on-TCP and MPI framings call back
 * into BuildPDU for the content. On the way back they strip their own bytes and end in
 * ProcessReplyPDU, which passes parameters and data to the transaction. m_Reference links the two
 * directions, so one object can match only its latest request.
 */
#include "SiemensS7ProtocolPDU.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "SiemensS7DeviceErrors.h"
#include "SiemensS7ReplyWindow.h"
#include "TransactionAllocatorUint16.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint8_t TPDUData = 0xF0;
constexpr uint8_t TPDULastDataUnit = 0x80;
// The error word of user-data parameters (12 bytes) is their last word.
constexpr unsigned int UserDataParameterLength = 12;
// Counted from the start of the PDU: 10 header bytes plus 12 parameter bytes, less the 2 of the
// word itself, is 20.
constexpr unsigned int UserDataErrorOffset = 20;

} // namespace

SiemensS7ProtocolPDU::SiemensS7ProtocolPDU(PDUProtocolParameters const& parameters,
                                           TransactionAllocatorUint16& allocator)
    : m_Parameters(parameters), m_Allocator(allocator)
{
}

void SiemensS7ProtocolPDU::BuildRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    switch (m_Parameters.m_Protocol) {
    case PDUProtocolParameters::ProtocolMPIAppLayer:
        BuildMPIAppLayerRequest(frame, hints);
        break;
    case PDUProtocolParameters::ProtocolPPI:
        BuildPPIRequest(frame, m_Parameters.m_PPI);
        break;
    case PDUProtocolParameters::ProtocolISOTCP:
        BuildIsoTcpRequest(frame);
        break;
    // An unknown protocol leaves the frame as it was.
    default:
        break;
    }
}

bool SiemensS7ProtocolPDU::ProcessReply(IORxFrame const& frame)
{
    switch (m_Parameters.m_Protocol) {
    case PDUProtocolParameters::ProtocolPPI:
        return ProcessPPIReply(frame);
    case PDUProtocolParameters::ProtocolISOTCP:
        return ProcessIsoTcpReply(frame);
    case PDUProtocolParameters::ProtocolMPIAppLayer:
        return ProcessMPIAppLayerReply(frame);
    default:
        return true;
    }
}

void SiemensS7ProtocolPDU::BuildTPDUHeader(IOTxFrameBuffer& frame)
{
    frame.PutUint8(TPDUData);
    frame.PutUint8(TPDULastDataUnit);
}

void SiemensS7ProtocolPDU::BuildTPDUDataField(IOTxFrameBuffer& frame)
{
    BuildPDU(frame);
}

bool SiemensS7ProtocolPDU::ProcessTPDU(IORxFrame const& header, IORxFrame const& data)
{
    // The length is tested first because a COTP length indicator of 0 gives an empty header window
    // with no byte to read.
    if (header.GetLength() == 0 || header.GetUint8(0) != TPDUData)
        return true;
    return ProcessReplyPDU(data);
}

void SiemensS7ProtocolPDU::BuildPDU(IOTxFrameBuffer& frame)
{
    // The frame may already hold transport bytes, so the length fields are patched relative to
    // this position. After the 7 bytes of TPKT and COTP, the parameter length lands at 7 + 6 = 13.
    unsigned int const start = frame.GetLength();
    // A new reference is taken at every build, so a request that is sent again is matched by its
    // new reference and not by the earlier one.
    m_Reference = m_Allocator.GetNextTransaction();
    frame.PutUint8(ProtocolId);
    frame.PutUint8(GetPDUType());
    frame.PutUint8(0);
    frame.PutUint8(0);
    frame.PutUint8(static_cast<unsigned char>(m_Reference >> 8));
    frame.PutUint8(static_cast<unsigned char>(m_Reference));
    for (int i = 0; i < 4; ++i)
        frame.PutUint8(0);
    unsigned int const parametersStart = frame.GetLength();
    BuildPDUParameters(frame);
    unsigned int const dataStart = frame.GetLength();
    BuildPDUData(frame);
    // Both lengths are known only after the transaction has written its parts: 14 parameter bytes
    // and no data give 14 and 0.
    frame.PutUint16BEAtOffset(start + 6, static_cast<unsigned short>(dataStart - parametersStart));
    frame.PutUint16BEAtOffset(start + 8, static_cast<unsigned short>(frame.GetLength() - dataStart));
}

bool SiemensS7ProtocolPDU::ProcessReplyPDU(IORxFrame const& pdu)
{
    unsigned int const length = pdu.GetLength();
    if (length < HeaderLength)
        return ProcessReplyPDUError(CompletionProtocolError,
                                    CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::PDUTooShort,
                                                           static_cast<int>(length), HeaderLength));
    // Compared before anything else is interpreted, so that an error word or data belonging to
    // another request is not taken for this one's result.
    uint16_t const reference = pdu.GetUint16BE(4);
    if (reference != m_Reference)
        return ProcessReplyPDUError(CompletionProtocolError,
                                    CDeviceErrorS7Protocol(CDeviceErrorS7Protocol::PDUReference, reference,
                                                           m_Reference));
    unsigned int const parameterLength = pdu.GetUint16BE(6);
    unsigned int const dataLength = pdu.GetUint16BE(8);
    unsigned int headerLength = HeaderLength;
    uint8_t const type = pdu.GetUint8(1);
    // Acknowledgements carry an error word after the common header, at offsets 10 and 11, so their
    // parameters start at 12. Other types keep the 10-byte header.
    if (type == PDUTypeAck || type == PDUTypeAckData) {
        if (length < AckHeaderLength)
            return FailReplyFormat("Acknowledgement PDU of " + std::to_string(length) + " bytes has no error word");
        uint16_t const error = pdu.GetUint16BE(HeaderLength);
        if (error != 0)
            return ProcessReplyPDUError(CompletionDeviceError,
                                        CDeviceErrorS7PDU(CDeviceErrorS7PDU::SourcePDU, error));
        headerLength = AckHeaderLength;
    } else if (type == PDUTypeUserData && parameterLength == UserDataParameterLength) {
        if (length < UserDataErrorOffset + 2)
            return FailReplyFormat("User-data PDU of " + std::to_string(length) + " bytes has no error word");
        uint16_t const error = pdu.GetUint16BE(UserDataErrorOffset);
        if (error != 0)
            return ProcessReplyPDUError(CompletionDeviceError,
                                        CDeviceErrorS7PDU(CDeviceErrorS7PDU::SourceUser, error));
    }
    IORxFrameWindow const parameters = SiemensS7ReplyWindow(pdu, headerLength, parameterLength);
    // Data is located by the parameter bytes really present. If the parameters were cut short, the
    // data length is forced to 0: a 20-byte acknowledgement announcing 14 parameter bytes yields 8
    // of them and an empty data window, which the transaction must be able to handle.
    IORxFrameWindow const data =
        SiemensS7ReplyWindow(pdu, headerLength + parameters.GetLength(), parameterLength == parameters.GetLength()
                                                                              ? dataLength
                                                                              : 0);
    return ProcessReplyPDUData(parameters, data);
}

