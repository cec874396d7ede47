// libFuzzer target for the OPC UA connection protocol. The first byte picks
// the role (bit 0: client), whether a well-formed Hello (or Acknowledge) and
// OpenSecureChannel go first (bit 1), and whether the socket takes only a few
// bytes per write (bit 2). The rest is fed in pieces: each piece is a length
// byte and up to that many bytes. The owner answers as a link does (ACK,
// OPN response, an echo of each MSG), so that sending runs too.
//
// Under the low malloc limit a size field that reserves before it is
// checked against the receive buffer is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "BinaryInput.h"
#include "OpcUAConnectionProtocol.h"
#include "OpcUAEncoding.h"
#include "OpcUANodeId.h"
#include "OpcUAServiceMessages.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

std::string U32(uint32_t v)
{
    return std::string {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

std::string Frame(char const* letters, std::string const& rest)
{
    return std::string(letters) + 'F' + U32(static_cast<uint32_t>(8 + rest.size())) + rest;
}

std::string OpnNone(uint32_t channel, std::string const& body)
{
    std::string const uri = "http://opcfoundation.org/UA/SecurityPolicy#None";
    return Frame("OPN", U32(channel) + U32(static_cast<uint32_t>(uri.size())) + uri + U32(0xFFFFFFFF) + U32(0xFFFFFFFF)
                     + U32(1) + U32(1) + body);
}

class FuzzOwner : public OpcUAConnectionProtocol {
public:
    FuzzOwner(bool client, bool slowSocket)
        : OpcUAConnectionProtocol(client, client ? 65536 : 16384, client ? 65536 : 16384), m_SlowSocket(slowSocket)
    {
    }
    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned, CBinaryInput& body) override
    {
        Drain(body);
        if (type != HEL || IsClient())
            return 0;
        BinaryOutputBuffer ack(BinaryStringLengthNotAllowed);
        std::string const bytes = U32(0) + U32(16384) + U32(16384) + U32(MaxMessageSize) + U32(MaxChunkCount);
        ack.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
        return SendUARequest(2, "ACK", &ack);
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned, unsigned, CBinaryInput& body) override
    {
        Drain(body);
        if (IsClient())
            return 0;
        SetCurrentTokenId(GetCurrentTokenId() + 1, 600000);
        BinaryOutputBuffer response(BinaryStringLengthNotAllowed);
        response.Write("response", 8);
        return SendUAOPNRequest(GetRxMessageSequenceHeader().m_RequestId, OpcUAAsymetricAlgorithm {}, &response);
    }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body) override
    {
        MSGToSend echo(GetRxMessageSequenceHeader().m_RequestId);
        unsigned char byte;
        while (body.TryRead(&byte, 1))
            echo.m_Body.AddByte(byte);
        return SendUAMSG(std::move(echo));
    }
    void OpcUACpEnableWriteMode(bool) override {}
    unsigned OpcUACpWriteSocketData(void const*, unsigned length, unsigned& written) override
    {
        // A slow socket takes 7 bytes, then blocks every other call.
        if (m_SlowSocket && (m_Writes++ % 2) == 1)
            return 1;
        written = m_SlowSocket && length > 7 ? 7 : length;
        return 0;
    }
    void OpcUACpPrintLog(char const*, va_list) override {}

private:
    static void Drain(CBinaryInput& body)
    {
        unsigned char byte;
        while (body.TryRead(&byte, 1)) {
        }
    }
    bool m_SlowSocket;
    unsigned m_Writes = 0;
};

unsigned Feed(FuzzOwner& owner, std::string const& bytes)
{
    unsigned const r = owner.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
    owner.WriteData();
    return r;
}

ZV_FUZZ_INITIALIZE(OpcUaConnectionFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(OpcUaConnectionFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    bool const client = (data[0] & 1) != 0;
    FuzzOwner owner(client, (data[0] & 4) != 0);
    if ((data[0] & 2) != 0) {
        if (client) {
            BinaryOutputBuffer hello(BinaryStringLengthNotAllowed);
            owner.SendUARequest(1, "HEL", &hello);
            Feed(owner, Frame("ACK", U32(0) + U32(65536) + U32(65536) + U32(0) + U32(0)));
            OpcUAOpenSecureChannelResponse response;
            response.m_SecurityToken.m_ChannelId = 5;
            response.m_SecurityToken.m_TokenId = 1;
            OpcUABinaryStringOutput body;
            OpcUANodeId(0, OpcUAOpenSecureChannelResponse::UABinaryEncoding).SaveUAItem(body);
            response.SaveUAItem(body);
            Feed(owner, OpnNone(5, body.GetBytes()));
        } else {
            Feed(owner, Frame("HEL", U32(0) + U32(65536) + U32(65536) + U32(0) + U32(0) + U32(0xFFFFFFFF)));
            Feed(owner, OpnNone(0, "request"));
        }
    }
    size_t pos = 1;
    while (pos < size) {
        size_t const n = std::min<size_t>(data[pos] + 1u, size - pos - 1);
        ++pos;
        if (Feed(owner, std::string(reinterpret_cast<char const*>(data + pos), n)) >= 2)
            break;
        pos += n;
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
