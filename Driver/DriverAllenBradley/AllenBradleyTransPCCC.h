#pragma once

// A PCCC transaction on the kit's transaction base KitBase: every round
// takes the channel's next TNS and is built in the link's envelope, and
// every reply is unwrapped and checked before the transaction's own
// ProcessPCCCReplyData sees its data.
#include "AllenBradleyProtocolPCCC.h"
#include "ChannelTrans.h"

#include <utility>

class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsReceive;
class MessageHintsSend;

template <typename KitBase>
class AllenBradleyTransPCCC : public KitBase, public AllenBradleyProtocolPCCC {
public:
    template <typename... KitArguments>
    AllenBradleyTransPCCC(AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                          KitArguments&&... arguments)
        : KitBase(std::forward<KitArguments>(arguments)...), AllenBradleyProtocolPCCC(*this, parameters, tns)
    {
    }

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override
    {
        m_Round = step;
        BuildNextRequest(frame, hints);
    }
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame, unsigned int&) override
    {
        bool const finished = ProcessAllenBradleyReply(this->GetRequestNumber(), frame);
        return finished || m_bAnyReplyFinishes;
    }

protected:
    // The round being built or answered (0 first).
    unsigned int m_Round = 0;
    // Set by a transaction that its first reply finishes, whatever it says.
    bool m_bAnyReplyFinishes = false;
};
