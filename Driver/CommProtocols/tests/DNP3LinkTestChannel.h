#pragma once

// Shared by the DNP3 link tests: DNP3 frames built from their fields, and a
// master channel (address 1) with outstation 10 on a loopback port with a
// recording handler and the test clock.
#include "CRCGenDNP.h"
#include "CommProtocolDNP3Full.h"
#include "DNP3Outstation.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <string>
#include <vector>

namespace dnp3test {

using Bytes = std::vector<unsigned char>;

inline void AppendCrc(Bytes& out, unsigned char const* bytes, size_t count)
{
    CRCGenDNP crc;
    for (size_t i = 0; i < count; ++i)
        crc.AddByte(bytes[i]);
    out.push_back(static_cast<unsigned char>(crc.Get() & 0xFF));
    out.push_back(static_cast<unsigned char>(crc.Get() >> 8));
}

// A whole frame: header with LEN = 5 + user data, CRCs in place.
inline Bytes Frame(unsigned char ctrl, unsigned short dest, unsigned short src, Bytes const& userData = {})
{
    Bytes out {0x05, 0x64, static_cast<unsigned char>(5 + userData.size()), ctrl,
               static_cast<unsigned char>(dest & 0xFF), static_cast<unsigned char>(dest >> 8),
               static_cast<unsigned char>(src & 0xFF), static_cast<unsigned char>(src >> 8)};
    AppendCrc(out, out.data(), 8);
    for (size_t start = 0; start < userData.size(); start += 16) {
        size_t const end = std::min(userData.size(), start + 16);
        out.insert(out.end(), userData.begin() + start, userData.begin() + end);
        AppendCrc(out, userData.data() + start, end - start);
    }
    return out;
}

// The user data of a frame (CRCs removed); empty when it has none.
inline Bytes UserData(Bytes const& frame)
{
    Bytes out;
    for (size_t at = 10; at < frame.size();) {
        size_t const block = std::min<size_t>(16, frame.size() - at - 2);
        out.insert(out.end(), frame.begin() + at, frame.begin() + at + block);
        at += block + 2;
    }
    return out;
}

inline Bytes Pattern(size_t count, unsigned char seed = 0)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

inline std::string Hex(Bytes const& bytes)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Control bytes of frames from outstation 10 (DIR clear).
constexpr unsigned char Ack = 0x00;
constexpr unsigned char Nack = 0x01;
constexpr unsigned char LinkStatus = 0x0B;
constexpr unsigned char Unconfirmed = 0x44;

struct Channel {
    explicit Channel(bool master = true, bool verbose = false)
        : protocol(&port, &handler, "DNP3", verbose, master, 1)
    {
        port.SetCommProtocol(&protocol);
        protocol.AddDNP3Outstation(10);
    }

    // Queues an application message (objects must outlive it) or, with
    // request 2 or 3, a link status or test link.
    void Send(IOTxFrameBuffer const& objects, int request = 0, unsigned short address = 10,
              unsigned char control = 0xC0, unsigned char function = 1, unsigned short iin = 0)
    {
        MessageHintsSend hints;
        hints.SetIntValue(0, request);
        hints.SetIntValue(1, address);
        hints.SetIntValue(2, control);
        hints.SetIntValue(3, function);
        hints.SetIntValue(4, iin);
        protocol.SendDataMessage(objects, hints);
    }

    // A frame from outstation `from` to the master.
    bool FromOutstation(unsigned char ctrl, Bytes const& userData = {}, unsigned short from = 10)
    {
        return port.Deliver(Frame(ctrl, 1, from, userData));
    }

    DNP3Outstation::SendState State(unsigned short address = 10)
    {
        DNP3Outstation* outstation = protocol.FindOutstation(address);
        DNP3Outstation::SendState const state = outstation->GetSendState();
        outstation->Release();
        return state;
    }

    size_t Queued(unsigned short address = 10)
    {
        DNP3Outstation* outstation = protocol.FindOutstation(address);
        size_t const count = outstation->GetQueuedMessageCount();
        outstation->Release();
        return count;
    }

    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    CommProtocolDNP3Full protocol;
};

inline IOTxFrameBuffer Objects(Bytes const& bytes)
{
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return frame;
}

} // namespace dnp3test
