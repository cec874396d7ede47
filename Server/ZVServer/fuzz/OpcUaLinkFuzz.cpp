// One OPC UA client link on a socket pair per input: Hello and an
// OpenSecureChannel are scripted, then the input's records go to the link as
// MSG bodies (encoding id and request). The first byte picks a prelude: 1
// creates a session, 2 also activates it anonymously, so that the session
// services and the session checks are reached. Then each record is a
// little-endian u16 length and that many bytes. The link answers or closes;
// nothing may crash, leak or read past a body.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "BinaryOutputBuffer.h"
#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUAServiceMessages.h"
#include "ZVFuzzMallocLimit.h"

namespace {

// The run's server object (never deleted: the run ends with it). Guests may
// log on, so that an anonymous session activates.
struct FuzzServer {
    zvsvrtest::LockedLog log;
    CDriverManager drivers;
    CServer server {&drivers};
    FuzzServer()
    {
        server.SetServerLog(&log);
        server.SetUserAuthenticationAvailableForTest(false);
        server.StartUserAuthentication();
    }
};

FuzzServer& Server()
{
    static auto* server = new FuzzServer;
    return *server;
}

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string Frame(char const* letters, std::string const& rest)
{
    std::string out(letters, 4);
    PutU32(out, static_cast<uint32_t>(8 + rest.size()));
    return out + rest;
}

std::string Encoded(OpcUAType const& structure, uint32_t encoding)
{
    BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
    OpcUANodeId(0, encoding).SaveUAItem(buffer);
    structure.SaveUAItem(buffer);
    unsigned char* array = buffer.ToByteArray();
    std::string bytes(reinterpret_cast<char const*>(array), buffer.GetTotalDataSize());
    delete[] array;
    return bytes;
}

// The link on one end of a socket pair; the test writes and drains the other.
struct LinkOnSocketPair {
    int fds[2] = {-1, -1};
    OpcUAServer server {&Server().log, 0, false, &Server().server};
    OpcUAClientLink* link = nullptr;
    uint32_t sequence = 1;
    uint32_t request = 1;
    bool closed = false;

    LinkOnSocketPair()
    {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
        TcpServerLinkCreateContext context;
        context.m_pLog = &Server().log;
        context.m_pServer = &server;
        context.m_pszLinkName = "UALink";
        context.m_Socket = fds[0];
        context.m_LogLevel = 0;
        link = new OpcUAClientLink(context, &server, 1001);
        link->AddRef();
    }
    ~LinkOnSocketPair()
    {
        link->Release();
        close(fds[0]);
        close(fds[1]);
    }
    // Writes the bytes and lets the link read them; false once it closes.
    bool Deliver(std::string const& bytes)
    {
        if (closed)
            return false;
        size_t at = 0;
        while (at < bytes.size() && !closed) {
            ssize_t const n = write(fds[1], bytes.data() + at, bytes.size() - at);
            if (n > 0)
                at += static_cast<size_t>(n);
            Pump();
        }
        Pump();
        return !closed;
    }
    void Pump()
    {
        for (;;) {
            CZVTcpServerLink::LinkCallbackResult const result = link->OnRxData();
            Drain();
            if (result >= CZVTcpServerLink::LinkPeerClosed) {
                closed = true;
                return;
            }
            if (result == CZVTcpServerLink::LinkContinueMore)
                return;
        }
    }
    void Drain()
    {
        char buffer[65536];
        while (read(fds[1], buffer, sizeof buffer) > 0) {
        }
    }
    std::string Msg(std::string const& body)
    {
        std::string rest;
        PutU32(rest, link->GetSecurityChannelId());
        PutU32(rest, link->GetCurrentTokenId());
        PutU32(rest, ++sequence);
        PutU32(rest, ++request);
        return Frame("MSGF", rest + body);
    }
};

std::string HelloAndOpen()
{
    std::string hello;
    for (uint32_t v : {0u, 65536u, 65536u, 0u, 0u})
        PutU32(hello, v);
    PutU32(hello, 0xFFFFFFFF);
    OpcUAOpenSecureChannelRequest open;
    open.m_SecurityMode = 1;
    open.m_RequestedLifetime = 600000;
    std::string opn;
    PutU32(opn, 0);
    std::string const uri = OpcUAConnectionProtocol::SecurityPolicyUriNone;
    PutU32(opn, static_cast<uint32_t>(uri.size()));
    opn += uri;
    PutU32(opn, 0xFFFFFFFF);
    PutU32(opn, 0xFFFFFFFF);
    PutU32(opn, 1);
    PutU32(opn, 1);
    opn += Encoded(open, OpcUAOpenSecureChannelRequest::UABinaryEncoding);
    return Frame("HELF", hello) + Frame("OPNF", opn);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    signal(SIGPIPE, SIG_IGN);
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    Server().log.Clear();
    LinkOnSocketPair pair;
    if (!pair.Deliver(HelloAndOpen()))
        return 0;
    unsigned const prelude = data[0] % 3;
    if (prelude >= 1) {
        OpcUACreateSessionRequest create;
        create.m_RequestedSessionTimeout = 60000;
        if (!pair.Deliver(pair.Msg(Encoded(create, OpcUACreateSessionRequest::UABinaryEncoding))))
            return 0;
    }
    if (prelude == 2) {
        OpcUAActivateSessionRequest activate;
        activate.m_RequestHeader.m_AuthenticationToken = OpcUANodeId(0, 1);
        activate.m_UserIdentityToken = OpcUAExtensionObject(OpcUATypeAnonymousIdentityToken());
        if (!pair.Deliver(pair.Msg(Encoded(activate, OpcUAActivateSessionRequest::UABinaryEncoding))))
            return 0;
    }
    size_t at = 1;
    while (at + 2 <= size) {
        size_t const length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        std::string const body(reinterpret_cast<char const*>(data + at + 2), length);
        at += 2 + length;
        if (!pair.Deliver(pair.Msg(body)))
            break;
    }
    return 0;
}
