/*
 * Tests how an e-mail is turned into SMTP text and how the sending transaction walks through its
 * dialogue. The first tests check the building blocks alone: header encoding, line-end and dot
 * handling of the body, the date and the message id. The later ones hand a transaction to
 * RunTransaction with a list of server replies, then compare the frames it sent and the completion
 * state it ended in. No state is shared between tests; the address helpers turn literals into the
 * parsed types that the transaction takes.
 */
#include "EmailAddress.h"
#include "EmailAddressList.h"
#include "EmailMessageHeaders.h"
#include "FakeChannel.h"
#include "IOTxFrameBuffer.h"
#include "MsgServicesTransSMTPSendMessage.h"
#include "SMTPTransactionRunner.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using smtp_test::RunTransaction;
using smtp_test::TransactionRun;

namespace {

// A bad literal is reported with EXPECT, since gtest's ASSERT macros cannot be used in a function
// that returns a value; the test then goes on with whatever the parser left.
EmailAddress Address(std::string const& text)
{
    EmailAddress address;
    EXPECT_EQ(address.ParseEmailAddress(text), EmailAddress::Valid) << text;
    return address;
}

EmailAddressList Addresses(std::string const& text)
{
    EmailAddressList list;
    EXPECT_TRUE(list.ParseEmailAddressList(text.data(), static_cast<unsigned int>(text.size()))) << text;
    return list;
}

// Passes the length explicitly, so a message with a NUL byte inside reaches DotStuffMessage whole.
std::string Stuffed(std::string const& message)
{
    return DotStuffMessage(reinterpret_cast<uint8_t const*>(message.data()), message.size());
}

} // namespace

TEST(EmailMessageHeaders, TextHeaders)
{
    struct Row {
        std::string value;
        std::string header;
    };
    // Printable ASCII stays as it is, even with "=", "?" or "_" in it. A control character or a
    // non-ASCII byte switches the whole value to an encoded word, and then space, "=", "_" and "?"
    // are escaped too: "=5_?" after the euro sign becomes "=3D5=5F=3F". A line break thus becomes
    // "=0D=0A" and cannot start a header of its own. The literal "d\xC3\xA9" "fekt" is split
    // because the "f" would otherwise be read as part of the hex escape.
    std::vector<Row> const rows = {
        {"Alarm", "Subject: Alarm\r\n"},
        {"Pumpe d\xC3\xA9" "fekt", "Subject: =?utf-8?Q?Pumpe=20d=C3=A9fekt?=\r\n"},
        {"", ""},
        {"a=b?c_d <x>", "Subject: a=b?c_d <x>\r\n"},
        {"Alarm\r\nBcc: victim@example.com", "Subject: =?utf-8?Q?Alarm=0D=0ABcc:=20victim@example.com?=\r\n"},
        {"tab\there", "Subject: =?utf-8?Q?tab=09here?=\r\n"},
        {"del\x7F", "Subject: =?utf-8?Q?del=7F?=\r\n"},
        {"\xE2\x82\xAC=5_?", "Subject: =?utf-8?Q?=E2=82=AC=3D5=5F=3F?=\r\n"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.value);
        EmailMessageHeaders headers;
        headers.AddHeader("Subject", row.value);
        EXPECT_EQ(headers.GetText(), row.header);
    }
}

TEST(EmailMessageHeaders, AddressHeaders)
{
    struct Row {
        std::string addresses;
        std::string header;
    };
    // Only the display name is encoded, by the same rule as a text header; the address stays
    // readable in its angle brackets. The name is followed directly by "<", without the space of
    // the input.
    std::vector<Row> const rows = {
        {"ops@example.com", "To: <ops@example.com>\r\n"},
        {"Plant Operator <ops@example.com>", "To: Plant Operator<ops@example.com>\r\n"},
        {"a@x.org, B <b@y.org>", "To: <a@x.org>, B<b@y.org>\r\n"},
        {"J\xC3\xBCrgen <j@x.de>", "To: =?utf-8?Q?J=C3=BCrgen?=<j@x.de>\r\n"},
        {"Evil\r\nBcc: v@x.org <e@x.org>", "To: =?utf-8?Q?Evil=0D=0ABcc:=20v@x.org?=<e@x.org>\r\n"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.addresses);
        EmailMessageHeaders headers;
        headers.AddHeader("To", Addresses(row.addresses));
        EXPECT_EQ(headers.GetText(), row.header);
    }
    // An address header is written even without an address.
    EmailMessageHeaders headers;
    headers.AddHeader("To", EmailAddressList());
    EXPECT_EQ(headers.GetText(), "To: \r\n");
}

