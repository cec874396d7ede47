/*
 * Sends QUIT and completes successfully on the reply frame, whatever it holds.
 */
#include "MsgServicesTransSMTPDisconnect.h"

#include "IORxFrame.h"
#include "SMTPCommandText.h"

MsgServicesTransSMTPDisconnect::MsgServicesTransSMTPDisconnect(TransactionHost& host, TagIdentification const& tag)
    : CChannelTrans(host, tag, 0)
{
    SetTransactionName("QUIT");
}

void MsgServicesTransSMTPDisconnect::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    SMTPCommandText::Put(frame, "QUIT\r\n");
}

bool MsgServicesTransSMTPDisconnect::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                       unsigned int& consumed)
{
    // The reply is taken whole without being parsed, so none of its bytes are left over and no
    // reply code can turn the end of the session into a failure.
    consumed = frame.GetLength();
    SetCompletionCodeSuccess();
    return true;
}
