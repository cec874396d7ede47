/*
 * Turns a PCCC packet into a complete request for each link kind and peels the same layers off the
 * reply. A request records its TNS and goes through the link's envelope down to the derived
 * class's BuildPCCCRequest; a reply goes through the matching unwrapping to ProcessPCCCReply,
 * which checks TNS and status before the derived class sees any data. The recorded TNS ties the
 * two directions together, so a reply is judged against the latest request built. A failing step
 * fails the transaction and then returns true, which ends the rounds.
 */
#include "AllenBradleyProtocolPCCC.h"

#include "AllenBradleyDeviceErrors.h"
#include "ChannelTrans.h"
#include "DataAddressRegsAllenBradley.h"
#include "IORxFrame.h"
#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"

#include <stdexcept>

namespace {
constexpr uint8_t OutputFileType = 0x8B;
constexpr uint8_t InputFileType = 0x8C;
constexpr unsigned int LargeFieldMarker = 0xFF;
// PLC-5 logical binary addressing: a mask of the four levels that follow.
constexpr uint8_t LevelMask = 0x0F;

// The CIP execute-PCCC request: service, path size in words, path to the
// PCCC object (class 0x67, instance 1), and the requestor id.
constexpr uint8_t ExecutePCCCService = 0x4B;
constexpr uint8_t PCCCObjectPath[] = {0x20, 0x67, 0x24, 0x01};
constexpr uint8_t RequestorIdLength = 7;

} // namespace

AllenBradleyProtocolPCCC::AllenBradleyProtocolPCCC(CChannelTrans& transaction,
                                                   AllenBradleyProtocolParameters const& parameters,
                                                   CAllenBradleyTNS& tns)
    : AllenBradleyProtocolCSPv4(parameters.GetCSPv4Session()), AllenBradleyProtocolDF1(parameters),
      AllenBradleyProtocolEthernetIP(parameters),
      m_Transaction(transaction), m_TNSCounter(tns), m_LinkKind(parameters.m_LinkKind)
{
}

AllenBradleyProtocolPCCC::~AllenBradleyProtocolPCCC() = default;

void AllenBradleyProtocolPCCC::BuildNextRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    BuildAllenBradleyRequest(m_Transaction.GetRequestNumber(), m_TNSCounter.GetNextTNS(), frame, hints);
}

void AllenBradleyProtocolPCCC::BuildAllenBradleyRequest(uint32_t transactionId, uint16_t tns, IOTxFrameBuffer& frame,
                                                        MessageHintsSend& hints)
{
    // Must be set before the envelope is built: PutPCCCHeader writes this value into the packet,
    // and the reply is compared with it.
    m_TNS = tns;
    switch (m_LinkKind) {
    case ABLinkCSPv4: {
        unsigned int const start = PutCSPv4Header(frame, transactionId);
        BuildPCCCRequest(frame, hints);
        FinishCSPv4Header(frame, start);
        break;
    }
    case ABLinkEthernetIP:
        // Calls back into BuildUCMMRequest, or straight into BuildPCCCRequest when an interface
        // module is configured.
        BuildSendRRDataRequest(frame, hints);
        break;
    // Any link kind other than the two above is framed as DF1, here and in the reply.
    default:
        PutDF1Header(frame);
        BuildPCCCRequest(frame, hints);
        break;
    }
}

bool AllenBradleyProtocolPCCC::ProcessAllenBradleyReply(uint32_t, IORxFrame const& frame)
{
    try {
        switch (m_LinkKind) {
        case ABLinkCSPv4:
            // The window shifts the offsets, so ProcessPCCCReply finds CMD at 0 although it is
            // byte 32 of the frame.
            if (FailWhenShorterThan(frame, CSPv4ReplySkip))
                return true;
            return ProcessPCCCReply(IORxFrameWindow(frame, CSPv4ReplySkip));
        case ABLinkEthernetIP:
            return ProcessEthernetIPReply(frame);
        default:
            if (FailWhenShorterThan(frame, DF1HeaderSize))
                return true;
            return ProcessPCCCReply(IORxFrameWindow(frame, DF1HeaderSize));
        }
    } catch (std::out_of_range const& error) {
        // A reply read past its end: never let a frame reader's error reach
        // the channel task.
        m_Transaction.FailTransactionBecauseOfReplyFormatError("%s", error.what());
        return true;
    }
}

bool AllenBradleyProtocolPCCC::ProcessPCCCReply(IORxFrame const& packet)
{
    if (FailWhenShorterThan(packet, PCCCReplyHeaderSize))
        return true;
    uint16_t const tns = packet.GetUint16LE(2);
    // Checked before the status, so that an error in a reply to some other request is reported as
    // a TNS mismatch and not taken as the answer to this one.
    if (tns != m_TNS)
        return ProcessErrorResponse(CAllenBradleyTNSError(tns, m_TNS));
    uint8_t const sts = packet.GetUint8(1);
    // Four bytes pass the header check, but the last of them is the high byte of the TNS; without
    // the extra byte it would be read as the extended status.
    if (sts == AllenBradleyErrorPCCCSTS::ExtendedStatus) {
        // The extended status is the packet's last byte, after the header.
        if (FailWhenShorterThan(packet, PCCCReplyHeaderSize + 1))
            return true;
        return ProcessErrorResponse(AllenBradleyErrorPCCCSTS(sts, packet.GetUint8(packet.GetLength() - 1)));
    }
    if (sts != 0)
        return ProcessErrorResponse(AllenBradleyErrorPCCCSTS(sts));
    return ProcessPCCCReplyData(IORxFrameWindow(packet, PCCCReplyHeaderSize));
}

