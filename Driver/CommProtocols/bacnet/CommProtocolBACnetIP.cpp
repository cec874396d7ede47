/*
 * Carries APDUs over UDP datagrams, one outgoing datagram at a time. Sending runs from
 * SendDataMessage through BuildDatagram into m_SendQueue, whose front entry stays queued while the
 * port has it; IOSendDataComplete removes it and starts the next. Receiving checks one whole
 * datagram, copies it into m_RxFrame and hands the handler a window on that copy, so the base
 * class's stream buffer is not used. m_bSending and the queue must change together: the mark says
 * that the front entry is with the port.
 */
#include "CommProtocolBACnetIP.h"

#include "BACnetDeviceAddress.h"
#include "IORxFrameWindow.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <cstring>
#include <stdexcept>
#include <utility>

CommProtocolBACnetIP::CommProtocolBACnetIP(CFullDuplexIO* io, CCommMessageHandler* handler, bool expectingReply,
                                           std::string const& name, bool verbose)
    : CommProtocol(io, handler, 0, name, verbose), m_bExpectingReply(expectingReply), m_RxFrame(ReceiveFrameSize)
{
}

// --- sending -----------------------------------------------------------------

void CommProtocolBACnetIP::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    // The length is checked before the blob is read, because it comes from the hints and the read
    // writes into a fixed-size local. A negative length is refused first, as the cast to unsigned
    // would turn it into a huge number.
    int const addressLength = hints.GetIntValue(SendHintAddressLength);
    ZVSocketAddress address {};
    if (addressLength < 0 || static_cast<unsigned int>(addressLength) > sizeof address ||
        !hints.ReadFromBinaryDataBlob(0, &address, static_cast<unsigned int>(addressLength))) {
        PrintLog("*** BACnet/IP peer address of %d bytes is not a socket address: message not sent", addressLength);
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    IOTxFrameBuffer datagram;
    if (!BuildDatagram(frame, hints, datagram)) {
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    SendNewFrame(static_cast<unsigned int>(addressLength), &address, std::move(datagram));
}

// Writes the headers with a zero length, then the frame, then the real length. On false the
// datagram may be partly written and must not be sent.
bool CommProtocolBACnetIP::BuildDatagram(IOTxFrameBuffer const& frame, MessageHintsSend const& hints,
                                         IOTxFrameBuffer& datagram)
{
    datagram.ResetTxFrame();
    datagram.PutUint8(BVLCType);
    if (hints.GetIntValue(SendHintKind) == SendHintRawMessage) {
        datagram.PutUint8(static_cast<unsigned char>(hints.GetIntValue(SendHintFunction)));
        // Placeholder for the length, which is known only once the variable headers are written;
        // the PutUint16BEAtOffset call at the end fills it in.
        datagram.PutUint16BE(0);
    } else {
        int const destinationHint = hints.GetIntValue(BACnetDeviceAddress::SendHintDestination);
        int const sourceHint = hints.GetIntValue(BACnetDeviceAddress::SendHintSource);
        bool const hasDestination = (destinationHint & BACnetDeviceAddress::HintPresent) != 0;
        bool const hasSource = (sourceHint & BACnetDeviceAddress::HintPresent) != 0;
        BACnetDeviceAddress destination;
        BACnetDeviceAddress source;
        // Both addresses are read before the control byte goes out, since that byte announces
        // which of them follow.
        if (!destination.ReadFromMessageHintsSend(destinationHint, hints) ||
            !source.ReadFromMessageHintsSend(sourceHint, hints)) {
            PrintLog("*** BACnet/IP network address hint does not lie within the hints: message not sent");
            return false;
        }
        bool const broadcast = hints.GetIntValue(SendHintBroadcast) != 0;
        unsigned char control = 0;
        // A broadcast never carries the expecting-reply bit. For example, a unicast with a
        // destination and a reply expected gets 0x04 | 0x20 = 0x24.
        if (m_bExpectingReply && !broadcast)
            control |= ControlExpectingReply;
        if (hasDestination)
            control |= ControlDestination;
        if (hasSource)
            control |= ControlSource;
        datagram.PutUint8(broadcast ? BVLCOriginalBroadcastNPDU : BVLCOriginalUnicastNPDU);
        datagram.PutUint16BE(0);
        datagram.PutUint8(NPDUVersion);
        datagram.PutUint8(control);
        if (hasDestination)
            destination.AppendToTxFrame(datagram);
        if (hasSource)
            source.AppendToTxFrame(datagram);
        // The hop count belongs to the destination but stands after both addresses; ProcessNPDU
        // reads the fields in the same order.
        if (hasDestination)
            datagram.PutUint8(HopCount);
    }
    // The sum is taken in 64 bits so that it cannot wrap before the comparison. The length covers
    // the BVLC header too: a 20-byte APDU without network addresses gives 4 + 2 + 20 = 26, written
    // as 00 1A.
    unsigned long long const length = static_cast<unsigned long long>(datagram.GetLength()) + frame.GetLength();
    if (length > MaxDatagramLength) {
        PrintLog("*** BACnet/IP datagram of %llu bytes is longer than %u: message not sent", length,
                 MaxDatagramLength);
        return false;
    }
    frame.CopyDataToDataSink(0, frame.GetLength(), &datagram);
    datagram.PutUint16BEAtOffset(2, static_cast<unsigned short>(length));
    return true;
}

void CommProtocolBACnetIP::SendNewFrame(unsigned int addressLength, void const* address, IOTxFrameBuffer&& datagram)
{
    PrintVerboseLog("SendNewFrame()");
    m_SendQueue.emplace_back();
    AddressAndData& entry = m_SendQueue.back();
    // With a null address or an oversized length the entry keeps its default length of 0, which
    // SendFirstQueued turns into a null address for the port.
    if (address != nullptr && addressLength <= sizeof entry.Address) {
        entry.AddressLength = addressLength;
        std::memcpy(&entry.Address, address, addressLength);
    }
    entry.Datagram = std::move(datagram);
    // While a datagram is with the port the new one only waits; IOSendDataComplete reaches it in
    // order of arrival.
    if (!m_bSending)
        SendFirstQueued();
}

void CommProtocolBACnetIP::SendFirstQueued()
{
    // Set before SendData, so that a completion reported from within that call clears the mark
    // instead of being overwritten by it.
    m_bSending = true;
    AddressAndData const& first = m_SendQueue.front();
    // The port receives pointers into the list entry. Appending to a std::list does not move
    // existing entries, so they stay valid while later datagrams are queued.
    GetIO()->SendData(first.AddressLength, first.AddressLength > 0 ? &first.Address : nullptr, &first.Datagram);
}

void CommProtocolBACnetIP::IOSendDataComplete()
{
    PrintVerboseLog("IOSendDataComplete()");
    m_bSending = false;
    // The queue can be empty here when IOLinkFailed cleared it before the completion arrived.
    if (!m_SendQueue.empty())
        m_SendQueue.pop_front();
    if (!m_SendQueue.empty())
        SendFirstQueued();
}

void CommProtocolBACnetIP::IOLinkFailed()
{
    // The port drops what it held; a datagram it never completes would
    // otherwise keep every later one queued behind it.
    if (!m_SendQueue.empty())
        PrintLog("*** Link failed: %d queued datagrams dropped", static_cast<int>(m_SendQueue.size()));
    m_SendQueue.clear();
    m_bSending = false;
    m_RxFrame.ResetBuffer();
}

// --- receiving ---------------------------------------------------------------

bool CommProtocolBACnetIP::Discard(unsigned int count)
{
    m_RxFrame.ResetBuffer();
    // The whole datagram counts as discarded, whichever byte was wrong. The constant false lets
    // callers return this result directly.
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(count));
    return false;
}

