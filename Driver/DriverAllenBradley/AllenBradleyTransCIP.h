#pragma once

// A CIP transaction on the kit's transaction base KitBase: every request is
// built in the link's envelope (SendRRData on EtherNet/IP, CIP over PCCC on
// DF1) and every reply unwrapped and checked before the transaction's own
// ProcessUCMMReplyData sees its data.
#include "AllenBradleyProtocolUCMM.h"
#include "ChannelTrans.h"

#include <utility>

class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsReceive;
class MessageHintsSend;

template <typename KitBase>
class AllenBradleyTransCIP : public KitBase, public AllenBradleyProtocolUCMM {
public:
    template <typename... KitArguments>
    AllenBradleyTransCIP(AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                         KitArguments&&... arguments)
        : KitBase(std::forward<KitArguments>(arguments)...), AllenBradleyProtocolUCMM(*this, parameters, tns)
    {
    }

    void BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints) override
    {
        BuildAllenBradleyRequest(frame, hints);
    }
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame, unsigned int&) override
    {
        return ProcessAllenBradleyReply(frame);
    }
};
