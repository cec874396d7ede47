#pragma once

// What the native-protocol tests share: a log that several threads write and
// a test waits on, the test certificate and TLS context, a TCP server that
// makes client links, a server harness, and a framing client written apart
// from the library (its own CRC and header encoding), optionally speaking TLS
// through memory buffers so that the test decides how the bytes are cut.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CertificateAndKeyInFilePath.h"
#include "ClientLink.h"
#include "DataFormatSettings.h"
#include "DriverManager.h"
#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "SecuritySettings.h"
#include "SecuritySettingsAccessRights.h"
#include "Server.h"
#include "ZVDataSink.h"
#include "ZVFilePath.h"
#include "ZVNetworkInfo.h"
#include "ZVTcpServer.h"
#include "ZVTestTempDir.h"
#include "ZVUserIdentity.h"

namespace zvsvrtest {

using Bytes = std::vector<uint8_t>;

// A log written by worker, work-queue and test threads alike.
class LockedLog : public COutputLog {
public:
    void Clear() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.clear();
    }
    void AppendMessage(LogType, int, char const* text, unsigned length) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Lines.emplace_back(text, length);
        m_Changed.notify_all();
        if (!m_HoldAt.empty() && m_Lines.back().find(m_HoldAt) != std::string::npos) {
            // The writing thread stops here (others log on) until released;
            // bounded, so that a failed test still ends.
            m_HoldAt.clear();
            m_bHeld = true;
            m_Changed.notify_all();
            m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_bHeld; });
            m_bHeld = false;
        }
    }
    // The next thread that writes a line containing text waits after
    // writing it until Release.
    void HoldAt(std::string const& text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_HoldAt = text;
    }
    bool WaitHeld(int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bHeld; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bHeld = false;
        m_HoldAt.clear();
        m_Changed.notify_all();
    }
    // Waits until a line contains text.
    bool WaitFor(std::string const& text, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return CountLocked(text) > 0; });
    }
    // Waits until at least count lines contain text.
    bool WaitForCount(std::string const& text, int count, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [&] { return CountLocked(text) >= count; });
    }
    int Count(std::string const& text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return CountLocked(text);
    }
    bool Has(std::string const& text) { return Count(text) > 0; }
    std::string All()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string all;
        for (auto const& line : m_Lines)
            all += line + "\n";
        return all;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }

private:
    int CountLocked(std::string const& text) const
    {
        int n = 0;
        for (auto const& line : m_Lines)
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Lines;
    std::string m_HoldAt;
    bool m_bHeld = false;
};

// One self-signed certificate for "localhost" per test process, its PEM
// file for clients, a server TLS context holding it, and a client context
// that trusts it.
struct TestCertificate {
    ZVTestTempDir dir;
    OpenSSLContext server {true};
    SSL_CTX* client = nullptr;
    std::string pemPath;
    // What went wrong when ok is false.
    std::string error;
    bool ok = false;

    TestCertificate()
    {
        OpenSSLContext::InitializeOpenSSL();
        ZVNetworkInfo host;
        host.SetCanonicalHostName("localhost");
        host.AddHostName("localhost");
        COutputLogToString log;
        CertificateAndKeyInFilePath pair("ZVServer", CZVFilePath(dir.Path()));
        if (!pair.InitCertificateAndKey(CertificateAndKey::SelfSigned, nullptr, "Velmarck SCADA", "SCADA Server",
                                        nullptr, host, &log)) {
            error = log.GetOutputLog();
            return;
        }
        X509* x509 = pair.GetPublicCertificate().GetX509();
        pemPath = dir.File("server.pem");
        FILE* file = std::fopen(pemPath.c_str(), "w");
        if (file == nullptr)
            return;
        bool const written = PEM_write_X509(file, x509) == 1;
        std::fclose(file);
        client = SSL_CTX_new(TLS_client_method());
        ok = written && client != nullptr && SSL_CTX_use_certificate(server.GetContext(), x509) == 1 &&
             SSL_CTX_use_PrivateKey(server.GetContext(), pair.GetPrivateKey()) == 1 &&
             X509_STORE_add_cert(SSL_CTX_get_cert_store(client), x509) == 1;
        if (client != nullptr)
            SSL_CTX_set_verify(client, SSL_VERIFY_PEER, nullptr);
    }
    ~TestCertificate()
    {
        if (client != nullptr)
            SSL_CTX_free(client);
    }