bool CommProtocolBACnetIP::IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                                         unsigned char const* bytes)
{
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    // Reset before the checks, so that hints of the previous datagram do not survive a refused
    // one.
    hints.ResetHints();
    m_RxFrame.ResetBuffer();
    // The count test comes first because the others read bytes 0 to 3. The length field must match
    // the datagram exactly: 00 1A is accepted only with 26 bytes.
    if (count <= 3 || count > ReceiveFrameSize || bytes[0] != BVLCType ||
        ((static_cast<unsigned int>(bytes[2]) << 8) | bytes[3]) != count)
        return Discard(count);
    m_RxFrame.AddOctets(bytes, count);

    if (address != nullptr && addressLength > 0 && addressLength <= sizeof(ZVSocketAddress) &&
        hints.WriteToBinaryDataBlob(address, addressLength))
        hints.SetIntValue(ReceiveHintAddressLength, static_cast<int>(addressLength));
    unsigned char const function = bytes[1];
    hints.SetIntValue(ReceiveHintFunction, function);

    switch (function) {
    case BVLCOriginalUnicastNPDU:
    case BVLCOriginalBroadcastNPDU:
        // The NPDU starts after the type, the function and the two length bytes.
        return ProcessNPDU(4);
    case BVLCForwardedNPDU:
        // The original sender's B/IP address (4 bytes IP, 2 bytes port)
        // comes first.
        return ProcessNPDU(10);
    default: {
        // The handler gets the body without the BVLC header; the function is already in the hints.
        IORxFrameWindow const message(m_RxFrame, 4);
        ForwardRxMessageToMessageHandler(hints, message);
        return true;
    }
    }
}

// Walks the NPDU header from offset to find where the APDU starts. With offset 4 and a control
// byte of 0 the APDU starts at 6; each announced address moves it further.
bool CommProtocolBACnetIP::ProcessNPDU(unsigned int offset)
{
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    unsigned int const count = m_RxFrame.GetLength();
    unsigned int apdu = 0;
    BACnetDeviceAddress destination;
    BACnetDeviceAddress source;
    unsigned char control = 0;
    try {
        // Every read is checked against the datagram: an NPDU cut anywhere
        // in its header, or an address of more than 8 MAC bytes, throws.
        if (m_RxFrame.GetUint8(offset) != NPDUVersion) {
            // Another NPDU version is dropped without reporting discarded bytes, unlike a
            // malformed header.
            m_RxFrame.ResetBuffer();
            return false;
        }
        control = m_RxFrame.GetUint8(offset + 1);
        apdu = offset + 2;
        if (control & ControlDestination)
            apdu = destination.ParseFromRxFrame(apdu, m_RxFrame);
        if (control & ControlSource)
            apdu = source.ParseFromRxFrame(apdu, m_RxFrame);
        // The value is not used, but the checked read makes a datagram that ends before the hop
        // count throw.
        if (control & ControlDestination)
            (void)m_RxFrame.GetUint8(apdu++); // the hop count
    } catch (std::out_of_range const&) {
        return Discard(count);
    } catch (std::length_error const&) {
        return Discard(count);
    }
    // The hints hold 28 bytes of socket address and two addresses of at
    // most 12 bytes: these writes always fit.
    if (control & ControlDestination)
        destination.WriteToMessageHintsReceive(true, hints);
    // Addresses reach the hints only after the whole header has parsed, so a discarded datagram
    // leaves none there.
    if (control & ControlSource)
        source.WriteToMessageHintsReceive(false, hints);
    IORxFrameWindow const message(m_RxFrame, apdu);
    ForwardRxMessageToMessageHandler(hints, message);
    return true;
}
