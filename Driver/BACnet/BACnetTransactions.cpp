/*
 * Builds BACnet requests as single APDUs and turns the datagrams that come back into a completion
 * code, found device data or property values. BuildRequestFrame writes the next request, and
 * ProcessReplyFrame judges one datagram: true ends the transaction, false asks for another round,
 * either to go on listening or to send the next request. The flag m_bWaitOnly tells these two
 * apart, so it is set on a foreign datagram and cleared by the silent round that follows.
 * Confirmed requests are matched to their replies by sender and invoke ID, then dispatched by PDU
 * type to virtual steps that the read, query and write classes override. Reads walk a list of
 * entries in batches, while the object and property queries advance an array index after each
 * accepted reply.
 */
#include "BACnetTransactions.h"

#include "TagCompletionCodes.h"

#include "BACnetBitString.h"
#include "BACnetDecoder.h"
#include "BACnetEncoder.h"
#include "BACnetEnumMetadata.h"
#include "BACnetErrors.h"
#include "BACnetTag.h"
#include "BACnetTagChannel.h"
#include "CommProtocolBACnetIP.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextOutputString.h"
#include "ZVSocket.h"

#include <cstring>
#include <stdexcept>

namespace {

// The PDU type is the upper four bits of an APDU's first byte, so a first byte of 30h is a
// complex-ack. Type 4, the segment-ack, has no constant because no segmented transfer is done
// here; DispatchReply treats it as unexpected.
constexpr unsigned int PDUConfirmedRequest = 0;
constexpr unsigned int PDUUnconfirmedRequest = 1;
constexpr unsigned int PDUSimpleAck = 2;
constexpr unsigned int PDUComplexAck = 3;
constexpr unsigned int PDUError = 5;
constexpr unsigned int PDUReject = 6;
constexpr unsigned int PDUAbort = 7;
constexpr unsigned char MaxAPDUCode1476 = 0x04;
constexpr unsigned int UnconfirmedIAm = 0;
constexpr unsigned int UnconfirmedWhoIs = 8;
// An object identifier holds the type in its upper 10 bits and the instance in the lower 22.
// Device 5 is therefore 8 * 2^22 + 5 = 2000005h.
constexpr unsigned int DeviceObjectType = 8;

// The sender's socket address of a received datagram; false when the hints
// carry none.
bool ReadSourceAddress(MessageHintsReceive const& hints, ZVSocketAddress& address, unsigned int& length)
{
    int const count = hints.GetIntValue(CommProtocolBACnetIP::ReceiveHintAddressLength);
    // The length comes from outside the program's own data, so it is bounded by the destination
    // before the copy below; a larger count would write past address.
    if (count <= 0 || static_cast<unsigned int>(count) > sizeof address)
        return false;
    length = static_cast<unsigned int>(count);
    // Cleared first, because an address shorter than the structure leaves the bytes behind length
    // unwritten.
    address = ZVSocketAddress{};
    return hints.ReadFromBinaryDataBlob(0, &address, length);
}

// The tagged items of a reply from offset on, one log line each (nested
// items indented by a tab), when the driver log shows transactions.
void LogTaggedItems(CChannelTrans& transaction, IORxFrame const& frame, unsigned int offset)
{
    // Tested before anything is decoded, so that a quiet log costs no decoding for each datagram.
    if (!transaction.IsDriverLogLevelVerbose(DriverLogTransactions))
        return;
    CTextOutputString text;
    // A decoder of its own: the caller's decoder keeps its position, whatever is printed here.
    BACnetDecoder decoder(frame, offset, frame.GetLength());
    try {
        decoder.PrintBACnetData(text);
    } catch (std::out_of_range const&) {
        // What was printed before the cut is still logged.
    }
    std::string const& all = text.GetString();
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // Text cut off by an exception may lack its last line feed; the rest then counts as a
        // line.
        if (end == std::string::npos)
            end = all.size();
        // Empty lines are dropped: "a\n\nb" gives the two log lines "a" and "b". The length goes
        // along with the pointer because the piece is not zero-terminated.
        if (end > start)
            transaction.TransactionPrintLog(DriverLogTransactions, "%.*s", static_cast<int>(end - start),
                                            all.c_str() + start);
        start = end + 1;
    }
}

// Bytes of a context tag holding an unsigned value.
unsigned int ContextUnsignedSize(uint32_t value)
{
    // One byte of tag header is enough because the tag numbers used here are below 15 and the
    // value takes at most 4 bytes. Property 85 needs 1 + 1 = 2 bytes, the value 300 needs 1 + 2 =
    // 3.
    return 1 + BACnetEncoder::GetLengthOfUnsignedInteger(value);
}

} // namespace

// --- unconfirmed ------------------------------------------------------------------------

BACnetTransUSR::BACnetTransUSR(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 0, request)
{}

// Takes any datagram while listening and ends the transaction only when the derived class
// recognises the request in it. The sender's address is read here just for the log;
// OnRxUnconfirmedServiceRequest reads the hints again for its own use.
bool BACnetTransUSR::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                       unsigned int& consumed)
{
    // The whole datagram counts as used, even one that is turned down, so none of it is left over
    // to be taken for the start of the next.
    consumed = frame.GetLength();
    // Assumed up front so that every early return below leaves the flag set; only a full match
    // clears it at the end.
    m_bWaitOnly = true;
    // The type byte and the service byte must both be there, as the items are decoded from offset
    // 2.
    if (frame.GetLength() < 2 || (frame.GetUint8(0) >> 4) != PDUUnconfirmedRequest)
        return false;
    ZVSocketAddress source;
    unsigned int sourceLength = 0;
    if (ReadSourceAddress(hints, source, sourceLength) && IsDriverLogLevelVerbose(DriverLogTransactions)) {
        std::string name;
        ZVSocket::ZVGetNameInfo(&source, sourceLength, name);
        TransactionPrintLog(DriverLogTransactions, "Source IP Addr: %s", name.c_str());
        int const network = hints.GetIntValue(BACnetDeviceAddress::ReceiveHintSource);
        BACnetDeviceAddress address;
        if ((network & BACnetDeviceAddress::HintPresent) != 0 && address.ReadFromMessageHintsReceive(network, hints)) {
            char text[160];
            address.PrintDeviceAddress(text, sizeof text);
            TransactionPrintLog(DriverLogTransactions, "Source NPDU Addr: %s", text);
        }
    }
    LogTaggedItems(*this, frame, 2);
    try {
        BACnetDecoder decoder(frame, 2, frame.GetLength());
        if (!OnRxUnconfirmedServiceRequest(frame.GetUint8(1), decoder, frame, hints))
            return false;
    } catch (std::out_of_range const&) {
        // A request cut short is not the one waited for.
        return false;
    }
    m_bWaitOnly = false;
    return true;
}