    static TestCertificate& Get()
    {
        static TestCertificate certificate;
        return certificate;
    }
};

// The native server of the tests: every connection becomes a client link,
// at most linksPerThread on one worker thread.
class TestNativeServer : public CZVTcpServer {
public:
    TestNativeServer(COutputLog* log, CServer* server, OpenSSLContext* tls, unsigned linksPerThread = 24)
        : CZVTcpServer(log, "ZVLink", 0, linksPerThread, false), m_pOwner(server), m_pTls(tls)
    {
        // The tests of requests read every line of their links, which log on
        // only where a test is about logons; the host-process tests see the
        // lines of links that never log on summed up.
        SetSumUpLinesBeforeLogon(false);
    }
    ~TestNativeServer() override { StopTcpServer(); }

    CZVTcpServerLink* OnAcceptConnection(TcpServerLinkCreateContext const& context) override
    {
        return new CClientLink(context, m_pTls, m_pOwner, m_pOwner, m_pOwner->GetTagDatabase());
    }

    // The id of the only link, 0 when there is not exactly one.
    unsigned OnlyLinkId()
    {
        std::list<CZVTcpServerLink*> links;
        GetAllLinks(links);
        unsigned const id = links.size() == 1 ? links.front()->GetLinkId() : 0;
        for (auto* link : links)
            link->Release();
        return id;
    }

private:
    CServer* m_pOwner;
    OpenSSLContext* m_pTls;
};

// A server with its work queue and a listening native server on 127.0.0.1.
struct ServerHarness {
    CDriverManager drivers;
    LockedLog log;
    CServer server {&drivers};
    TestNativeServer tcp {&log, &server, &TestCertificate::Get().server};
    bool started = false;

    explicit ServerHarness(TcpServerLinkLogging level = 4)
    {
        // A peer that goes away while the server writes must not end the
        // process, as the host ignores SIGPIPE too.
        signal(SIGPIPE, SIG_IGN);
        server.SetServerLog(&log);
        server.SetTcpServer(&tcp);
        tcp.SetLogLevel(level);
        started = server.GetRequestWorkQueue().StartThread(&log) && tcp.StartTcpServer();
    }
    ~ServerHarness()
    {
        tcp.StopTcpServer();
        server.GetRequestWorkQueue().StopThreadAndWait();
    }
    unsigned short Port() const { return tcp.GetPort(); }

    // Links that connect from now on without a user hold these rights: a
    // guest entry with them in the world, and guest logon allowed.
    void GrantLinksWithoutUser(uint32_t worldRights)
    {
        CZVUserIdentity guest;
        guest.SetIdentity(UserIdentityType::Guest, "Guest");
        server.GetSecuritySettings().AddNewUser(guest, worldRights);
        server.EnableGuestLoginFromSecuritySettings();
    }
};

// A server and one client link without a socket, for handlers driven
// directly. The holder keeps a reference on the link, so handlers never
// delete it; the destructor drops it.
struct DetachedLink {
    LockedLog log;
    CDriverManager drivers;
    CServer server {&drivers};
    CClientLink* link = nullptr;

    explicit DetachedLink(TcpServerLinkLogging level = 1)
    {
        server.SetServerLog(&log);
        TcpServerLinkCreateContext context;
        context.m_pLog = &log;
        context.m_pszLinkName = "Detached";
        context.m_nLinkId = 1;
        context.m_Socket = -1;
        context.m_LogLevel = level;
        link = new CClientLink(context, nullptr, &server, &server, nullptr);
        link->AddRef();
    }
    ~DetachedLink() { link->Release(); }
    DetachedLink(DetachedLink const&) = delete;
    DetachedLink& operator=(DetachedLink const&) = delete;
};

