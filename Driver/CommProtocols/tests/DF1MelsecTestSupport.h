#pragma once

// Shared pieces of the DF1 and MELSEC link tests: hex text of bytes, a frame
// from bytes, and a loopback rig (test clock, port, recording handler) whose
// sends read as "HEX/flag".
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <cstdio>
#include <string>
#include <vector>

namespace DF1MelsecTest {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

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

inline Bytes Ascii(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}

inline IOTxFrameBuffer FrameOf(Bytes const& bytes)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    if (!bytes.empty())
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return frame;
}

struct Rig {
    // Each send as "HEX/flag".
    Lines Sends() const
    {
        Lines lines;
        for (auto const& send : port.GetSends())
            lines.push_back(Hex(send.bytes) + "/" + std::to_string(send.flag));
        return lines;
    }
    void Forget()
    {
        port.CompleteAllSends();
        port.ClearSends();
        handler.Clear();
    }
    // The handler's calls without log lines.
    Lines Calls() const { return handler.Describe(false); }
    bool Logged(std::string const& line) const
    {
        for (auto const& l : handler.GetLogLines())
            if (l == line)
                return true;
        return false;
    }

    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
};

} // namespace DF1MelsecTest
