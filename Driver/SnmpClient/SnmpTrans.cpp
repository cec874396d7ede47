/*
 * Holds the parts shared by the SNMP client's transactions: sending a request, counting reply
 * time-outs and sorting replies. PutRequest appends the encoded bytes to the frame and sets the
 * hints. A reply then either ends the transaction as a Report or goes to the subclass's
 * ProcessSnmpReply, whose result decides whether the transaction is finished.
 */
#include "SnmpTrans.h"

#include "ASN1EncoderDER.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TagCompletionCodes.h"

#include <vector>

SnmpTrans::SnmpTrans(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 0, request)
{
}

bool SnmpTrans::ProcessReplyFailure(unsigned int step, int reason)
{
    constexpr int ReplyTimeout = 2;
    // The count is raised before the comparison: with Tries 2 the first time-out gives 1 < 2 and
    // returns false, the second gives 2 < 2 and falls through to the failure below. Reasons other
    // than a time-out leave the count alone.
    if (reason == ReplyTimeout && ++m_Failures < static_cast<unsigned int>(Tries))
        return false;
    if (reason == ReplyTimeout) {
        FailTransaction(TagCompletionNoResponse, "No response from the SNMP agent");
        return true;
    }
    return CChannelTrans::ProcessReplyFailure(step, reason);
}

bool SnmpTrans::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                  unsigned int& consumed)
{
    consumed = 0xFFFFFFFFu;
    if (hints.GetIntValue(1) == PduReport) {
        // OnReport runs before the transaction is failed, so a subclass can record the reason
        // first.
        OnReport(hints.GetIntValue(2));
        FailTransactionBecauseOfReplyFormatError("Authentication error");
        return true;
    }
    return ProcessSnmpReply(hints.GetIntValue(2), frame);
}

void SnmpTrans::OnReport(int) {}

void SnmpTrans::PutRequest(ASN1EncoderDER const& encoder, int pduType, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // Serialised once into a buffer and appended whole (cheaper than a sink
    // that takes the bytes one at a time).
    std::vector<unsigned char> bytes(encoder.GetSize());
    encoder.GetData(bytes.data());
    PutRequest(bytes.data(), static_cast<unsigned int>(bytes.size()), pduType, frame, hints);
}

void SnmpTrans::PutRequest(unsigned char const* bytes, unsigned int count, int pduType, IOTxFrameBuffer& frame,
                           MessageHintsSend& hints)
{
    frame.PutBytes(bytes, count);
    hints.SetIntValue(0, pduType);
    hints.SetIntValue(1, 0);
    hints.SetIntValue(2, 0);
}
