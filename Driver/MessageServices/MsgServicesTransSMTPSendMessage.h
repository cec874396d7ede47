#pragma once

// Sends one e-mail over an open SMTP session: MAIL FROM, one RCPT TO per
// recipient, DATA, the header block and the body (neither answered) and the
// end-of-data line, whose reply says whether the server took the message.
// One refused recipient fails the whole message. The transaction answers
// the tag-command request it was made for.
#include "ChannelTrans.h"
#include "EmailAddress.h"
#include "EmailAddressList.h"
#include "EmailMessageHeaders.h"
#include "SMTPServerReplyEx.h"
#include "ZVTimestamp.h"

#include <list>
#include <string>
#include <string_view>

class MsgServicesTransSMTPSendMessage : public ChannelTransAssociatedWithTaskQueueReq {
public:
    enum Step : unsigned int {
        StepMailFrom = 0,
        StepRcptTo = 1,
        StepData = 2,
        StepHeaders = 3,
        StepBody = 4,
        StepEndOfData = 5,
    };

    // subject and message are UTF-8 text; request may be null.
    MsgServicesTransSMTPSendMessage(TransactionHost& host, TagIdentification const& tag, EmailAddress const& from,
                                    EmailAddressList const& recipients, std::string_view subject,
                                    std::string_view message, TaskQueueReq* request);

    // Refuses an address that does not fit a command line, before anything
    // is sent.
    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    Step GetStep() const { return m_Step; }
    EmailMessageHeaders const& GetHeaders() const { return m_Headers; }
    std::string const& GetMessageId() const { return m_MessageId; }
    CZVTimestamp GetDate() const { return m_Date; }
    std::string const& GetBody() const { return m_Body; }

private:
    // "<command><address>" CR LF.
    static void PutAddressCommand(IOTxFrameBuffer& frame, char const* command, EmailAddress const& address);
    static bool FitsCommand(char const* command, EmailAddress const& address);
    bool ProcessCommandReply(SMTPServerReplyEx& reply, IORxFrame const& frame, unsigned int& consumed);

    EmailAddress m_From;
    EmailAddressList m_Recipients;
    std::list<EmailAddress>::const_iterator m_CurrentRecipient;
    Step m_Step = StepMailFrom;
    EmailMessageHeaders m_Headers;
    CZVTimestamp m_Date;
    std::string m_MessageId;
    std::string m_Body;
    SMTPServerReplyEx m_MailFromReply;
    SMTPServerReplyEx m_RcptToReply;
    SMTPServerReplyEx m_DataReply;
    SMTPServerReplyEx m_EndOfDataReply;
};