TEST(EmailMessageHeaders, BlockEndsWithAnEmptyLine)
{
    EmailMessageHeaders headers;
    headers.AddHeader("MIME-Version", "1.0");
    headers.AddHeader("Subject", "Hi", 2);
    IOTxFrameBuffer frame;
    // The empty line comes from AppendToRequest, as GetText returns the header lines alone.
    // Without it the first line of the body would be read as another header.
    headers.AppendToRequest(frame);
    EXPECT_EQ(smtp_test::FrameText(frame), "MIME-Version: 1.0\r\nSubject: Hi\r\n\r\n");
}

TEST(DotStuffMessage, LineEndsAndLeadingDots)
{
    struct Row {
        std::string message;
        std::string body;
    };
    // CR, LF and CRLF each count as one line end and come out as CRLF, so "a\r\rb" holds two. A
    // dot is doubled only at the start of a line, the first byte of the message included: ".a.b."
    // becomes "..a.b.". No line end is added after the last line. The NUL row gives its length of
    // 4, since the plain string constructor would stop at the NUL.
    std::vector<Row> const rows = {
        {"a\n.b", "a\r\n..b"},
        {".", ".."},
        {"a\r\n.\r\nb", "a\r\n..\r\nb"},
        {".a.b.", "..a.b."},
        {"a\rb", "a\r\nb"},
        {"a\n\nb", "a\r\n\r\nb"},
        {"a\r\rb", "a\r\n\r\nb"},
        {"a\r", "a\r\n"},
        {"\r.\r", "\r\n..\r\n"},
        {"\n.\r\n", "\r\n..\r\n"},
        {"", ""},
        {std::string("x\0.y", 4), std::string("x\0.y", 4)},
    };
    for (Row const& row : rows) {
        // Printed in escaped form, because the rows differ mainly in control characters.
        SCOPED_TRACE(testing::PrintToString(row.message));
        EXPECT_EQ(Stuffed(row.message), row.body);
    }
}

TEST(EmailMessageHeaders, DateAndMessageId)
{
    struct Row {
        unsigned year, month, day, hour, minute, second;
        std::string text;
    };
    std::vector<Row> const rows = {
        {2026, 12, 4, 7, 8, 9, "4 Dec 2026 07:08:09 +0000"},
        {2027, 1, 31, 23, 59, 59, "31 Jan 2027 23:59:59 +0000"},
    };
    for (Row const& row : rows) {
        CZVTimestamp time;
        // The fraction 999 must be dropped, not rounded: 23:59:59 on 31 January stays on that day.
        ASSERT_TRUE(time.SetDateAndHHMMSSFFF(row.year, row.month, row.day, row.hour, row.minute, row.second, 999));
        EXPECT_EQ(FormatEmailDate(time), row.text);
    }
    std::string const first = MakeEmailMessageId("example.com");
    EXPECT_TRUE(std::regex_match(first, std::regex("<[0-9a-f]{32}@example\\.com>"))) << first;
    EXPECT_NE(MakeEmailMessageId("example.com"), first);
}

TEST(MsgServicesTransSMTPSendMessage, SendsTheMessage)
{
    CFakeTransactionHost host;
    MsgServicesTransSMTPSendMessage send(host, {}, Address("Plant <plant@example.com>"),
                                         Addresses("a@x.org, B <b@y.org>"), "Pumpe d\xC3\xA9" "fekt",
                                         "Level high\n.\nend", nullptr);
    EXPECT_EQ(send.GetTransactionName(), "Send Message");
    // Five replies serve seven frames, because the headers and the body are sent without waiting
    // for an answer.
    TransactionRun const run = RunTransaction(
        send, {"250 2.1.0 ok\r\n", "250 2.1.5 ok\r\n", "250 2.1.5 ok\r\n", "354 go ahead\r\n", "250 2.0.0 queued\r\n"});
    ASSERT_TRUE(run.m_bFinished);
    EXPECT_TRUE(send.IsSuccess()) << send.GetErrorText();

    // Date and message id differ from run to run, so they are read back from the transaction; the
    // id takes its domain from the sender's address.
    std::string const headers = "From: Plant<plant@example.com>\r\n"
                                "To: <a@x.org>, B<b@y.org>\r\n"
                                "Date: " + FormatEmailDate(send.GetDate()) + "\r\n"
                                "Subject: =?utf-8?Q?Pumpe=20d=C3=A9fekt?=\r\n"
                                "Message-ID: " + send.GetMessageId() + "\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n"
                                "\r\n";
    // The last frame begins with CRLF to end the line "end", which has no line end of its own; the
    // dot then stands alone on its line.
    std::vector<std::string> const sent = {
        "MAIL FROM:<plant@example.com>\r\n", "RCPT TO:<a@x.org>\r\n", "RCPT TO:<b@y.org>\r\n", "DATA\r\n", headers,
        "Level high\r\n..\r\nend", "\r\n.\r\n"};
    EXPECT_EQ(run.m_Sent, sent);
    EXPECT_EQ(run.m_NoReply, (std::vector<bool>{false, false, false, false, true, true, false}));
    EXPECT_TRUE(std::regex_match(send.GetMessageId(), std::regex("<[0-9a-f]{32}@example\\.com>")));
    // The date is the time the message was made, in UTC.
    int64_t const age = CZVTimestamp::UTCNow().GetValue() - send.GetDate().GetValue();
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 600LL * 10000000);
}

