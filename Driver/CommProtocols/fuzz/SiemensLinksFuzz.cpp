// libFuzzer target for the receive paths and time-outs of the 3964R, S7 ABM
// and FDL links, driven through the protocol fuzz driver: the first byte
// picks the link (3964R at low or high priority with 0-7 build-up attempts,
// S7 ABM, the FDL master, bare FDL recognition), the rest is the driver's
// script of chunks, completions, time-outs, link failures and sends. For
// S7 ABM a send whose first hint slot is 1 or 2 starts or stops the link
// instead. Any exception, crash, leak or hang is a finding.
#include "CommProtocol3964R.h"
#include "CommProtocolProfibus.h"
#include "CommProtocolProfibusMaster.h"
#include "CommProtocolS7ABM.h"
#include "MessageHintsSend.h"
#include "ProtocolFuzzDriver.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZV_TEST_FILE_ID {

class FuzzS7ABM : public CommProtocolS7ABM {
public:
    using CommProtocolS7ABM::CommProtocolS7ABM;

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override
    {
        switch (hints.GetIntValue(0)) {
        case 1:
            StartS7ABM();
            break;
        case 2:
            StopS7ABM();
            break;
        default:
            CommProtocolS7ABM::SendDataMessage(frame, hints);
            break;
        }
    }
};

std::unique_ptr<CommProtocol> MakeLink(unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler)
{
    bool const verbose = (settings & 0x80) != 0;
    switch (settings % 5) {
    case 0:
    case 1:
        return std::make_unique<CommProtocol3964R>(io, handler, 1, "Fuzz", nullptr,
                                                   settings % 5 == 0 ? Priority3964RLow : Priority3964RHigh, 1500,
                                                   static_cast<unsigned char>((settings >> 3) & 7), verbose);
    case 2:
        return std::make_unique<FuzzS7ABM>(io, handler, 2, "Fuzz", verbose);
    case 3:
        return std::make_unique<CommProtocolProfibusMaster>(io, handler, "Fuzz", verbose);
    default:
        return std::make_unique<CommProtocolProfibus>(io, handler, "Fuzz", verbose);
    }
}

ZV_FUZZ_TARGET(SiemensLinksFuzz)(uint8_t const* data, size_t size)
{
    RunProtocolFuzzInput(data, size, MakeLink);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
