// libFuzzer target for the OPC UA client link: the link sends its Hello, and
// the rest of the input is the shared protocol fuzz driver's sequence of
// server bytes in any split, sends (send hint 0 picks Hello,
// OpenSecureChannel or a service message), send completions and link
// failures. The first byte sets the verbose flag (bit 0). Whatever the
// server sends, the link and the stack under it must not crash, hang, leak,
// read outside their buffers or let an exception escape.
#include "CommProtocolOpcUAClient.h"

#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "ProtocolFuzzDriver.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {

// The Hello a driver sends first: 64 KB buffers and an endpoint URL.
void SendHello(CommProtocolOpcUAClient& protocol)
{
    std::string const url = "opc.tcp://127.0.0.1:4840";
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutUint32LE(0);     // protocol version
    frame.PutUint32LE(65536); // receive buffer size
    frame.PutUint32LE(65536); // send buffer size
    frame.PutUint32LE(0);     // max message size
    frame.PutUint32LE(0);     // max chunk count
    frame.PutUint32LE(static_cast<unsigned int>(url.size()));
    frame.PutChars(url.data(), static_cast<unsigned int>(url.size()));
    MessageHintsSend hints;
    hints.SetIntValue(0, CommProtocolOpcUAClient::SendHello);
    protocol.SendDataMessage(frame, hints);
}

ZV_FUZZ_TARGET(OpcUaClientProtocolFuzz)(uint8_t const* data, size_t size)
{
    RunProtocolFuzzInput(data, size, [](unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler) {
        auto protocol = std::make_unique<CommProtocolOpcUAClient>(io, handler, "OpcUAClient", (settings & 1) != 0);
        SendHello(*protocol);
        return std::unique_ptr<CommProtocol>(std::move(protocol));
    });
    return 0;
}

} // namespace ZV_TEST_FILE_ID