// The name shows the instance in decimal and hexadecimal: instance 16 gives "Who-Is 16/10h".
BACnetTransUSRWhoIs::BACnetTransUSRWhoIs(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                                         BACnetConnectionInformation const& connection, uint32_t deviceInstance)
    : BACnetTransUSR(host, tag, request), m_Connection(connection), m_DeviceInstance(deviceInstance)
{
    char name[48];
    std::snprintf(name, sizeof name, "Who-Is %d/%Xh", static_cast<int>(deviceInstance), deviceInstance);
    SetTransactionName(name);
}

// Returning with the frame untouched is the listening round. m_bSent is not reset here, so one
// object sends one Who-Is at most, and a new search needs a new transaction.
void BACnetTransUSRWhoIs::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // The request goes once; after that the transaction only listens.
    if (m_bSent || m_bWaitOnly) {
        m_bWaitOnly = false;
        return;
    }
    m_bSent = true;
    hints.SetIntValue(CommProtocolBACnetIP::SendHintKind, 0);
    // The searched device's IP address is not known yet, so the datagram goes out as a broadcast
    // and the answer supplies the address.
    hints.SetIntValue(CommProtocolBACnetIP::SendHintBroadcast, 1);
    m_Connection.ApplyToSendHints(hints);
    BACnetDeviceAddress broadcast;
    // The network layer is addressed to all networks as well, so that routers pass the request on
    // to devices that the IP broadcast alone does not reach.
    broadcast.SetBroadcastNetwork();
    broadcast.WriteToMessageHintsSend(true, hints);
    BACnetEncoder encoder(frame);
    // 10h is PDU type 1 in the upper four bits with the lower four clear.
    frame.PutUint8(0x10);
    frame.PutUint8(UnconfirmedWhoIs);
    // Tags 0 and 1 are the low and high limit of the instance range. Both are the same, so
    // instance 5 asks for the range 5 to 5 and other devices stay silent.
    encoder.PutContextSpecificUnsignedInteger(0, m_DeviceInstance);
    encoder.PutContextSpecificUnsignedInteger(1, m_DeviceInstance);
}

// Reads the I-Am items in their fixed order: object identifier, maximum APDU length, segmentation.
// Each read moves the decoder on, so the order cannot be changed. Only the identifier decides
// whether the message is accepted; the items after it refine m_Found when they can be read.
bool BACnetTransUSRWhoIs::OnRxUnconfirmedServiceRequest(unsigned int service, BACnetDecoder& decoder,
                                                        IORxFrame const&, MessageHintsReceive const& hints)
{
    if (service != UnconfirmedIAm)
        return false;
    // Devices announce themselves with I-Am at start-up: only this device's
    // answers the Who-Is.
    unsigned int identifier = 0;
    if (!decoder.ReadBACnetObjectIdentifierValue(identifier) ||
        identifier != BACnetDeviceObjects::MakeObjectIdentifier(DeviceObjectType, m_DeviceInstance))
        return false;
    unsigned int maxAPDU = 0;
    // 50 bytes is the smallest APDU length BACnet allows. A smaller announced value is ignored and
    // m_Found keeps the length it had, since the length later limits how much a read packs into
    // one request.
    if (decoder.ReadUnsignedIntegerValue(maxAPDU) && maxAPDU >= 50)
        m_Found.SetMaxAPDULengthAccepted(maxAPDU);
    unsigned int segmentation = 0;
    if (decoder.ReadUnsignedIntegerValue(segmentation))
        m_Found.m_Segmentation = segmentation;
    ZVSocketAddress source;
    unsigned int length = 0;
    // The sender of the I-Am becomes the destination of the confirmed requests, and also the
    // address their replies are checked against.
    if (ReadSourceAddress(hints, source, length))
        m_Found.SetDestination(source, length);
    int const network = hints.GetIntValue(BACnetDeviceAddress::ReceiveHintSource);
    BACnetDeviceAddress address;
    // Present for a device behind a router. The socket address is then the router's, and only the
    // network address tells it which device is meant.
    if ((network & BACnetDeviceAddress::HintPresent) != 0 && address.ReadFromMessageHintsReceive(network, hints))
        m_Found.SetNetworkAddress(address);
    SetCompletionCodeSuccess();
    return true;
}

// --- confirmed ---------------------------------------------------------------------------

BACnetTransCSR::BACnetTransCSR(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                               BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds,
                               uint32_t deviceInstance)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 0, request), m_Device(device), m_InvokeIds(invokeIds),
      m_DeviceInstance(deviceInstance)
{}

// Writes the four header bytes, so it has to run before the encoder adds any item. It also records
// the service and the invoke ID that the reply is later compared with.
void BACnetTransCSR::BeginConfirmedServiceRequest(unsigned int service, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    hints.SetIntValue(0, 0);
    hints.SetIntValue(1, 0);
    m_Device.SetDestinationInMessageSendHints(hints);
    // A repeated request gets a new ID too. A late reply to the earlier attempt then no longer
    // matches and is passed over by ProcessReplyFrame.
    m_InvokeId = m_InvokeIds.GetNextInvokID();
    m_Service = service;
    // The lower four bits stay clear: the request is not segmented and a segmented response is not
    // accepted, in line with DispatchReply, which fails such a response.
    frame.PutUint8(PDUConfirmedRequest << 4);
    frame.PutUint8(MaxAPDUCode1476);
    frame.PutUint8(m_InvokeId);
    frame.PutUint8(static_cast<unsigned char>(service));
}

// The flag covers one round only. If the next call comes without another foreign datagram in
// between, as for a repeat, the request is built again from the unchanged state of the derived
// class.
void BACnetTransCSR::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // After a datagram that was not the reply: keep waiting.
    if (m_bWaitOnly) {
        m_bWaitOnly = false;
        return;
    }
    BuildConfirmedRequest(frame, hints);
}

