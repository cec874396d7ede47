#pragma once

// IDEC MICRO addresses: bit areas "I0107" (or "X0107"), "Q" ("Y") and "M",
// whose last digit is an octal bit number, and the word areas "R", "T", "C",
// "D" and "W".
#include "DataAddressRegs.h"

class PROPERTY_MODEL_API DataAddressRegsIdec : public DataAddressRegs {
public:
    // Input, offset not set.
    DataAddressRegsIdec();
    DataAddressRegsIdec(DataAddressRegsIdec const& other) = default;
    ~DataAddressRegsIdec() override;

    // The data type letter: I 'X', Q 'Y', M 'M', R 'R', T 't', C 'c', D 'D',
    // W 'W', otherwise '?'.
    char GetIdecMicroDataType() const;
    // The operand as four ASCII digits and a NUL in buffer (5 bytes): for
    // I, Q and M the word (value / 8) as three digits and the bit as one
    // octal digit, for the other types the value as four digits. An operand
    // that four digits cannot hold (only after SetFieldValue or AddBits)
    // gives "????", which the device refuses. Returns buffer.
    unsigned char* GetIdecMicroOperandNumber(unsigned char* buffer) const;
    // True for the bit types I, Q and M.
    bool SupportsBitWrite() const;
};
