/*
 * Turns the type and fields of an address into the area code, block number, offset and bit number
 * of a request. The area and block number belong together: data block and V addresses share area
 * 0x84, and the block number completes them.
 */
#include "DataAddressRegsSiemensS7.h"

#include "DataAddressRegsSchemes.h"

namespace {

enum SiemensS7Type : unsigned char { TypeInput = 0, TypeOutput = 1, TypeFlag = 2, TypeDataBlock = 3, TypeV = 4 };

} // namespace

DataAddressRegsSiemensS7::DataAddressRegsSiemensS7() : DataAddressRegs(&g_SiemensS7AddressScheme, TypeInput, 0) {}

DataAddressRegsSiemensS7::~DataAddressRegsSiemensS7() = default;

unsigned char DataAddressRegsSiemensS7::GetSiemensS7MemoryArea(bool /*unused*/) const
{
    switch (GetAddressType()) {
    case TypeInput:
        return 0x81;
    case TypeOutput:
        return 0x82;
    case TypeFlag:
        return 0x83;
    case TypeDataBlock:
    case TypeV:
        return 0x84;
    default:
        return 0;
    }
}

unsigned short DataAddressRegsSiemensS7::GetSiemensS7BlockNumber() const
{
    switch (GetAddressType()) {
    case TypeDataBlock:
        return static_cast<unsigned short>(GetFieldValue(0));
    case TypeV:
        // A V address is treated as data block 1, so field 0 is not read for it.
        return 1;
    default:
        return 0;
    }
}

unsigned short DataAddressRegsSiemensS7::GetSiemensS7Offset() const
{
    return static_cast<unsigned short>(GetFieldValue(1));
}

unsigned int DataAddressRegsSiemensS7::GetSiemensS7BitNumber() const
{
    return GetFieldValue(2);
}
