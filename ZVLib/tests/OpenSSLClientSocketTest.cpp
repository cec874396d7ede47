#include "OpenSSLClientSocket.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "OpenSSLContext.h"
#include "OpenSSLTestSupport.h"
#include "OutputLog.h"
#include "ZVFilePath.h"
#include "ZVTestCertificates.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A client that keeps what happens to it, reads everything it can and
// writes what was queued.
class TestSocket : public OpenSSLClientSocket {
public:
    TestSocket(OpenSSLContext* context, bool useTLS, COutputLog* log)
        : OpenSSLClientSocket("server", CZVLocale(), context, useTLS, true, log)
    {
    }

    bool OnConnectComplete(int error) override
    {
        m_bConnectComplete = true;
        m_ConnectError = error;
        return true;
    }
    bool OnRead() override
    {
        for (;;) {
            char buffer[4096];
            uint32_t count = 0;
            SocketIOStatus status = ReadData(buffer, sizeof buffer, count);
            if (status == SocketIOComplete) {
                m_Received.append(buffer, count);
                continue;
            }
            return status != SocketIOError;
        }
    }
    bool OnWrite() override
    {
        while (!m_ToSend.empty()) {
            uint32_t count = 0;
            SocketIOStatus status = WriteData(m_ToSend.data(), static_cast<uint32_t>(m_ToSend.size()), count);
            if (status == SocketIOComplete)
                m_ToSend.erase(0, count);
            else
                return status == SocketIOWouldBlock;
        }
        return true;
    }
    void OnSocketClosing(SocketCloseCause cause) override { m_ClosingCause = cause; }
    void OnSocketClosed(SocketCloseCause cause) override
    {
        m_bClosed = true;
        m_ClosedCause = cause;
    }

    bool WantsWrite() const { return !m_ToSend.empty(); }

    bool m_bConnectComplete = false;
    int m_ConnectError = -1;
    bool m_bClosed = false;
    int m_ClosingCause = -1;
    int m_ClosedCause = -1;
    std::string m_Received;
    std::string m_ToSend;
};

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP relay between the client and a server, run by Pump on the client's
// thread. The client's first handshake step therefore never finds the
// server's answer waiting, whatever the timing, and a server that goes away
// reaches the client as a plain end of stream.
class Relay {
public:
    ~Relay()
    {
        for (int fd : {m_Listener, m_Client, m_Server})
            if (fd >= 0)
                ::close(fd);
    }

    // Listens on a free port of 127.0.0.1 and will forward to targetPort.
    bool Start(int targetPort)
    {
        m_TargetPort = targetPort;
        m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address = LoopbackAddress(0);
        socklen_t length = sizeof address;
        if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_Listener, 1) != 0 ||
            ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_Port = ntohs(address.sin_port);
        return true;
    }
    int GetPort() const { return m_Port; }

    // Accepts the client and connects to the server once, then moves
    // whatever is waiting in either direction.
    void Step()
    {
        if (m_Client < 0) {
            m_Client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (m_Client < 0)
                return;
            m_Server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in target = LoopbackAddress(m_TargetPort);
            if (m_Server < 0 || ::connect(m_Server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
                ADD_FAILURE() << "relay cannot reach the server";
        }
        Forward(m_Client, m_Server, m_bClientEnded);
        Forward(m_Server, m_Client, m_bServerEnded);
    }

    // Moves what is waiting once more, then closes the client's side
    // without a reset: the client sees an end of stream, and its next write
    // is answered with a reset. The relay moves nothing after this.
    void CloseClientSide()
    {
        Step();
        ::close(m_Client);
        m_Client = -1;
        m_bClientEnded = m_bServerEnded = true;
    }

private:
    static void Forward(int from, int to, bool& ended)
    {
        if (ended || from < 0 || to < 0)
            return;
        char buffer[16384];
        ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            // End of stream or reset: pass on a plain end of stream.
            ended = true;
            ::shutdown(to, SHUT_WR);
            return;
        }
        for (ssize_t sent = 0; sent < n;) {
            ssize_t k = ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (k < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    pollfd p{to, POLLOUT, 0};
                    ::poll(&p, 1, 100);
                    continue;
                }
                ended = true;
                return;
            }
            sent += k;
        }
    }

    int m_Listener = -1;
    int m_Client = -1;
    int m_Server = -1;
    int m_Port = 0;
    int m_TargetPort = 0;
    bool m_bClientEnded = false;
    bool m_bServerEnded = false;
};

