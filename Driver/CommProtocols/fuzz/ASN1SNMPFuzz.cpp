// libFuzzer target for the ASN.1 parser and the SNMP receive path.
//
// An even first byte: the rest is walked as BER, every constructed encoding
// entered (to a bounded depth) and every value reader and the diagnostic
// line run on each encoding found. The parser checks each length against its
// level before returning an encoding, so no reader may throw.
//
// An odd first byte: the next byte picks the SNMP settings (bits 0-1 the
// version, 2-3 the authentication method, 4 a key in use after engine
// discovery, 5 verbose, 6 an empty password); a request is sent, and the
// rest is a series of datagrams, each led by a 2-byte little-endian length.
// So that fuzzed replies get past the id and code checks, the harness
// patches markers in each datagram: INTEGER 0x7A7A7A7A becomes the last
// request id, INTEGER 0x7B7B7B7B the last msgID, and 12 bytes of 0xA5 the
// authentication code of the datagram under the protocol's key.
//
// Any exception leaving the protocol, a crash, a leak or a hang is a
// finding.
#include "ASN1EncoderDER.h"
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "DEREncodedOID.h"
#include "CommProtocolSNMP.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "PasswordMasterKey.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"
#include "TextOutputString.h"
#include "ZVSecureWString.h"
#include "ZVTimestamp.h"
#include "ZVFuzzTarget.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {

void ReadValues(ASN1ParsedEncoding const& encoding, IORxFrame const& frame)
{
    (void)encoding.GetBoolean(frame);
    (void)encoding.GetLong(frame);
    (void)encoding.GetULong(frame);
    (void)encoding.GetLongLong(frame);
    (void)encoding.GetReal(frame);
    DEREncodedOID oid;
    encoding.GetObjectIdentifier(frame, oid);
    std::string text;
    encoding.GetString(frame, text);
    CZVTimestamp time;
    (void)encoding.GetTimestamp(frame, time);
    CTextOutputString line;
    line.SetMaxLength(4096);
    encoding.Format(frame, line);
}

void Walk(ASN1ParseContext& context, IORxFrame const& frame, unsigned int depth)
{
    ASN1ParsedEncoding encoding;
    while (!context.IsEof() && context.ReadASN1Encoding(encoding)) {
        if (encoding.GetDataOffset() + static_cast<unsigned long long>(encoding.GetDataLength()) > frame.GetLength())
            std::abort(); // an encoding that leaves the frame
        ReadValues(encoding, frame);
        if (encoding.IsConstructed() && depth < 64) {
            context.PushConstructedEncoding(encoding);
            Walk(context, frame, depth + 1);
            context.PopConstructedEncoding();
        }
    }
}

using Bytes = std::vector<unsigned char>;

unsigned char const EngineId[] = {0x80, 0x00, 0x1F, 0x88, 0x04, 'f', 'u', 'z', 'z'};
char const Password[] = "fuzzpassword";

// Replaces every INTEGER 0x<m><m><m><m> by value.
void PatchInteger(Bytes& bytes, unsigned char marker, int value)
{
    for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
        if (bytes[i] == 0x02 && bytes[i + 1] == 0x04 && bytes[i + 2] == marker && bytes[i + 3] == marker &&
            bytes[i + 4] == marker && bytes[i + 5] == marker) {
            for (int k = 0; k < 4; ++k)
                bytes[i + 2 + k] = static_cast<unsigned char>(static_cast<unsigned int>(value) >> (24 - 8 * k));
        }
    }
}

void PatchCode(Bytes& bytes, SnmpV3AuthMethod method)
{
    unsigned char const marker[12] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    auto const at = std::search(bytes.begin(), bytes.end(), marker, marker + 12);
    if (at == bytes.end() || method == SnmpV3AuthNone)
        return;
    unsigned char key[20];
    unsigned int const keyLength = CommProtocolSNMP::LocaliseKey(
        method, reinterpret_cast<unsigned char const*>(Password), sizeof Password - 1, EngineId, sizeof EngineId, key);
    unsigned int const offset = static_cast<unsigned int>(at - bytes.begin());
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
    unsigned char code[12];
    if (CommProtocolSNMP::CalculateSecurityParams(method, key, keyLength, frame, static_cast<unsigned int>(bytes.size()),
                                                  offset, code))
        std::memcpy(bytes.data() + offset, code, 12);
}

