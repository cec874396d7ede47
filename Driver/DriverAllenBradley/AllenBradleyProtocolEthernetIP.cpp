/*
 * Wraps a request in a SendRRData command and unwraps its reply, leaving the contents to the
 * virtual builders and handlers of the derived transaction. Lengths that are unknown while writing
 * go out as 0 and are patched once the contents are in the frame. The interface module setting
 * picks the item pair on the way out and the handler on the way back, so the two directions must
 * see the same value. A reply's length is checked before each group of fields is read.
 */
#include "AllenBradleyProtocolEthernetIP.h"

#include "AllenBradleyDeviceErrors.h"
#include "AllenBradleyProtocolParameters.h"
#include "IORxFrame.h"
#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"

#include <cstdio>

namespace {

constexpr uint16_t EIPTimeout = 20;
constexpr uint16_t EIPNullAddressItem = 0x0000;
constexpr uint16_t EIPUnconnectedDataItem = 0x00B2;
constexpr uint16_t EIPInterfaceAddressItem = 0x0085;
constexpr uint16_t EIPInterfacePCCCItem = 0x0091;
constexpr unsigned int EIPStatusOffset = 8;
constexpr unsigned int EIPItemCountOffset = 30;
constexpr unsigned int EIPFirstItemOffset = 32;

// Unconnected Send to the Connection Manager (class 6, instance 1), with
// the priority/time tick and the time-out ticks.
constexpr uint8_t EIPUnconnectedSend[] = {0x52, 0x02, 0x20, 0x06, 0x24, 0x01, 0x06, 0x9A};

} // namespace

AllenBradleyProtocolEthernetIP::AllenBradleyProtocolEthernetIP(AllenBradleyProtocolParameters const& parameters)
    : m_PeerIPv4Address(parameters.GetPeerIPv4Address()), m_SessionHandle(parameters.GetEIPSessionHandle()),
      m_SenderContext(parameters.GetEIPSenderContext()), m_InterfaceModule(parameters.m_InterfaceModule),
      m_RoutePath(parameters.m_RoutePath)
{
}

unsigned int AllenBradleyProtocolEthernetIP::PutEncapsulationHeader(IOTxFrameBuffer& frame, uint16_t command,
                                                                   uint32_t session, uint64_t senderContext)
{
    unsigned int const start = frame.GetLength();
    frame.PutUint16LE(command);
    frame.PutUint16LE(0);
    frame.PutUint32LE(session);
    frame.PutUint32LE(0);
    // The 64-bit context goes out low half first, which makes the eight bytes little-endian as a
    // whole.
    frame.PutUint32LE(static_cast<uint32_t>(senderContext));
    frame.PutUint32LE(static_cast<uint32_t>(senderContext >> 32));
    frame.PutUint32LE(0);
    return start;
}

