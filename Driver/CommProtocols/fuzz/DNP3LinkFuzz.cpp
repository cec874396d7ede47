// Fuzzes the DNP3 frame receiver and the outstation records behind it over
// the shared protocol fuzz driver. The settings byte picks the side, the
// confirm mode, the retry count, the master address, a second outstation
// and verbose logging; with bit 7 set, every received chunk is read as frame
// fields (CTRL, DEST, SRC, user data) and wrapped with good CRCs, so that
// the fuzzer reaches the data link, transport and application layers
// instead of stopping at the checksums.
#include "CRCGenDNP.h"
#include "CommProtocolDNP3Full.h"
#include "ProtocolFuzzDriver.h"
#include "ZVFuzzTarget.h"

#include <cstdint>
#include <vector>

namespace ZV_TEST_FILE_ID {

class FieldFramingDNP3 : public CommProtocolDNP3Full {
public:
    using CommProtocolDNP3Full::CommProtocolDNP3Full;

    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override
    {
        if (count < 5)
            return CommProtocolDNP3Full::IOReceiveData(addressLength, address, count, bytes);
        unsigned int const userLength = std::min(count - 5, CommProtocolDNP3::MaxUserData);
        std::vector<unsigned char> frame {0x05, 0x64, static_cast<unsigned char>(5 + userLength), bytes[0],
                                          bytes[1], bytes[2], bytes[3], bytes[4]};
        AppendCrc(frame, 0, 8);
        for (unsigned int start = 0; start < userLength; start += 16) {
            size_t const at = frame.size();
            unsigned int const block = std::min(16u, userLength - start);
            frame.insert(frame.end(), bytes + 5 + start, bytes + 5 + start + block);
            AppendCrc(frame, at, block);
        }
        return CommProtocolDNP3Full::IOReceiveData(addressLength, address, static_cast<unsigned int>(frame.size()),
                                                   frame.data());
    }

private:
    static void AppendCrc(std::vector<unsigned char>& frame, size_t at, size_t count)
    {
        CRCGenDNP crc;
        for (size_t i = 0; i < count; ++i)
            crc.AddByte(frame[at + i]);
        frame.push_back(static_cast<unsigned char>(crc.Get() & 0xFF));
        frame.push_back(static_cast<unsigned char>(crc.Get() >> 8));
    }
};

ZV_FUZZ_TARGET(DNP3LinkFuzz)(uint8_t const* data, size_t size)
{
    RunProtocolFuzzInput(data, size, [](unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler) {
        bool const master = (settings & 0x01) == 0;
        unsigned char const mode = (settings >> 1) & 0x03;
        unsigned char const retries = (settings >> 3) & 0x01;
        static unsigned short const masters[] = {1, 3};
        unsigned short const masterAddress = masters[(settings >> 4) & 0x01];
        bool const verbose = (settings & 0x20) != 0;
        std::unique_ptr<CommProtocolDNP3Full> protocol;
        if (settings & 0x80)
            protocol.reset(new FieldFramingDNP3(io, handler, "DNP3", verbose, master, masterAddress));
        else
            protocol.reset(new CommProtocolDNP3Full(io, handler, "DNP3", verbose, master, masterAddress));
        protocol->ConfigureDataLinkConfirm(mode > 2 ? 2 : mode, retries, 1000);
        protocol->AddDNP3Outstation(10);
        if (settings & 0x40)
            protocol->AddDNP3Outstation(11);
        return std::unique_ptr<CommProtocol>(protocol.release());
    });
    return 0;
}

} // namespace ZV_TEST_FILE_ID