// The Report of engine discovery for the protocol's last request.
Bytes DiscoveryReport(CommProtocolSNMP const& protocol)
{
    ASN1EncoderDER security;
    security.BeginSequence();
    security.AddOctetString(EngineId, sizeof EngineId);
    security.AddInteger(1);
    security.AddInteger(100);
    security.AddOctetString(nullptr, 0);
    security.AddOctetString(nullptr, 0);
    security.AddOctetString(nullptr, 0);
    security.End();
    ASN1EncoderDER e;
    unsigned char const flags = 0;
    e.BeginSequence();
    e.AddInteger(3);
    e.BeginSequence();
    e.AddInteger(protocol.GetLastMsgId());
    e.AddInteger(1500);
    e.AddOctetString(&flags, 1);
    e.AddInteger(3);
    e.End();
    e.AddOctetString(security);
    e.BeginSequence();
    e.AddOctetString(EngineId, sizeof EngineId);
    e.AddOctetString(nullptr, 0);
    e.BeginChoice(8);
    e.AddInteger(protocol.GetLastRequestId());
    e.AddInteger(0);
    e.AddInteger(0);
    e.BeginSequence();
    e.BeginSequence();
    e.AddObjectIdentifier(DEREncodedOID("1.3.6.1.6.3.15.1.1.4.0"));
    e.AddInteger(1);
    e.End();
    e.End();
    e.End();
    e.End();
    e.End();
    Bytes bytes(e.GetSize());
    e.GetData(bytes.data());
    return bytes;
}

void RunSnmp(uint8_t const* data, size_t size)
{
    if (size < 1)
        return;
    unsigned char const settings = data[0];
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    PasswordMasterKey masterKey;
    if (!masterKey.GenerateNew())
        return;
    CommProtocolSNMP protocol(&port, &handler, "SNMP", (settings & 0x20) != 0, nullptr, &masterKey);
    port.SetCommProtocol(&protocol);
    SnmpProtocolParams params;
    params.Version = settings % 4 == 3 ? 2 : settings % 4;
    params.ReadCommunity = "public";
    params.WriteCommunity = "private";
    params.UserName = "fuzzer";
    params.AuthMethod = static_cast<SnmpV3AuthMethod>(((settings >> 2) & 3) % 3);
    params.AuthPassword.SetPassword(masterKey, false, CZVSecureWString((settings & 0x40) != 0 ? "" : Password));
    protocol.SetProtocolParams(params);

    Bytes const list = {0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};
    IOTxFrameBuffer request;
    request.ResetTxFrame();
    request.PutBytes(list.data(), static_cast<unsigned int>(list.size()));
    MessageHintsSend hints;
    hints.SetIntValue(0, settings >> 7);
    try {
        protocol.SendDataMessage(request, hints);
        if (params.Version == 2 && (settings & 0x10) != 0)
            port.Deliver(DiscoveryReport(protocol));
        size_t offset = 1;
        while (offset + 2 <= size) {
            size_t const length = std::min<size_t>(data[offset] | (data[offset + 1] << 8), size - offset - 2);
            Bytes datagram(data + offset + 2, data + offset + 2 + length);
            offset += 2 + length;
            PatchInteger(datagram, 0x7A, protocol.GetLastRequestId());
            PatchInteger(datagram, 0x7B, protocol.GetLastMsgId());
            PatchCode(datagram, params.AuthMethod);
            // An exact-size copy, so a read past the datagram is caught.
            std::unique_ptr<unsigned char[]> exact(new unsigned char[datagram.size() + 1]);
            std::copy(datagram.begin(), datagram.end(), exact.get());
            port.Deliver(exact.get(), datagram.size());
            port.CompleteAllSends();
        }
    } catch (...) {
        std::abort();
    }
}

ZV_FUZZ_TARGET(ASN1SNMPFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) != 0) {
        RunSnmp(data + 1, size - 1);
        return 0;
    }
    IORxFrameByteArray frame(data + 1, static_cast<unsigned int>(size - 1));
    try {
        ASN1ParseContext context(frame);
        Walk(context, frame, 0);
    } catch (...) {
        std::abort();
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
