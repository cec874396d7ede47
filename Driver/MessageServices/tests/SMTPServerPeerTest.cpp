#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "ChannelTaskActive.h"
#include "CommProtocolSMTPReply.h"
#include "DriverInstance.h"
#include "EmailAddress.h"
#include "EmailAddressList.h"
#include "FakeChannel.h"
#include "MessageServicesDriver.h"
#include "MsgServicesTransSMTPAuth.h"
#include "MsgServicesTransSMTPConnect.h"
#include "MsgServicesTransSMTPDisconnect.h"
#include "MsgServicesTransSMTPSendMessage.h"
#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "PasswordValue.h"
#include "RecordingCollection.h"
#include "SMTPPeerSession.h"
#include "SMTPTransactionRunner.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestCertificates.h"
#include "ZVTestDissector.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"
#include "ZVTestTsharkProtocols.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

std::string Hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0xF];
    }
    return text;
}

// What the completion hook saw of each transaction before it was deleted.
struct Seen {
    std::mutex m_Mutex;
    bool m_bTLSRequired = false;
    uint32_t m_Methods = 0;
    std::string m_Headers;
};

} // namespace

// A whole session against a real SMTP server on 127.0.0.1: greeting, EHLO,
// STARTTLS (the server verified against the test CA), EHLO again, AUTH,
// the message and QUIT over the kit's channel task and the SMTP reply
// framing. The server's copy of the message is the header block and the
// body byte for byte.
TEST(SMTPServerPeer, SessionOverStartTLS)
{
    std::string const missing = smtp_test::AiosmtpdServer::Missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    smtp_test::AiosmtpdServer server;
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    ZVTestPythonPeer& peer = server.Peer();
    ZVTestCertificates const& certificates = server.Certificates();
    std::string const port = server.Port();

    for (auto method : {MsgServicesTransSMTPAuth::StepPlain, MsgServicesTransSMTPAuth::StepCramMD5Start}) {
        bool const plain = method == MsgServicesTransSMTPAuth::StepPlain;
        SCOPED_TRACE(plain ? "AUTH PLAIN" : "AUTH CRAM-MD5");
        CFakeTransactionHost host;
        ZVTestTempDir keyFolder;
        host.InitialisePasswordMasterKey(CZVFilePath(keyFolder.Path()));
        PasswordValue password;
        ASSERT_TRUE(password.SetPassword(*host.GetPasswordMasterKey(), true, CZVSecureWString(smtp_test::AiosmtpdServer::Password)));
        CTextOutputString stored;
        password.ToBase64String(stored);

        Seen seen;
        host.SetOnComplete([&](CChannelTrans& transaction) {
            std::lock_guard<std::mutex> lock(seen.m_Mutex);
            if (auto* connect = dynamic_cast<MsgServicesTransSMTPConnect*>(&transaction)) {
                seen.m_bTLSRequired = connect->TLSModeRequired();
                seen.m_Methods = connect->GetAuthentication();
            } else if (auto* send = dynamic_cast<MsgServicesTransSMTPSendMessage*>(&transaction)) {
                seen.m_Headers = send->GetHeaders().GetText();
            }
        });

        OpenSSLContext context(false);
        ASSERT_EQ(SSL_CTX_load_verify_locations(context.GetContext(), certificates.Ca().c_str(), nullptr), 1);
        CRecordingCollection collection;
        COutputLogToRawList log;
        CDriverInstance* instance = collection.FindCreateDriverInstance(&MessageServicesDriver());
        {
            CChannelTaskActive task(collection, instance->GetTask(), nullptr, 1, "SMTP");
            ChannelTaskSettings settings;
            settings.m_ReplyTimeoutMS = 10000;
            settings.m_Tries = 1;
            settings.m_ReconnectDelayMS = 60000;
            task.SetSettings(settings);
            // The link opens for the first transaction, as the connector's
            // does: a greeting that came before any transaction waited for
            // it would go unread.
            auto* io = new ChannelIOSocketTCPConnectOnDemand(&task, 4096, "127.0.0.1", port);
            io->SetCommProtocol(new CommProtocolSMTPReply(io, io, 0, "SMTP", false));
            task.SetIOHandler(io, "SMTP");
            collection.StartTasks(0, log);

            // Each transaction waits for the one before: a session is a
            // sequence.
            size_t done = 0;
            auto run = [&](CChannelTrans* transaction) {
                task.AddTransaction(transaction, 5);
                EXPECT_TRUE(host.WaitForCompleted(++done));
                std::vector<CFakeTransactionHost::Completed> const completed = host.GetCompleted();
                return completed.size() == done && completed.back().m_Code == TagCompletionSuccess
                           ? testing::AssertionSuccess()
                           : testing::AssertionFailure()
                                 << (completed.size() == done ? completed.back().m_Name + ": " +
                                                                    completed.back().m_Text
                                                              : std::string("no completion"));
            };
            ASSERT_TRUE(run(new MsgServicesTransSMTPConnect(
                host, {}, MsgServicesTransSMTPConnect::ModeWaitForGreeting |
                              MsgServicesTransSMTPConnect::ModeStartTLSAllowed)));
            ASSERT_TRUE(seen.m_bTLSRequired);
            bool started = false;
            task.GetTask().RunAndWait([&] { started = task.StartTLSMode(&context); });
            ASSERT_TRUE(started);
            ASSERT_TRUE(run(new MsgServicesTransSMTPConnect(
                host, {}, MsgServicesTransSMTPConnect::ModeStartTLSAllowed | MsgServicesTransSMTPConnect::ModeTLSStarted)));
            EXPECT_FALSE(seen.m_bTLSRequired);
            EXPECT_EQ(seen.m_Methods, MsgServicesTransSMTPConnect::AuthPlain | MsgServicesTransSMTPConnect::AuthCramMD5);
            ASSERT_TRUE(run(new MsgServicesTransSMTPAuth(host, {}, method, "tim", stored.GetString())));
            std::string line;
            ASSERT_TRUE(peer.ReadLine(line, 30000));
            EXPECT_EQ(line, plain ? "AUTH PLAIN ok" : "AUTH CRAM-MD5 ok");

            EmailAddress from;
            from.ParseEmailAddress("Plant <plant@example.com>");
            EmailAddressList to;
            to.ParseEmailAddressList("a@x.org, B <b@y.org>", 20);
            std::string const message = "Level high\n.\n..dots\nend";
            ASSERT_TRUE(run(new MsgServicesTransSMTPSendMessage(host, {}, from, to, "Pumpe d\xC3\xA9" "fekt", message,
                                                                nullptr)));
            ASSERT_TRUE(peer.ReadLine(line, 30000));
            std::string headers;
            {
                std::lock_guard<std::mutex> lock(seen.m_Mutex);
                headers = seen.m_Headers;
            }
            // The server keeps the data without its end line and undoes the
            // dot-stuffing.
            EXPECT_EQ(line, "MESSAGE plant@example.com a@x.org,b@y.org " +
                                Hex(headers + "\r\nLevel high\r\n.\r\n..dots\r\nend\r\n"));
            EXPECT_NE(headers.find("Subject: =?utf-8?Q?Pumpe=20d=C3=A9fekt?=\r\n"), std::string::npos) << headers;

            // The server closes the link as soon as it answered QUIT, often
            // in the same TLS chunk as the answer: QUIT still completes.
            task.AddTransaction(new MsgServicesTransSMTPDisconnect(host, {}), 5);
            ASSERT_TRUE(host.WaitForCompleted(++done));
            CFakeTransactionHost::Completed const quit = host.GetCompleted().back();
            EXPECT_EQ(quit.m_Name, "QUIT");
            EXPECT_EQ(quit.m_Code, TagCompletionSuccess) << quit.m_Text;
            collection.StopDriverInstances(log);
        }
        // Nothing of the password reached the driver log.
        for (std::string const& text : host.GetLog()) {
            EXPECT_EQ(text.find("tanstaaf"), std::string::npos) << text;
            EXPECT_EQ(text.find(stored.GetString()), std::string::npos) << text;
        }
    }
}