// Sorts out foreign datagrams before the content is looked at. False with m_bWaitOnly set means
// "keep listening"; false from DispatchReply leaves the flag clear and so leads to the next
// request of the same transaction.
bool BACnetTransCSR::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                       unsigned int& consumed)
{
    consumed = frame.GetLength();
    ZVSocketAddress source;
    unsigned int length = 0;
    // Without a source address in the hints the sender cannot be checked, and the datagram is
    // taken as the device's; the invoke ID then has to tell.
    bool const fromDevice =
        !ReadSourceAddress(hints, source, length) || m_Device.IsFromDestination(&source, length);
    // An empty datagram gets FFh, a value that four bits cannot produce, so it matches none of the
    // PDU types.
    unsigned int const type = frame.GetLength() > 0 ? frame.GetUint8(0) >> 4 : 0xFF;
    // Requests of other devices, and replies to another request or from
    // another address, are not the reply.
    bool const isReply = type == PDUSimpleAck || type == PDUComplexAck || type == PDUError || type == PDUReject ||
                         type == PDUAbort;
    // Has to come before the invoke ID is compared: a reply of one byte has no second byte to
    // read, and that read stands outside the try block.
    if (fromDevice && isReply && frame.GetLength() < 2) {
        FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), 3);
        return true;
    }
    // With invoke ID 7 outstanding, an ack carrying 6 answers an earlier request. It must not fail
    // this one, whose reply may still be on its way.
    if (!fromDevice || type == PDUConfirmedRequest || type == PDUUnconfirmedRequest ||
        (isReply && frame.GetUint8(1) != m_InvokeId)) {
        m_bWaitOnly = true;
        return false;
    }
    bool finished = true;
    try {
        finished = DispatchReply(frame);
    } catch (std::out_of_range const&) {
        FailTransactionBecauseOfReplyFormatError("The reply ends within a BACnet item");
        // The failure is already recorded; true ends the transaction, where false would send
        // another request after it.
        finished = true;
    }
    return finished;
}

// Splits by PDU type once the sender and the invoke ID are known to fit. Bytes 0 to 2 are type,
// invoke ID and service (or the reason, for reject and abort), hence the minimum length of 3 in
// the branches.
bool BACnetTransCSR::DispatchReply(IORxFrame const& frame)
{
    unsigned int const type = frame.GetUint8(0) >> 4;
    switch (type) {
    case PDUSimpleAck:
        if (frame.GetLength() < 3) {
            FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), 3);
            return true;
        }
        return OnRxSimpleAck(frame.GetUint8(2));
    case PDUComplexAck: {
        // Segmented replies are not reassembled.
        if ((frame.GetUint8(0) & 0x08) != 0) {
            // The failure is reported as an abort although the device sent none. The check stands
            // before the decoding because a segmented ack has two more header bytes, so its items
            // would not start at offset 3.
            FailTransactionBecauseOfDeviceError(BACnetAbortPDU(4));
            return true;
        }
        if (frame.GetLength() < 3) {
            FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), 3);
            return true;
        }
        DecodeAndLogResponse(frame, 3);
        BACnetDecoder decoder(frame, 3, frame.GetLength());
        return OnRxComplexAck(frame.GetUint8(2), decoder, frame);
    }
    case PDUError: {
        if (frame.GetLength() < 3) {
            FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), 3);
            return true;
        }
        DecodeAndLogResponse(frame, 3);
        // The error class and code are enumerated items following the service byte, class first.
        // Both are needed, because the class decides in the read classes whether one property or
        // the whole transaction failed.
        unsigned int errorClass = 0;
        unsigned int errorCode = 0;
        BACnetDecoder items(frame, 3, frame.GetLength());
        if (!items.ReadUnsignedIntegerValue(errorClass)) {
            FailTransactionBecauseOfReplyFormatError("The ErrorClass could not be decoded from the Error PDU");
            return true;
        }
        if (!items.ReadUnsignedIntegerValue(errorCode)) {
            FailTransactionBecauseOfReplyFormatError("The ErrorCode could not be decoded from the Error PDU");
            return true;
        }
        // Goes through a virtual step, unlike reject and abort below, so that a read can charge
        // the error to a single entry and carry on.
        return OnRxError(BACnetErrorPDU(frame.GetUint8(2), errorClass, errorCode));
    }
    case PDUReject:
        if (frame.GetLength() < 3) {
            FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), 3);
            return true;
        }
        // Byte 2 is the reason here, not a service. A reject concerns the request as a whole, so
        // no entry is skipped and the transaction ends.
        FailTransactionBecauseOfDeviceError(BACnetRejectPDU(frame.GetUint8(2)));
        return true;
    case PDUAbort:
        if (frame.GetLength() < 3) {
            FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), 3);
            return true;
        }
        FailTransactionBecauseOfDeviceError(BACnetAbortPDU(frame.GetUint8(2)));
        return true;
    default:
        FailTransactionBecauseOfReplyFormatError("Unexpected BACnet PDU type %u in reply", type);
        return true;
    }
}

// A simple-ack carries no data, so its arrival is the whole result. This is how a WriteProperty
// succeeds.
bool BACnetTransCSR::OnRxSimpleAck(unsigned int)
{
    SetCompletionCodeSuccess();
    return true;
}

// The default for requests that expect no data back. Classes that read something override it.
bool BACnetTransCSR::OnRxComplexAck(unsigned int service, BACnetDecoder&, IORxFrame const&)
{
    FailTransactionBecauseOfReplyFormatError("Unexpected complex-ack of service %u", service);
    return true;
}

// By default an error ends the transaction, also in the middle of an object or property query that
// has already collected some elements.
bool BACnetTransCSR::OnRxError(BACnetErrorPDU const& error)
{
    FailTransactionBecauseOfDeviceError(error);
    return true;
}

// Walks the ack in its fixed order: object (tag 0), property (tag 1), optional array index (tag
// 2), opening tag 3. On true the decoder stands inside tag 3 with the value next; on false the
// failure is already recorded and the caller only has to end.
bool BACnetTransCSR::LocateResultReadProperty(BACnetDecoder& decoder, IORxFrame const& frame, uint32_t& object,
                                              uint32_t& property, uint32_t& index)
{
    BACnetTag tag;
    if (!decoder.ReadNextItem(tag) || !tag.IsContextTag(0) || tag.IsOpeningTag() || tag.IsClosingTag()) {
        FailTransactionBecauseOfReplyFormatError("The ObjectId was not found in the ReadProperty response");
        return false;
    }
    object = tag.GetUnsignedIntegerValue(frame);
    if (!decoder.ReadNextItem(tag) || !tag.IsContextTag(1) || tag.IsOpeningTag() || tag.IsClosingTag()) {
        FailTransactionBecauseOfReplyFormatError("The PropertyIdentifier was not found in the ReadProperty response");
        return false;
    }
    property = tag.GetUnsignedIntegerValue(frame);
    index = NoArrayIndex;
    // This one item is either the array index or already the opening tag of the value. Which one
    // it is shows only after reading, so the tag is kept for both checks.
    bool const read = decoder.ReadNextItem(tag);
    if (read && tag.IsContextTag(2) && !tag.IsOpeningTag() && !tag.IsClosingTag()) {
        index = tag.GetUnsignedIntegerValue(frame);
        // Moves past the index so that tag holds the next item in either case and the check for
        // opening tag 3 below serves both.
        if (!decoder.ReadNextItem(tag)) {
            FailTransactionBecauseOfReplyFormatError("The PropertyValue was not found in the ReadProperty response");
            return false;
        }
    } else if (!read) {
        FailTransactionBecauseOfReplyFormatError("The PropertyValue was not found in the ReadProperty response");
        return false;
    }
    if (!tag.IsContextTag(3) || !tag.IsOpeningTag()) {
        FailTransactionBecauseOfReplyFormatError("The PropertyValue was not found in the ReadProperty response");
        return false;
    }
    // There is no matching pop: the callers read one value and then drop the decoder.
    decoder.PushConstructedTag(tag);
    return true;
}

