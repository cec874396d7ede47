#pragma once

// Runs an MQTT transaction the way a channel's queue does, with the broker's
// replies given as whole packets: begin, then build each step's request and
// hand it the next packet (an empty frame after a request that expects no
// reply) until the transaction finishes or the packets run out. Frames are
// kept whole, redacted zone included, and shown as hex.
#include "ChannelTrans.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mqtt_test {

using Bytes = std::vector<uint8_t>;

struct TransactionRun {
    bool m_bBegun = false;
    bool m_bFinished = false;
    std::vector<IOTxFrameBuffer> m_Frames;
    std::vector<bool> m_NoReply;

    std::string Hex(size_t i) const
    {
        std::string text;
        char byte[3];
        for (unsigned int at = 0; at < m_Frames[i].GetLength(); ++at) {
            std::snprintf(byte, sizeof byte, "%02X", m_Frames[i].GetByte(at));
            text += byte;
        }
        return text;
    }
};

inline std::string HexOf(std::string const& text)
{
    std::string hex;
    char byte[3];
    for (unsigned char const c : text) {
        std::snprintf(byte, sizeof byte, "%02X", c);
        hex += byte;
    }
    return hex;
}

inline TransactionRun RunTransaction(CChannelTrans& transaction, std::vector<Bytes> const& replies)
{
    TransactionRun run;
    run.m_bBegun = transaction.BeginTransaction(1);
    if (!run.m_bBegun)
        return run;
    size_t next = 0;
    for (unsigned int step = 0; step < 100000; ++step) {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        MessageHintsSend hints;
        transaction.BuildRequestFrame(step, frame, hints);
        run.m_NoReply.push_back(hints.IsNoReply());
        run.m_Frames.push_back(std::move(frame));
        Bytes reply;
        if (!hints.IsNoReply()) {
            if (next == replies.size())
                return run;
            reply = replies[next++];
        }
        IORxFrameByteArray const received(reply.data(), static_cast<unsigned int>(reply.size()));
        unsigned int consumed = received.GetLength();
        if (transaction.ProcessReplyFrame(step, MessageHintsReceive(0), received, consumed)) {
            run.m_bFinished = true;
            return run;
        }
    }
    return run;
}

} // namespace mqtt_test
