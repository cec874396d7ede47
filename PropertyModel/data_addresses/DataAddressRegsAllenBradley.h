#pragma once

// Allen-Bradley data-file addresses ("N7:0", "B3:2/5", "T4:0.ACC",
// "O:2/3"), read and written through PCCC.
#include "DataAddressRegs.h"

class PROPERTY_MODEL_API DataAddressRegsAllenBradley : public DataAddressRegs {
public:
    // "N7:0".
    DataAddressRegsAllenBradley();
    DataAddressRegsAllenBradley(DataAddressRegsAllenBradley const& other) = default;
    ~DataAddressRegsAllenBradley() override;

    // The PCCC file type: O 0x8B, I 0x8C, S 0x84, B 0x85, T 0x86, C 0x87,
    // R 0x88, F 0x8A, ST 0x8D, N and any other type 0x89.
    unsigned char GetFileTypeProtocolCode() const;
};