bool Connect(TestSocket& socket, int port)
{
    sockaddr_in address = LoopbackAddress(port);
    return socket.CreateSocket(AF_INET) == 0 &&
           socket.StartConnect(reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// Drives the socket as its owner's thread does: poll for readability, and
// for writability when IsSocketWriteInProgress says so, then the matching
// event function. Runs until done() or the socket is closed; false when an
// event function returned false or 10 s passed. Collects the pending TLS
// operations seen. A relay, when given, moves its data between the events.
bool Pump(TestSocket& socket, std::function<bool()> const& done, std::set<uint32_t>* pending = nullptr,
          Relay* relay = nullptr)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        int fd = socket.GetSocket();
        if (fd < 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "timed out";
            return false;
        }
        if (relay != nullptr)
            relay->Step();
        bool wantsWrite = socket.IsSocketWriteInProgress(socket.WantsWrite());
        pollfd p{fd, static_cast<short>(POLLIN | (wantsWrite ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, relay != nullptr ? 5 : 50) <= 0)
            continue;
        bool ok = true;
        if (p.revents & POLLOUT)
            ok = socket.ProcessWriteEvent();
        else if (p.revents & (POLLIN | POLLHUP | POLLERR))
            ok = socket.ProcessReadEvent();
        if (pending != nullptr)
            pending->insert(socket.GetPendingSSLOperation());
        if (!ok)
            return false;
    }
    return true;
}

class OpenSSLClientSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A root authority trusted through the "Certificates" folder, a server
        // certificate it signed for localhost and 127.0.0.1, and a self-signed
        // one for the same names that nobody trusts.
        std::string error;
        ASSERT_TRUE(m_Certificates.Make(m_Dir.Path(), "localhost", error)) << error;
        std::filesystem::create_directory(m_Dir.File("Certificates"));
        std::filesystem::copy_file(m_Certificates.Ca(), m_Dir.File("Certificates/ca.cer"));
        m_Context = std::make_unique<OpenSSLContext>(false);
        ASSERT_NE(m_Context->GetContext(), nullptr);
        ASSERT_EQ(m_Context->AddTrustedCertificates(CZVFilePath(m_Dir.Path()), &m_Log), 1) << m_Log.GetOutputLog();
    }

    // s_server answering HTTP requests with a status page, then closing with
    // a close notify.
    void StartServer(bool trusted)
    {
        ASSERT_TRUE(m_Server.Start({"-cert", Certificate(trusted), "-key", Key(trusted), "-www"}))
            << m_Server.GetOutput();
    }

    std::string Certificate(bool trusted) const
    {
        return trusted ? m_Certificates.Server() : m_Certificates.SelfSigned();
    }
    std::string Key(bool trusted) const
    {
        return trusted ? m_Certificates.ServerKey() : m_Certificates.SelfSignedKey();
    }

    ZVTestTempDir m_Dir;
    ZVTestCertificates m_Certificates;
    COutputLogToString m_Log;
    std::unique_ptr<OpenSSLContext> m_Context;
    zvtest::OpenSSLServerProcess m_Server;
};

} // namespace

