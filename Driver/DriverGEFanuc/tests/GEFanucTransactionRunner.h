#pragma once

// Runs a GE Fanuc transaction the way a channel's queue does, with the PLC's
// replies given as a script: begin, then build each step's request and hand
// it the next reply with its hints (status, data offset) until the
// transaction finishes or the script runs out. Also builds addresses.
#include "ChannelTrans.h"
#include "DataAddressRegsGEFanuc.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"

#include <cstdio>
#include <string>
#include <vector>

namespace gefanuc_test {

using Bytes = std::vector<unsigned char>;

struct Reply {
    Bytes m_Data;
    int m_Status = 0;
    int m_Offset = 0;
};

// Request bytes in hex ("4C 0C 00"), after the service code and CPU ID hints:
// "04 'PLC1': 4C 0C 00 14 00".
struct TransactionRun {
    bool m_bBegun = false;
    bool m_bFinished = false;
    std::vector<std::string> m_Sent;
};

inline std::string Hex(Bytes const& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

inline std::string DescribeRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    char head[32];
    std::snprintf(head, sizeof head, "%02X '%s': ", hints.GetIntValue(0),
                  hints.GetStringValue() != nullptr ? hints.GetStringValue() : "");
    return head + Hex(bytes);
}

inline TransactionRun RunTransaction(CChannelTrans& transaction, std::vector<Reply> const& replies)
{
    TransactionRun run;
    run.m_bBegun = transaction.BeginTransaction(1);
    if (!run.m_bBegun)
        return run;
    for (unsigned int step = 0; step < replies.size(); ++step) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction.BuildRequestFrame(step, frame, hints);
        run.m_Sent.push_back(DescribeRequest(frame, hints));
        Reply const& reply = replies[step];
        IORxFrameByteArray const received(reply.m_Data.data(), static_cast<unsigned int>(reply.m_Data.size()));
        MessageHintsReceive receivedHints(0);
        receivedHints.SetIntValue(1, reply.m_Status);
        receivedHints.SetIntValue(2, reply.m_Offset);
        unsigned int consumed = received.GetLength();
        if (transaction.ProcessReplyFrame(step, receivedHints, received, consumed)) {
            run.m_bFinished = true;
            break;
        }
    }
    return run;
}

// A good reply carrying data after a two-byte status, as the link hands
// over a short reply.
inline Reply Data(Bytes data)
{
    data.insert(data.begin(), {0x00, 0x00});
    return Reply{data, 0, 2};
}

inline DataAddressRegsGEFanuc Address(std::string const& text)
{
    DataAddressRegsGEFanuc address;
    TextInputZVString in(text.c_str(), "Address");
    if (!address.ParseAddress(in))
        std::printf("'%s' does not parse\n", text.c_str());
    return address;
}

} // namespace gefanuc_test
