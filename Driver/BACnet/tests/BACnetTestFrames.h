#pragma once

// Drives a BACnet transaction by hand: builds its next request (bytes and
// hints) and hands it reply frames, as the channel's queue would.
#include "BACnetDeviceObjects.h"
#include "BACnetTagChannel.h"
#include "BACnetTransactions.h"
#include "CommProtocolBACnetIP.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bacnet_test {

using Bytes = std::vector<unsigned char>;

// "00 04 01 0C" (spaces ignored) to bytes.
inline Bytes H(std::string const& hex)
{
    Bytes bytes;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string Hex(Bytes const& bytes)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += digits;
    }
    return text;
}

inline ZVSocketAddress Loopback(unsigned short port)
{
    ZVSocketAddress address{};
    address.m_IPv4.sin_family = AF_INET;
    address.m_IPv4.sin_port = htons(port);
    address.m_IPv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

struct Request {
    Bytes m_Bytes;
    MessageHintsSend m_Hints;
};

// The next request of the transaction.
inline Request Build(CChannelTrans& transaction, unsigned int step)
{
    IOTxFrameBuffer frame;
    Request request;
    transaction.BuildRequestFrame(step, frame, request.m_Hints);
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        request.m_Bytes.push_back(frame.GetByte(i));
    return request;
}

// A reply from the address (none: the hints carry no address); true when it
// finished the transaction.
inline bool Reply(CChannelTrans& transaction, unsigned int step, Bytes const& bytes,
                  ZVSocketAddress const* from = nullptr)
{
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
    MessageHintsReceive hints(0);
    if (from != nullptr) {
        hints.WriteToBinaryDataBlob(from, sizeof from->m_IPv4);
        hints.SetIntValue(CommProtocolBACnetIP::ReceiveHintAddressLength, sizeof from->m_IPv4);
    }
    unsigned int consumed = 0;
    return transaction.ProcessReplyFrame(step, hints, frame, consumed);
}

// Runs the transaction to its end: each request is answered by answer(request
// bytes); returns the requests sent.
template <typename Answer>
std::vector<Bytes> RunToEnd(CChannelTrans& transaction, Answer answer, unsigned int limit = 100)
{
    std::vector<Bytes> sent;
    for (unsigned int step = 0; step < limit; ++step) {
        Request const request = Build(transaction, step);
        sent.push_back(request.m_Bytes);
        if (Reply(transaction, step, answer(request.m_Bytes)))
            break;
    }
    return sent;
}

constexpr uint32_t AnalogInput(uint32_t instance)
{
    return instance;
}
constexpr uint32_t AnalogValue(uint32_t instance)
{
    return (2u << 22) | instance;
}

} // namespace bacnet_test
