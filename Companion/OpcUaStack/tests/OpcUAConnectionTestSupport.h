#pragma once

// A connection protocol for tests: records each callback as a line of text,
// collects what it writes, and lets a test limit what the "socket" takes.
// Also builders for the wire form of messages, written out byte by byte so
// that they do not share the protocol's own encoder.
#include "OpcUAConnectionProtocol.h"

#include "BinaryInput.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace OpcUAConnectionTest {

inline std::string U32(uint32_t v)
{
    return std::string {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

inline uint32_t ReadU32(std::string const& bytes, size_t at)
{
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Int32 length and bytes; -1 when null.
inline std::string UAString(std::string const& s, bool null = false)
{
    return null ? U32(0xFFFFFFFF) : U32(static_cast<uint32_t>(s.size())) + s;
}

// Three letters, chunk type, size, then the rest.
inline std::string Frame(std::string const& letters, char chunk, std::string const& rest)
{
    return letters + chunk + U32(static_cast<uint32_t>(8 + rest.size())) + rest;
}

inline std::string HelloBody(uint32_t receive = 65536, uint32_t send = 65536)
{
    return U32(0) + U32(receive) + U32(send) + U32(0) + U32(0) + UAString("opc.tcp://127.0.0.1:4840");
}

inline std::string OpnNone(uint32_t channel, uint32_t sequence, uint32_t request, std::string const& body)
{
    return Frame("OPN", 'F', U32(channel) + UAString("http://opcfoundation.org/UA/SecurityPolicy#None")
                     + UAString("", true) + UAString("", true) + U32(sequence) + U32(request) + body);
}

inline std::string Symmetric(std::string const& letters, char chunk, uint32_t channel, uint32_t token,
                             uint32_t sequence, uint32_t request, std::string const& body)
{
    return Frame(letters, chunk, U32(channel) + U32(token) + U32(sequence) + U32(request) + body);
}

inline std::string Hex(std::string const& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

inline std::string ReadRest(CBinaryInput& in)
{
    std::string bytes(in.GetLength() - in.Tell(), '\0');
    if (!bytes.empty())
        in.Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    return bytes;
}

class RecordingProtocol : public OpcUAConnectionProtocol {
public:
    RecordingProtocol(bool client, unsigned receive, unsigned send) : OpcUAConnectionProtocol(client, receive, send) {}

    std::vector<std::string> m_Events;
    std::string m_Written;
    std::string m_Log;
    // Bytes the socket takes per call, and in all before it would block.
    unsigned m_WritePerCall = UINT_MAX;
    unsigned m_WriteBudget = UINT_MAX;
    bool m_AcceptOPN = true;

    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned size, CBinaryInput& body) override
    {
        m_LastBody = ReadRest(body);
        m_Events.push_back("CP " + std::to_string(type) + " " + std::to_string(size) + " " + Hex(m_LastBody));
        return 0;
    }
    bool OpcUACpReceiveOPNAlgorithm(unsigned channelId, OpcUAAsymetricAlgorithm const& algorithm) override
    {
        m_Events.push_back("ALG " + Channel(channelId) + " " + algorithm.m_SecurityPolicyUri + " "
                           + std::to_string(algorithm.m_SenderCertificate.size()) + " "
                           + std::to_string(algorithm.m_ReceiverCertificateThumbprint.size()));
        return m_AcceptOPN;
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body) override
    {
        m_LastBody = ReadRest(body);
        m_Events.push_back("OPN " + Channel(channelId) + " " + Hex(m_LastBody));
        return 0;
    }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned size, CBinaryInput& body) override
    {
        std::string const bytes = ReadRest(body);
        m_Events.push_back("MSG " + std::to_string(GetRxMessageSequenceHeader().m_RequestId) + " "
                           + std::to_string(size) + " " + (bytes.size() <= 64 ? Hex(bytes) : std::string("...")));
        m_LastBody = bytes;
        return 0;
    }
    void OpcUACpEnableWriteMode(bool enable) override { m_Events.push_back(enable ? "WM on" : "WM off"); }
    unsigned OpcUACpWriteSocketData(void const* data, unsigned length, unsigned& written) override
    {
        if (m_WriteBudget == 0)
            return 1;
        unsigned const n = std::min({length, m_WritePerCall, m_WriteBudget});
        m_Written.append(static_cast<char const*>(data), n);
        if (m_WriteBudget != UINT_MAX)
            m_WriteBudget -= n;
        written = n;
        return 0;
    }
    void OpcUACpPrintLog(char const* format, va_list arguments) override
    {
        char line[600];
        std::vsnprintf(line, sizeof line, format, arguments);
        m_Log += line;
        m_Log += '\n';
    }

    // The channel id as "own" when it is this connection's (they come from
    // a counter of the process), else its number.
    std::string Channel(unsigned channelId) const
    {
        return channelId != 0 && channelId == GetSecurityChannelId() ? "own" : std::to_string(channelId);
    }

    // The body of the last message delivered.
    std::string m_LastBody;
};

} // namespace OpcUAConnectionTest
