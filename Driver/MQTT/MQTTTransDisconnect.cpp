/*
 * Writes the fixed two-byte DISCONNECT and flags it as unanswered, so completion does not depend
 * on the server; a frame that arrives anyway is taken whole and counts as success.
 */
#include "MQTTTransDisconnect.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

MQTTTransDisconnect::MQTTTransDisconnect(TransactionHost& host, TagIdentification const& tag)
    : CChannelTrans(host, tag, 0)
{
    SetTransactionName("MQTT Disconnect");
}

void MQTTTransDisconnect::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    frame.PutUint8(0xE0);
    // Remaining length 0: nothing follows the fixed header.
    frame.PutUint8(0x00);
    hints.SetNoReply();
}

bool MQTTTransDisconnect::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                            unsigned int& consumed)
{
    consumed = frame.GetLength();
    SetCompletionCodeSuccess();
    return true;
}
