#pragma once

// Runs an SMTP transaction the way a channel's queue does, with the server's
// replies given as a script: begin, then build each step's request, hand it
// the next reply (or, for a request that expects none, an empty frame) until
// the transaction finishes or the script runs out. Bytes a reply leaves
// unconsumed come first in the next one.
#include "ChannelTrans.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <string>
#include <vector>

namespace smtp_test {

struct TransactionRun {
    bool m_bBegun = false;
    bool m_bFinished = false;
    // Each request sent, in order.
    std::vector<std::string> m_Sent;
    // Whether each request was marked as expecting no reply.
    std::vector<bool> m_NoReply;
};

inline std::string FrameText(IOTxFrameBuffer const& frame)
{
    std::string text;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        text += static_cast<char>(frame.GetByte(i));
    return text;
}

inline TransactionRun RunTransaction(CChannelTrans& transaction, std::vector<std::string> const& replies)
{
    TransactionRun run;
    run.m_bBegun = transaction.BeginTransaction(1);
    if (!run.m_bBegun)
        return run;
    size_t next = 0;
    std::string held;
    for (unsigned int step = 0; step < 10000; ++step) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction.BuildRequestFrame(step, frame, hints);
        std::string reply = held;
        if (frame.GetLength() > 0) {
            run.m_Sent.push_back(FrameText(frame));
            run.m_NoReply.push_back(hints.IsNoReply());
        }
        if (frame.GetLength() == 0 || !hints.IsNoReply()) {
            if (next == replies.size())
                return run;
            reply += replies[next++];
        }
        IORxFrameByteArray const received(reinterpret_cast<unsigned char const*>(reply.data()),
                                          static_cast<unsigned int>(reply.size()));
        unsigned int consumed = received.GetLength();
        MessageHintsReceive const receivedHints(0);
        if (transaction.ProcessReplyFrame(step, receivedHints, received, consumed)) {
            run.m_bFinished = true;
            return run;
        }
        held = reply.substr(consumed < reply.size() ? consumed : reply.size());
    }
    return run;
}

} // namespace smtp_test