// Takes just the first application-tagged item, so a list or array read without an index yields
// its first element. A value that starts with a context tag, as constructed types can, counts as
// not decodable.
bool BACnetTransCSR::ReadFirstValue(BACnetDecoder& decoder, IORxFrame const& frame, BACnetValue& value)
{
    BACnetTag tag;
    if (!decoder.ReadNextItem(tag) || tag.IsContextClass())
        return false;
    return value.SetFromBACnetTag(tag, frame);
}

void BACnetTransCSR::DecodeAndLogResponse(IORxFrame const& frame, unsigned int offset)
{
    LogTaggedItems(*this, frame, offset);
}

// --- reads ---------------------------------------------------------------------------------

void BACnetTransCSRRead::AddProperty(uint32_t object, uint32_t property, uint32_t arrayIndex)
{
    // Entries keep the order of the calls and duplicates are not merged. Neighbours of the same
    // object share one object header in a ReadPropertyMultiple request, so adding them grouped by
    // object makes the requests shorter.
    m_Entries.push_back({object, property, arrayIndex});
}

bool BACnetTransCSRRead::UsesReadPropertyMultiple() const
{
    // Counts all entries, not those still to be read. With three entries split into batches of two
    // and one, the last one alone still goes as ReadPropertyMultiple.
    return m_Device.SupportsReadPropertyMultiple() && m_Entries.size() >= 2;
}

// The entries from m_Current up to but not including m_BatchEnd are the ones in flight. Building
// does not move m_Current, so a repeated request starts at the same entry; Advance moves it once
// the reply has been processed.
void BACnetTransCSRRead::BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (m_Current >= m_Entries.size())
        return;
    BACnetEncoder encoder(frame);
    if (!UsesReadPropertyMultiple()) {
        Entry const& entry = m_Entries[m_Current];
        BeginConfirmedServiceRequest(ServiceReadProperty, frame, hints);
        encoder.PutContextSpecificObjectIdentifier(0, entry.m_Object);
        encoder.PutContextSpecificUnsignedInteger(1, entry.m_Property);
        if (entry.m_ArrayIndex != NoArrayIndex)
            encoder.PutContextSpecificUnsignedInteger(2, entry.m_ArrayIndex);
        m_BatchEnd = m_Current + 1;
        return;
    }
    BeginConfirmedServiceRequest(ServiceReadPropertyMultiple, frame, hints);
    // Entries are added while the request and the values expected back stay
    // below what the device accepts; at least one always goes.
    unsigned int const limit = m_Device.GetMaxAPDULengthAccepted();
    // Starts with the header already written, 4 bytes when the frame was empty before.
    unsigned int estimate = frame.GetLength();
    size_t next = m_Current;
    bool objectOpen = false;
    uint32_t openObject = 0;
    while (next < m_Entries.size()) {
        Entry const& entry = m_Entries[next];
        bool const newObject = !objectOpen || entry.m_Object != openObject;
        // One sum stands for both directions: the identifiers appear in request and reply, the
        // value in the reply. The object type, needed for the value's size, is the identifier
        // shifted right by 22 bits.
        unsigned int size = ContextUnsignedSize(entry.m_Property) +
                            g_ObjectProperties.EstimateValueSize(entry.m_Object >> 22, entry.m_Property);
        if (entry.m_ArrayIndex != NoArrayIndex)
            size += ContextUnsignedSize(entry.m_ArrayIndex);
        if (newObject)
            size += 5 + 2; // identifier, opening and closing tag 1
        // With a limit of 480 and an estimate of 470, an entry of 12 would give 482 and waits for
        // the next batch; reaching exactly 480 stops as well. The first entry is exempt, since an
        // empty batch would never advance.
        if (next > m_Current && estimate + size >= limit)
            break;
        estimate += size;
        if (newObject) {
            // The property list of the previous object must be closed before the next identifier.
            // An object that turns up again after another one gets a second list.
            if (objectOpen)
                encoder.PutEndSequence(1);
            encoder.PutContextSpecificObjectIdentifier(0, entry.m_Object);
            encoder.PutBeginSequence(1);
            objectOpen = true;
            openObject = entry.m_Object;
        }
        // Tag numbers start afresh inside sequence 1: here 0 is the property and 1 the array
        // index, whereas outside it 0 is the object.
        encoder.PutContextSpecificUnsignedInteger(0, entry.m_Property);
        if (entry.m_ArrayIndex != NoArrayIndex)
            encoder.PutContextSpecificUnsignedInteger(1, entry.m_ArrayIndex);
        ++next;
    }
    if (objectOpen)
        encoder.PutEndSequence(1);
    m_BatchEnd = next;
}

// Five entries with a first batch of three: m_Current goes from 0 to 3 and false has entries 3 and
// 4 requested; after them it is 5 and the read succeeds.
bool BACnetTransCSRRead::Advance()
{
    m_Current = m_BatchEnd;
    if (m_Current < m_Entries.size())
        return false;
    SetCompletionCodeSuccess();
    return true;
}

bool BACnetTransCSRRead::OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame)
{
    // Compared with the service of the latest request, because the two services lay out their acks
    // differently and the wrong parser would misread the items.
    if (service != m_Service) {
        FailTransactionBecauseOfReplyFormatError("The complex-ack is of service %u, not %u", service, m_Service);
        return true;
    }
    bool const ok = service == ServiceReadProperty ? ProcessReadPropertyAck(decoder, frame)
                                                   : ProcessReadPropertyMultipleAck(decoder, frame);
    // A failed parse has recorded its error and must end the transaction, so it gives true without
    // advancing.
    return !ok || Advance();
}

// False means failed here, unlike in the OnRx steps, where false means that more requests follow.
bool BACnetTransCSRRead::ProcessReadPropertyAck(BACnetDecoder& decoder, IORxFrame const& frame)
{
    uint32_t object = 0;
    uint32_t property = 0;
    uint32_t index = 0;
    if (!LocateResultReadProperty(decoder, frame, object, property, index))
        return false;
    BACnetValue value;
    if (!ReadFirstValue(decoder, frame, value)) {
        FailTransactionBecauseOfReplyFormatError("The PropertyValue could not be decoded from the ReadProperty response");
        return false;
    }
    // The value is filed under the entry that was asked for; the identifiers in the ack serve only
    // to find the value.
    Entry const& entry = m_Entries[m_Current];
    LogValue(entry.m_Object, entry.m_Property, value);
    OnPropertyValue(entry.m_Object, entry.m_Property, value);
    return true;
}

