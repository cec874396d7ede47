#pragma once

// Ends an SMTP session with QUIT. Whatever the server answers, the session
// is over: the transaction succeeds.
#include "ChannelTrans.h"

class MsgServicesTransSMTPDisconnect : public CChannelTrans {
public:
    MsgServicesTransSMTPDisconnect(TransactionHost& host, TagIdentification const& tag);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
};
