/*
 * Runs a TLS client channel against a real openssl s_server on the loopback interface and checks
 * how the channel treats the server's certificate. Each parameter row picks the certificate the
 * server shows and whether the client's context trusts the test CA. The test makes the
 * certificates, starts the server, waits until its port answers and only then starts the channel's
 * task. It then polls the channel state and adds one read: either the server prints the request,
 * or the read completes with a communication failure and the server's output must not contain it.
 */
#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "ChannelTaskActive.h"
#include "DriverInstance.h"
#include "FakeChannel.h"
#include "FakePlugin.h"
#include "FramedTestProtocol.h"
#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace ZV_TEST_FILE_ID {

// A test CA and two server certificates it signed: one for 127.0.0.1, one
// for another name only.
struct TestCertificates {
    ZVTestTempDir m_Dir;
    // The CA comes first because both server certificates are signed with its key. The && chain
    // stops at the first command that fails, so error names that command.
    bool Make(std::string& error)
    {
        std::string const d = m_Dir.Path() + "/";
        // -nodes leaves the private keys unencrypted, so no openssl command stops to ask for a
        // passphrase.
        std::string const key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        auto run = [&](std::string const& command) {
            if (!ZVTestProcess::ShellSucceeds(command)) {
                error = "failed: " + command;
                return false;
            }
            return true;
        };
        auto server = [&](std::string const& name, std::string const& san) {
            std::string const ext = d + name + ".ext";
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete before openssl reads it.
            std::ofstream(ext) << "subjectAltName=" << san << "\n";
            return run("openssl req " + key + "-keyout " + d + name + ".key -out " + d + name +
                       ".csr -subj /CN=" + name) &&
                   run("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d +
                       "ca.key -CAcreateserial -out " + d + name + ".pem -days 1 -extfile " + ext);
        };
        return run("openssl req -x509 " + key + "-keyout " + d + "ca.key -out " + d + "ca.pem -days 1 -subj /CN=TestCA") &&
               server("good", "IP:127.0.0.1") && server("other", "DNS:other.example");
    }
    std::string File(std::string const& name) const { return m_Dir.Path() + "/" + name; }
};

// Binding to port 0 lets the kernel pick a port, which getsockname reads back. The socket is
// closed again because s_server has to bind the port itself.
uint16_t FreePort()
{
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

struct TLSCase {
    char const* m_pName;
    // Base name of the .pem and .key files that Make wrote.
    char const* m_pCertificate;
    bool m_bTrustCA;
    bool m_bConnects;
};

class ChannelTLS : public testing::TestWithParam<TLSCase> {};

// A kept connection with a TLS context: online only with a verified peer;
// otherwise the channel fails with the verification's reason and sends
// nothing to the server.
TEST_P(ChannelTLS, PeerIsVerifiedBeforeTheChannelGoesOnline)
{
    TLSCase const& c = GetParam();
    if (!ZVTestProcess::FindProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    TestCertificates certificates;
    std::string error;
    ASSERT_TRUE(certificates.Make(error)) << error;
    uint16_t const port = FreePort();
    ZVTestProcess server;
    ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                              certificates.File(std::string(c.m_pCertificate) + ".pem"), "-key",
                              certificates.File(std::string(c.m_pCertificate) + ".key"), "-quiet"},
                             error))
        << error;
    // s_server prints nothing when it listens: wait for the port to take
    // connections.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
        // Each try takes a fresh socket, since one whose connect failed cannot be relied on for
        // another attempt.
        int const probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool const up = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // s_server handles one connection at a time, so a probe left open would keep the channel
        // waiting.
        close(probe);
        if (up)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "s_server did not start";
        std::this_thread::yield();
    }

    OpenSSLContext context(false);
    if (c.m_bTrustCA)
        ASSERT_EQ(SSL_CTX_load_verify_locations(context.GetContext(), certificates.File("ca.pem").c_str(), nullptr),
                  1);
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());
    CFakeTransactionHost host;
    {
        CChannelTaskActive task(collection, instance->GetTask(), nullptr, 1, "TLS");
        ChannelTaskSettings settings;
        // Longer than the 30 s wait below, so a reconnect after a failure does not fall within it.
        settings.m_ReconnectDelayMS = 60000;
        task.SetSettings(settings);
        auto* io = new ChannelIOSocketTCPAlwaysConnected(&task, 1024, "127.0.0.1", std::to_string(port), &context);
        io->SetCommProtocol(new CFramedTestProtocol(io, io));
        task.SetIOHandler(io, "TLS");
        collection.StartTasks(0, log);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The empty job makes each round wait for the task instead of spinning. On a time-out the
        // loop just ends, and the state checks below report it.
        while (task.GetChannelState() != ChannelStateOnline && task.GetChannelState() != ChannelStateFailed &&
               std::chrono::steady_clock::now() < deadline)
            task.GetTask().RunAndWait([] {});
        if (c.m_bConnects) {
            ASSERT_EQ(task.GetChannelState(), ChannelStateOnline) << task.GetChannelStateText();
            // A count of 10 makes the request "R\n": s_server prints it as a line.
            task.AddTransaction(new CFakeReadTrans(host, {}, 10), 4);
            std::string line;
            ASSERT_TRUE(server.ReadLine(line, 30000));
            EXPECT_NE(line.find('R'), std::string::npos) << line;
        } else {
            ASSERT_EQ(task.GetChannelState(), ChannelStateFailed);
            EXPECT_NE(task.GetChannelStateText().find("certificate verification failed"), std::string::npos)
                << task.GetChannelStateText();
            // Added after the channel has failed: the read must be completed with an error, not
            // left waiting for a connection.
            task.AddTransaction(new CFakeReadTrans(host, {}, 2), 4);
            ASSERT_TRUE(host.WaitForCompleted(1));
            EXPECT_EQ(host.GetCompleted()[0].m_Code, TagCompletionCommunicationFailure);
        }
        collection.StopDriverInstances(log);
    }
    if (!c.m_bConnects) {
        std::string out;
        // The server has to end before its output is read to the end; otherwise more could still
        // follow.
        server.Kill();
        server.ReadAll(out, 30000);
        EXPECT_EQ(out.find('R'), std::string::npos) << "the request reached the server: " << out;
    }
    // The failing cases arrive here with the server already killed, so Kill has to accept a second
    // call.
    server.Kill();
}

// Each failing row differs from the first in one point: "other" is signed by the trusted CA but
// names another host, and the last row has the right address but a CA the context was not given.
INSTANTIATE_TEST_SUITE_P(Table, ChannelTLS,
                         testing::Values(TLSCase{"TrustedChainAndAddress", "good", true, true},
                                         TLSCase{"WrongHostName", "other", true, false},
                                         TLSCase{"UntrustedChain", "good", false, false}),
                         [](auto const& info) { return std::string(info.param.m_pName); });

} // namespace ZV_TEST_FILE_ID