bool AllenBradleyProtocolPCCC::ProcessErrorResponse(CDeviceError const& error)
{
    m_Transaction.FailTransactionBecauseOfDeviceError(error);
    return true;
}

void AllenBradleyProtocolPCCC::BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    frame.PutUint8(ExecutePCCCService);
    frame.PutUint8(sizeof PCCCObjectPath / 2);
    frame.PutBytes(PCCCObjectPath, sizeof PCCCObjectPath);
    // The length counts itself: 1 + 2 bytes of vendor id + 4 bytes of serial number = 7.
    frame.PutUint8(RequestorIdLength);
    frame.PutUint16LE(0); // vendor id
    frame.PutUint32LE(0); // serial number
    BuildPCCCRequest(frame, hints);
}

bool AllenBradleyProtocolPCCC::ProcessUCMMReply(IORxFrame const& frame)
{
    if (FailWhenShorterThan(frame, 4))
        return true;
    uint8_t const status = frame.GetUint8(2);
    if (status != 0)
        return ProcessErrorResponse(AllenBradleyErrorCIPGeneralStatus(frame));
    // Byte 3 counts the 16-bit words of additional status, so the requestor id starts at 4 with
    // none and at 6 with one.
    unsigned int const requestor = 4 + 2u * frame.GetUint8(3);
    if (FailWhenShorterThan(frame, requestor + 1))
        return true;
    // The id's first byte is its length, itself included, so adding it lands on the PCCC packet:
    // an id of length 7 at offset 4 puts the packet at 11. A frame that ends exactly there passes
    // the next check, and the empty window then fails the header check in ProcessPCCCReply.
    unsigned int const packet = requestor + frame.GetUint8(requestor);
    if (FailWhenShorterThan(frame, packet))
        return true;
    return ProcessPCCCReply(IORxFrameWindow(frame, packet));
}

void AllenBradleyProtocolPCCC::PutPCCCHeader(IOTxFrameBuffer& frame, uint8_t command, uint8_t function) const
{
    frame.PutUint8(command);
    frame.PutUint8(0);
    frame.PutUint16LE(m_TNS);
    frame.PutUint8(function);
}

bool AllenBradleyProtocolPCCC::ProcessShortReply(unsigned int received, unsigned int needed)
{
    m_Transaction.FailTransactionBecauseOfReplyFormatError("Reply of %u bytes, expected at least %u", received,
                                                           needed);
    return true;
}

bool AllenBradleyProtocolPCCC::FailWhenShorterThan(IORxFrame const& data, unsigned int needed)
{
    // Callers return true at once when this returns true, since the transaction has already been
    // failed.
    if (data.GetLength() >= needed)
        return false;
    m_Transaction.FailTransactionBecauseOfReplyFormatError("Reply of %u bytes, expected at least %u",
                                                           data.GetLength(), needed);
    return true;
}

void AllenBradleyProtocolPCCC::EncodeAddressField(unsigned int value, IOTxFrameBuffer& frame)
{
    // 255 itself needs the long form, because as a single byte it would be taken for the marker:
    // 254 becomes FE, 255 becomes FF FF 00 and 300 becomes FF 2C 01. The long form keeps 16 bits,
    // so a value must not exceed 65535.
    if (value < LargeFieldMarker) {
        frame.PutUint8(static_cast<unsigned char>(value));
        return;
    }
    frame.PutUint8(LargeFieldMarker);
    frame.PutUint16LE(static_cast<unsigned short>(value));
}

void AllenBradleyProtocolPCCC::EncodeDataAddress(DataAddressRegsAllenBradley const& address, unsigned int wordOffset,
                                                 IOTxFrameBuffer& frame) const
{
    uint8_t const fileType = address.GetFileTypeProtocolCode();
    unsigned int file = 0;
    unsigned int element = 0;
    unsigned int subElement = 0;
    if (fileType == OutputFileType || fileType == InputFileType) {
        file = fileType == OutputFileType ? 0 : 1;
        element = address.GetFieldValue(1);
        // In these two files the offset moves the sub-element and does not carry into the element,
        // unlike the other files below.
        subElement = address.GetFieldValue(2) + wordOffset;
    } else {
        // Words per element: 1 for S, B and N, 2 for F, 3 for T, C and R, 42
        // for ST.
        DataAddressMetadata const* metadata = address.GetDataAddressMetadata();
        unsigned int words = 1;
        // Without metadata, with a single field or with units under 16 bits, words stays 1. It is
        // therefore at least 1, which the division and remainder below depend on.
        if (metadata != nullptr && metadata->m_FieldCount > 1 && metadata->m_Fields[1].m_UnitSizeInBits >= 16)
            words = metadata->m_Fields[1].m_UnitSizeInBits / 16;
        // The address is flattened to a word index and split again, so that an offset can run into
        // later elements. For 3-word elements, element 4, sub-element 2 and offset 2 give 2 + 12 +
        // 2 = 16, which is element 5, sub-element 1.
        unsigned int const word = wordOffset + words * address.GetFieldValue(1) + address.GetFieldValue(2);
        file = address.GetFieldValue(0);
        element = word / words;
        subElement = word % words;
    }
    if (IsProtectedTypedLogical()) {
        EncodeAddressField(file, frame);
        frame.PutUint8(fileType);
    } else {
        frame.PutUint8(LevelMask);
        frame.PutUint8(0);
        EncodeAddressField(file, frame);
    }
    EncodeAddressField(element, frame);
    EncodeAddressField(subElement, frame);
}
