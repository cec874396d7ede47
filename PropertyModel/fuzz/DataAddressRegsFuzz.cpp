// Register addresses from configuration clients and imported files: the
// first byte picks a scheme (and, for the MELSEC frame forms, the parser),
// the rest is the text or the frame bytes. Nothing may crash, hang or read
// past the input, and every accepted address must print to text that parses
// back to the same address; the printers and offset helpers then run on it.
#include "DataAddressRegs.h"
#include "DataAddressRegsMelsec.h"
#include "DataAddressRegsSchemes.h"

#include "../tests/DataAddressRegsTestSupport.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Frame forms of the MELSEC parsers, after the nine text schemes.
enum FuzzMode : unsigned int { Frame1E = 9, Frame3C = 10, Frame3C3E = 11, ModeCount = 12 };

void CheckAccepted(DataAddressRegs const& address, uint8_t step)
{
    if (!dataaddresstest::RoundTripFailure(address).empty())
        std::abort();
    char text[64];
    address.GetAddress(text);
    address.GetDescription(text);
    address.GetOffsetDiagnostic(text, static_cast<unsigned int>(step % sizeof(text)));
    std::unique_ptr<DataAddressRegs> moved(address.CloneDataAddressRegs());
    moved->AddBits(static_cast<int8_t>(step));
    moved->GetAddress(text);
    moved->IsSameAddressTypeAndMemoryBlock(&address);
    if (auto const* melsec = dynamic_cast<DataAddressRegsMelsec const*>(moved.get())) {
        unsigned char frame[16];
        melsec->GenerateAddressAscii1C(text, step % 18);
        melsec->GenerateAddressAscii3C(frame);
        melsec->GenerateAddressBinary1E(frame);
        melsec->GenerateAddressBinary3C3E(frame);
    }
}

ZV_FUZZ_TARGET(DataAddressRegsFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1 || size > 256)
        return 0;
    unsigned int const mode = data[0] % ModeCount;
    uint8_t const step = data[0];
    // A copy of exactly the input's length, so that a read past it is caught.
    std::vector<unsigned char> const rest(data + 1, data + size);
    if (mode < DataAddressRegs::AddressSchemeCount) {
        std::unique_ptr<DataAddressRegs> address = dataaddresstest::NewAddress(mode);
        if (address->ParseText(reinterpret_cast<char const*>(rest.data()), static_cast<unsigned int>(rest.size())))
            CheckAccepted(*address, step);
        return 0;
    }
    if (rest.empty())
        return 0;
    static unsigned int const melsecSchemes[] = {DataAddressRegs::AddressSchemeMelsecFX,
                                                 DataAddressRegs::AddressSchemeMelsecA,
                                                 DataAddressRegs::AddressSchemeMelsecQnAQ};
    DataAddressRegsMelsec address(melsecSchemes[rest[0] % 3]);
    std::vector<unsigned char> const frame(rest.begin() + 1, rest.end());
    bool accepted = false;
    if (mode == Frame1E && frame.size() == 6)
        accepted = address.ParseAddressBinary1E(frame.data());
    else if (mode == Frame3C && frame.size() == 8)
        accepted = address.ParseAddressAscii3C(frame.data());
    else if (mode == Frame3C3E && frame.size() == 4)
        accepted = address.ParseAddressBinary3C3E(frame.data());
    if (accepted)
        CheckAccepted(address, step);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
