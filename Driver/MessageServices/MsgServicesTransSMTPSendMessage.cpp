/*
 * Sends one message through an open session, one step per request. The constructor prepares the
 * headers and the body, BeginTransaction refuses unusable addresses, and then BuildRequestFrame
 * and ProcessReplyFrame alternate, both driven by m_Step rather than by their step argument. The
 * recipient step repeats until the list is used up. Every reply handler returns false to go on and
 * true once success or failure is recorded.
 */
#include "MsgServicesTransSMTPSendMessage.h"

#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "SMTPCommandText.h"

#include <cstring>
#include <vector>

namespace {

char const* const MailFrom = "MAIL FROM:";
char const* const RcptTo = "RCPT TO:";

} // namespace

MsgServicesTransSMTPSendMessage::MsgServicesTransSMTPSendMessage(TransactionHost& host, TagIdentification const& tag,
                                                                 EmailAddress const& from,
                                                                 EmailAddressList const& recipients,
                                                                 std::string_view subject, std::string_view message,
                                                                 TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 0, request), m_From(from), m_Recipients(recipients)
{
    SetTransactionName("Send Message");
    // Points into the transaction's own recipient list, which must stay unchanged while the
    // commands are sent. For an empty list this is already the end, and BeginTransaction fails
    // before it could be dereferenced.
    m_CurrentRecipient = m_Recipients.GetAddresses().begin();
    m_Date = CZVTimestamp::UTCNow();
    m_MessageId = MakeEmailMessageId(m_From.GetAddrSpecDomain());
    // Dot stuffing doubles a dot at the start of a line, so that a line of the text holding only
    // "." is not taken for the end of the message.
    m_Body = DotStuffMessage(reinterpret_cast<uint8_t const*>(message.data()), message.size());
    m_Headers.AddHeader("From", m_From);
    m_Headers.AddHeader("To", m_Recipients);
    m_Headers.AddHeader("Date", FormatEmailDate(m_Date));
    m_Headers.AddHeader("Subject", subject.data(), subject.size());
    m_Headers.AddHeader("Message-ID", m_MessageId);
    m_Headers.AddHeader("MIME-Version", "1.0");
    m_Headers.AddHeader("Content-Type", "text/plain; charset=\"UTF-8\"");
    m_Headers.AddHeader("Content-Transfer-Encoding", "8bit");
}

bool MsgServicesTransSMTPSendMessage::FitsCommand(char const* command, EmailAddress const& address)
{
    // The 2 is for CR LF. "MAIL FROM:" has 10 characters, so an address may take up to 1011 bytes:
    // 10 + 1011 + 2 = 1023, which is below 1024.
    return std::strlen(command) + address.GetMailCommandSize() + 2 < SMTPCommandText::BufferSize;
}

bool MsgServicesTransSMTPSendMessage::BeginTransaction(unsigned int)
{
    bool fits = FitsCommand(MailFrom, m_From);
    // Every recipient is checked up front, so a long address late in the list cannot stop the
    // dialogue after earlier commands went out.
    for (EmailAddress const& recipient : m_Recipients.GetAddresses())
        fits = fits && FitsCommand(RcptTo, recipient);
    if (!fits) {
        FailTransaction(TagCompletionFailed, "An e-mail address is too long for an SMTP command.");
        return false;
    }
    if (m_Recipients.GetAddresses().empty()) {
        FailTransaction(TagCompletionFailed, "The message has no recipient.");
        return false;
    }
    return true;
}

void MsgServicesTransSMTPSendMessage::PutAddressCommand(IOTxFrameBuffer& frame, char const* command,
                                                        EmailAddress const& address)
{
    // Filled without a bounds check of its own; it relies on FitsCommand having accepted this
    // command and address in BeginTransaction.
    char buffer[SMTPCommandText::BufferSize];
    size_t length = std::strlen(command);
    std::memcpy(buffer, command, length);
    length += address.FormatForMailCommand(reinterpret_cast<unsigned char*>(buffer + length));
    buffer[length++] = '\r';
    buffer[length++] = '\n';
    // The buffer has no terminating zero, so the length is passed explicitly.
    frame.PutChars(buffer, static_cast<unsigned int>(length));
}

void MsgServicesTransSMTPSendMessage::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    switch (m_Step) {
    case StepMailFrom:
        PutAddressCommand(frame, MailFrom, m_From);
        break;
    case StepRcptTo:
        PutAddressCommand(frame, RcptTo, *m_CurrentRecipient);
        break;
    case StepData:
        SMTPCommandText::Put(frame, "DATA\r\n");
        break;
    case StepHeaders:
        m_Headers.AppendToRequest(frame);
        // The server stays silent between its answer to DATA and the end-of-data line, so waiting
        // for a reply here or after the body would stall.
        hints.SetNoReply();
        break;
    case StepBody:
        frame.PutChars(m_Body.data(), static_cast<unsigned int>(m_Body.size()));
        hints.SetNoReply();
        break;
    case StepEndOfData:
        // The leading CR LF puts the dot on a line of its own even when the body lacks a final
        // line break: "Hello" goes out as "Hello", CR LF, ".", CR LF.
        SMTPCommandText::Put(frame, "\r\n.\r\n");
        break;
    }
}

bool MsgServicesTransSMTPSendMessage::ProcessCommandReply(SMTPServerReplyEx& reply, IORxFrame const& frame,
                                                          unsigned int& consumed)
{
    // Needed because m_RcptToReply serves all recipients; lines of an earlier answer must not mix
    // with this one.
    reply.Clear();
    reply.ParseReply(frame, consumed);
    if (reply.IsSuccess())
        return true;
    FailTransactionBecauseOfDeviceError(reply);
    return false;
}

bool MsgServicesTransSMTPSendMessage::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                        unsigned int& consumed)
{
    switch (m_Step) {
    case StepMailFrom:
        if (!ProcessCommandReply(m_MailFromReply, frame, consumed))
            return true;
        m_Step = StepRcptTo;
        return false;
    case StepRcptTo:
        if (!ProcessCommandReply(m_RcptToReply, frame, consumed))
            return true;
        // With two recipients, the first reply advances to the second and keeps the step, and the
        // second reply reaches the end and moves on to DATA.
        if (++m_CurrentRecipient == m_Recipients.GetAddresses().end())
            m_Step = StepData;
        return false;
    case StepData:
        // The usual answer to DATA is 354, which passes because IsSuccess accepts codes up to 399.
        if (!ProcessCommandReply(m_DataReply, frame, consumed))
            return true;
        m_Step = StepHeaders;
        return false;
    case StepHeaders:
        // Sent without a reply: nothing of the frame is taken.
        consumed = 0;
        m_Step = StepBody;
        return false;
    case StepBody:
        consumed = 0;
        m_Step = StepEndOfData;
        return false;
    case StepEndOfData:
        if (!ProcessCommandReply(m_EndOfDataReply, frame, consumed))
            return true;
        SetCompletionCodeSuccess();
        return true;
    }
    // Each case above returns, so only a value outside the enum gets here.
    FailTransaction(TagCompletionNotRunning, "Send Message: unknown step " + std::to_string(m_Step));
    return true;
}
