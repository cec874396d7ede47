#pragma once

// One OPC UA client link on one end of a socket pair, outside any TCP
// server: the test writes the other end, lets the link read, and drains its
// answers. Also the wire form of Hello, an OpenSecureChannel Issue and MSG
// frames for it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "BinaryOutputBuffer.h"
#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUAServiceMessages.h"

namespace zvsvrtest {

inline void OpcUAPutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

inline std::string OpcUAFrame(char const* letters, std::string const& rest)
{
    std::string out(letters, 4);
    OpcUAPutU32(out, static_cast<uint32_t>(8 + rest.size()));
    return out + rest;
}

inline std::string OpcUAEncoded(OpcUAType const& structure, uint32_t encoding)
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
struct OpcUALinkOnSocketPair {
    int fds[2] = {-1, -1};
    OpcUAServer server;
    OpcUAClientLink* link = nullptr;
    uint32_t sequence = 1;
    uint32_t request = 1;
    bool closed = false;

    OpcUALinkOnSocketPair(COutputLog& log, CServer& owner) : server(&log, 0, false, &owner)
    {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
        TcpServerLinkCreateContext context;
        context.m_pLog = &log;
        context.m_pServer = &server;
        context.m_pszLinkName = "UALink";
        context.m_Socket = fds[0];
        context.m_LogLevel = 0;
        link = new OpcUAClientLink(context, &server, 1001);
        link->AddRef();
    }
    ~OpcUALinkOnSocketPair()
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
        OpcUAPutU32(rest, link->GetSecurityChannelId());
        OpcUAPutU32(rest, link->GetCurrentTokenId());
        OpcUAPutU32(rest, ++sequence);
        OpcUAPutU32(rest, ++request);
        return OpcUAFrame("MSGF", rest + body);
    }
};

inline std::string OpcUAHelloAndOpen()
{
    std::string hello;
    for (uint32_t v : {0u, 65536u, 65536u, 0u, 0u})
        OpcUAPutU32(hello, v);
    OpcUAPutU32(hello, 0xFFFFFFFF);
    OpcUAOpenSecureChannelRequest open;
    open.m_SecurityMode = 1;
    open.m_RequestedLifetime = 600000;
    std::string opn;
    OpcUAPutU32(opn, 0);
    std::string const uri = OpcUAConnectionProtocol::SecurityPolicyUriNone;
    OpcUAPutU32(opn, static_cast<uint32_t>(uri.size()));
    opn += uri;
    OpcUAPutU32(opn, 0xFFFFFFFF);
    OpcUAPutU32(opn, 0xFFFFFFFF);
    OpcUAPutU32(opn, 1);
    OpcUAPutU32(opn, 1);
    opn += OpcUAEncoded(open, OpcUAOpenSecureChannelRequest::UABinaryEncoding);
    return OpcUAFrame("HELF", hello) + OpcUAFrame("OPNF", opn);
}

} // namespace zvsvrtest
