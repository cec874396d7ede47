/*
 * Validates replies to MQTT requests and fails the transaction when one does not fit.
 * ParseFixedHeader is the base: Check adds type and length, and CheckWithPacketId adds the
 * identifier. IsAcknowledgementOf merely tells whether a packet is the awaited answer and leaves
 * the transaction alone. FailWithoutRetry handles the case where no answer came.
 */
#include "MQTTReplyCheck.h"

#include "ChannelTrans.h"
#include "DeviceError.h"
#include "IORxFrame.h"
#include "MQTTDeviceErrorPacketId.h"
#include "MQTTDeviceErrorPacketType.h"
#include "TagCompletionCodes.h"

#include <cinttypes>

bool MQTTReplyCheck::ParseFixedHeader(IORxFrame const& frame, unsigned int& type, unsigned int& remainingLength,
                                      unsigned int& headerSize)
{
    unsigned int const length = frame.GetLength();
    type = 0;
    remainingLength = 0;
    headerSize = 0;
    if (length < 2)
        return false;
    type = frame.GetUint8(0) >> 4;
    unsigned int multiplier = 1;
    unsigned int offset = 1;
    // At most four length bytes, seven bits each, least significant first.
    for (;;) {
        // Offsets 1 to 4 are the length bytes, so a continuation bit on the fourth ends here, as
        // does a frame cut off inside its length.
        if (offset >= length || offset > 4)
            return false;
        unsigned char const byte = frame.GetUint8(offset++);
        // For example, C1 02 gives 65 + 2 * 128 = 321; the header is then 3 bytes and the frame
        // must be 324.
        remainingLength += (byte & 0x7Fu) * multiplier;
        if ((byte & 0x80u) == 0)
            break;
        multiplier *= 128;
    }
    headerSize = offset;
    return length - headerSize == remainingLength;
}

bool MQTTReplyCheck::Check(CChannelTrans& transaction, IORxFrame const& frame, char const* packetName,
                           unsigned int expectedType, unsigned int expectedRemaining)
{
    unsigned int type = 0;
    unsigned int remaining = 0;
    unsigned int headerSize = 0;
    bool const whole = ParseFixedHeader(frame, type, remaining, headerSize);
    // The type is compared before the length, so a malformed packet of another type is reported by
    // its type. An empty frame has no type and falls through to the length error.
    if (frame.GetLength() > 0 && type != expectedType) {
        transaction.FailTransactionBecauseOfDeviceError(
            MQTTDeviceErrorPacketType(packetName, static_cast<int>(type), static_cast<int>(expectedType)));
        return false;
    }
    if (!whole || remaining != expectedRemaining) {
        // Lengths as whole packets: the expected one with the header the
        // expected remaining length takes.
        unsigned int const expectedHeader = expectedRemaining < 128 ? 2 : expectedRemaining < 16384 ? 3 : 4;
        transaction.FailTransactionBecauseOfReplyFormatError("%s: Invalid reply length %u bytes, %u bytes expected",
                                                             packetName, frame.GetLength(),
                                                             expectedHeader + expectedRemaining);
        return false;
    }
    return true;
}

bool MQTTReplyCheck::CheckWithPacketId(CChannelTrans& transaction, IORxFrame const& frame, char const* packetName,
                                       unsigned int expectedType, unsigned int expectedRemaining, uint16_t expected)
{
    if (!Check(transaction, frame, packetName, expectedType, expectedRemaining))
        return false;
    unsigned int headerSize = 0;
    unsigned int type = 0;
    unsigned int remaining = 0;
    // The result can be ignored because Check has already parsed this frame successfully; the call
    // is repeated for headerSize. Callers must expect a remaining length of at least 2, or the
    // identifier read below would pass the end of the packet.
    ParseFixedHeader(frame, type, remaining, headerSize);
    uint16_t const received = frame.GetUint16BE(headerSize);
    if (received != expected) {
        transaction.FailTransactionBecauseOfDeviceError(MQTTDeviceErrorPacketId(packetName, received, expected));
        return false;
    }
    return true;
}

bool MQTTReplyCheck::IsAcknowledgementOf(IORxFrame const& frame, unsigned int expectedType)
{
    return frame.GetLength() > 0 && (frame.GetUint8(0) >> 4) == expectedType;
}

bool MQTTReplyCheck::IsAcknowledgementOf(IORxFrame const& frame, unsigned int expectedType, uint16_t packetId)
{
    if (!IsAcknowledgementOf(frame, expectedType))
        return false;
    unsigned int type = 0;
    unsigned int remaining = 0;
    unsigned int headerSize = 0;
    // Accepting the packet here lets the later checks fail the transaction at once instead of
    // leaving it to wait for its time-out.
    if (!ParseFixedHeader(frame, type, remaining, headerSize) || remaining < 2)
        return true;
    return frame.GetUint16BE(headerSize) == packetId;
}

bool MQTTReplyCheck::FailWithoutRetry(CChannelTrans& transaction, unsigned int step, int reason,
                                      char const* packetName)
{
    constexpr int ReplyTimeout = 2;
    // The qualified name bypasses virtual dispatch. An override of ProcessReplyFailure that calls
    // this function would otherwise be entered again without end.
    if (reason != ReplyTimeout)
        return transaction.CChannelTrans::ProcessReplyFailure(step, reason);
    int64_t const waited = transaction.GetReplyTimeoutMS();
    // The waiting time is named only when it is positive; otherwise the text leaves the figure
    // out.
    transaction.FailTransaction(TagCompletionNoResponse,
                                waited > 0 ? FormatBoundedText(128, "%s: no reply within %" PRId64 " ms", packetName,
                                                               waited)
                                           : FormatBoundedText(128, "%s: no reply", packetName));
    return true;
}