bool BACnetTransCSRRead::ProcessReadPropertyMultipleAck(BACnetDecoder& decoder, IORxFrame const& frame)
{
    // Every result is checked before any value is handed on, so that a reply
    // cut short delivers nothing.
    struct Result {
        uint32_t m_Object;
        uint32_t m_Property;
        bool m_bError;
        BACnetValue m_Value;
        unsigned int m_Class;
        unsigned int m_Code;
    };
    std::vector<Result> results;
    results.reserve(m_BatchEnd - m_Current);
    BACnetTag tag;
    // One round for each object: identifier, opening tag 1, its results, closing tag 1.
    while (!decoder.IsEof()) {
        if (!decoder.ReadNextItem(tag) || !tag.IsContextTag(0) || tag.IsOpeningTag() || tag.IsClosingTag()) {
            FailTransactionBecauseOfReplyFormatError(
                "The ObjectIdentifier was not found in the ReadPropertyMultiple response");
            return false;
        }
        uint32_t const object = tag.GetUnsignedIntegerValue(frame);
        if (!decoder.ReadNextItem(tag) || !tag.IsContextTag(1) || !tag.IsOpeningTag()) {
            FailTransactionBecauseOfReplyFormatError("The ReadResult was not found in the ReadPropertyMultiple response");
            return false;
        }
        decoder.PushConstructedTag(tag);
        for (;;) {
            if (!decoder.ReadNextItem(tag)) {
                FailTransactionBecauseOfReplyFormatError("The ReadResult is not closed in the ReadPropertyMultiple response");
                return false;
            }
            // Ends the object's results. An object without any result passes here and shows up in
            // the count after the loop.
            if (tag.IsClosingTag())
                break;
            if (!tag.IsContextTag(2) || tag.IsOpeningTag()) {
                FailTransactionBecauseOfReplyFormatError(
                    "The PropertyIdentifier was not found in the ReadPropertyMultiple response");
                return false;
            }
            // The property identifier is taken before the next read, which overwrites tag.
            Result result{object, tag.GetUnsignedIntegerValue(frame), false, {}, 0, 0};
            if (!decoder.ReadNextItem(tag)) {
                FailTransactionBecauseOfReplyFormatError("The ReadResult was not found in the ReadPropertyMultiple response");
                return false;
            }
            // An array index is stepped over and not kept. The last condition both advances to the
            // value or error and detects that nothing follows.
            if (tag.IsContextTag(3) && !tag.IsOpeningTag() && !tag.IsClosingTag() && !decoder.ReadNextItem(tag)) {
                FailTransactionBecauseOfReplyFormatError("The ReadResult was not found in the ReadPropertyMultiple response");
                return false;
            }
            if (tag.IsContextTag(4) && tag.IsOpeningTag()) {
                decoder.PushConstructedTag(tag);
                bool const decoded = ReadFirstValue(decoder, frame, result.m_Value);
                // The next round expects a property identifier or the closing tag of the object,
                // so the pop has to leave tag 4 entirely, even when only the first of several
                // values was read.
                decoder.PopConstructedTag();
                if (!decoded) {
                    FailTransactionBecauseOfReplyFormatError(
                        "The PropertyValue could not be decoded from the ReadPropertyMultiple response");
                    return false;
                }
            } else if (tag.IsContextTag(5) && tag.IsOpeningTag()) {
                decoder.PushConstructedTag(tag);
                // A property the device refuses comes as tag 5 with class and code. It is a
                // regular result, so the values of its neighbours remain usable.
                bool const decoded =
                    decoder.ReadUnsignedIntegerValue(result.m_Class) && decoder.ReadUnsignedIntegerValue(result.m_Code);
                decoder.PopConstructedTag();
                if (!decoded) {
                    FailTransactionBecauseOfReplyFormatError(
                        "The PropertyAccessError could not be decoded from the ReadPropertyMultiple response");
                    return false;
                }
                result.m_bError = true;
            } else {
                FailTransactionBecauseOfReplyFormatError("The ReadResult was not found in the ReadPropertyMultiple response");
                return false;
            }
            results.push_back(std::move(result));
        }
        decoder.PopConstructedTag();
    }
    // A reply that stops at the end of an object still answers too little.
    if (results.size() != m_BatchEnd - m_Current) {
        FailTransactionBecauseOfReplyFormatError(
            "The ReadPropertyMultiple response holds %zu results for %zu properties", results.size(),
            m_BatchEnd - m_Current);
        return false;
    }
    // Unlike a single read, the object and property passed on are those named in the reply.
    for (Result const& result : results) {
        if (result.m_bError) {
            OnInvalidProperty(result.m_Object, result.m_Property, result.m_Class, result.m_Code);
        } else {
            LogValue(result.m_Object, result.m_Property, result.m_Value);
            OnPropertyValue(result.m_Object, result.m_Property, result.m_Value);
        }
    }
    return true;
}

bool BACnetTransCSRRead::OnRxError(BACnetErrorPDU const& error)
{
    // A single read the object rejects marks the property and the others
    // are still read.
    if (m_Service == ServiceReadProperty && IsErrorOfEntry(error) && m_Current < m_Entries.size()) {
        // With a single read the entry in flight is m_Current, and the error PDU itself does not
        // name it.
        Entry const& entry = m_Entries[m_Current];
        OnInvalidProperty(entry.m_Object, entry.m_Property, error.GetErrorClass(), error.GetErrorCode());
        // The rejected entry counts as done. A read whose entries were all rejected therefore
        // still ends in success, and the outcome has to be looked up for each property.
        return Advance();
    }
    // An error PDU in answer to ReadPropertyMultiple names no entry, so it fails the whole read.
    FailTransactionBecauseOfDeviceError(error);
    return true;
}

// The strict default: a property-class error touches one entry, any other class ends the read.
// Derived classes can widen this.
bool BACnetTransCSRRead::IsErrorOfEntry(BACnetErrorPDU const& error) const
{
    return error.GetErrorClass() == BACnetErrorPDU::ErrorClassProperty;
}