TEST_F(OpenSSLClientSocketTest, HandshakeCompletesAndCloseNotifyEndsTheConnection)
{
    StartServer(true);
    Relay relay;
    ASSERT_TRUE(relay.Start(m_Server.GetPort()));
    TestSocket socket(m_Context.get(), true, &m_Log);
    socket.SetPeerHostName("localhost");
    ASSERT_TRUE(Connect(socket, relay.GetPort())) << m_Log.GetOutputLog();
    EXPECT_TRUE(socket.IsSocketConnectInProgress());

    std::set<uint32_t> pending;
    ASSERT_TRUE(Pump(socket, [&] { return socket.m_bConnectComplete; }, &pending, &relay)) << m_Log.GetOutputLog();
    EXPECT_EQ(socket.m_ConnectError, 0);
    EXPECT_EQ(socket.GetSocketState(), OpenSSLClientSocket::SocketConnected);
    EXPECT_TRUE(pending.count(OpenSSLClientSocket::SSLConnectWantRead)) << "the handshake never waited to read";
    EXPECT_EQ(socket.GetRemoteSocketName(), "127.0.0.1:" + std::to_string(relay.GetPort()));
    EXPECT_EQ(socket.GetLocalSocketName().rfind("127.0.0.1:", 0), 0u);

    char cipher[256];
    ASSERT_TRUE(OpenSSLContext::GetCipherName(socket.GetSSL(), cipher, sizeof cipher));
    EXPECT_NE(std::strstr(cipher, SSL_get_cipher_name(socket.GetSSL())), nullptr) << cipher;
    EXPECT_EQ(std::strchr(cipher, '\n'), nullptr);
    char shortBuffer[8];
    ASSERT_TRUE(OpenSSLContext::GetCipherName(socket.GetSSL(), shortBuffer, sizeof shortBuffer));
    EXPECT_EQ(std::string(shortBuffer), std::string(cipher, 7));
    EXPECT_FALSE(OpenSSLContext::GetCipherName(nullptr, cipher, sizeof cipher));
    EXPECT_STREQ(cipher, "** No SSL **");

    // Nothing to read yet: the read waits for readability, not writability.
    char buffer[16];
    uint32_t count = 99;
    EXPECT_EQ(socket.ReadData(buffer, sizeof buffer, count), OpenSSLClientSocket::SocketIOWouldBlock);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(socket.GetPendingSSLOperation(), OpenSSLClientSocket::SSLReadWantRead);
    EXPECT_FALSE(socket.IsSocketWriteInProgress(true));

    // The owner writes at once; write events only resume a write that would block.
    socket.m_ToSend = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(socket.OnWrite());
    ASSERT_TRUE(Pump(socket, [&] { return socket.m_bClosed; }, nullptr, &relay)) << m_Log.GetOutputLog();
    EXPECT_EQ(socket.m_Received.rfind("HTTP/1.0 200 ok", 0), 0u) << socket.m_Received;
    EXPECT_EQ(socket.m_ClosingCause, OpenSSLClientSocket::SSLClosure);
    EXPECT_EQ(socket.m_ClosedCause, OpenSSLClientSocket::SSLClosure);
    EXPECT_STREQ(OpenSSLClientSocket::GetSocketCloseCauseText(socket.m_ClosedCause), "SSLClosure");
    EXPECT_EQ(socket.GetErrorDetail().m_Code, 118u);
    EXPECT_EQ(socket.GetErrorDetail().m_Message, "The server shutdown the connection.");
    EXPECT_EQ(socket.GetSocketState(), OpenSSLClientSocket::SocketIdle);
    EXPECT_EQ(socket.GetSSL(), nullptr);
    EXPECT_EQ(socket.GetRemoteSocketName(), "");
}

TEST_F(OpenSSLClientSocketTest, ServerGoneWithoutCloseNotifyIsAnUnexpectedClose)
{
    StartServer(true);
    Relay relay;
    ASSERT_TRUE(relay.Start(m_Server.GetPort()));
    TestSocket socket(m_Context.get(), true, &m_Log);
    socket.SetPeerHostName("localhost");
    ASSERT_TRUE(Connect(socket, relay.GetPort()));
    ASSERT_TRUE(Pump(socket, [&] { return socket.m_bConnectComplete; }, nullptr, &relay)) << m_Log.GetOutputLog();
    m_Server.Kill();
    ASSERT_TRUE(Pump(socket, [&] { return socket.m_bClosed; }, nullptr, &relay)) << m_Log.GetOutputLog();
    EXPECT_EQ(socket.m_ClosedCause, OpenSSLClientSocket::SSLClosure);
    EXPECT_EQ(socket.GetErrorDetail().m_Code, 119u);
    EXPECT_EQ(socket.GetErrorDetail().m_Message, "The connection to the server was closed unexpectedly.");
}

TEST_F(OpenSSLClientSocketTest, ClientShutdownEndsWithTheServersClose)
{
    StartServer(true);
    TestSocket socket(m_Context.get(), true, &m_Log);
    socket.SetPeerHostName("localhost");
    ASSERT_TRUE(Connect(socket, m_Server.GetPort()));
    ASSERT_TRUE(Pump(socket, [&] { return socket.m_bConnectComplete; })) << m_Log.GetOutputLog();
    ASSERT_TRUE(socket.StartShutdown()) << m_Log.GetOutputLog();
    EXPECT_EQ(socket.GetSocketState(), OpenSSLClientSocket::SocketShuttingDown);
    EXPECT_FALSE(socket.IsSocketWriteInProgress(true));
    ASSERT_TRUE(Pump(socket, [&] { return socket.m_bClosed; })) << m_Log.GetOutputLog();
    EXPECT_EQ(socket.m_ClosedCause, OpenSSLClientSocket::ReadEvent);
}

