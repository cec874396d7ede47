#pragma once

// Delivers one received byte stream to a fresh protocol in many splits (the
// whole stream, single bytes, chunks of 2 to 7 bytes, cuts into two and, for
// short streams, every cut into three) and checks that each split gives
// the same outcome: the same messages in order, the same communication
// errors and failures in order, the same count of discarded bytes and the
// same bytes left held. A stream that loses step in some split delivers a
// message twice, cut, or not at all, and fails here with the split named.
#include "CommProtocol.h"
#include "LoopbackPort.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace StreamSplit {

using Bytes = std::vector<unsigned char>;

// Creates the protocol under test on the port and handler and brings it to
// the state the stream expects (a request sent, say); the handler's and
// port's records are cleared afterwards.
using Maker = std::function<std::unique_ptr<CommProtocol>(CLoopbackPort& port, CRecordingMessageHandler& handler)>;

struct Outcome {
    // Each message as upper-case hex, with ", unsolicited" when so marked.
    std::vector<std::string> messages;
    // "error N" and "failed N", in order.
    std::vector<std::string> errors;
    int discarded = 0;
    unsigned int held = 0;

    bool operator==(Outcome const& other) const
    {
        return messages == other.messages && errors == other.errors && discarded == other.discarded &&
               held == other.held;
    }
};

inline std::string Hex(Bytes const& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

inline Bytes Cat(std::vector<Bytes> const& parts)
{
    Bytes all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Text(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::ostream& operator<<(std::ostream& out, Outcome const& outcome)
{
    out << "messages {";
    for (auto const& m : outcome.messages)
        out << " " << m;
    out << " } errors {";
    for (auto const& e : outcome.errors)
        out << " " << e;
    return out << " } discarded " << outcome.discarded << " held " << outcome.held;
}

// Runs the stream cut at the given chunk sizes (the last size repeats).
inline Outcome Run(Maker const& make, Bytes const& stream, std::vector<size_t> const& cuts,
                   std::vector<std::string>* logs = nullptr)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    std::unique_ptr<CommProtocol> protocol = make(port, handler);
    port.SetCommProtocol(protocol.get());
    handler.Clear();
    port.ClearSends();
    size_t offset = 0;
    size_t index = 0;
    while (offset < stream.size()) {
        size_t size = cuts.empty() ? stream.size() : cuts[std::min(index, cuts.size() - 1)];
        size = std::max<size_t>(1, std::min(size, stream.size() - offset));
        port.Deliver(stream.data() + offset, size);
        offset += size;
        ++index;
    }
    Outcome outcome;
    for (auto const& call : handler.GetCalls()) {
        switch (call.type) {
        case CRecordingMessageHandler::CallType::ProcessRxMessage:
            outcome.messages.push_back(Hex(call.frame) + (call.hints.IsUnsolicited() ? ", unsolicited" : ""));
            break;
        case CRecordingMessageHandler::CallType::ReportCommunicationError:
            outcome.errors.push_back("error " + std::to_string(call.value));
            break;
        case CRecordingMessageHandler::CallType::TxMessageFailed:
            outcome.errors.push_back("failed " + std::to_string(call.value));
            break;
        case CRecordingMessageHandler::CallType::ReportDiscardedBytes:
            outcome.discarded += call.value;
            break;
        default:
            break;
        }
    }
    outcome.held = protocol->GetRxByteCount();
    if (logs != nullptr)
        *logs = handler.GetLogLines();
    return outcome;
}

inline std::string Describe(std::vector<size_t> const& cuts)
{
    std::string text = "chunks";
    for (size_t cut : cuts)
        text += " " + std::to_string(cut);
    return cuts.empty() ? "whole" : text + (cuts.size() > 1 ? " then repeated" : " repeated");
}

// Checks the whole stream against expected, then every split against the
// whole stream's outcome; stops at the first split that differs.
inline void ExpectEverySplit(Maker const& make, Bytes const& stream, Outcome const& expected)
{
    Outcome const whole = Run(make, stream, {});
    EXPECT_EQ(whole, expected) << "delivered whole";
    std::vector<std::vector<size_t>> splits;
    for (size_t size = 1; size <= 7; ++size)
        splits.push_back({size});
    size_t const n = stream.size();
    // Every cut into two; in long streams every cut near either end (where
    // the headers of the examples lie) and a sample in between.
    size_t const ends = 150;
    size_t const step = n > 2 * ends ? std::max<size_t>(1, n / 100) : 1;
    for (size_t first = 1; first < n; first += (first < ends || first + ends >= n) ? 1 : step)
        splits.push_back({first, n});
    if (n <= 40)
        for (size_t first = 1; first < n; ++first)
            for (size_t second = 1; first + second < n; ++second)
                splits.push_back({first, second, n});
    for (auto const& cuts : splits) {
        Outcome const outcome = Run(make, stream, cuts);
        if (!(outcome == whole)) {
            ADD_FAILURE() << Describe(cuts) << ": " << outcome << "\n  whole: " << whole;
            return;
        }
    }
}

} // namespace StreamSplit
