#pragma once

// The client library's link against the test server: a request of any type
// (body in, reply body out) for handlers that have no client class, and a
// CServerLinkTCP to the harness with a client TLS context that trusts the
// test certificate through its "Certificates" folder.
#include <filesystem>
#include <memory>
#include <string>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "LinkParameters.h"
#include "NativeTestSupport.h"
#include "OpenSSLContext.h"
#include "ServerLinkTCP.h"
#include "ServerReq.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

namespace zvsvrtest {

// Sends type and body as they are; keeps the reply body.
class GenericServerReq : public CServerReq {
public:
    GenericServerReq(uint16_t type, Bytes body) : m_Type(type), m_Body(std::move(body)) {}

    uint16_t GetType() const override { return m_Type; }
    char const* GetTypeName() const override { return "Generic"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        return m_Body.empty() || out.Write(m_Body.data(), static_cast<unsigned>(m_Body.size()));
    }
    bool LoadReply(uint16_t, uint32_t length, CBinaryInput& in) override
    {
        reply.assign(length, 0);
        if (length > 0)
            in.Read(reply.data(), length);
        m_bComplete = true;
        return true;
    }

    Bytes reply;

private:
    uint16_t m_Type;
    Bytes m_Body;
};

// A client TLS context that trusts the test server's certificate.
struct TrustingClientContext {
    ZVTestTempDir dir;
    OpenSSLContext tls {false};
    int added = 0;

    explicit TrustingClientContext(bool trust = true)
    {
        if (trust)
            Trust(TestCertificate::Get().pemPath);
    }

    // Trusts the certificate in that PEM file (a server's "ZVServer.cer").
    void Trust(std::string const& pemPath)
    {
        std::filesystem::create_directories(dir.File("Certificates"));
        std::filesystem::copy_file(pemPath, dir.File("Certificates/ZVServer.cer"));
        COutputLogToString log;
        added = tls.AddTrustedCertificates(CZVFilePath(dir.Path()), &log);
    }
};

// A link from the client library to the harness on 127.0.0.1 (IPv4), named
// "localhost" as the test certificate is, unless the test names it otherwise.
struct ClientApiLink {
    LockedLog log;
    TrustingClientContext context;
    CLinkParameters parameters;
    std::unique_ptr<CServerLinkTCP> link;

    explicit ClientApiLink(unsigned short port, char const* serverName = "localhost", bool trust = true)
        : context(trust)
    {
        parameters.SetServerName(serverName);
        parameters.SetPortNumber(port);
        parameters.SetProtocolFamily(AF_INET);
        parameters.SetLogLevel(ServerLinkLogRequest);
        parameters.SetNoAuthentication();
        Recreate();
    }

    // A new link from the parameters as they are now.
    void Recreate() { link = std::make_unique<CServerLinkTCP>(nullptr, &context.tls, parameters, &log); }

    bool ConnectAndNegotiate() { return link->CreateTCPSocket() && link->ConnectAndNegotiate(0, "client tests"); }

    // One request of that type and body; false when the link failed.
    bool Request(uint16_t type, Bytes const& body, Bytes& reply)
    {
        GenericServerReq request(type, body);
        if (!link->ProcessRequestUntilComplete(&request))
            return false;
        reply = request.reply;
        return true;
    }
};

} // namespace zvsvrtest
