// The event interpreter behind the protocol fuzz targets.
#include "ProtocolFuzzDriver.h"

#include "CommProtocol.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// Reads the input front to back; past the end every read gives 0.
class InputReader {
public:
    // The input is not copied, so data must outlive the reader.
    InputReader(unsigned char const* data, size_t size) : m_pData(data), m_Size(size) {}

    bool AtEnd() const { return m_Offset >= m_Size; }
    unsigned char Byte() { return m_Offset < m_Size ? m_pData[m_Offset++] : 0; }
    std::vector<unsigned char> Bytes(size_t count)
    {
        // Cut to what is left, so a chunk may be shorter than its announced length. m_Offset never
        // passes m_Size, which keeps the subtraction from wrapping.
        count = std::min(count, m_Size - m_Offset);
        std::vector<unsigned char> bytes(m_pData + m_Offset, m_pData + m_Offset + count);
        m_Offset += count;
        return bytes;
    }

private:
    unsigned char const* m_pData;
    size_t m_Size;
    size_t m_Offset = 0;
};

// Aborting is what makes libFuzzer treat the input as a crash and keep it; the message tells which
// event was running.
[[noreturn]] void Finding(char const* event, char const* what)
{
    std::fprintf(stderr, "ProtocolFuzzDriver: during %s: %s\n", event, what);
    std::fflush(stderr);
    std::abort();
}

// Wraps each call that can run protocol code, so an exception is reported under its event's name
// instead of ending the run unexplained.
template <typename Body> void Guarded(char const* event, Body body)
{
    try {
        body();
    } catch (std::exception const& e) {
        Finding(event, (std::string("exception escaped the protocol: ") + e.what()).c_str());
    } catch (...) {
        Finding(event, "exception escaped the protocol (not a std::exception)");
    }
}

} // namespace

void RunProtocolFuzzInput(unsigned char const* data, size_t size, ProtocolFuzzFactory const& factory)
{
    if (size == 0)
        return;
    InputReader input(data, size);
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    std::unique_ptr<CommProtocol> protocol;
    // The factory's byte is consumed here, so the events start at the second byte of the input.
    Guarded("construction", [&] { protocol = factory(input.Byte(), &port, &handler); });
    if (!protocol)
        return;
    port.SetCommProtocol(protocol.get());

    IOTxFrameBuffer frame;
    while (!input.AtEnd()) {
        unsigned char const lead = input.Byte();
        // Bit 7 is part of the value taken modulo 6, so both choices sit in one byte: 0x84 is 132,
        // which gives event 0 with a sender, while 0x06 gives event 0 without one.
        switch (lead % 6) {
        case 0: {
            // The inner read takes the length, 0 to 255, before the bytes. A length of 0 delivers
            // an empty chunk, which the protocol has to accept as well.
            std::vector<unsigned char> const bytes = input.Bytes(input.Byte());
            if (lead & 0x80) {
                sockaddr_in sender {};
                sender.sin_family = AF_INET;
                sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // Ports run from 47800 to 48055, so one input can play several senders.
                sender.sin_port = htons(static_cast<unsigned short>(47800 + input.Byte()));
                std::vector<unsigned char> address(sizeof(sender));
                std::memcpy(address.data(), &sender, sizeof(sender));
                Guarded("IOReceiveData", [&] { port.DeliverFrom(address, bytes); });
            } else {
                Guarded("IOReceiveData", [&] { port.Deliver(bytes); });
            }
            break;
        }
        case 1: {
            size_t const count = input.Byte() | (static_cast<size_t>(input.Byte()) << 8);
            std::vector<unsigned char> const bytes = input.Bytes(count);
            Guarded("IOReceiveData", [&] { port.Deliver(bytes); });
            break;
        }
        case 2:
            Guarded("IOSendDataComplete", [&] { port.CompleteSend(); });
            break;
        case 3:
            Guarded("ProcessCommProtocolTimeout", [&] { port.FireTimer(); });
            break;
        case 4:
            Guarded("IOLinkFailed", [&] { port.FailLink(); });
            break;
        default: {
            std::vector<unsigned char> const bytes = input.Bytes(input.Byte());
            MessageHintsSend hints;
            // Reads past the end give 0, so every slot is set even when the input stops short.
            for (unsigned int i = 0; i < MessageHintsSend::IntValueCount; ++i)
                hints.SetIntValue(static_cast<int>(i), input.Byte());
            if (lead & 0x80)
                hints.SetNoReply();
            // One frame serves all sends, so the bytes of the previous send must be cleared first.
            frame.ResetTxFrame();
            frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
            // Called on the protocol directly, since sending is the application's side and not the
            // port's.
            Guarded("SendDataMessage", [&] { protocol->SendDataMessage(frame, hints); });
            break;
        }
        }
        // A protocol must never keep more than its buffer.
        if (protocol->GetRxByteCount() > CommProtocol::ReceiveBufferSize)
            Finding("IOReceiveData", "the receive buffer holds more than 4096 bytes");
    }
    // Destroyed by hand while the port, handler and clock still exist, so that the protocol may
    // still use them and this step has an event name of its own.
    Guarded("destruction", [&] { protocol.reset(); });
}
