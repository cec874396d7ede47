#include "FakeChannel.h"
#include "IOTxFrameBuffer.h"
#include "MsgServicesTransSMTPAuth.h"
#include "MsgServicesTransSMTPConnect.h"
#include "MsgServicesTransSMTPDisconnect.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "SMTPTransactionRunner.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using smtp_test::RunTransaction;
using smtp_test::TransactionRun;

namespace {

bool LogHas(CFakeTransactionHost const& host, std::string const& text)
{
    std::vector<std::string> const log = host.GetLog();
    return std::any_of(log.begin(), log.end(), [&](std::string const& line) { return line.find(text) != std::string::npos; });
}

std::string Joined(std::vector<std::string> const& lines)
{
    std::string text;
    for (std::string const& line : lines)
        text += line + "\n";
    return text;
}

// RFC 2195's example challenge and its Base64 form.
char const* const Rfc2195Challenge = "<1896.697170952@postoffice.reston.mci.net>";
char const* const Rfc2195ChallengeBase64 = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";

std::string Base64(std::string const& bytes)
{
    CTextOutputString out;
    out.PrintBase64(reinterpret_cast<uint8_t const*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    return out.GetString();
}

// A transaction host with a master key in a temporary folder.
class KeyedHost {
public:
    KeyedHost() { m_Host.InitialisePasswordMasterKey(CZVFilePath(m_Folder.Path())); }

    // The stored form of a password: the encrypted value as Base64 text.
    std::string StoredPassword(std::string const& password) const
    {
        PasswordValue value;
        EXPECT_TRUE(value.SetPassword(*m_Host.GetPasswordMasterKey(), true, CZVSecureWString(password)));
        CTextOutputString out;
        value.ToBase64String(out);
        return out.GetString();
    }

    CFakeTransactionHost& Host() { return m_Host; }

private:
    ZVTestTempDir m_Folder;
    CFakeTransactionHost m_Host;
};

} // namespace

TEST(MsgServicesTransSMTPConnect, Session)
{
    std::string const ehloSent = "EHLO VelmarckSCADA\r\n";
    struct Row {
        char const* name;
        int mode;
        std::vector<std::string> replies;
        std::vector<std::string> sent;
        uint8_t code;
        unsigned int deviceCode;
        std::string errorText;
        uint32_t methods;
        bool tlsRequired;
    };
    std::vector<Row> const rows = {
        {"greeting then EHLO with extensions", 1,
         {"220 mail.example ESMTP\r\n",
          "250-mail.example\r\n250-AUTH LOGIN PLAIN CRAM-MD5\r\n250-SIZE 10240000\r\n250-8BITMIME\r\n250 HELP\r\n"},
         {ehloSent}, 0, 0, "", 0x3, false},
        {"greeting refused", 1, {"554 mail.example no service here\r\n"}, {}, 13, 554,
         "554 mail.example no service here", 0, false},
        {"'=' right after AUTH names no method", 1, {"220 hi\r\n", "250-mail.example\r\n250 AUTH=PLAIN LOGIN\r\n"},
         {ehloSent}, 0, 0, "", 0, false},
        {"STARTTLS offered and allowed", 3,
         {"220 hi\r\n", "250-mail.example\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n", "220 2.0.0 Ready to start TLS\r\n"},
         {ehloSent, "STARTTLS\r\n"}, 0, 0, "", 0x1, true},
        {"STARTTLS offered, not allowed", 1, {"220 hi\r\n", "250-mail.example\r\n250 STARTTLS\r\n"}, {ehloSent}, 0, 0,
         "", 0, false},
        {"second EHLO after TLS never starts TLS again", 6, {"250-mail.example\r\n250 STARTTLS\r\n"}, {ehloSent}, 0, 0,
         "", 0, false},
        {"STARTTLS refused", 3, {"220 hi\r\n", "250-mail.example\r\n250 STARTTLS\r\n", "454 TLS not available\r\n"},
         {ehloSent, "STARTTLS\r\n"}, 13, 454, "454 TLS not available", 0, false},
        {"EHLO refused", 1, {"220 hi\r\n", "502 5.5.1 not implemented\r\n"}, {ehloSent}, 13, 502,
         "502 5.5.1 not implemented", 0, false},
        {"greeting without a whole line", 1, {"220 hi\rX"}, {}, 13, 999, "Invalid response from the SMTP server", 0,
         false},
        {"greeting that never ends is a refusal", 1, {"220-hi\r\n"}, {}, 13, 220, "220-hi", 0, false},
        {"greeting with a code out of range", 1, {"hello\r\n"}, {}, 13, 0, "hello", 0, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CFakeTransactionHost host;
        MsgServicesTransSMTPConnect connect(host, {}, row.mode);
        TransactionRun const run = RunTransaction(connect, row.replies);
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_EQ(run.m_Sent, row.sent);
        EXPECT_EQ(connect.GetCompletionCode(), row.code) << connect.GetErrorText();
        EXPECT_EQ(connect.GetDeviceErrorCode(), row.deviceCode);
        EXPECT_EQ(connect.GetErrorText(), row.errorText);
        EXPECT_EQ(connect.GetAuthentication(), row.methods);
        EXPECT_EQ(connect.TLSModeRequired(), row.tlsRequired);
    }
}

TEST(MsgServicesTransSMTPConnect, NamesAndReadsTheExtensions)
{
    CFakeTransactionHost host;
    MsgServicesTransSMTPConnect first(host, {}, 1);
    MsgServicesTransSMTPConnect second(host, {}, 6);
    EXPECT_EQ(first.GetTransactionName(), "SMTP EHLO");
    EXPECT_EQ(second.GetTransactionName(), "SMTP Second EHLO");

    TransactionRun const run = RunTransaction(
        first, {"220 hi\r\n", "250-mail.example\r\n250-size 10240000\r\n250-PIPELINING\r\n250-ENHANCEDSTATUSCODES\r\n"
                              "250-8BITMIME\r\n250-X-SPECIAL yes\r\n250-OK\r\n250 AUTH CRAM-MD5\r\n"});
    ASSERT_TRUE(run.m_bFinished);
    EXPECT_TRUE(first.IsSuccess());
    EXPECT_EQ(first.GetMaximumSize(), 10240000u);
    EXPECT_TRUE(first.SupportsPipelining());
    EXPECT_TRUE(first.SupportsEnhancedStatusCodes());
    EXPECT_TRUE(first.Supports8BitMime());
    EXPECT_FALSE(first.SupportsStartTLS());
    EXPECT_EQ(first.GetAuthentication(), MsgServicesTransSMTPConnect::AuthCramMD5);
    EXPECT_TRUE(LogHas(host, "SIZE = 10240000")) << Joined(host.GetLog());
    EXPECT_TRUE(LogHas(host, "AUTH = 0x2"));
    EXPECT_TRUE(LogHas(host, "Unknown EHLO Parameter 'X-SPECIAL'"));
    EXPECT_FALSE(LogHas(host, "Unknown EHLO Parameter 'OK'"));
}

TEST(MsgServicesTransSMTPAuth, CramMD5)
{
    struct Row {
        char const* name;
        std::string password;
        std::string digest; // HMAC-MD5 of the RFC 2195 challenge, from Python's hmac
    };
    std::vector<Row> const rows = {
        {"RFC 2195 vector", "tanstaaftanstaaf", "b913a602c7eda7a495b4e6e7334d3890"},
        {"64-byte key used as it is", std::string(64, 'p'), "c12d5e6ce65e5c7086931040a442da43"},
        {"65-byte key hashed first", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789abc",
         "1a018f7912fbe539e85b83e6ab7ffe21"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        KeyedHost keyed;
        MsgServicesTransSMTPAuth auth(keyed.Host(), {}, MsgServicesTransSMTPAuth::StepCramMD5Start, "tim",
                                      keyed.StoredPassword(row.password));
        TransactionRun const run =
            RunTransaction(auth, {std::string("334 ") + Rfc2195ChallengeBase64 + "\r\n", "235 2.7.0 Accepted\r\n"});
        ASSERT_TRUE(run.m_bFinished);
        EXPECT_TRUE(auth.IsSuccess()) << auth.GetErrorText();
        ASSERT_EQ(run.m_Sent.size(), 2u);
        EXPECT_EQ(run.m_Sent[0], "AUTH CRAM-MD5\r\n");
        EXPECT_EQ(run.m_Sent[1], Base64("tim " + row.digest) + "\r\n");
    }
    // The RFC's own response text.
    EXPECT_EQ(Base64("tim b913a602c7eda7a495b4e6e7334d3890"), "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    EXPECT_EQ(Base64(Rfc2195Challenge), Rfc2195ChallengeBase64);
}

TEST(MsgServicesTransSMTPAuth, RefusedOrBadChallengeSendsNoResponse)
{
    struct Row {
        char const* name;
        std::vector<std::string> replies;
        unsigned int deviceCode;
        std::string errorText;
    };
    std::vector<Row> const rows = {
        {"challenge not Base64", {"334 not*base64!\r\n"}, 334, "334 not*base64!"},
        {"challenge of 257 bytes", {"334 " + Base64(std::string(257, 'c')) + "\r\n"}, 334, ""},
        {"method refused", {"504 5.5.4 Unrecognized authentication type\r\n"}, 504,
         "504 5.5.4 Unrecognized authentication type"},
        {"response refused", {std::string("334 ") + Rfc2195ChallengeBase64 + "\r\n", "535 5.7.8 bad credentials\r\n"},
         535, "535 5.7.8 bad credentials"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        KeyedHost keyed;
        MsgServicesTransSMTPAuth auth(keyed.Host(), {}, MsgServicesTransSMTPAuth::StepCramMD5Start, "tim",
                                      keyed.StoredPassword("secret"));
        TransactionRun const run = RunTransaction(auth, row.replies);
        ASSERT_TRUE(run.m_bFinished);
        EXPECT_EQ(auth.GetCompletionCode(), TagCompletionDeviceError);
        EXPECT_EQ(auth.GetDeviceErrorCode(), row.deviceCode);
        if (!row.errorText.empty())
            EXPECT_EQ(auth.GetErrorText(), row.errorText);
        // Only a challenge that decoded is answered.
        EXPECT_EQ(run.m_Sent.size(), row.replies.size() == 2 ? 2u : 1u);
    }
    // A 256-byte challenge is still taken.
    KeyedHost keyed;
    MsgServicesTransSMTPAuth auth(keyed.Host(), {}, MsgServicesTransSMTPAuth::StepCramMD5Start, "tim",
                                  keyed.StoredPassword("secret"));
    TransactionRun const run = RunTransaction(auth, {"334 " + Base64(std::string(256, 'c')) + "\r\n", "235 ok\r\n"});
    EXPECT_TRUE(auth.IsSuccess()) << auth.GetErrorText();
    EXPECT_EQ(run.m_Sent.size(), 2u);
}

// Collects a frame as a log prints it.
class FramePrint : public IOTxFrameBuffer::DataPrinter {
public:
    void PrintTxData(unsigned char const* bytes, unsigned int count) override
    {
        m_Text.append(reinterpret_cast<char const*>(bytes), count);
    }
    void PrintRedactedData(unsigned int count) override { m_Text += "<" + std::to_string(count) + " hidden>"; }

    std::string m_Text;
};

TEST(MsgServicesTransSMTPAuth, PlainSendsTheCredentialsOnlyInTheRedactedZone)
{
    KeyedHost keyed;
    std::string const stored = keyed.StoredPassword("pässword");
    MsgServicesTransSMTPAuth auth(keyed.Host(), {}, MsgServicesTransSMTPAuth::StepPlain, "tim", stored);
    ASSERT_TRUE(auth.BeginTransaction(1));
    IOTxFrameBuffer frame;
    MessageHintsSend hints;
    auth.BuildRequestFrame(0, frame, hints);

    std::string const credentials = Base64(std::string("\0tim\0p\xC3\xA4ssword", 14));
    EXPECT_EQ(smtp_test::FrameText(frame), "AUTH PLAIN " + credentials + "\r\n");
    FramePrint print;
    frame.PrintTxDataWithRedaction(0, frame.GetLength(), &print);
    EXPECT_EQ(print.m_Text, "AUTH PLAIN <" + std::to_string(credentials.size()) + " hidden>\r\n");

    IORxFrameByteArray const reply(reinterpret_cast<unsigned char const*>("235 2.7.0 ok\r\n"), 14);
    unsigned int consumed = reply.GetLength();
    EXPECT_TRUE(auth.ProcessReplyFrame(0, MessageHintsReceive(0), reply, consumed));
    EXPECT_TRUE(auth.IsSuccess());
    EXPECT_EQ(auth.GetStep(), MsgServicesTransSMTPAuth::StepDone);
    for (std::string const& line : keyed.Host().GetLog()) {
        EXPECT_EQ(line.find("ssword"), std::string::npos) << line;
        EXPECT_EQ(line.find(credentials), std::string::npos) << line;
        EXPECT_EQ(line.find(stored), std::string::npos) << line;
    }
}

TEST(MsgServicesTransSMTPAuth, PlainRefusedFailsWithTheReply)
{
    KeyedHost keyed;
    MsgServicesTransSMTPAuth auth(keyed.Host(), {}, MsgServicesTransSMTPAuth::StepPlain, "tim",
                                  keyed.StoredPassword("x"));
    TransactionRun const run = RunTransaction(auth, {"535 5.7.8 Authentication credentials invalid\r\n"});
    ASSERT_TRUE(run.m_bFinished);
    EXPECT_EQ(auth.GetDeviceErrorCode(), 535u);
    EXPECT_EQ(auth.GetErrorText(), "535 5.7.8 Authentication credentials invalid");
    EXPECT_TRUE(LogHas(keyed.Host(), "535 5.7.8 Authentication credentials invalid"));
}

TEST(MsgServicesTransSMTPAuth, PasswordThatCannotBeDecryptedSendsNothing)
{
    KeyedHost other;
    std::string const foreign = other.StoredPassword("secret");
    struct Row {
        char const* name;
        bool keyed;
        std::string stored;
        int code;
    };
    std::vector<Row> const rows = {
        {"no master key", false, foreign, PasswordValue::PasswordNoKey},
        {"another installation's key", true, foreign, -1},
        {"stored text not Base64", true, "#not base64", PasswordValue::PasswordNotDecrypted},
    };
    for (Row const& row : rows) {
        for (auto first : {MsgServicesTransSMTPAuth::StepPlain, MsgServicesTransSMTPAuth::StepCramMD5Start}) {
            SCOPED_TRACE(std::string(row.name) + (first == MsgServicesTransSMTPAuth::StepPlain ? " PLAIN" : " CRAM"));
            KeyedHost keyed;
            CFakeTransactionHost bare;
            MsgServicesTransSMTPAuth auth(row.keyed ? keyed.Host() : bare, {}, first, "tim", row.stored);
            TransactionRun const run = RunTransaction(auth, {"235 ok\r\n"});
            EXPECT_FALSE(run.m_bBegun);
            EXPECT_TRUE(run.m_Sent.empty());
            EXPECT_EQ(auth.GetCompletionCode(), TagCompletionFailed);
            std::string const prefix = "The password could not be decrypted (code ";
            EXPECT_EQ(auth.GetErrorText().rfind(prefix, 0), 0u) << auth.GetErrorText();
            if (row.code >= 0)
                EXPECT_EQ(auth.GetErrorText(), prefix + std::to_string(row.code) + ").");
        }
    }
}

TEST(MsgServicesTransSMTPAuth, EmptyPasswordLogsInWithAnEmptyOne)
{
    CFakeTransactionHost host;
    MsgServicesTransSMTPAuth auth(host, {}, MsgServicesTransSMTPAuth::StepPlain, "tim", "");
    TransactionRun const run = RunTransaction(auth, {"235 ok\r\n"});
    ASSERT_EQ(run.m_Sent.size(), 1u);
    EXPECT_EQ(run.m_Sent[0], "AUTH PLAIN " + Base64(std::string("\0tim\0", 5)) + "\r\n");
    EXPECT_TRUE(auth.IsSuccess());
}

TEST(MsgServicesTransSMTPDisconnect, AnyAnswerEndsTheSession)
{
    for (char const* reply : {"221 2.0.0 Bye\r\n", "554 5.3.0 go away\r\n", "garbage"}) {
        SCOPED_TRACE(reply);
        CFakeTransactionHost host;
        MsgServicesTransSMTPDisconnect quit(host, {});
        TransactionRun const run = RunTransaction(quit, {reply});
        EXPECT_TRUE(run.m_bFinished);
        EXPECT_EQ(run.m_Sent, std::vector<std::string>{"QUIT\r\n"});
        EXPECT_TRUE(quit.IsSuccess());
        EXPECT_EQ(quit.GetTransactionName(), "QUIT");
    }
}

} // namespace ZV_TEST_FILE_ID
