// Framing of length-prefixed streams with skipping of oversized messages.
#include "CommProtocolLengthPrefixed.h"

#include "IORxFrameByteArray.h"

#include <algorithm>

CommProtocolLengthPrefixed::CommProtocolLengthPrefixed(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                       int protocolId, std::string const& name, bool verbose,
                                                       unsigned int headerLength)
    : CommProtocol(io, handler, protocolId, name, verbose), m_HeaderLength(headerLength)
{
}

void CommProtocolLengthPrefixed::SetReceiveHints(unsigned char const*, unsigned int, MessageHintsReceive&) const {}

bool CommProtocolLengthPrefixed::IOReceiveData(unsigned int, void const*, unsigned int count,
                                               unsigned char const* bytes)
{
    if (m_bLostStep) {
        DiscardUnbuffered(count);
        return false;
    }
    // While skipping, nothing is held: the skipped bytes never enter the
    // buffer.
    if (m_Skip > 0 && count > 0) {
        // The minimum is taken in 64 bits because m_Skip may exceed an unsigned int; the result is
        // at most count, so the cast loses nothing. With 5000 bytes to skip and 6000 received,
        // 5000 are reported and the last 1000 go on to framing.
        unsigned int const skipped = static_cast<unsigned int>(std::min<unsigned long long>(m_Skip, count));
        DiscardUnbuffered(skipped);
        m_Skip -= skipped;
        bytes += skipped;
        count -= skipped;
    }
    // FrameBuffered returns nothing, so it reports a refusal through this flag, which covers one
    // call only.
    m_bRefused = false;
    bool const taken = AppendIOReceiveDataInSlices(count, bytes, [this] { FrameBuffered(); });
    return taken && !m_bRefused;
}

void CommProtocolLengthPrefixed::IOLinkFailed()
{
    if (GetRxByteCount() > 0)
        DiscardRxBytes(GetRxByteCount(), true);
    // Both states describe a position in the stream that has just ended; kept, they would swallow
    // the start of the next one.
    m_Skip = 0;
    m_bLostStep = false;
}

// Reports bytes that never entered the receive buffer, where DiscardRxBytes could not reach them.
void CommProtocolLengthPrefixed::DiscardUnbuffered(unsigned int count)
{
    if (count == 0)
        return;
    PrintLog("*** Discard %d bytes", static_cast<int>(count));
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(count));
}

// Runs as the callback of the append and loops until the buffer holds no further whole message.
void CommProtocolLengthPrefixed::FrameBuffered()
{
    for (;;) {
        unsigned int const held = GetRxByteCount();
        // An earlier slice of the same chunk may have set the flag, after IOReceiveData made its
        // own test.
        if (m_bLostStep) {
            if (held > 0)
                DiscardRxBytes(held, true);
            return;
        }
        if (m_Skip > 0) {
            unsigned int const skipped = static_cast<unsigned int>(std::min<unsigned long long>(m_Skip, held));
            if (skipped == 0)
                return;
            DiscardRxBytes(skipped, true);
            m_Skip -= skipped;
            continue;
        }
        if (held < m_HeaderLength)
            return;
        unsigned long long length = 0;
        // CheckHeader keeps no progress, so an incomplete header is judged again from its first
        // byte when more arrives.
        switch (CheckHeader(GetRxBuffer(), held, length)) {
        case HeaderCheck::Incomplete:
            return;
        case HeaderCheck::Untrusted:
            PrintLog("*** Header not recognised: received bytes are dropped until the link is reset");
            ReportFramingError();
            m_bLostStep = true;
            m_bRefused = true;
            return;
        case HeaderCheck::Sound:
            break;
        }
        // This test must come before the wait for the whole message: one longer than the buffer
        // could never be held completely, and the wait would not end. A message of exactly
        // ReceiveBufferSize still passes.
        if (length > ReceiveBufferSize) {
            PrintLog("*** Message of %llu bytes does not fit the %u-byte receive buffer: skipped", length,
                     ReceiveBufferSize);
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
            GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
            // The header is still in the buffer, so the whole length is skipped. With 5000
            // announced and 100 held, the next pass drops 100 and leaves 4900 for IOReceiveData to
            // skip.
            m_Skip = length;
            m_bRefused = true;
            continue;
        }
        if (held < length)
            return;
        unsigned int const size = static_cast<unsigned int>(length);
        MessageHintsReceive& hints = *GetReceiveMessageHints();
        hints.ResetHints();
        SetReceiveHints(GetRxBuffer(), size, hints);
        // The frame is a view over the receive buffer, so the bytes may be discarded only after
        // the handler returns.
        ForwardRxMessageToMessageHandler(hints, IORxFrameByteArray(GetRxBuffer(), size));
        DiscardRxBytes(size, false);
    }
}
