/*
 * Derives area code, block number, offset and bit number from a Siemens register address. The base
 * class holds the address type and the numeric fields; the getters only read them, switching on
 * the type where the answer depends on it.
 */
#include "DataAddressRegsSiemensS7.h"

#include "DataAddressRegsSchemes.h"

namespace {

// These values are compared with GetAddressType(), so they have to agree with the type numbering
// of g_SiemensS7AddressScheme.
enum SiemensS7Type : unsigned char { S7TypeInput = 0, S7TypeOutput = 1, S7TypeFlag = 2, S7TypeDataBlock = 3, S7TypeV = 4 };

} // namespace

DataAddressRegsSiemensS7::DataAddressRegsSiemensS7() : DataAddressRegs(&g_SiemensS7AddressScheme, S7TypeInput, 0) {}

DataAddressRegsSiemensS7::~DataAddressRegsSiemensS7() = default;

unsigned char DataAddressRegsSiemensS7::GetSiemensS7MemoryArea(bool /*unused*/) const
{
    switch (GetAddressType()) {
    case S7TypeInput:
        return 0x81;
    case S7TypeOutput:
        return 0x82;
    case S7TypeFlag:
        return 0x83;
    case S7TypeDataBlock:
    case S7TypeV:
        return 0x84;
    default:
        return 0;
    }
}

unsigned short DataAddressRegsSiemensS7::GetSiemensS7BlockNumber() const
{
    switch (GetAddressType()) {
    case S7TypeDataBlock:
        return static_cast<unsigned short>(GetFieldValue(0));
    case S7TypeV:
        return 1;
    default:
        return 0;
    }
}

unsigned short DataAddressRegsSiemensS7::GetSiemensS7Offset() const
{
    // In "DB10.20.3" field 0 is 10, field 1 is 20 and field 2 is 3; the cast keeps the low 16
    // bits.
    return static_cast<unsigned short>(GetFieldValue(1));
}

unsigned int DataAddressRegsSiemensS7::GetSiemensS7BitNumber() const
{
    return GetFieldValue(2);
}
