// libFuzzer target for the BACnet decoder, the value readers, the network
// address reader and the BACnet/IP link: the input is a run of tagged items,
// and also read as a network address (network, MAC length, MAC bytes) that
// must append back to the same bytes. Every item is decoded, entered when it
// is an opening tag and converted to a value; a value that decodes must
// encode, decode and encode again to the same bytes, and survive the trip
// through a logic value where the logic types allow it. Hostile input may
// only end in std::out_of_range (a read past the data); anything else, a
// crash, a hang or a broken round trip, is a finding.
//
// The link gets the input as one received datagram, and again with a
// consistent BVLC header (0x81 and the input's length), so that the NPDU and
// its addresses are reached at once: a datagram is either delivered as one
// message inside its bytes (true) or not at all (false), and a delivered
// APDU goes through the decoder. Then the same input drives the link as a
// sequence of port events (ProtocolFuzzDriver.h): datagrams, sends,
// completions and link failures in any order.
#include "BACnetDecoder.h"
#include "BACnetDeviceAddress.h"
#include "BACnetEncoder.h"
#include "BACnetTag.h"
#include "BACnetValue.h"
#include "CommProtocolBACnetIP.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "ProtocolFuzzDriver.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ZV_TEST_FILE_ID {

std::vector<unsigned char> Encode(BACnetValue const& value)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    BACnetEncoder encoder(frame);
    value.EncodeValue(encoder);
    std::vector<unsigned char> bytes(frame.GetLength());
    for (unsigned i = 0; i < frame.GetLength(); ++i)
        bytes[i] = frame.GetByte(i);
    return bytes;
}

// Encodes value, decodes it and encodes again: both encodings must agree.
void CheckRoundTrip(BACnetValue const& value)
{
    std::vector<unsigned char> const once = Encode(value);
    IORxFrameByteArray frame(once.data(), static_cast<unsigned>(once.size()));
    BACnetDecoder decoder(frame, 0, frame.GetLength());
    BACnetTag tag;
    BACnetValue again;
    if (!decoder.ReadNextItem(tag) || !again.SetFromBACnetTag(tag, frame) || !decoder.IsEof())
        std::abort();
    if (Encode(again) != once)
        std::abort();
    CTextOutputString printed;
    again.PrintTypeAndValue(printed);

    CValue vm;
    value.GetVMValue(vm);
    BACnetValue fromVM;
    fromVM.SetFromVMValue(vm);
}

void DecodeItems(IORxFrame const& frame)
{
    BACnetDecoder decoder(frame, 0, frame.GetLength());
    unsigned depth = 0;
    while (true) {
        BACnetTag tag;
        if (decoder.IsEof()) {
            if (depth == 0)
                return;
            decoder.PopConstructedTag();
            --depth;
            continue;
        }
        if (!decoder.TryReadNextItem(tag))
            return;
        if (tag.IsOpeningTag()) {
            decoder.PushConstructedTag(tag);
            ++depth;
            continue;
        }
        if (tag.IsContextClass() || tag.IsClosingTag())
            continue;
        BACnetValue value;
        if (value.SetFromBACnetTag(tag, frame))
            CheckRoundTrip(value);
    }
}

void ParseAddress(IORxFrame const& frame)
{
    BACnetDeviceAddress address;
    unsigned end = 0;
    try {
        end = address.ParseFromRxFrame(0, frame);
    } catch (std::out_of_range const&) {
        return;
    } catch (std::length_error const&) {
        return;
    }
    IOTxFrameBuffer written;
    written.ResetTxFrame();
    address.AppendToTxFrame(written);
    if (written.GetLength() != end)
        std::abort();
    for (unsigned i = 0; i < end; ++i)
        if (written.GetByte(i) != frame.GetUint8(i))
            std::abort();
}

// One datagram to the link: delivered whole as one message, or refused.
void ReceiveDatagram(std::vector<unsigned char> const& datagram)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    CommProtocolBACnetIP link(&port, &handler, true, "Fuzz", false);
    port.SetCommProtocol(&link);
    // A sockaddr_in of 127.0.0.1:47809.
    std::vector<unsigned char> const sender = {2, 0, 0xBA, 0xC1, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    bool const accepted = port.DeliverFrom(sender, datagram);
    std::vector<std::vector<unsigned char>> const messages = handler.GetMessages();
    if (accepted != (messages.size() == 1) || messages.size() > 1)
        std::abort();
    if (!accepted)
        return;
    if (datagram.size() < 4 || messages[0].size() > datagram.size() - 4)
        std::abort();
    IORxFrameByteArray apdu(messages[0].data(), static_cast<unsigned>(messages[0].size()));
    try {
        DecodeItems(apdu);
    } catch (std::out_of_range const&) {
    }
}

ZV_FUZZ_TARGET(BACnetFuzz)(uint8_t const* data, size_t size)
{
    IORxFrameByteArray frame(data, static_cast<unsigned>(size));
    try {
        DecodeItems(frame);
    } catch (std::out_of_range const&) {
    }
    ParseAddress(frame);
    BACnetDecoder printer(frame, 0, frame.GetLength());
    CTextOutputString text;
    text.SetMaxLength(1 << 16);
    printer.PrintBACnetData(text);

    std::vector<unsigned char> datagram(data, data + size);
    ReceiveDatagram(datagram);
    if (size >= 4 && size <= 0xFFFF) {
        datagram[0] = CommProtocolBACnetIP::BVLCType;
        datagram[2] = static_cast<unsigned char>(size >> 8);
        datagram[3] = static_cast<unsigned char>(size);
        ReceiveDatagram(datagram);
    }
    RunProtocolFuzzInput(data, size, [](unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::unique_ptr<CommProtocol>(
            new CommProtocolBACnetIP(io, handler, (settings & 1) != 0, "Fuzz", (settings & 2) != 0));
    });
    return 0;
}

} // namespace ZV_TEST_FILE_ID