// The base class only logs, so a class that does not override this keeps whatever default it had
// for the property.
void BACnetTransCSRRead::OnInvalidProperty(uint32_t object, uint32_t property, unsigned int errorClass,
                                           unsigned int errorCode)
{
    TransactionPrintLog(DriverLogTransactions, "Object %Xh, %s (%d): Class %u, Error %u (%s)", object,
                        BACnetEnumMetadata::LookupPropertyIdentifier(static_cast<int>(property)),
                        static_cast<int>(property), errorClass, errorCode, BACnetErrorPDU::GetErrorCodeText(errorCode));
}

void BACnetTransCSRRead::LogValue(uint32_t object, uint32_t property, BACnetValue const& value)
{
    // Saves the conversion to text for every value when it would not be shown.
    if (!IsDriverLogLevelVerbose(DriverLogTransactions))
        return;
    CTextOutputString text;
    value.PrintValue(text);
    TransactionPrintLog(DriverLogTransactions, "Object %Xh, %s (%d) = %s", object,
                        BACnetEnumMetadata::LookupPropertyIdentifier(static_cast<int>(property)),
                        static_cast<int>(property), text.GetCStr());
}

// --- property values --------------------------------------------------------------------

void BACnetPropertyValues::AddGoodValue(uint32_t object, uint32_t property, BACnetValue const& value,
                                        CZVTimestamp const& time)
{
    // Replies come in key order, so the end is the usual place.
    Stored& stored = m_Values.try_emplace(m_Values.end(), Key{object, property})->second;
    // An entry that already exists is reused, so every field is written: a value read again after
    // an error must not keep the old error or quality.
    stored.m_Value = value;
    stored.m_Quality = QualityGood;
    stored.m_Timestamp = time;
    stored.m_Error = 0;
}

// Creates the entry when the property was never read before. The old value is cleared so that it
// cannot be mistaken for a current one next to the bad quality.
void BACnetPropertyValues::AddBadValue(uint32_t object, uint32_t property, CZVTimestamp const& time, int error)
{
    Stored& stored = m_Values[{object, property}];
    stored.m_Value.ClearValue();
    stored.m_Quality = QualityConfigError;
    stored.m_Timestamp = time;
    stored.m_Error = error;
}

// Changes the quality alone; values, timestamps and error codes stay, so the last known value and
// its age remain visible.
void BACnetPropertyValues::UpdateQuality(uint16_t quality)
{
    for (auto& entry : m_Values)
        entry.second.m_Quality = quality;
}

// Null means that no result, good or bad, was ever stored for the property. Otherwise the pointer
// refers to the stored entry itself, not to a copy.
BACnetPropertyValues::Stored const* BACnetPropertyValues::Find(uint32_t object, uint32_t property) const
{
    auto const found = m_Values.find({object, property});
    return found == m_Values.end() ? nullptr : &found->second;
}

// --- the read classes --------------------------------------------------------------------

BACnetTransCSRReadProperties::BACnetTransCSRReadProperties(TransactionHost& host, TagIdentification const& tag,
                                                           TaskQueueReq* request, BACnetDeviceInformation const& device,
                                                           BACnetInvokeIDCounter& invokeIds, uint32_t deviceInstance)
    : BACnetTransCSRRead(host, tag, request, device, invokeIds, deviceInstance)
{
    SetTransactionName("Read Properties");
}

bool BACnetTransCSRReadProperties::OnRxComplexAck(unsigned int service, BACnetDecoder& decoder,
                                                  IORxFrame const& frame)
{
    // One time for all the values of a reply.
    m_ReplyTime = CZVTimestamp::UTCNow();
    // The base class calls OnPropertyValue and OnInvalidProperty from within this call, so the
    // time has to be set before it.
    return BACnetTransCSRRead::OnRxComplexAck(service, decoder, frame);
}

// Matters for single reads only. In a ReadPropertyMultiple ack each result carries its own error,
// whatever its class.
bool BACnetTransCSRReadProperties::IsErrorOfEntry(BACnetErrorPDU const& error) const
{
    // The tags name their objects: one the device does not hold fails the
    // tags of that object alone.
    return BACnetTransCSRRead::IsErrorOfEntry(error) || error.GetErrorClass() == BACnetErrorPDU::ErrorClassObject;
}

bool BACnetTransCSRReadProperties::OnRxError(BACnetErrorPDU const& error)
{
    // The error path stores a bad value with this time, and without this line it would carry that
    // of an earlier reply.
    m_ReplyTime = CZVTimestamp::UTCNow();
    return BACnetTransCSRRead::OnRxError(error);
}

void BACnetTransCSRReadProperties::OnPropertyValue(uint32_t object, uint32_t property, BACnetValue const& value)
{
    m_Values.AddGoodValue(object, property, value, m_ReplyTime);
}

void BACnetTransCSRReadProperties::OnInvalidProperty(uint32_t object, uint32_t property, unsigned int errorClass,
                                                     unsigned int errorCode)
{
    BACnetTransCSRRead::OnInvalidProperty(object, property, errorClass, errorCode);
    // Only the object class is reported as a missing object. Any other class, which a
    // ReadPropertyMultiple result may carry, counts as an unsupported property.
    m_Values.AddBadValue(object, property, m_ReplyTime,
                         errorClass == BACnetErrorPDU::ErrorClassObject ? BACnetPropertyValues::ErrorObjectNotFound
                                                                        : BACnetPropertyValues::ErrorPropertyNotSupported);
}

BACnetTransCSRDeviceCommCheck::BACnetTransCSRDeviceCommCheck(TransactionHost& host, TagIdentification const& tag,
                                                             TaskQueueReq* request,
                                                             BACnetDeviceInformation const& device,
                                                             BACnetInvokeIDCounter& invokeIds, uint32_t deviceInstance)
    : BACnetTransCSRRead(host, tag, request, device, invokeIds, deviceInstance)
{
    char name[48];
    std::snprintf(name, sizeof name, "Comm Check Device %u", deviceInstance);
    SetTransactionName(name);
    // With a single entry the check goes out as a plain ReadProperty, even when the device
    // supports ReadPropertyMultiple.
    AddProperty(GetDeviceObjectIdentifier(), PropertySystemStatus);
}

// The status itself is not evaluated: that the device answers is the result. A property-class
// error passes the check too, as OnRxError then advances past the only entry.
void BACnetTransCSRDeviceCommCheck::OnPropertyValue(uint32_t, uint32_t, BACnetValue const&) {}

