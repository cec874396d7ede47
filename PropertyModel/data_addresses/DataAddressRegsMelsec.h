#pragma once

// Mitsubishi MELSEC device addresses ("D100.3", "X17", "TN10", "SD100") in
// the FX, A and QnA/Q schemes, and their forms in the MC protocol frames:
// 1C ASCII ("D0100"), 1E binary (register and reversed type text), 3C ASCII
// ("D*000100") and 3C/3E binary (24-bit register and device code).
//
// The type text is read by MELSEC's own rules, from upper-case letters only;
// a type the scheme's table does not list (such as "SD" in the FX scheme) is
// refused. The byte parsers check the register against the scheme's range,
// as text parsing does, so every address they accept prints to text that
// parses back to it. The generators return 0 and write an empty text when
// the register does not fit the frame's digits (only possible after
// SetFieldValue or AddBits moved it past the table's range).
#include "DataAddressRegs.h"

class PROPERTY_MODEL_API DataAddressRegsMelsec : public DataAddressRegs {
public:
    // 0 selects the FX scheme, 1 the A scheme, any other value QnA/Q; the
    // address is "X" with the register not set.
    explicit DataAddressRegsMelsec(unsigned int schemeType);
    DataAddressRegsMelsec(DataAddressRegsMelsec const& other) = default;
    ~DataAddressRegsMelsec() override;

    // 'X' 'Y' 'M' 'L' 'B' 'F' 'D' 'W' 'R' alone; "SM", "SD" or 'S' alone;
    // "TS" "TC" "TN"; "CS" "CC" "CN".
    bool ParseAddressType(CTextInput& in) override;

    // X and Y in the FX scheme.
    bool IsOctal() const;
    // X and Y in the A and QnA/Q schemes, B and W in every scheme.
    bool IsHexadecimal() const;

    // The type text and the register zero-padded to width characters in all,
    // NUL-terminated (buffer of 16 bytes); returns width, or 0 when the text
    // cannot have that width within the buffer.
    int GenerateAddressAscii1C(char* buffer, int width) const;
    // The register as u32 little-endian, then the type text reversed (a blank
    // for the missing second character); returns 6.
    int GenerateAddressBinary1E(unsigned char* buffer) const;
    // The inverse of GenerateAddressBinary1E over 6 bytes.
    bool ParseAddressBinary1E(unsigned char const* bytes);
    // The type text ('*' for a missing second character) and the register as
    // six digits in its radix, then a NUL (buffer of 9 bytes); returns 8, or
    // 0 when the register needs more than six digits.
    int GenerateAddressAscii3C(unsigned char* buffer) const;
    // The inverse of GenerateAddressAscii3C over 8 bytes.
    bool ParseAddressAscii3C(unsigned char const* bytes);
    // The register as 24-bit little-endian and the device code; returns 4, or
    // 0 when the register needs more than 24 bits.
    int GenerateAddressBinary3C3E(unsigned char* buffer) const;
    // The inverse over 4 bytes. An unknown device code fails and leaves the
    // address type at 18.
    bool ParseAddressBinary3C3E(unsigned char const* bytes);

private:
    // Sets the type when the scheme lists it.
    bool SetListedAddressType(int type);
    // Sets the register when it lies in the register field's range.
    bool SetRegister(unsigned long long value);
};
