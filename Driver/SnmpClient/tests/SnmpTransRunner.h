#pragma once

// Runs an SNMP transaction the way the channel's queue runs it, against an
// agent the caller plays: each request's VarBindList goes to the agent
// function, whose reply (PDU type, error status, VarBindList bytes) comes
// back through ProcessReplyFrame, until the transaction finishes. Also the
// small encoders and decoders the tests, the fuzz target and the benchmark
// build their messages with.
#include "ASN1EncoderDER.h"
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "ChannelTrans.h"
#include "DEREncodedOID.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace snmp_test {

using Bytes = std::vector<unsigned char>;

constexpr int PduResponse = 2;
constexpr int PduReport = 8;

struct Reply {
    int m_PduType = PduResponse;
    int m_ErrorStatus = 0;
    Bytes m_VarBindList;
};

struct Run {
    bool m_bBegun = false;
    bool m_bFinished = false;
    std::vector<Bytes> m_Requests;
    std::vector<int> m_PduTypes;
};

// The frame's bytes, a block at a time.
inline Bytes FrameBytes(IOTxFrameBuffer const& frame)
{
    Bytes bytes(frame.GetLength());
    for (unsigned int at = 0; at < frame.GetLength(); at += IOTxFrameBuffer::BlockSize)
        std::memcpy(bytes.data() + at, frame.GetBuffer(at / IOTxFrameBuffer::BlockSize),
                    std::min(IOTxFrameBuffer::BlockSize, frame.GetLength() - at));
    return bytes;
}

inline Bytes EncoderBytes(ASN1EncoderDER const& encoder)
{
    Bytes bytes(encoder.GetSize());
    encoder.GetData(bytes.data());
    return bytes;
}

// A VarBindList of (OID, value) with each value's encoding given whole; an
// empty value leaves the binding without one.
inline Bytes VarBindList(std::vector<std::pair<DEREncodedOID, Bytes>> const& bindings)
{
    ASN1EncoderDER encoder;
    encoder.BeginSequence();
    for (auto const& [oid, value] : bindings) {
        encoder.BeginSequence();
        encoder.AddObjectIdentifier(oid);
        if (!value.empty())
            encoder.AddRawData(value.data(), static_cast<unsigned int>(value.size()));
        encoder.End();
    }
    encoder.End();
    return EncoderBytes(encoder);
}

// The bindings of a request: each OID with its value's encoding (empty when
// the binding has none or does not parse).
inline std::vector<std::pair<DEREncodedOID, Bytes>> RequestBindings(Bytes const& request)
{
    std::vector<std::pair<DEREncodedOID, Bytes>> bindings;
    IORxFrameByteArray frame(request.data(), static_cast<unsigned int>(request.size()));
    ASN1ParseContext context(frame);
    ASN1ParsedEncoding list;
    if (!context.ReadConstructedEncoding(list))
        return bindings;
    context.PushConstructedEncoding(list);
    ASN1ParsedEncoding binding;
    while (!context.IsEof() && context.ReadConstructedEncoding(binding)) {
        context.PushConstructedEncoding(binding);
        DEREncodedOID oid;
        Bytes value;
        ASN1ParsedEncoding encoding;
        if (context.ReadObjectIdentifier(oid) && !context.IsEof() && context.ReadASN1Encoding(encoding))
            value.assign(request.begin() + encoding.GetOffset(),
                         request.begin() + encoding.GetDataOffset() + encoding.GetDataLength());
        bindings.emplace_back(oid, value);
        context.PopConstructedEncoding();
    }
    return bindings;
}

template <typename Agent>
Run RunTransaction(CChannelTrans& transaction, Agent agent, unsigned int maxSteps = 10000)
{
    Run run;
    run.m_bBegun = transaction.BeginTransaction(1);
    if (!run.m_bBegun) {
        run.m_bFinished = true;
        return run;
    }
    for (unsigned int step = 0; step < maxSteps; ++step) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction.BuildRequestFrame(step, frame, hints);
        run.m_Requests.push_back(FrameBytes(frame));
        run.m_PduTypes.push_back(hints.GetIntValue(0));
        Reply const reply = agent(run.m_Requests.back());
        IORxFrameByteArray received(reply.m_VarBindList.data(), static_cast<unsigned int>(reply.m_VarBindList.size()));
        MessageHintsReceive receivedHints(0);
        receivedHints.SetIntValue(1, reply.m_PduType);
        receivedHints.SetIntValue(2, reply.m_ErrorStatus);
        receivedHints.SetIntValue(3, 0);
        unsigned int consumed = received.GetLength();
        if (transaction.ProcessReplyFrame(step, receivedHints, received, consumed)) {
            run.m_bFinished = true;
            return run;
        }
    }
    return run;
}

// OIDs 1.3.6.1.4.1.9999.<i> for i in [0, count).
inline std::vector<DEREncodedOID> TestOIDs(unsigned int count)
{
    std::vector<DEREncodedOID> oids;
    for (unsigned int i = 0; i < count; ++i)
        oids.emplace_back(("1.3.6.1.4.1.9999." + std::to_string(i)).c_str());
    return oids;
}

} // namespace snmp_test
