// SNMPv3 GetResponse of 50 variable bindings with its HMAC-SHA-96 code:
// encoding it (the DER encoder, then the code patched in) and receiving it
// through the protocol (parse, authenticate, forward), each reported beside
// a memcpy of the same bytes ("x_memcpy").
#include "ASN1EncoderDER.h"
#include "ASN1Encoding.h"
#include "ASN1EncodingPrimitive.h"
#include "CommProtocolSNMP.h"
#include "DEREncodedOID.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "PasswordMasterKey.h"
#include "ProtocolBench.h"
#include "TestClock.h"
#include "ZVSecureWString.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The same bytes go into the security parameters, the inner sequence and the localised key; if
// they differed, the code would be computed with another key than the receiver's.
unsigned char const EngineId[] = {0x80, 0x00, 0x1F, 0x88, 0x04, 'b', 'e', 'n', 'c', 'h'};
char const Password[] = "benchpassword";
constexpr int VarBindCount = 50;

// The numbers an answer must carry to be matched to its request; the receive benchmark takes them
// from the protocol.
struct Ids {
    int msgId;
    int requestId;
};

// The message into frame; the code's offset in offset.
void EncodeMessage(ASN1EncoderDER& e, int pduTag, Ids ids, unsigned char flags, std::string const& user,
                   bool withCode, unsigned int& codeOffset)
{
    // The security parameters have an encoder of their own because the message carries them as the
    // content of an octet string, already encoded.
    ASN1EncoderDER security;
    security.BeginSequence();
    security.AddOctetString(EngineId, sizeof EngineId);
    security.AddInteger(1);
    security.AddInteger(500);
    security.AddOctetString(user);
    // Twelve zeros hold the place of the code. It is calculated over the message with this field
    // zeroed, and patching it in later changes no length. Without a code the field is an empty
    // string.
    unsigned char const zeros[12] = {};
    security.AddOctetString(zeros, withCode ? 12 : 0);
    // Must be fetched before the next Add call, which would make another encoding the last one.
    // The same goes for the wrapper below.
    ASN1Encoding const* auth = security.GetLastEncoding();
    security.AddOctetString(nullptr, 0);
    security.End();
    e.BeginSequence();
    e.AddInteger(3);
    e.BeginSequence();
    e.AddInteger(ids.msgId);
    e.AddInteger(65507);
    e.AddOctetString(&flags, 1);
    e.AddInteger(3);
    e.End();
    e.AddOctetString(security);
    ASN1Encoding const* wrapper = e.GetLastEncoding();
    e.BeginSequence();
    e.AddOctetString(EngineId, sizeof EngineId);
    e.AddOctetString(nullptr, 0);
    e.BeginChoice(static_cast<unsigned int>(pduTag));
    e.AddInteger(ids.requestId);
    e.AddInteger(0);
    e.AddInteger(0);
    e.BeginSequence();
    // The discovery Report, tag 8, carries a single binding; other tags get the full list.
    if (pduTag == 8) {
        e.BeginSequence();
        e.AddObjectIdentifier(DEREncodedOID("1.3.6.1.6.3.15.1.1.4.0"));
        e.AddInteger(1);
        e.End();
    } else {
        for (int i = 1; i <= VarBindCount; ++i) {
            e.BeginSequence();
            DEREncodedOID oid("1.3.6.1.2.1.2.2.1.10");
            oid.AddArc(static_cast<uint32_t>(i));
            e.AddObjectIdentifier(oid);
            // The values lie above the range of a signed 32-bit int, hence the unsigned constant.
            e.AddNewEncoding(new ASN1EncodingPrimitive(ASN1Encoding::ClassApplication, 1, 3000000000u + static_cast<unsigned int>(i)));
            e.End();
        }
    }
    // These close, in order, the binding list, the PDU, the sequence around it and the whole
    // message. The offsets are asked for only afterwards, since the size of a header depends on
    // the length of its content.
    e.End();
    e.End();
    e.End();
    e.End();
    unsigned int wrapperOffset = 0, inner = 0;
    e.GetOffsetOfEncoding(wrapper, wrapperOffset);
    security.GetOffsetOfEncoding(auth, inner);
    // Adds up to the code's first content byte. With message id 7, user "benchuser" and 50
    // bindings, the wrapper starts at 23 and has a 2-byte header, and the code's field starts at
    // 32 within it with another 2-byte header: 23 + 2 + 32 + 2 = 59.
    codeOffset = wrapperOffset + wrapper->GetHeaderSize() + inner + auth->GetHeaderSize();
}

