#pragma once

// Runs a Modbus transaction the way a channel's queue does, without a
// channel: build a request, hand it a reply, until the transaction is
// finished. Replies come from a script or from a small slave that answers
// every request well-formed from the request itself (registers hold their
// zero-based offset, coils are on when their offset is a multiple of three).
#include "ChannelTrans.h"
#include "Crc16.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "Value.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace modbus_test {

using Bytes = std::vector<unsigned char>;

// A TIME property value.
inline CValue Milliseconds(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

inline Bytes FrameBytes(IOTxFrameBuffer const& frame)
{
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    return bytes;
}

inline Bytes BuildRequest(CChannelTrans& transaction, unsigned int step = 0)
{
    IOTxFrameBuffer frame;
    MessageHintsSend hints;
    transaction.BuildRequestFrame(step, frame, hints);
    return FrameBytes(frame);
}

// True when the transaction is finished. The reply is copied to a buffer of
// exactly its size, so a read past its end is caught.
inline bool GiveReply(CChannelTrans& transaction, Bytes const& reply, unsigned int step = 0)
{
    std::unique_ptr<unsigned char[]> exact(new unsigned char[reply.size() + (reply.empty() ? 1 : 0)]);
    std::copy(reply.begin(), reply.end(), exact.get());
    IORxFrameByteArray const frame(exact.get(), static_cast<unsigned int>(reply.size()));
    unsigned int consumed = frame.GetLength();
    return transaction.ProcessReplyFrame(step, MessageHintsReceive(0), frame, consumed);
}

// The RTU frame of unit and PDU: the CRC-16 follows, low byte first.
inline Bytes WithCrc(Bytes bytes)
{
    CCrc16 crc(0xFFFF);
    for (unsigned char byte : bytes)
        crc.AddByte(byte);
    bytes.push_back(crc.GetLo());
    bytes.push_back(crc.GetHi());
    return bytes;
}

// The Modbus TCP frame of an ADU: the MBAP header with the transaction id.
inline Bytes Mbap(Bytes const& adu, unsigned int id)
{
    Bytes frame{static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id), 0, 0,
                static_cast<unsigned char>(adu.size() >> 8), static_cast<unsigned char>(adu.size())};
    frame.insert(frame.end(), adu.begin(), adu.end());
    return frame;
}

inline std::string Hex(Bytes const& bytes)
{
    std::string hex;
    char two[3];
    for (unsigned char byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

inline uint16_t Word(Bytes const& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

inline void PutWord(Bytes& bytes, unsigned int value)
{
    bytes.push_back(static_cast<unsigned char>(value >> 8));
    bytes.push_back(static_cast<unsigned char>(value));
}

inline bool SlaveCoil(unsigned int offset)
{
    return offset % 3 == 0;
}

// A well-formed normal reply to a request of unit and PDU.
inline Bytes SlaveReply(Bytes const& request)
{
    Bytes reply{request[0], request[1]};
    unsigned int const function = request[1];
    unsigned int const offset = Word(request, 2);
    unsigned int const quantity = request.size() >= 6 ? Word(request, 4) : 0;
    switch (function) {
    case 1:
    case 2: {
        unsigned int const count = (quantity + 7) / 8;
        reply.push_back(static_cast<unsigned char>(count));
        for (unsigned int i = 0; i < count; ++i) {
            unsigned char byte = 0;
            for (unsigned int bit = 0; bit < 8; ++bit)
                if (8 * i + bit < quantity && SlaveCoil(offset + 8 * i + bit))
                    byte = static_cast<unsigned char>(byte | 1u << bit);
            reply.push_back(byte);
        }
        return reply;
    }
    case 3:
    case 4:
        reply.push_back(static_cast<unsigned char>(2 * quantity));
        for (unsigned int i = 0; i < quantity; ++i)
            PutWord(reply, offset + i);
        return reply;
    default:
        reply.insert(reply.end(), request.begin() + 2, request.begin() + 6);
        return reply;
    }
}

struct TransactionRun {
    std::vector<Bytes> m_Requests;
    bool m_bFinished = false;
};

// Runs against the slave (or the answer function) until finished, at most
// 100 requests.
inline TransactionRun RunAgainst(CChannelTrans& transaction, std::function<Bytes(Bytes const&)> answer = SlaveReply)
{
    TransactionRun run;
    if (!transaction.BeginTransaction(1))
        return run;
    for (unsigned int step = 0; step < 100 && !run.m_bFinished; ++step) {
        Bytes const request = BuildRequest(transaction, step);
        run.m_Requests.push_back(request);
        run.m_bFinished = GiveReply(transaction, answer(request), step);
    }
    return run;
}

} // namespace modbus_test
