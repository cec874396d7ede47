// libFuzzer target for the stream framings: Modbus (RTU, ASCII, TCP; master
// or slave), CSP v4, EtherNet/IP, ISO-on-TCP, FINS over UDP, FINS/TCP, MQTT
// and SMTP replies, chosen by the first byte:
//   bits 0-2  0 Modbus, 1 CSP v4, 2 EtherNet/IP, 3 ISO-on-TCP, 4 FINS,
//             5 FINS/TCP, 6 MQTT, 7 SMTP replies
//   bits 3-4  the Modbus type (0 RTU, 1 ASCII, 2 TCP, 3 TCP again)
//   bit 5     Modbus master
//   bit 6     verbose
// First the shared protocol fuzz driver runs the input as a sequence of
// chunks, sends, completions, time-outs and link failures. Then, for the
// stream protocols whose framing does not depend on the split, the rest of
// the input is delivered as one chunk, as single bytes and cut in two (at a
// point taken from the second byte): every split must deliver the same
// messages, so a stream that loses step is a finding, as are a crash, a
// leak, a read outside the buffers and an escaping exception.
#include "CommProtocolABCSPv4.h"
#include "CommProtocolEthernetIP.h"
#include "CommProtocolISOOverTCP.h"
#include "CommProtocolMQTT.h"
#include "CommProtocolModbus.h"
#include "CommProtocolOmronFINS.h"
#include "CommProtocolOmronFINSTCP.h"
#include "CommProtocolSMTPReply.h"

#include "LoopbackPort.h"
#include "ProtocolFuzzDriver.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

std::unique_ptr<CommProtocol> Make(unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler)
{
    bool const verbose = (settings & 0x40) != 0;
    switch (settings & 7) {
    case 0:
        return std::make_unique<CommProtocolModbus>(io, handler, 0, "Modbus", (settings & 0x20) != 0,
                                                    static_cast<ModbusProtocolType>((settings >> 3) & 3), verbose);
    case 1:
        return std::make_unique<CommProtocolABCSPv4>(io, handler, static_cast<unsigned char>(2), "CSP", verbose);
    case 2:
        return std::make_unique<CommProtocolEthernetIP>(io, handler, "EIP", verbose);
    case 3:
        return std::make_unique<CommProtocolISOOverTCP>(io, handler, "ISO", verbose);
    case 4:
        return std::make_unique<CommProtocolOmronFINS>(io, handler, "FINS", verbose);
    case 5:
        return std::make_unique<CommProtocolOmronFINSTCP>(io, handler, 0, "FINSTCP", verbose);
    case 6:
        return std::make_unique<CommProtocolMQTT>(io, handler, "MQTT", verbose);
    default:
        return std::make_unique<CommProtocolSMTPReply>(io, handler, 0, "SMTP", verbose);
    }
}

// The framing of these protocols depends on the bytes alone, not on how
// they are cut into chunks (Modbus TCP drops what is held at a bad length,
// and FINS takes each chunk as one datagram).
bool SplitIndependent(unsigned char settings)
{
    unsigned int const kind = settings & 7;
    if (kind == 4)
        return false;
    return kind != 0 || ((settings >> 3) & 3) < 2;
}

using Messages = std::vector<std::pair<std::vector<unsigned char>, bool>>;

Messages Deliver(unsigned char settings, uint8_t const* bytes, size_t size, size_t chunk, size_t firstChunk)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    std::unique_ptr<CommProtocol> protocol = Make(settings, &port, &handler);
    port.SetCommProtocol(protocol.get());
    size_t offset = 0;
    while (offset < size) {
        size_t const n = std::min(offset == 0 ? firstChunk : chunk, size - offset);
        port.Deliver(bytes + offset, n);
        offset += n;
    }
    Messages messages;
    for (auto const& call : handler.GetCalls())
        if (call.type == CRecordingMessageHandler::CallType::ProcessRxMessage)
            messages.emplace_back(call.frame, call.hints.IsUnsolicited());
    return messages;
}

ZV_FUZZ_TARGET(StreamFramingFuzz)(uint8_t const* data, size_t size)
{
    RunProtocolFuzzInput(data, size, Make);
    if (size < 2 || !SplitIndependent(data[0]))
        return 0;
    unsigned char const settings = static_cast<unsigned char>(data[0] & ~0x40);
    uint8_t const* stream = data + 2;
    size_t const length = size - 2;
    if (length > 20000)
        return 0;
    Messages const whole = Deliver(settings, stream, length, length, length);
    size_t const cut = length > 0 ? 1 + data[1] % length : 1;
    if (Deliver(settings, stream, length, 1, 1) != whole || Deliver(settings, stream, length, length, cut) != whole) {
        std::fprintf(stderr, "the stream framing depends on how the bytes are cut (settings %02X)\n", settings);
        std::abort();
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
