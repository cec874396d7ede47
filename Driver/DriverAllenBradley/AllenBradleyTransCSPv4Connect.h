#pragma once

// Opens a CSP v4 session: a 28-byte connect request whose reply carries the
// session id (u32 at offset 4) that every later CSP v4 request quotes.
#include "ChannelTrans.h"

#include <cstdint>

class AllenBradleyTransCSPv4Connect : public CChannelTrans {
public:
    static constexpr unsigned int RequestSize = 28;

    AllenBradleyTransCSPv4Connect(TransactionHost& host, TagIdentification const& tag);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    // A reply too short for the session id fails as a reply format error.
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    uint32_t GetSessionId() const { return m_SessionId; }

private:
    uint32_t m_SessionId = 0;
};
