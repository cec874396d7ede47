/*
 * Runs the opening dialogue of an SMTP session as a small state machine. BuildRequestFrame writes
 * the command for m_Step, and ProcessReplyFrame hands the answer to the handler of the same step,
 * which either moves m_Step on and returns false, or records success or failure and returns true
 * to end the transaction. The step argument of both overrides is ignored, so m_Step alone decides
 * what happens. The EHLO handler passes the extension lines to ParseExtension before it decides
 * whether STARTTLS follows.
 */
#include "MsgServicesTransSMTPConnect.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "SMTPCommandText.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads one keyword of an EHLO line from position: white space skipped,
// then letters, digits and '-', upper-cased. Empty when none is left.
std::string ReadKeyword(char const*& position)
{
    // The casts matter: the character functions are undefined for negative values, which a plain
    // char can hold for bytes above 127.
    while (*position != '\0' && std::isspace(static_cast<unsigned char>(*position)))
        ++position;
    std::string keyword;
    // Any other character stops the scan without being skipped, so a further call at that position
    // returns an empty string.
    while (*position != '\0' && (std::isalnum(static_cast<unsigned char>(*position)) || *position == '-')) {
        keyword += static_cast<char>(std::toupper(static_cast<unsigned char>(*position)));
        ++position;
    }
    return keyword;
}

} // namespace

MsgServicesTransSMTPConnect::MsgServicesTransSMTPConnect(TransactionHost& host, TagIdentification const& tag, int mode)
    : CChannelTrans(host, tag, 0), m_Mode(mode),
      m_Step((mode & ModeWaitForGreeting) != 0 ? StepGreeting : StepEHLO)
{
    // Without the greeting bit the session is already open, hence the name of the second EHLO.
    SetTransactionName(m_Step == StepGreeting ? "SMTP EHLO" : "SMTP Second EHLO");
}

void MsgServicesTransSMTPConnect::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    switch (m_Step) {
    case StepGreeting:
        // The server speaks first.
        break;
    case StepEHLO: {
        char command[SMTPCommandText::BufferSize];
        int const length = std::snprintf(command, sizeof command, "EHLO %s\r\n", EHLOName);
        frame.PutChars(command, static_cast<unsigned int>(length));
        break;
    }
    case StepSTARTTLS:
        SMTPCommandText::Put(frame, "STARTTLS\r\n");
        break;
    default:
        break;
    }
}

bool MsgServicesTransSMTPConnect::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                    unsigned int& consumed)
{
    switch (m_Step) {
    case StepGreeting:
        return ProcessGreeting(frame, consumed);
    case StepEHLO:
        return ProcessEHLO(frame, consumed);
    case StepSTARTTLS:
        return ProcessSTARTTLS(frame, consumed);
    default:
        // Reached when a reply arrives in StepDone, for which no request is built either.
        FailTransaction(TagCompletionNotRunning, "SMTP connect: unknown step " + std::to_string(m_Step));
        return true;
    }
}

bool MsgServicesTransSMTPConnect::ProcessGreeting(IORxFrame const& frame, unsigned int& consumed)
{
    m_GreetingReply.ParseReply(frame, consumed);
    if (!m_GreetingReply.IsSuccess()) {
        FailTransactionBecauseOfDeviceError(m_GreetingReply);
        return true;
    }
    m_Step = StepEHLO;
    return false;
}

bool MsgServicesTransSMTPConnect::ProcessEHLO(IORxFrame const& frame, unsigned int& consumed)
{
    m_EHLOReply.ParseReply(frame, consumed);
    if (!m_EHLOReply.IsSuccess()) {
        FailTransactionBecauseOfDeviceError(m_EHLOReply);
        return true;
    }
    // The first line greets; each further line names an extension.
    auto const& lines = m_EHLOReply.GetReply().GetReplies();
    // Starting at 1 also makes a one-line reply valid: it simply offers no extensions.
    for (size_t i = 1; i < lines.size(); ++i)
        ParseExtension(lines[i].GetReplyText());
    // All three conditions are needed. Mode 0x3 on a server offering STARTTLS goes on to that
    // step, while mode 0x6, used once TLS runs, finishes here and so cannot ask for it twice.
    if (m_bStartTLS && (m_Mode & ModeStartTLSAllowed) != 0 && (m_Mode & ModeTLSStarted) == 0) {
        m_Step = StepSTARTTLS;
        return false;
    }
    m_Step = StepDone;
    SetCompletionCodeSuccess();
    return true;
}

bool MsgServicesTransSMTPConnect::ProcessSTARTTLS(IORxFrame const& frame, unsigned int& consumed)
{
    m_STARTTLSReply.ParseReply(frame, consumed);
    // Logged before the check, so a refusal leaves its lines in the log too.
    m_STARTTLSReply.LogReply(*this);
    if (!m_STARTTLSReply.IsSuccess()) {
        FailTransactionBecauseOfDeviceError(m_STARTTLSReply);
        return true;
    }
    m_Step = StepDone;
    // Set only on acceptance and distinct from m_bStartTLS, which merely records the offer;
    // TLSModeRequired reports this one.
    m_bStartTLSAccepted = true;
    SetCompletionCodeSuccess();
    return true;
}

void MsgServicesTransSMTPConnect::ParseExtension(char const* text)
{
    char const* position = text;
    std::string const keyword = ReadKeyword(position);
    if (keyword == "AUTH") {
        // Methods other than the two known ones are passed over: "AUTH LOGIN PLAIN CRAM-MD5" gives
        // 0x1 | 0x2 = 0x3. An empty keyword ends the list.
        for (std::string method = ReadKeyword(position); !method.empty(); method = ReadKeyword(position)) {
            if (method == "CRAM-MD5")
                m_AuthMethods |= AuthCramMD5;
            else if (method == "PLAIN")
                m_AuthMethods |= AuthPlain;
        }
        TransactionPrintLog(DriverLogTransactions, "AUTH = 0x%X", m_AuthMethods);
    } else if (keyword == "SIZE") {
        std::string const number = ReadKeyword(position);
        unsigned long long const size = std::strtoull(number.c_str(), nullptr, 10);
        // Clamped rather than truncated: 5000000000 is stored as 4294967295. A SIZE without a
        // number converts to 0, the same value as when the extension is absent.
        m_MaximumSize = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
        TransactionPrintLog(DriverLogTransactions, "SIZE = %lu", static_cast<unsigned long>(m_MaximumSize));
    } else if (keyword == "PIPELINING") {
        m_bPipelining = true;
        TransactionPrintLog(DriverLogTransactions, "Supports PIPELINING (RFC 2197)");
    } else if (keyword == "8BITMIME") {
        m_b8BitMime = true;
        TransactionPrintLog(DriverLogTransactions, "Supports 8BITMIME (RFC 6152)");
    } else if (keyword == "STARTTLS") {
        m_bStartTLS = true;
        TransactionPrintLog(DriverLogTransactions, "Supports STARTTLS (RFC 3207)");
    } else if (keyword == "ENHANCEDSTATUSCODES") {
        m_bEnhancedStatusCodes = true;
        TransactionPrintLog(DriverLogTransactions, "Supports ENHANCEDSTATUSCODES (RFC 2034)");
    } else if (keyword != "OK" && keyword != "HELP") {
        TransactionPrintLog(DriverLogTransactions, "Unknown EHLO Parameter '%s'", keyword.c_str());
    }
}
