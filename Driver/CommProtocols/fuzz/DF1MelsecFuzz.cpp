// libFuzzer target for the receive paths and time-outs of the DF1 and
// MELSEC links, driven through the protocol fuzz driver: the first byte
// picks the link and its settings (DF1 full duplex, the half-duplex master
// polling stations 1, 2 and 16, the half-duplex slave serving 5 and 16, the
// MELSEC Ethernet master, the serial master and the serial slave in
// formats 1-4; BCC or CRC), the rest is the driver's script of chunks
// (datagrams from a sender or stream reads), completions, time-outs, link
// failures and sends. Any exception, crash, leak or hang is a finding.
#include "CommProtocolDF1FullDuplex.h"
#include "CommProtocolDF1HalfDuplexMaster.h"
#include "CommProtocolDF1HalfDuplexSlave.h"
#include "CommProtocolMelsecEthernetMaster.h"
#include "CommProtocolMelsecSerialMaster.h"
#include "CommProtocolMelsecSerialSlave.h"
#include "ProtocolFuzzDriver.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZV_TEST_FILE_ID {

std::unique_ptr<CommProtocol> MakeLink(unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler)
{
    bool const verbose = (settings & 0x80) != 0;
    bool const crc = (settings & 0x40) != 0;
    unsigned char const format = static_cast<unsigned char>(((settings >> 3) & 3) + 1);
    switch (settings % 6) {
    case 0:
        return std::make_unique<CommProtocolDF1FullDuplex>(
            io, handler, "Fuzz", nullptr, DF1FullDuplexConfig {crc, 3, 3}, verbose);
    case 1: {
        auto master = std::make_unique<CommProtocolDF1HalfDuplexMaster>(
            io, handler, "Fuzz", nullptr, DF1HalfDuplexConfig {crc, 1, 2, 0, 1000, (settings & 0x20) ? 0u : 50u},
            verbose);
        for (unsigned char station : {1, 2, 16})
            master->AddStation(station);
        master->StartPolling();
        return master;
    }
    case 2: {
        auto slave = std::make_unique<CommProtocolDF1HalfDuplexSlave>(io, handler, 0, nullptr, "Fuzz", crc, verbose);
        slave->SetStationOnline(5);
        slave->SetStationOnline(16);
        return slave;
    }
    case 3:
        return std::make_unique<CommProtocolMelsecEthernetMaster>(io, handler, "Fuzz", verbose);
    case 4:
        return std::make_unique<CommProtocolMelsecSerialMaster>(io, handler, "Fuzz", format, verbose);
    default:
        return std::make_unique<CommProtocolMelsecSerialSlave>(io, handler, "Fuzz", format, verbose);
    }
}

ZV_FUZZ_TARGET(DF1MelsecFuzz)(uint8_t const* data, size_t size)
{
    RunProtocolFuzzInput(data, size, MakeLink);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