namespace {

// Property identifiers of the BACnet standard. They are sent as they stand, so the numbers are
// fixed.
enum DeviceProperty : uint32_t {
    PropertyVendorName = 121,
    PropertyModelName = 70,
    PropertyMaxAPDU = 62,
    PropertySegmentation = 107,
    PropertyDatabaseRevision = 155,
    PropertyObjectList = 76,
    PropertyProtocolVersion = 98,
    PropertyProtocolRevision = 139,
    PropertyObjectName = 77,
};

// An unsigned or enumerated value (their printed form is the number); 0 for
// another type.
unsigned int UnsignedOf(BACnetValue const& value)
{
    if (value.GetType() != BACnetValue::UnsignedInteger && value.GetType() != BACnetValue::Enumerated)
        return 0;
    // Depends on PrintValue writing plain decimal digits first: strtoul stops at the first other
    // character, and text without leading digits gives 0.
    CTextOutputString text;
    value.PrintValue(text);
    return static_cast<unsigned int>(std::strtoul(text.GetString().c_str(), nullptr, 10));
}

} // namespace

// m_Queried starts as a copy of the known device, so what is not queried here, such as the
// destination found by Who-Is, is carried over.
BACnetTransCSRQueryDevice::BACnetTransCSRQueryDevice(TransactionHost& host, TagIdentification const& tag,
                                                     TaskQueueReq* request, BACnetDeviceInformation const& device,
                                                     BACnetInvokeIDCounter& invokeIds, uint32_t deviceInstance)
    : BACnetTransCSRRead(host, tag, request, device, invokeIds, deviceInstance), m_Queried(device)
{
    char name[48];
    std::snprintf(name, sizeof name, "Query Device %u", deviceInstance);
    SetTransactionName(name);
    uint32_t const self = GetDeviceObjectIdentifier();
    AddProperty(self, PropertyVendorName);
    AddProperty(self, PropertyModelName);
    AddProperty(self, PropertyMaxAPDU);
    AddProperty(self, PropertySegmentation);
    AddProperty(self, PropertyDatabaseRevision);
    // Element 0 of a BACnet array is its length, so this reads the number of objects and not the
    // list.
    AddProperty(self, PropertyObjectList, 0);
    AddProperty(self, PropertyProtocolVersion);
    AddProperty(self, PropertyProtocolRevision);
    // These values stand when the device rejects the property, because OnPropertyValue is then not
    // called for it. They change the result only; this query's own batches are limited by
    // m_Device.
    m_Queried.SetMaxAPDULengthAccepted(256);
    m_Queried.m_Segmentation = 0;
    m_Queried.m_DatabaseRevision = 1;
    m_Queried.m_ObjectCount = 1;
}

// The object is not looked at, since all the entries belong to the device object.
void BACnetTransCSRQueryDevice::OnPropertyValue(uint32_t, uint32_t property, BACnetValue const& value)
{
    std::string text;
    switch (property) {
    case PropertyVendorName:
        value.GetStringValue(m_Vendor);
        break;
    case PropertyModelName:
        value.GetStringValue(m_Model);
        break;
    case PropertyMaxAPDU:
        m_Queried.SetMaxAPDULengthAccepted(UnsignedOf(value));
        break;
    case PropertySegmentation:
        m_Queried.m_Segmentation = UnsignedOf(value);
        break;
    case PropertyDatabaseRevision:
        m_Queried.m_DatabaseRevision = UnsignedOf(value);
        break;
    case PropertyObjectList:
        m_Queried.m_ObjectCount = UnsignedOf(value);
        break;
    case PropertyProtocolVersion:
        // The flag keeps a version that was really read apart from one that never arrived.
        m_bHasVersion = true;
        m_Version = UnsignedOf(value);
        break;
    case PropertyProtocolRevision:
        m_bHasRevision = true;
        m_Revision = UnsignedOf(value);
        break;
    default:
        break;
    }
}

bool BACnetTransCSRQueryDevice::OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame)
{
    bool const finished = BACnetTransCSRRead::OnRxComplexAck(service, decoder, frame);
    // finished is also true after a failure, so the completion code decides. Vendor and model are
    // set together here because they may have come in different replies.
    if (finished && IsSuccess()) {
        m_Queried.SetVendorAndModel(m_Vendor, m_Model);
        // The version is applied only as a pair, never with a revision that was not read.
        if (m_bHasVersion && m_bHasRevision)
            m_Queried.SetProtocolVersion(m_Version, m_Revision);
    }
    return finished;
}

BACnetTransCSRReadSupportedServices::BACnetTransCSRReadSupportedServices(
    TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request, BACnetDeviceInformation const& device,
    BACnetInvokeIDCounter& invokeIds, uint32_t deviceInstance)
    : BACnetTransCSR(host, tag, request, device, invokeIds, deviceInstance)
{
    char name[64];
    std::snprintf(name, sizeof name, "Read Supported Services Device %u", deviceInstance);
    SetTransactionName(name);
}

// A plain ReadProperty, whatever the device supports: whether it knows ReadPropertyMultiple is
// just what this request finds out.
void BACnetTransCSRReadSupportedServices::BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    BeginConfirmedServiceRequest(ServiceReadProperty, frame, hints);
    BACnetEncoder encoder(frame);
    encoder.PutContextSpecificObjectIdentifier(0, GetDeviceObjectIdentifier());
    encoder.PutContextSpecificUnsignedInteger(1, PropertyServicesSupported);
}

bool BACnetTransCSRReadSupportedServices::OnRxComplexAck(unsigned int, BACnetDecoder& decoder, IORxFrame const& frame)
{
    uint32_t object = 0;
    uint32_t property = 0;
    uint32_t index = 0;
    // The failure is already recorded by the call, so true merely ends the transaction.
    if (!LocateResultReadProperty(decoder, frame, object, property, index))
        return true;
    BACnetBitString bits;
    if (!decoder.ReadBitStringValue(bits)) {
        FailTransactionBecauseOfReplyFormatError("Decode failure: unable to read the supported services");
        return true;
    }
    // The bit string has one bit per service, indexed by these constants. The flags are kept as
    // the result of this transaction, and the device information it works with is not changed
    // here.
    m_bReadPropertyMultiple = bits.IsBitSet(BACnetDeviceInformation::ServiceReadPropertyMultiple);
    m_bReadRange = bits.IsBitSet(BACnetDeviceInformation::ServiceReadRange);
    SetCompletionCodeSuccess();
    return true;
}

BACnetTransCSRQueryObjects::BACnetTransCSRQueryObjects(TransactionHost& host, TagIdentification const& tag,
                                                       TaskQueueReq* request, BACnetDeviceInformation const& device,
                                                       BACnetInvokeIDCounter& invokeIds, uint32_t deviceInstance)
    : BACnetTransCSR(host, tag, request, device, invokeIds, deviceInstance)
{
    char name[48];
    std::snprintf(name, sizeof name, "Query Objects Device %d", static_cast<int>(deviceInstance));
    SetTransactionName(name);
    // The revision is stored with the list so that a later comparison can tell whether the list is
    // out of date.
    m_Objects.SetDatabaseRevision(device.m_DatabaseRevision);
}

