#pragma once

// SNP frames for the tests, built byte by byte from the frame layouts (the
// check is the block check class, itself checked against known values),
// and a loopback rig that plays the far end by hand.
#include "GEFanucSNPBlockCheck.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <cstdio>
#include <string>
#include <vector>

namespace SNPTest {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char ETB = 0x17;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char NAK = 0x15;

inline unsigned char Check(Bytes const& bytes)
{
    GEFanucSNPBlockCheck check;
    for (unsigned char b : bytes)
        check.AddByte(b);
    return check.Get();
}

inline Bytes WithCheck(Bytes bytes)
{
    bytes.push_back(Check(bytes));
    return bytes;
}

inline void PutU16(Bytes& bytes, unsigned int value)
{
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// A 40-byte "M" or "I" frame: ESC, type, the 32 body bytes (zero-padded),
// ETB, next type, next length, 0x00, check.
inline Bytes Mailbox(unsigned char type, Bytes body, unsigned char nextType = 0, unsigned int nextLength = 0)
{
    body.resize(32, 0);
    Bytes frame {ESC, type};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(ETB);
    frame.push_back(nextType);
    PutU16(frame, nextLength);
    frame.push_back(0x00);
    return WithCheck(frame);
}

// A reply mailbox of the PLC: sequence, mailbox type, up to 14 data bytes.
inline Bytes ReplyMailbox(unsigned char sequence, unsigned char mailboxType, Bytes data, unsigned char nextType = 0,
                          unsigned int nextLength = 0)
{
    Bytes body {0, 0, 0, 0, 0, 0, sequence, mailboxType, 0x10, 0x0A, 0x00, 0x00, 0x10, 0x3A, 0x00, 0x00, 0x01, 0x01};
    data.resize(14, 0);
    body.insert(body.end(), data.begin(), data.end());
    return Mailbox('M', body, nextType, nextLength);
}

// A request mailbox of the master: sequence, service, up to 13 bytes.
inline Bytes RequestMailbox(unsigned char sequence, unsigned char service, Bytes data, unsigned char nextType = 0,
                            unsigned int nextLength = 0)
{
    Bytes body {0, 0, 0, 0, 0, 0, sequence, 0xC0, 0x10, 0x3A, 0x00, 0x00, 0x10, 0x0A, 0x00, 0x00, 0x01, 0x01, service};
    data.resize(13, 0);
    body.insert(body.end(), data.begin(), data.end());
    return Mailbox('M', body, nextType, nextLength);
}

inline Bytes Inquiry()
{
    return Mailbox('I', {});
}

// A text frame: ESC, "T", data, ETB, 0x00, u16 0, 0x00, check.
inline Bytes TextFrame(Bytes const& data)
{
    Bytes frame {ESC, 'T'};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.insert(frame.end(), {ETB, 0x00, 0x00, 0x00, 0x00});
    return WithCheck(frame);
}

// A 24-byte attach request or response, the check as two hex digits.
inline Bytes Attach(unsigned char type, std::string const& cpuId)
{
    Bytes frame {ESC, type};
    for (size_t i = 0; i < 8; ++i)
        frame.push_back(i < cpuId.size() ? static_cast<unsigned char>(cpuId[i]) : 0);
    for (char c : std::string("0A000   "))
        frame.push_back(static_cast<unsigned char>(c));
    frame.insert(frame.end(), {ETB, 0x00, 0x00, 0x00});
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02X", Check(frame));
    frame.push_back(static_cast<unsigned char>(hex[0]));
    frame.push_back(static_cast<unsigned char>(hex[1]));
    return frame;
}

inline std::string Hex(Bytes const& bytes)
{
    std::string text;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof(hex), "%02X", b);
        text += hex;
    }
    return text;
}

inline Bytes Sequence(unsigned char first, unsigned int count)
{
    Bytes bytes;
    for (unsigned int i = 0; i < count; ++i)
        bytes.push_back(static_cast<unsigned char>(first + i));
    return bytes;
}

// Records the breaks' durations as well as their count.
class BreakRecordingPort : public CLoopbackPort {
public:
    using CLoopbackPort::CLoopbackPort;
    void IOSendBreak(int duration) override
    {
        m_Breaks.push_back(duration);
        CLoopbackPort::IOSendBreak(duration);
    }
    std::vector<int> m_Breaks;
};

// The far end's side of a loopback link: each send as "hex/flag".
inline Lines Sends(CLoopbackPort const& port)
{
    Lines lines;
    for (auto const& send : port.GetSends())
        lines.push_back(Hex(send.bytes) + "/" + std::to_string(send.flag));
    return lines;
}

// The handler's calls without its logs, and the logs alone.
inline bool HasLog(CRecordingMessageHandler const& handler, std::string const& text)
{
    for (auto const& line : handler.GetLogLines())
        if (line == text)
            return true;
    return false;
}

} // namespace SNPTest