void AllenBradleyProtocolEthernetIP::BuildSendRRDataRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    unsigned int const start = PutEncapsulationHeader(frame, SendRRDataCommand, m_SessionHandle, m_SenderContext);
    frame.PutUint32LE(0); // interface handle
    frame.PutUint16LE(EIPTimeout);
    // Two items follow, an address item and a data item; the reply must carry the same count.
    frame.PutUint16LE(2);
    unsigned int itemLength = 0;
    if (m_InterfaceModule == 0) {
        frame.PutUint16LE(EIPNullAddressItem);
        frame.PutUint16LE(0);
        frame.PutUint16LE(EIPUnconnectedDataItem);
        itemLength = frame.GetLength();
        frame.PutUint16LE(0);
        if (m_RoutePath.IsEmpty()) {
            BuildUCMMRequest(frame, hints);
        } else {
            frame.PutBytes(EIPUnconnectedSend, sizeof EIPUnconnectedSend);
            // The embedded length leaves out its own two bytes, hence the - 2 below.
            unsigned int const requestLength = frame.GetLength();
            frame.PutUint16LE(0);
            BuildUCMMRequest(frame, hints);
            unsigned int const embedded = frame.GetLength() - requestLength - 2;
            frame.PutUint16LEAtOffset(requestLength, static_cast<unsigned short>(embedded));
            // An odd request gets one zero byte so that the route path starts on a 16-bit boundary
            // of the request. The pad is not part of the embedded length: a 7-byte request is
            // announced as 7 but takes 8 bytes. It does count in the item length patched at the
            // end.
            if (embedded % 2 != 0)
                frame.PutUint8(0);
            frame.PutUint8(m_RoutePath.GetWordCount());
            frame.PutUint8(0);
            frame.PutBytes(m_RoutePath.GetData(), 2u * m_RoutePath.GetWordCount());
        }
    } else {
        // Sixteen bytes hold the longest dotted address, 15 characters, and its terminating zero.
        // The terminator is sent too, so a text of 8 characters makes an item of 9 bytes.
        char address[16];
        int const n = std::snprintf(address, sizeof address, "%u.%u.%u.%u", m_PeerIPv4Address >> 24,
                                    m_PeerIPv4Address >> 16 & 0xFF, m_PeerIPv4Address >> 8 & 0xFF,
                                    m_PeerIPv4Address & 0xFF);
        frame.PutUint16LE(EIPInterfaceAddressItem);
        frame.PutUint16LE(static_cast<unsigned short>(n + 1));
        frame.PutBytes(reinterpret_cast<unsigned char const*>(address), static_cast<unsigned int>(n + 1));
        frame.PutUint16LE(EIPInterfacePCCCItem);
        itemLength = frame.GetLength();
        frame.PutUint16LE(0);
        BuildPCCCRequest(frame, hints);
    }
    // Both branches leave itemLength at the length field of the second item, so one patch serves
    // both.
    frame.PutUint16LEAtOffset(itemLength, static_cast<unsigned short>(frame.GetLength() - itemLength - 2));
    frame.PutUint16LEAtOffset(start + 2,
                              static_cast<unsigned short>(frame.GetLength() - start - EncapsulationHeaderSize));
}

bool AllenBradleyProtocolEthernetIP::ProcessEthernetIPReply(IORxFrame const& frame)
{
    if (frame.GetLength() < EncapsulationHeaderSize)
        return ProcessShortReply(frame.GetLength(), EncapsulationHeaderSize);
    uint32_t const status = frame.GetUint32LE(EIPStatusOffset);
    // Tested before the longer length check below, so that a reply of just the header with an
    // error status is reported by that status and not as too short.
    if (status != 0)
        return ProcessErrorResponse(AllenBradleyErrorEIPEncapsulationStatus(status));
    if (frame.GetLength() < EIPFirstItemOffset + 4)
        return ProcessShortReply(frame.GetLength(), EIPFirstItemOffset + 4);
    unsigned int const items = frame.GetUint16LE(EIPItemCountOffset);
    if (items != 2)
        return ProcessErrorResponse(DeviceErrorGeneral("Unexpected ItemCount %u in reply", items));
    // The first item is skipped by its own length. When it is empty, the second item starts at 32
    // + 4 + 0 = 36 and its data at 40.
    unsigned int const second = EIPFirstItemOffset + 4 + frame.GetUint16LE(EIPFirstItemOffset + 2);
    if (frame.GetLength() < second + 4)
        return ProcessShortReply(frame.GetLength(), second + 4);
    unsigned int const data = second + 4;
    // The second item's data ends where its length says, or at the frame's
    // end when the length claims more.
    unsigned int length = frame.GetUint16LE(second + 2);
    if (data + length > frame.GetLength())
        length = frame.GetLength() - data;
    IORxFrameWindow const payload(frame, data, length);
    if (m_InterfaceModule != 0)
        return ProcessPCCCReply(payload);
    return ProcessUCMMReply(payload);
}
