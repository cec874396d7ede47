/*
 * Sends the two-byte PINGREQ and leaves the judging of what comes back to MQTTReplyCheck:
 * IsReplyToRequest tests a frame's packet type, ProcessReplyFrame checks the reply in full and
 * ProcessReplyFailure ends the ping when the exchange fails.
 */
#include "MQTTTransPing.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MQTTReplyCheck.h"

MQTTTransPing::MQTTTransPing(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 0, request)
{
    SetTransactionName("MQTT Ping");
}

void MQTTTransPing::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    frame.PutUint8(0xC0);
    frame.PutUint8(0x00);
}

bool MQTTTransPing::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                      unsigned int& consumed)
{
    constexpr unsigned int PingRespType = 13;
    consumed = frame.GetLength();
    // The 0 is the remaining length a PINGRESP must have. A reply that fails the check still ends
    // the ping, but without the success code.
    if (MQTTReplyCheck::Check(*this, frame, "PING", PingRespType, 0))
        SetCompletionCodeSuccess();
    return true;
}

bool MQTTTransPing::IsReplyToRequest(unsigned int, MessageHintsReceive const&, IORxFrame const& frame)
{
    constexpr unsigned int PingRespType = 13;
    return MQTTReplyCheck::IsAcknowledgementOf(frame, PingRespType);
}

bool MQTTTransPing::ProcessReplyFailure(unsigned int step, int reason)
{
    return MQTTReplyCheck::FailWithoutRetry(*this, step, reason, "PING");
}
