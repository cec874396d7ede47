#pragma once

// Ends an MQTT session in order: DISCONNECT (E0 00), which the server does
// not answer. The transaction succeeds once the request left (or, should a
// reply come, with it); the kit's stop of the I/O handler, queued after it,
// then closes the link.
#include "ChannelTrans.h"

class MQTTTransDisconnect : public CChannelTrans {
public:
    MQTTTransDisconnect(TransactionHost& host, TagIdentification const& tag);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
};