// Each object takes two requests, first its identifier from element m_Index of the object list and
// then its name. The state changes only when a reply is accepted, so a repeated request asks for
// the same item.
void BACnetTransCSRQueryObjects::BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    BeginConfirmedServiceRequest(ServiceReadProperty, frame, hints);
    BACnetEncoder encoder(frame);
    if (!m_bReadingName) {
        encoder.PutContextSpecificObjectIdentifier(0, GetDeviceObjectIdentifier());
        encoder.PutContextSpecificUnsignedInteger(1, PropertyObjectList);
        // Element 0 would be the length of the list and not an identifier, so m_Index has to be 1
        // or more.
        encoder.PutContextSpecificUnsignedInteger(2, m_Index);
    } else {
        encoder.PutContextSpecificObjectIdentifier(0, m_Object);
        encoder.PutContextSpecificUnsignedInteger(1, PropertyObjectName);
    }
}

// Returning false moves to the next request, and m_bReadingName tells which half of the pair this
// reply answers.
bool BACnetTransCSRQueryObjects::OnRxComplexAck(unsigned int, BACnetDecoder& decoder, IORxFrame const& frame)
{
    uint32_t object = 0;
    uint32_t property = 0;
    uint32_t index = 0;
    if (!LocateResultReadProperty(decoder, frame, object, property, index))
        return true;
    if (!m_bReadingName) {
        if (!decoder.ReadBACnetObjectIdentifierValue(m_Object)) {
            FailTransactionBecauseOfReplyFormatError("Decode failure: unable to read object identifier");
            return true;
        }
        // The identifier is kept in m_Object and the same index stays current until the name has
        // arrived.
        m_bReadingName = true;
        return false;
    }
    std::string name;
    if (!decoder.ReadStringValue(name)) {
        FailTransactionBecauseOfReplyFormatError("Decode failure: unable to read object name");
        return true;
    }
    TransactionPrintLog(DriverLogTransactions, "Found object %Xh '%s'", m_Object, name.c_str());
    m_Objects.AddObject(m_Object, name);
    m_bReadingName = false;
    ++m_Index;
    // For two objects the index is 2 after the first name, so another pair follows; after the
    // second it is 3 and the list is complete. The count is the one the transaction was given, not
    // one read here.
    if (m_Index > m_Device.m_ObjectCount) {
        SetCompletionCodeSuccess();
        return true;
    }
    return false;
}

BACnetTransCSRQueryProperties::BACnetTransCSRQueryProperties(TransactionHost& host, TagIdentification const& tag,
                                                             TaskQueueReq* request,
                                                             BACnetDeviceInformation const& device,
                                                             BACnetInvokeIDCounter& invokeIds, uint32_t deviceInstance,
                                                             uint32_t object)
    : BACnetTransCSR(host, tag, request, device, invokeIds, deviceInstance), m_Object(object)
{
    char name[48];
    std::snprintf(name, sizeof name, "Read Properties Object %Xh", object);
    SetTransactionName(name);
}

// Reads the property list of one object element by element, each with its own request, so no reply
// grows with the length of the list.
void BACnetTransCSRQueryProperties::BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    BeginConfirmedServiceRequest(ServiceReadProperty, frame, hints);
    BACnetEncoder encoder(frame);
    encoder.PutContextSpecificObjectIdentifier(0, m_Object);
    encoder.PutContextSpecificUnsignedInteger(1, PropertyPropertyList);
    encoder.PutContextSpecificUnsignedInteger(2, m_Index);
}

bool BACnetTransCSRQueryProperties::OnRxComplexAck(unsigned int, BACnetDecoder& decoder, IORxFrame const& frame)
{
    uint32_t object = 0;
    uint32_t property = 0;
    uint32_t index = 0;
    if (!LocateResultReadProperty(decoder, frame, object, property, index))
        return true;
    unsigned int value = 0;
    if (!decoder.ReadUnsignedIntegerValue(value)) {
        FailTransactionBecauseOfReplyFormatError("Decode failure: unable to read an integer value");
        return true;
    }
    // The first reply is element 0, the length, and sets where the walk ends; the later ones are
    // property identifiers.
    if (m_Index == 0)
        m_Count = value;
    else
        m_Properties.push_back(value);
    ++m_Index;
    // With a length of 2 the elements 0, 1 and 2 are read and the index ends at 3. With a length
    // of 0 the first reply already leaves 1 > 0, which is success with an empty list.
    if (m_Index > m_Count) {
        SetCompletionCodeSuccess();
        return true;
    }
    return false;
}

BACnetTransCSRWriteProperty::BACnetTransCSRWriteProperty(TransactionHost& host, TagIdentification const& tag,
                                                         TaskQueueReq* request, BACnetDeviceInformation const& device,
                                                         BACnetInvokeIDCounter& invokeIds, uint32_t deviceInstance,
                                                         uint32_t object, uint32_t property, BACnetValue const& value)
    : BACnetTransCSR(host, tag, request, device, invokeIds, deviceInstance), m_Object(object), m_Property(property),
      m_Value(value)
{
    CTextOutputString text;
    value.PrintValue(text);
    char name[200];
    // A long text value is cut to fit the 200 bytes including the final zero. This shortens the
    // name alone; the value that is sent is encoded separately.
    std::snprintf(name, sizeof name, "Write %s to Object %d/%Xh, Property %d (%s)", text.GetCStr(),
                  static_cast<int>(object), object, static_cast<int>(property),
                  BACnetEnumMetadata::LookupPropertyIdentifier(static_cast<int>(property)));
    SetTransactionName(name);
}

// The completion code has to be replaced before the base class completes the transaction. The
// error text is passed on unchanged, so the original cause stays readable.
void BACnetTransCSRWriteProperty::CompleteTransaction()
{
    // A write the device never answered fails as a read of it does (the
    // device is not reached: communication failure), not as "no response".
    if (GetCompletionCode() == TagCompletionNoResponse)
        FailTransaction(TagCompletionCommunicationFailure, GetErrorText());
    BACnetTransCSR::CompleteTransaction();
}

void BACnetTransCSRWriteProperty::BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    BeginConfirmedServiceRequest(ServiceWriteProperty, frame, hints);
    BACnetEncoder encoder(frame);
    encoder.PutContextSpecificObjectIdentifier(0, m_Object);
    encoder.PutContextSpecificUnsignedInteger(1, m_Property);
    // The value goes between opening and closing tag 3. Neither an array index (tag 2) nor a
    // priority (tag 4) is sent, so the whole property is written, and a commandable property takes
    // the value at the lowest priority, 16.
    encoder.PutBeginSequence(3);
    m_Value.EncodeValue(encoder);
    encoder.PutEndSequence(3);
}