TEST(MsgServicesTransSMTPSendMessage, EmptySubjectHasNoHeader)
{
    CFakeTransactionHost host;
    // The headers can be read without running the dialogue.
    MsgServicesTransSMTPSendMessage send(host, {}, Address("p@example.com"), Addresses("a@x.org"), "", "x", nullptr);
    EXPECT_EQ(send.GetHeaders().GetText().find("Subject"), std::string::npos);
}

TEST(MsgServicesTransSMTPSendMessage, RefusedStepEndsTheDialogue)
{
    std::string const ok = "250 ok\r\n";
    struct Row {
        char const* name;
        std::vector<std::string> replies;
        size_t sent;
        unsigned int deviceCode;
        std::string errorText;
    };
    // The third value counts the frames sent up to the refusal: MAIL is 1, the two RCPT are 2 and
    // 3, DATA is 4, and headers, body and closing dot make 7. Nothing may follow the refused step.
    // The reply's code and its line without CRLF become the device error, while "\rX" holds no
    // complete line and gives 999 with a fixed text.
    std::vector<Row> const rows = {
        {"sender refused", {"553 5.7.1 sender rejected\r\n"}, 1, 553, "553 5.7.1 sender rejected"},
        {"second recipient refused", {ok, ok, "550 5.1.1 no such user\r\n"}, 3, 550, "550 5.1.1 no such user"},
        {"DATA refused", {ok, ok, ok, "554 5.5.1 no valid recipients\r\n"}, 4, 554, "554 5.5.1 no valid recipients"},
        {"message refused", {ok, ok, ok, "354 go\r\n", "552 5.3.4 too big\r\n"}, 7, 552, "552 5.3.4 too big"},
        {"reply without a line", {ok, "\rX"}, 2, 999, "Invalid response from the SMTP server"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeTransactionHost host;
        MsgServicesTransSMTPSendMessage send(host, {}, Address("p@example.com"), Addresses("a@x.org, b@y.org"), "s",
                                             "body", nullptr);
        TransactionRun const run = RunTransaction(send, row.replies);
        ASSERT_TRUE(run.m_bFinished);
        EXPECT_EQ(run.m_Sent.size(), row.sent);
        EXPECT_EQ(send.GetCompletionCode(), TagCompletionDeviceError);
        EXPECT_EQ(send.GetDeviceErrorCode(), row.deviceCode);
        EXPECT_EQ(send.GetErrorText(), row.errorText);
    }
}

TEST(MsgServicesTransSMTPSendMessage, RefusedBeforeSending)
{
    // 18 labels of 60 letters: a valid domain too long for a command line.
    std::string domain;
    // Gives 18 * 61 + 3 = 1101 characters with the final "org".
    for (int i = 0; i < 18; ++i)
        domain += std::string(60, static_cast<char>('a' + i)) + ".";
    domain += "org";
    struct Row {
        char const* name;
        std::string from;
        std::string to;
    };
    // In the second row the sender and the first recipient are fine, yet nothing may be sent: the
    // addresses have to be checked before MAIL goes out.
    std::vector<Row> const rows = {
        {"sender too long", "p@" + domain, "a@x.org"},
        {"recipient too long", "p@example.com", "a@x.org, b@" + domain},
        {"no recipient", "p@example.com", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeTransactionHost host;
        EmailAddressList recipients;
        // Parsed directly because Addresses expects success, and the last row needs an empty list
        // whatever the parser returns.
        recipients.ParseEmailAddressList(row.to.data(), static_cast<unsigned int>(row.to.size()));
        MsgServicesTransSMTPSendMessage send(host, {}, Address(row.from), recipients, "s", "b", nullptr);
        TransactionRun const run = RunTransaction(send, {"250 ok\r\n"});
        EXPECT_FALSE(run.m_bBegun);
        EXPECT_TRUE(run.m_Sent.empty());
        // A message refused locally ends as failed, unlike a refusal by the server, which ends as
        // a device error.
        EXPECT_EQ(send.GetCompletionCode(), TagCompletionFailed);
    }
}

} // namespace ZV_TEST_FILE_ID