// A server gone under a client whose process leaves SIGPIPE at its default:
// the client's TLS writes after the close fail and the process lives on.
// The client runs in a process of its own (forked: the server stays with
// the test), the one the signal would end.
TEST_F(OpenSSLClientSocketTest, WritingAfterTheServerWentAwayDoesNotRaiseSigpipe)
{
    StartServer(true);
    GTEST_FLAG_SET(death_test_style, "fast");
    auto client = [this] {
        signal(SIGPIPE, SIG_DFL);
        Relay relay;
        TestSocket socket(m_Context.get(), true, &m_Log);
        socket.SetPeerHostName("localhost");
        if (!relay.Start(m_Server.GetPort()) || !Connect(socket, relay.GetPort()) ||
            !Pump(socket, [&] { return socket.m_bConnectComplete; }, nullptr, &relay))
            std::_Exit(2);
        relay.CloseClientSide();
        // The end of stream arrives; the first write after it is answered
        // with a reset, and the second meets a connection closed for
        // writing: the write that raises SIGPIPE unless told not to.
        auto waitFor = [&](short events) {
            pollfd p {socket.GetSocket(), events, 0};
            return ::poll(&p, 1, 30000) == 1;
        };
        if (!waitFor(POLLIN))
            std::_Exit(3);
        OpenSSLClientSocket::SocketIOStatus status = OpenSSLClientSocket::SocketIOComplete;
        for (int write = 0; write < 2 && status == OpenSSLClientSocket::SocketIOComplete; ++write) {
            if (write == 1 && !waitFor(POLLERR))
                std::_Exit(4);
            uint32_t count = 0;
            status = socket.WriteData("ping", 4, count);
        }
        std::_Exit(status == OpenSSLClientSocket::SocketIOError && socket.GetErrorDetail().m_Code == EPIPE ? 0 : 5);
    };
    EXPECT_EXIT(client(), ::testing::ExitedWithCode(0), "");
}

