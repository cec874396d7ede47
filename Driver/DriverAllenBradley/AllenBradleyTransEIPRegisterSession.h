#pragma once

// Opens the EtherNet/IP session of a channel: RegisterSession (protocol
// version 1) with a sender context taken from the clock when the
// transaction is made; the reply gives the session handle every later
// request carries.
#include "ChannelTrans.h"

#include <cstdint>

class AllenBradleyTransEIPRegisterSession : public CChannelTrans {
public:
    AllenBradleyTransEIPRegisterSession(TransactionHost& host, TagIdentification const& tag);
    // With a given sender context.
    AllenBradleyTransEIPRegisterSession(TransactionHost& host, TagIdentification const& tag, uint64_t senderContext);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& nextStep) override;

    uint32_t GetSessionHandle() const { return m_SessionHandle; }
    uint64_t GetSenderContext() const { return m_SenderContext; }

private:
    uint64_t m_SenderContext;
    uint32_t m_SessionHandle = 0;
};
