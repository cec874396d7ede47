#include "DataAddressRegsAllenBradley.h"

#include "DataAddressRegsSchemes.h"

namespace {

// Address type 7 ("N") with file 7, element 0.
constexpr unsigned char IntegerFileType = 7;

} // namespace

DataAddressRegsAllenBradley::DataAddressRegsAllenBradley()
    : DataAddressRegs(&g_AllenBradleyAddressScheme, IntegerFileType, 7, 0)
{
}

DataAddressRegsAllenBradley::~DataAddressRegsAllenBradley() = default;

unsigned char DataAddressRegsAllenBradley::GetFileTypeProtocolCode() const
{
    // Indexed by address type: O I S B T C R N F ST.
    static constexpr unsigned char fileTypes[] = {0x8B, 0x8C, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8D};
    unsigned char const type = GetAddressType();
    return type < sizeof(fileTypes) ? fileTypes[type] : 0x89;
}
