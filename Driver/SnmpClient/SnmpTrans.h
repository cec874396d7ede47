#pragma once

// The common part of the SNMP client's transactions: requests carry the PDU
// type in message hint 0 and the encoded VarBindList as the frame; replies
// arrive with hint 1 = PDU type (8: a Report), hint 2 = error status (of a
// Report: its usmStats reason), hint 3 = error index, and the frame starting
// at the VarBindList.
//
// A Report means the agent refused the request's security: the transaction
// fails with a reply-format error "Authentication error" after OnReport.
// Tries: 2.
#include "ChannelTrans.h"

class ASN1EncoderDER;
class IOTxFrameBuffer;
class MessageHintsSend;

class SnmpTrans : public ChannelTransAssociatedWithTaskQueueReq {
public:
    static constexpr int Tries = 2;
    static constexpr int PduGetRequest = 0;
    static constexpr int PduSetRequest = 3;
    static constexpr int PduReport = 8;
    // The usmStats reason of a Report naming an unknown user.
    static constexpr int ReportUnknownUserName = 3;

    SnmpTrans(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request);

    // Two tries: a reply time-out asks for one more try, then fails (11).
    bool ProcessReplyFailure(unsigned int step, int reason) override;
    // Reports are handled here; every other reply goes to ProcessSnmpReply.
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) final;

protected:
    // The reply to the request; true when the transaction is finished.
    virtual bool ProcessSnmpReply(int errorStatus, IORxFrame const& frame) = 0;
    // The agent answered with a Report of the reason. The base does nothing.
    virtual void OnReport(int reason);
    // The encoder's output as the request, with the PDU type hint.
    static void PutRequest(ASN1EncoderDER const& encoder, int pduType, IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // The same with the VarBindList's bytes encoded already.
    static void PutRequest(unsigned char const* bytes, unsigned int count, int pduType, IOTxFrameBuffer& frame,
                           MessageHintsSend& hints);

private:
    unsigned int m_Failures = 0;
};