// Wireshark reads the client's side of a session as SMTP with the message
// as an Internet message: commands, header block, body and end of data.
TEST(SMTPServerPeer, DissectorReadsTheClearTextDialogue)
{
    for (char const* layer : {"smtp", "imf"}) {
        std::string const missing = ZVTsharkProtocolMissing(layer);
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
    CFakeTransactionHost host;
    EmailAddress from;
    from.ParseEmailAddress("Plant <plant@example.com>");
    EmailAddressList to;
    to.ParseEmailAddressList("a@x.org, B <b@y.org>", 20);
    MsgServicesTransSMTPSendMessage send(host, {}, from, to, "Pumpe d\xC3\xA9" "fekt", "Level high\n.\nend", nullptr);
    smtp_test::TransactionRun const run = smtp_test::RunTransaction(
        send, {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go ahead\r\n", "250 queued\r\n"});
    ASSERT_TRUE(send.IsSuccess()) << send.GetErrorText();
    std::vector<std::vector<unsigned char>> frames;
    for (std::string const& sent : run.m_Sent)
        frames.emplace_back(sent.begin(), sent.end());
    ZVDissectorResult const result = ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Tcp, 25, "smtp",
                                                                {"smtp.req.command", "imf.subject"});
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    std::string commands;
    std::string subject;
    bool message = false;
    for (size_t i = 0; i < result.packets.size(); ++i) {
        commands += result.Field(i, "smtp.req.command") + ";";
        subject += result.Field(i, "imf.subject");
        message = message || result.Field(i, "frame.protocols").find("imf") != std::string::npos;
    }
    EXPECT_EQ(commands, "MAIL;RCPT;RCPT;DATA;;;;");
    EXPECT_TRUE(message) << "no packet carried an Internet message";
    EXPECT_NE(subject.find("Pumpe"), std::string::npos) << subject;
}

} // namespace ZV_TEST_FILE_ID