// CRC-16/MODBUS, bit by bit (the library's is table-driven).
inline uint16_t ModbusCrc(uint8_t const* data, size_t n, uint16_t crc = 0xFFFF)
{
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

inline void PutLE(Bytes& out, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t GetLE(uint8_t const* p, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// A whole frame: header with its CRC, then body and body CRC when not empty.
inline Bytes EncodeFrame(uint32_t sequence, uint16_t type, Bytes const& body, uint32_t length)
{
    Bytes frame;
    PutLE(frame, sequence, 4);
    PutLE(frame, length, 4);
    PutLE(frame, type, 2);
    PutLE(frame, ModbusCrc(frame.data(), 10), 2);
    if (!body.empty()) {
        frame.insert(frame.end(), body.begin(), body.end());
        uint16_t crc = ModbusCrc(frame.data(), 10);
        crc = ModbusCrc(body.data(), body.size(), crc);
        PutLE(frame, crc, 2);
    }
    return frame;
}

inline Bytes EncodeFrame(uint32_t sequence, uint16_t type, Bytes const& body = {})
{
    return EncodeFrame(sequence, type, body, static_cast<uint32_t>(body.size()));
}

struct Frame {
    uint32_t sequence = 0;
    uint32_t length = 0;
    uint16_t type = 0;
    bool headerCrcOk = false;
    Bytes body;
    bool bodyCrcOk = false;
};

enum class ReadStatus { Ok, Closed, Reset, Timeout, Failed };

class VectorSink : public ZVDataSink {
public:
    void AddByte(unsigned char byte) override { bytes.push_back(byte); }
    Bytes bytes;
};

inline Bytes BufferBytes(BinaryOutputBuffer const& buffer)
{
    VectorSink sink;
    buffer.CopyAllDataToDataSink(sink);
    return sink.bytes;
}

// Request bodies and replies in the string form of a link version (69, the
// newest, unless a test says otherwise).
inline BinaryOutputBuffer BodyFor(uint16_t version)
{
    return BinaryOutputBuffer(CClientLink::StringLengthModeForVersion(version));
}

struct ReplyInput : BinaryInputFromReadOnlyData {
    explicit ReplyInput(Bytes const& bytes, uint16_t version = 69)
        : BinaryInputFromReadOnlyData(CClientLink::StringLengthModeForVersion(version), bytes.data(),
                                      static_cast<unsigned>(bytes.size()))
    {
    }
};

// The body of a Negotiate request as a client of that version writes it.
inline Bytes NegotiateBody(uint16_t version, bool secure = false, uint32_t appType = 0,
                           std::string const& appName = {})
{
    BinaryOutputBuffer out(BinaryStringLengthUTF8);
    out << version;
    if (version >= 13)
        out << secure;
    CDataFormatSettings settings;
    settings.SaveDataFormatSettings(version, out);
    if (version >= 59) {
        out.Write7BitEncodedInt(static_cast<int>(appType));
        out << appName;
    }
    return BufferBytes(out);
}

// Binds a socket about to connect to a loopback address of 127/8 (any
// port), so the server sees another client address; nothing when empty.
inline bool BindSourceAddress(int fd, std::string const& address)
{
    if (address.empty())
        return true;
    sockaddr_in source {};
    source.sin_family = AF_INET;
    return inet_pton(AF_INET, address.c_str(), &source.sin_addr) == 1 &&
           bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
}

// A blocking client of the native framing, plain or TLS. With TLS the
// encrypted bytes pass through memory buffers: sendChunk cuts what goes to
// the socket into pieces of that size, readChunk bounds every read.
class FramingClient {
public:
    size_t sendChunk = 1 << 20;
    size_t readChunk = 1 << 20;
    // The loopback address the connection comes from (127.0.0.1 when empty).
    std::string sourceAddress;

    ~FramingClient() { Close(); }

    // receiveBuffer > 0 shrinks the socket's receive buffer (a slow reader).
    bool Connect(unsigned short port, int receiveBuffer = 0)
    {
        m_Fd = socket(AF_INET, SOCK_STREAM, 0);
        if (m_Fd < 0)
            return false;
        if (receiveBuffer > 0)
            setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        int one = 1;
        setsockopt(m_Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!BindSourceAddress(m_Fd, sourceAddress))
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return connect(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    void Close()
    {
        if (m_pSsl != nullptr)
            SSL_free(m_pSsl);
        m_pSsl = nullptr;
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }

    int Fd() const { return m_Fd; }
    bool IsTls() const { return m_pSsl != nullptr; }
    SSL* Ssl() const { return m_pSsl; }

    // The handshake against the test certificate, name "localhost" checked.
    // With the test certificate's client context unless given one. The
    // client's turn, once the server's first answer is in, runs first when
    // given (a client slow to go on).
    bool StartTls(int ms = 30000, SSL_CTX* context = nullptr, std::function<void()> const& clientsTurn = {})
    {
        m_pSsl = SSL_new(context != nullptr ? context : TestCertificate::Get().client);
        if (m_pSsl == nullptr)
            return false;
        SSL_set_bio(m_pSsl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_connect_state(m_pSsl);
        SSL_set_tlsext_host_name(m_pSsl, "localhost");
        SSL_set1_host(m_pSsl, "localhost");
        Deadline deadline(ms);
        bool turnTaken = false;
        for (;;) {
            int const result = SSL_do_handshake(m_pSsl);
            if (!Flush())
                return false;
            if (result == 1)
                return true;
            if (SSL_get_error(m_pSsl, result) != SSL_ERROR_WANT_READ || Pump(deadline) != ReadStatus::Ok)
                return false;
            if (clientsTurn && !turnTaken) {
                turnTaken = true;
                clientsTurn();
            }
        }
    }

    bool SendRaw(Bytes const& bytes)
    {
        if (m_pSsl == nullptr)
            return SendSocket(bytes.data(), bytes.size());
        size_t offset = 0;
        while (offset < bytes.size()) {
            int const n = SSL_write(m_pSsl, bytes.data() + offset, static_cast<int>(bytes.size() - offset));
            if (n <= 0)
                return false;
            offset += static_cast<size_t>(n);
            if (!Flush())
                return false;
        }
        return true;
    }

    bool SendRequest(uint32_t sequence, uint16_t type, Bytes const& body = {})
    {
        return SendRaw(EncodeFrame(sequence, type, body));
    }

    ReadStatus Read(uint8_t* buffer, size_t n, int ms = 30000)
    {
        Deadline deadline(ms);
        size_t got = 0;
        while (got < n) {
            size_t const want = std::min(n - got, readChunk);
            if (m_pSsl != nullptr) {
                int const r = SSL_read(m_pSsl, buffer + got, static_cast<int>(want));
                if (r > 0) {
                    got += static_cast<size_t>(r);
                    continue;
                }
                int const error = SSL_get_error(m_pSsl, r);
                if (error == SSL_ERROR_ZERO_RETURN)
                    return ReadStatus::Closed;
                if (error != SSL_ERROR_WANT_READ)
                    return ReadStatus::Failed;
                ReadStatus const status = Pump(deadline);
                if (status != ReadStatus::Ok)
                    return status;
                continue;
            }
            ReadStatus const status = WaitReadable(deadline);
            if (status != ReadStatus::Ok)
                return status;
            ssize_t const r = recv(m_Fd, buffer + got, want, 0);
            if (r == 0)
                return ReadStatus::Closed;
            if (r < 0)
                return errno == ECONNRESET ? ReadStatus::Reset : ReadStatus::Failed;
            got += static_cast<size_t>(r);
        }
        return ReadStatus::Ok;
    }

    ReadStatus ReadFrame(Frame& frame, int ms = 30000)
    {
        uint8_t header[12];
        ReadStatus status = Read(header, sizeof header, ms);
        if (status != ReadStatus::Ok)
            return status;
        frame.sequence = GetLE(header, 4);
        frame.length = GetLE(header + 4, 4);
        frame.type = static_cast<uint16_t>(GetLE(header + 8, 2));
        frame.headerCrcOk = GetLE(header + 10, 2) == ModbusCrc(header, 10);
        frame.body.assign(frame.length, 0);
        frame.bodyCrcOk = true;
        if (frame.length == 0)
            return ReadStatus::Ok;
        uint8_t crc[2];
        if ((status = Read(frame.body.data(), frame.length, ms)) != ReadStatus::Ok ||
            (status = Read(crc, 2, ms)) != ReadStatus::Ok)
            return status;
        uint16_t const expected = ModbusCrc(frame.body.data(), frame.length, ModbusCrc(header, 10));
        frame.bodyCrcOk = GetLE(crc, 2) == expected;
        return ReadStatus::Ok;
    }

    // The next frame that is not a keep-alive; counts the keep-alives that
    // came first (each checked for sequence, length 0 and a good CRC).
    ReadStatus ReadReply(Frame& frame, uint32_t sequence, int& keepAlives, int ms = 30000)
    {
        keepAlives = 0;
        for (;;) {
            ReadStatus const status = ReadFrame(frame, ms);
            if (status != ReadStatus::Ok || frame.type != 1000)
                return status;
            if (frame.sequence != sequence || frame.length != 0 || !frame.headerCrcOk)
                return ReadStatus::Failed;
            ++keepAlives;
        }
    }

    // How the connection ends: Closed or Reset when it did without sending
    // anything, Ok when data arrived instead, Timeout when it stayed open.
    ReadStatus WaitClosed(int ms = 30000)
    {
        uint8_t byte = 0;
        return Read(&byte, 1, ms);
    }

private:
    struct Deadline {
        explicit Deadline(int ms) : end(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
        int Left() const
        {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                                    std::chrono::steady_clock::now());
            return left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        std::chrono::steady_clock::time_point end;
    };

    ReadStatus WaitReadable(Deadline const& deadline)
    {
        pollfd fd {m_Fd, POLLIN, 0};
        int const r = poll(&fd, 1, deadline.Left());
        return r > 0 ? ReadStatus::Ok : r == 0 ? ReadStatus::Timeout : ReadStatus::Failed;
    }

    bool SendSocket(uint8_t const* data, size_t n)
    {
        size_t offset = 0;
        while (offset < n) {
            size_t const piece = std::min(n - offset, sendChunk);
            ssize_t const r = send(m_Fd, data + offset, piece, MSG_NOSIGNAL);
            if (r <= 0)
                return false;
            offset += static_cast<size_t>(r);
        }
        return true;
    }

    // Everything TLS has written goes to the socket, cut into sendChunk pieces.
    bool Flush()
    {
        BIO* out = SSL_get_wbio(m_pSsl);
        std::vector<uint8_t> buffer(1 << 16);
        while (BIO_ctrl_pending(out) > 0) {
            int const n = BIO_read(out, buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0 || !SendSocket(buffer.data(), static_cast<size_t>(n)))
                return false;
        }
        return true;
    }

    // Moves what the socket has (at most readChunk bytes) into TLS.
    ReadStatus Pump(Deadline const& deadline)
    {
        ReadStatus const status = WaitReadable(deadline);
        if (status != ReadStatus::Ok)
            return status;
        std::vector<uint8_t> buffer(std::min<size_t>(readChunk, 1 << 16));
        ssize_t const r = recv(m_Fd, buffer.data(), buffer.size(), 0);
        if (r == 0)
            return ReadStatus::Closed;
        if (r < 0)
            return errno == ECONNRESET ? ReadStatus::Reset : ReadStatus::Failed;
        BIO_write(SSL_get_rbio(m_pSsl), buffer.data(), static_cast<int>(r));
        return ReadStatus::Ok;
    }

    int m_Fd = -1;
    SSL* m_pSsl = nullptr;
};

// Sends one request and reads its reply (keep-alives skipped), checking the
// reply's type and body CRC.
inline Bytes RequestReply(FramingClient& client, uint32_t& sequence, uint16_t type, Bytes const& body)
{
    EXPECT_TRUE(client.SendRequest(++sequence, type, body));
    Frame reply;
    int keepAlives = 0;
    EXPECT_EQ(client.ReadReply(reply, sequence, keepAlives), ReadStatus::Ok);
    EXPECT_EQ(reply.type, type);
    EXPECT_TRUE(reply.bodyCrcOk);
    return reply.body;
}

// Connects and negotiates at the version; false when either fails.
// receiveBuffer > 0 shrinks the socket's receive buffer (a slow reader).
inline bool ConnectAndNegotiate(FramingClient& client, unsigned short port, uint16_t version = 69,
                                Frame* reply = nullptr, int receiveBuffer = 0)
{
    Frame frame;
    if (!client.Connect(port, receiveBuffer) || !client.SendRequest(1, 1, NegotiateBody(version)) ||
        client.ReadFrame(frame) != ReadStatus::Ok)
        return false;
    if (reply != nullptr)
        *reply = frame;
    return frame.type == 1 && frame.headerCrcOk && frame.bodyCrcOk;
}

} // namespace zvsvrtest