// The server's certificate must chain to a trusted root and name the host;
// only an explicit opt-out for the connection skips that.
TEST_F(OpenSSLClientSocketTest, PeerCertificateIsVerified)
{
    struct Case {
        char const* name;
        bool trustedServer;
        char const* hostName;
        bool verify;
        char const* refusal; // null: the connection must come up
    };
    Case const cases[] = {
        {"trusted, host name", true, "localhost", true, nullptr},
        {"trusted, address connected to", true, "", true, nullptr},
        {"wrong host name", true, "wronghost.example", true, "hostname mismatch"},
        {"untrusted", false, "localhost", true, "signed certificate"},
        {"untrusted, verification off", false, "localhost", false, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::OpenSSLServerProcess server;
        ASSERT_TRUE(server.Start({"-cert", Certificate(c.trustedServer), "-key", Key(c.trustedServer), "-www"}));
        COutputLogToRawList log;
        TestSocket socket(m_Context.get(), true, &log);
        socket.SetPeerHostName(c.hostName);
        socket.SetVerifyPeer(c.verify);
        ASSERT_TRUE(Connect(socket, server.GetPort()));
        bool ok = Pump(socket, [&] { return socket.m_bConnectComplete; });
        std::string text;
        log.GetConsolidatedOutputLogText(text);
        bool warned = false;
        for (auto const& entry : log.GetLogEntries())
            warned |= entry.m_Type == COutputLog::LogTypeWarning &&
                      entry.m_Text == "Certificate verification of the server is turned off for this connection";
        EXPECT_EQ(warned, !c.verify) << text;
        if (c.refusal == nullptr) {
            EXPECT_TRUE(ok) << text;
            EXPECT_EQ(socket.m_ConnectError, 0) << text;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(socket.m_bConnectComplete);
            EXPECT_EQ(socket.GetErrorDetail().m_Code, ZVLIB_MSG_PEER_CERTIFICATE_REFUSED) << text;
            std::string const& message = socket.GetErrorDetail().m_Message;
            EXPECT_EQ(message.rfind("The certificate of the server could not be verified: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
        }
        socket.CloseSocket(OpenSSLClientSocket::FDClose);
    }
}

TEST(OpenSSLClientSocket, PlainEndOfStream)
{
    struct Case {
        char const* name;
        bool clientShutsDown;
        int cause;
        unsigned code;
    };
    Case const cases[] = {
        {"server closes", false, OpenSSLClientSocket::ReadReturnsSocketClosed, 117},
        {"client shuts down first", true, OpenSSLClientSocket::ReadEvent, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address = LoopbackAddress(0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

        COutputLogToString log;
        TestSocket socket(nullptr, false, &log);
        ASSERT_TRUE(Connect(socket, ntohs(address.sin_port)));
        ASSERT_TRUE(Pump(socket, [&] { return socket.m_bConnectComplete; })) << log.GetOutputLog();
        EXPECT_EQ(socket.m_ConnectError, 0);
        EXPECT_EQ(socket.GetSSL(), nullptr);
        int peer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(::send(peer, "hello", 5, 0), 5);
        if (c.clientShutsDown) {
            ASSERT_TRUE(Pump(socket, [&] { return socket.m_Received == "hello"; }));
            ASSERT_TRUE(socket.StartShutdown());
            char byte;
            EXPECT_EQ(::recv(peer, &byte, 1, 0), 0) << "the server did not see the client's shutdown";
        }
        ::close(peer);
        ASSERT_TRUE(Pump(socket, [&] { return socket.m_bClosed; })) << log.GetOutputLog();
        ::close(listener);
        EXPECT_EQ(socket.m_Received, "hello");
        EXPECT_EQ(socket.m_ClosedCause, c.cause);
        EXPECT_EQ(socket.GetErrorDetail().m_Code, c.code);
        if (c.code == 117) {
            EXPECT_EQ(socket.GetErrorDetail().m_Message, "The connection to the server was closed unexpectedly.");
        }
    }
}

TEST(OpenSSLClientSocket, RefusedConnectIsReported)
{
    // A port that nothing listens on.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);

    COutputLogToString log;
    TestSocket socket(nullptr, false, &log);
    sockaddr_in target = LoopbackAddress(ntohs(address.sin_port));
    EXPECT_FALSE(socket.StartConnect(reinterpret_cast<sockaddr*>(&target), sizeof target));
    EXPECT_EQ(socket.GetErrorDetail().m_Code, 116u);
    EXPECT_EQ(socket.GetErrorDetail().m_Message, "Cannot connect without first creating a socket.");

    ASSERT_TRUE(Connect(socket, ntohs(address.sin_port)));
    EXPECT_FALSE(Pump(socket, [&] { return socket.m_bConnectComplete; })) << log.GetOutputLog();
    EXPECT_EQ(socket.GetErrorDetail().m_Kind, OpenSSLClientSocket::ErrorKindSocket);
    EXPECT_EQ(socket.GetErrorDetail().m_Code, static_cast<unsigned>(ECONNREFUSED));
    // Connection refused is reported by the system's text alone.
    EXPECT_EQ(socket.GetErrorDetail().m_Message, std::strerror(ECONNREFUSED));
    EXPECT_EQ(socket.m_ConnectError, ECONNREFUSED);
    EXPECT_EQ(socket.GetSocket(), -1);
}

TEST(OpenSSLContext, ServerContextRequiresTLS12)
{
    OpenSSLContext server(true);
    ASSERT_NE(server.GetContext(), nullptr);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(server.GetContext()), TLS1_2_VERSION);
    OpenSSLContext client(false);
    ASSERT_NE(client.GetContext(), nullptr);
    EXPECT_EQ(SSL_CTX_get_verify_mode(client.GetContext()) & SSL_VERIFY_PEER, SSL_VERIFY_PEER);
}

TEST(OpenSSLContext, TrustedCertificatesComeFromTheCertificatesFolder)
{
    ZVTestTempDir dir;
    COutputLogToString log;
    OpenSSLContext context(false);
    EXPECT_EQ(context.AddTrustedCertificates(CZVFilePath(dir.Path()), &log), 0) << "a missing folder adds nothing";

    std::filesystem::create_directory(dir.File("Certificates"));
    std::string const ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
    std::string out;
    for (char const* name : {"one", "two"})
        ASSERT_EQ(zvtest::RunCommand("openssl req -x509" + ec + " -keyout " + dir.File(std::string(name) + ".key") +
                                         " -out " + dir.File(std::string(name) + ".pem") + " -subj /CN=" + name,
                                     out),
                  0)
            << out;
    // Two certificates in one ".cer" file, one in a file of another type,
    // and a ".cer" file without a certificate.
    std::ofstream(dir.File("Certificates/both.cer"))
        << std::ifstream(dir.File("one.pem")).rdbuf() << std::ifstream(dir.File("two.pem")).rdbuf();
    std::filesystem::copy_file(dir.File("one.pem"), dir.File("Certificates/one.pem"));
    std::ofstream(dir.File("Certificates/broken.cer")) << "no certificate here\n";

    EXPECT_EQ(context.AddTrustedCertificates(CZVFilePath(dir.Path()), &log), 2) << log.GetOutputLog();
    EXPECT_NE(log.GetOutputLog().find("No certificate in '" + dir.File("Certificates/broken.cer") + "'"),
              std::string::npos)
        << log.GetOutputLog();
}

}  // namespace ZV_TEST_FILE_ID