struct Key {
    unsigned char bytes[20];
    unsigned int length;
    Key()
    {
        // Deriving a key from a password is slow by design, so both benchmarks do it once, outside
        // the timed loop. The length leaves out the string's terminating zero.
        length = CommProtocolSNMP::LocaliseKey(SnmpV3AuthSHA1, reinterpret_cast<unsigned char const*>(Password),
                                               sizeof Password - 1, EngineId, sizeof EngineId, bytes);
    }
};

// Encodes the signed GetResponse into the frame.
void BuildSignedResponse(IOTxFrameBuffer& frame, Ids ids, Key const& key)
{
    ASN1EncoderDER e;
    unsigned int offset = 0;
    EncodeMessage(e, 2, ids, 0x01, "benchuser", true, offset);
    e.CopyToDataSink(frame);
    unsigned char code[12];
    // Has to run while the field still holds zeros; only then are the 12 bytes written over them.
    CommProtocolSNMP::CalculateSecurityParams(SnmpV3AuthSHA1, key.bytes, key.length, frame, frame.GetLength(), offset,
                                              code);
    for (unsigned int i = 0; i < 12; ++i)
        frame.PutUint8AtOffset(offset + i, code[i]);
}

std::vector<unsigned char> Bytes(IOTxFrameBuffer const& frame)
{
    std::vector<unsigned char> bytes(frame.GetLength());
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes[i] = frame.GetByte(i);
    return bytes;
}

void BM_SNMPEncodeSignedGetResponse50(benchmark::State& state)
{
    Key const key;
    ProtocolBench::Build(state, [&](IOTxFrameBuffer& frame) { BuildSignedResponse(frame, Ids {7, 1007}, key); });
}

void BM_SNMPReceiveSignedGetResponse50(benchmark::State& state)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    ProtocolBench::CountingMessageHandler handler;
    PasswordMasterKey masterKey;
    if (!masterKey.GenerateNew()) {
        state.SkipWithError("no master key");
        return;
    }
    // The protocol keeps working with the port, handler and master key, so it is declared after
    // them and destroyed first.
    CommProtocolSNMP protocol(&port, &handler, "SNMP", false, nullptr, &masterKey);
    port.SetCommProtocol(&protocol);
    SnmpProtocolParams params;
    params.Version = 2;
    params.UserName = "benchuser";
    params.AuthMethod = SnmpV3AuthSHA1;
    params.AuthPassword.SetPassword(masterKey, true, CZVSecureWString(Password));
    protocol.SetProtocolParams(params);

    // A request, and the discovery Report that localises the key.
    IOTxFrameBuffer request;
    request.ResetTxFrame();
    unsigned char const list[] = {0x30, 0x00};
    request.PutBytes(list, sizeof list);
    protocol.SendDataMessage(request, MessageHintsSend());
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    ASN1EncoderDER report;
    unsigned int unused;
    // Answers the request just sent, so it repeats that request's ids. It has no user and no code,
    // as no key is agreed yet.
    EncodeMessage(report, 8, Ids {protocol.GetLastMsgId(), protocol.GetLastRequestId()}, 0, "", false, unused);
    report.CopyToDataSink(frame);
    port.Deliver(Bytes(frame));

    Key const key;
    frame.ResetTxFrame();
    // The ids are read again because the protocol may have sent a new message on receiving the
    // Report.
    BuildSignedResponse(frame, Ids {protocol.GetLastMsgId(), protocol.GetLastRequestId()}, key);
    std::vector<unsigned char> const wire = Bytes(frame);
    ProtocolBench::Measure(state, wire.size(), 1, [&] { port.Deliver(wire); });
    // Exact equality: the same response must be forwarded on each delivery, and the Report must
    // not be counted as a message.
    if (handler.m_Messages != static_cast<long long>(state.iterations()))
        state.SkipWithError("the protocol did not forward every response");
}

} // namespace

BENCHMARK(BM_SNMPEncodeSignedGetResponse50);
BENCHMARK(BM_SNMPReceiveSignedGetResponse50);
