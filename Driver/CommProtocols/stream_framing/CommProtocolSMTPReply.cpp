// Framing of SMTP server replies.
#include "CommProtocolSMTPReply.h"

#include "IORxFrameByteArray.h"
#include "SMTPServerReply.h"

#include <cstring>

CommProtocolSMTPReply::CommProtocolSMTPReply(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                                             std::string const& name, bool verbose)
    : CommProtocol(io, handler, protocolId, name, verbose)
{
}

bool CommProtocolSMTPReply::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    m_bRefused = false;
    bool const taken = AppendIOReceiveDataInSlices(count, bytes, [this] { FrameBuffered(); });
    return taken && !m_bRefused;
}

void CommProtocolSMTPReply::IOLinkFailed()
{
    if (GetRxByteCount() > 0)
        DiscardRxBytes(GetRxByteCount(), true);
    // The line being discarded ended with the link; left set, the flag would eat the first line of
    // the next connection.
    m_bDiscardingLine = false;
}

void CommProtocolSMTPReply::FrameBuffered()
{
    // Where the search for the LF starts; it is above 0 only straight after a failed parse in this
    // call, and later calls search from the buffer's start.
    unsigned int from = 0;
    for (;;) {
        unsigned int const held = GetRxByteCount();
        if (held == 0)
            return;
        unsigned char const* buffer = GetRxBuffer();
        if (m_bDiscardingLine) {
            // The parser may have stopped at the very end of the held bytes, which leaves nothing
            // to search.
            void const* lf = from < held ? std::memchr(buffer + from, '\n', held - from) : nullptr;
            if (lf == nullptr) {
                DiscardRxBytes(held, true);
                return;
            }
            // The added 1 takes the LF too: an LF at index 599 discards 600 bytes, and parsing
            // resumes at the byte after it.
            DiscardRxBytes(static_cast<unsigned int>(static_cast<unsigned char const*>(lf) - buffer) + 1, true);
            m_bDiscardingLine = false;
            from = 0;
            continue;
        }
        SMTPServerReply reply;
        unsigned int consumed = 0;
        // Each pass parses from the start of the buffer with a new object, so a reply that arrives
        // in pieces is parsed again as it grows.
        reply.ParseReply(IORxFrameByteArray(buffer, held), consumed);
        if (!reply.IsValidReply()) {
            PrintLog("*** Malformed SMTP reply: discarded through the end of the line");
            m_bRefused = true;
            m_bDiscardingLine = true;
            // The search begins where the parser stopped, so an LF before that point does not end
            // the discarding.
            from = consumed;
            continue;
        }
        if (!reply.IsCompleteReply())
            return;
        MessageHintsReceive& hints = *GetReceiveMessageHints();
        hints.ResetHints();
        // The handler sees a view over the receive buffer, so the reply is removed only
        // afterwards.
        ForwardRxMessageToMessageHandler(hints, IORxFrameByteArray(buffer, consumed));
        DiscardRxBytes(consumed, false);
    }
}
