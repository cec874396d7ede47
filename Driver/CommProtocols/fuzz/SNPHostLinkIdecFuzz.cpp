// libFuzzer target for the receive paths and deadlines of the GE Fanuc SNP
// master and slave, Omron Host Link and the IDEC link, driven through the
// protocol fuzz driver: the first byte picks the link and its settings, the
// rest is the driver's script of chunks, completions, time-outs, link
// failures and sends. An SNP master request names CPU "PLC1" or "PLC2" by
// bit 0 of its second hint slot. Any exception, crash, leak or hang is a
// finding.
#include "CommProtocolGEFanucSNPMaster.h"
#include "CommProtocolGEFanucSNPSlave.h"
#include "CommProtocolHostLink.h"
#include "CommProtocolIdecMicro.h"
#include "MessageHintsSend.h"
#include "ProtocolFuzzDriver.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZV_TEST_FILE_ID {

class FuzzSNPMaster : public CommProtocolGEFanucSNPMaster {
public:
    using CommProtocolGEFanucSNPMaster::CommProtocolGEFanucSNPMaster;

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override
    {
        MessageHintsSend named = hints;
        named.SetStringValue((hints.GetIntValue(1) & 1) != 0 ? "PLC2" : "PLC1");
        CommProtocolGEFanucSNPMaster::SendDataMessage(frame, named);
    }
};

std::unique_ptr<CommProtocol> MakeLink(unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler)
{
    bool const verbose = (settings & 0x80) != 0;
    switch (settings % 4) {
    case 0: {
        GEFanucSNPMasterProtocolParams params;
        params.Name = "Fuzz";
        params.Verbose = verbose;
        params.SkipLongBreak = (settings & 0x04) != 0;
        params.TurnaroundDelayMS = (settings & 0x08) != 0 ? 50 : 0;
        return std::make_unique<FuzzSNPMaster>(io, handler, params);
    }
    case 1: {
        GEFanucSNPProtocolParams params;
        params.Name = "Fuzz";
        params.Verbose = verbose;
        params.TurnaroundDelayMS = (settings & 0x08) != 0 ? 50 : 0;
        auto slave = std::make_unique<CommProtocolGEFanucSNPSlave>(io, handler, params);
        slave->AddGEFanucPLC("PLC1");
        if ((settings & 0x04) != 0)
            slave->AddGEFanucPLC("PLC2");
        return slave;
    }
    case 2:
        return std::make_unique<CommProtocolHostLink>(io, handler, "Fuzz", (settings & 0x04) != 0 ? 8 : 256, verbose);
    default:
        return std::make_unique<CommProtocolIdecMicro>(io, handler, "Fuzz", (settings >> 2) & 1, verbose);
    }
}

ZV_FUZZ_TARGET(SNPHostLinkIdecFuzz)(uint8_t const* data, size_t size)
{
    RunProtocolFuzzInput(data, size, MakeLink);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
