/*
 * Translates the type and fields of an address into Host Link command letters and FINS memory area
 * codes. The base class holds the address, and each getter derives its answer from it on every
 * call, so nothing is cached. Field 0 is the EM bank, field 1 the word and field 2 the bit. A type
 * without a code yields '?' or 0, which callers have to check for.
 */
#include "DataAddressRegsOmron.h"

#include "DataAddressRegsSchemes.h"

namespace {

// The numbers are compared with GetAddressType(), so they must agree with the type numbering of
// the address scheme.
enum OmronType : unsigned char {
    TypeCIO = 0,
    TypeLR = 1,
    TypeHR = 2,
    TypeDM = 3,
    TypeAR = 4,
    TypeTimer = 5,
    TypeTimerFlag = 6,
    TypeCounter = 7,
    TypeCounterFlag = 8,
    TypeEM = 9,
};

// The area of an EM bank: base + bank for banks 0-15, highBase + (bank - 16)
// for banks 16-24, else 0.
unsigned char ExpansionMemoryArea(unsigned int bank, unsigned char base, unsigned char highBase)
{
    if (bank <= 15)
        return static_cast<unsigned char>(base + bank);
    // Banks from 16 need their own base because 0xA0 + 16 would be 0xB0, the CIO word area. With
    // the word bases, bank 3 gives 0xA3 and bank 18 gives 0x60 + 2 = 0x62.
    if (bank <= 24)
        return static_cast<unsigned char>(highBase + (bank - 16));
    return 0;
}

} // namespace

DataAddressRegsOmron::DataAddressRegsOmron() : DataAddressRegs(&g_OmronAddressScheme, TypeCIO, 0) {}

DataAddressRegsOmron::~DataAddressRegsOmron() = default;

char DataAddressRegsOmron::GetHostLinkReadWriteCommandLetter() const
{
    switch (GetAddressType()) {
    case TypeCIO:
        return 'R';
    case TypeLR:
        return 'L';
    case TypeHR:
        return 'H';
    case TypeDM:
        return 'D';
    case TypeAR:
        return 'J';
    case TypeTimer:
    case TypeCounter:
        return 'C';
    case TypeTimerFlag:
    case TypeCounterFlag:
        return 'G';
    case TypeEM:
        return 'E';
    default:
        return '?';
    }
}

unsigned char DataAddressRegsOmron::GetFINSReadWriteWordMemoryArea() const
{
    switch (GetAddressType()) {
    case TypeCIO:
        return 0xB0;
    case TypeLR:
        return 0xB1;
    case TypeHR:
        return 0xB2;
    case TypeDM:
        return 0x82;
    case TypeAR:
        return 0xB3;
    case TypeTimer:
    case TypeCounter:
        return 0x89;
    case TypeEM:
        return ExpansionMemoryArea(GetFieldValue(0), 0xA0, 0x60);
    default:
        return 0;
    }
}

// Timers, counters and their flags have no bit area here and give 0, as does an EM bank above 24.
unsigned char DataAddressRegsOmron::GetFINSReadWriteBitMemoryArea() const
{
    switch (GetAddressType()) {
    case TypeCIO:
        return 0x30;
    case TypeLR:
        return 0x31;
    case TypeHR:
        return 0x32;
    case TypeDM:
        return 0x02;
    case TypeAR:
        return 0x33;
    case TypeEM:
        return ExpansionMemoryArea(GetFieldValue(0), 0x20, 0xE0);
    default:
        return 0;
    }
}

unsigned short DataAddressRegsOmron::GetOmronWordOffset() const
{
    return static_cast<unsigned short>(GetFieldValue(1));
}

unsigned int DataAddressRegsOmron::GetOmronBitNumner() const
{
    return GetFieldValue(2);
}
