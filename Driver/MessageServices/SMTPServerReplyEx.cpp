/*
 * Wraps a parsed SMTP reply so that the transactions can test it for success and hand it on as the
 * device error when it is a refusal.
 */
#include "SMTPServerReplyEx.h"

#include "ChannelTrans.h"
#include "IORxFrame.h"

// A complete, well-formed refusal such as a 550 takes only its own bytes, just like a success.
void SMTPServerReplyEx::ParseReply(IORxFrame const& frame, unsigned int& consumed)
{
    unsigned int used = frame.GetLength();
    m_Reply.ParseReply(frame, used);
    // A reply that did not end cleanly is dropped whole.
    consumed = IsSuccess() || (m_Reply.IsValidReply() && m_Reply.IsCompleteReply()) ? used : frame.GetLength();
}

bool SMTPServerReplyEx::IsSuccess() const
{
    return m_Reply.IsCompleteReply() && m_Reply.IsReplySuccessCode();
}

void SMTPServerReplyEx::Clear()
{
    m_Reply = SMTPServerReply();
}

void SMTPServerReplyEx::LogReply(CChannelTrans& transaction) const
{
    for (SMTPServerReply::ReplyLine const& line : m_Reply.GetReplies())
        transaction.TransactionPrintLog(DriverLogTransactions, "%s", line.GetText());
}

unsigned int SMTPServerReplyEx::GetErrorCode() const
{
    auto const& lines = m_Reply.GetReplies();
    // The last line decides the code, while GetErrorText uses the first line.
    return lines.empty() ? NoReplyCode : static_cast<unsigned int>(lines.back().GetReplyCode());
}

void SMTPServerReplyEx::GetErrorText(std::string& text) const
{
    auto const& lines = m_Reply.GetReplies();
    text = lines.empty() ? std::string(NoReplyText) : FormatBoundedText(TextSize, "%s", lines.front().GetText());
}
