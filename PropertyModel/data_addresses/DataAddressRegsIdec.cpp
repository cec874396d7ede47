/*
 * Derives the type letter and the four-character operand from the address type and field 0;
 * SupportsBitWrite decides which of the two operand layouts applies.
 */
#include "DataAddressRegsIdec.h"

#include "DataAddressRegsSchemes.h"

#include <cstdio>
#include <cstring>

namespace {

// The values follow the type column of g_IdecMetadata, which has no 4 and no 6. The bit types must
// stay below TypeShiftRegister, because SupportsBitWrite tests for that.
enum IdecType : unsigned char {
    TypeInput = 0,
    TypeOutput = 1,
    TypeInternalRelay = 2,
    TypeShiftRegister = 3,
    TypeTimer = 5,
    TypeCounter = 7,
    TypeDataRegister = 8,
    TypeCalendar = 9,
};

} // namespace

DataAddressRegsIdec::DataAddressRegsIdec() : DataAddressRegs(&g_IdecAddressScheme) {}

DataAddressRegsIdec::~DataAddressRegsIdec() = default;

char DataAddressRegsIdec::GetIdecMicroDataType() const
{
    switch (GetAddressType()) {
    case TypeInput:
        return 'X';
    case TypeOutput:
        return 'Y';
    case TypeInternalRelay:
        return 'M';
    case TypeShiftRegister:
        return 'R';
    case TypeTimer:
        return 't';
    case TypeCounter:
        return 'c';
    case TypeDataRegister:
        return 'D';
    case TypeCalendar:
        return 'W';
    default:
        return '?';
    }
}

unsigned char* DataAddressRegsIdec::GetIdecMicroOperandNumber(unsigned char* buffer) const
{
    unsigned int const value = GetFieldValue(0);
    char text[5];
    if (SupportsBitWrite() ? value / 8 <= 999 : value <= 9999) {
        if (SupportsBitWrite())
            std::snprintf(text, sizeof(text), "%03u%u", value / 8, value % 8);
        else
            std::snprintf(text, sizeof(text), "%04u", value);
    } else {
        std::memcpy(text, "????", sizeof(text));
    }
    std::memcpy(buffer, text, sizeof(text));
    return buffer;
}

bool DataAddressRegsIdec::SupportsBitWrite() const
{
    return GetAddressType() < TypeShiftRegister;
}
