#pragma once

// Drives one Omron transaction by hand, the way the kit's queue does: build
// a request, hand a reply, read the result. Replies are given as the link
// protocols deliver them: Host Link texts without check sequence and
// terminator, FINS/UDP replies from the command code on, whole FINS/TCP
// messages.
#include "DataAddressRegsOmron.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OmronPLCAddress.h"
#include "TextInputZVString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace omron_test {

using Bytes = std::vector<unsigned char>;

inline DataAddressRegsOmron Address(char const* text)
{
    DataAddressRegsOmron address;
    TextInputZVString in(text, "test");
    EXPECT_TRUE(address.ParseAddress(in)) << text;
    return address;
}

// Unit 0 (Host Link); FINS destination 1/2/3, source 0/7/0, SID 0x42.
inline COmronPLCAddress PLC(uint8_t kind, bool networkHeader = true)
{
    COmronPLCAddress plc;
    plc.m_ProtocolKind = kind;
    plc.m_HostLinkUnit = 0;
    plc.m_bNetworkHeader = networkHeader;
    plc.m_Destination = {1, 2, 3};
    plc.m_Source = {0, 7, 0};
    plc.m_ServiceId = 0x42;
    return plc;
}

inline Bytes Text(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string Hex(Bytes const& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// FINS reply bytes for each carrying kind around the command code, end code
// and data of a reply to a request with SID 0x42.
inline Bytes FinsReply(uint8_t kind, Bytes const& fromCommandCode, uint8_t sid = 0x42, uint8_t icf = 0)
{
    if (kind == OmronFINSUdp)
        return fromCommandCode;
    if (kind == OmronFINSInHostLink) {
        Bytes header{icf != 0 ? icf : uint8_t(0x40), 0x00, 0x00, sid};
        return Text("@00FA00" + Hex(Concat({header, fromCommandCode})));
    }
    Bytes header{icf != 0 ? icf : uint8_t(0xC0), 0x00, 0x02, 0, 7, 0, 1, 2, 3, sid};
    Bytes fins = Concat({header, fromCommandCode});
    unsigned int const length = static_cast<unsigned int>(fins.size()) + 8;
    Bytes tcp{'F', 'I', 'N', 'S', 0, 0, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length),
              0, 0, 0, 2, 0, 0, 0, 0};
    return Concat({tcp, fins});
}

struct TransactionRun {
    CFakeTransactionHost host;
    std::unique_ptr<CChannelTrans> transaction;
    std::vector<Bytes> sent;
    std::vector<MessageHintsSend> hints;
    unsigned int step = 0;
    unsigned int consumed = 0;

    template <typename T, typename... Args>
    T& Make(Args&&... args)
    {
        auto* made = new T(host, TagIdentification{1, 1}, std::forward<Args>(args)...);
        transaction.reset(made);
        return *made;
    }
    bool Begin() { return transaction->BeginTransaction(1); }
    Bytes Build()
    {
        IOTxFrameBuffer frame;
        MessageHintsSend sendHints;
        transaction->BuildRequestFrame(step, frame, sendHints);
        Bytes bytes;
        for (unsigned int i = 0; i < frame.GetLength(); ++i)
            bytes.push_back(frame.GetByte(i));
        sent.push_back(bytes);
        hints.push_back(sendHints);
        return bytes;
    }
    std::string BuildText()
    {
        Bytes const bytes = Build();
        return std::string(bytes.begin(), bytes.end());
    }
    // True: the transaction is finished.
    bool Reply(Bytes const& bytes)
    {
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
        MessageHintsReceive receiveHints(0);
        consumed = frame.GetLength();
        bool const finished = transaction->ProcessReplyFrame(step, receiveHints, frame, consumed);
        ++step;
        return finished;
    }
    bool Reply(std::string const& text) { return Reply(Text(text)); }
    // Builds and answers until the transaction finishes (at most limit
    // requests); the replies come from answer(request).
    template <typename Answer>
    bool RunAll(Answer answer, unsigned int limit = 100)
    {
        for (unsigned int i = 0; i < limit; ++i)
            if (Reply(answer(Build())))
                return true;
        return false;
    }
    bool Logged(std::string const& line) const
    {
        std::vector<std::string> const log = host.GetLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

} // namespace omron_test
