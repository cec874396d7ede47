// libFuzzer target for the link protocol base: the framed test protocol
// driven by the shared protocol fuzz driver (chunks of any size, sends,
// completions, time-outs and link failures in any order). The settings byte
// picks the verbose flag, an unsolicited-message filter and the protocol id.
// A crash, a leak, a read outside the buffers or an escaping exception is a
// finding.
#include "FramedTestProtocol.h"
#include "IORxFrame.h"
#include "MessageFilter.h"
#include "ProtocolFuzzDriver.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZV_TEST_FILE_ID {

// Marks messages whose first byte is odd, reading the frame as a filter may.
class OddFirstByteFilter : public MessageFilter {
public:
    bool IsRxFrameUnsolicited(IORxFrame const& frame) const override
    {
        return frame.GetLength() > 0 && (frame.GetUint8(0) & 1) != 0;
    }
};

ZV_FUZZ_TARGET(ProtocolBaseFuzz)(uint8_t const* data, size_t size)
{
    RunProtocolFuzzInput(data, size, [](unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler) {
        auto protocol = std::make_unique<CFramedTestProtocol>(io, handler, (settings >> 2) & 7, "Fuzz",
                                                              (settings & 1) != 0);
        if (settings & 2)
            protocol->SetRxMessageFilter(new OddFirstByteFilter);
        return std::unique_ptr<CommProtocol>(std::move(protocol));
    });
    return 0;
}

} // namespace ZV_TEST_FILE_ID
