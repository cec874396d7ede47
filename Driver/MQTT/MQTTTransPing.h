#pragma once

// Keeps an MQTT session alive: PINGREQ (C0 00), answered by a PINGRESP of
// two bytes. A "CommCheck" command that queued it completes with it.
#include "ChannelTrans.h"

class MQTTTransPing : public ChannelTransAssociatedWithTaskQueueReq {
public:
    MQTTTransPing(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request = nullptr);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    // Only a PINGRESP answers; no PINGRESP in time fails the ping.
    bool IsReplyToRequest(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame) override;
    bool ProcessReplyFailure(unsigned int step, int reason) override;
};
