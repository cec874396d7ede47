#pragma once

// Siemens S7 addresses: inputs "I1.0" (or "E1.0"), outputs "Q" ("A"), flags
// "M" ("F"), V memory "V", and data blocks "DB10.20.3" (or "DB10,20.3").
#include "DataAddressRegs.h"

class PROPERTY_MODEL_API DataAddressRegsSiemensS7 : public DataAddressRegs {
public:
    // Input, data block 0 set, byte offset not set.
    DataAddressRegsSiemensS7();
    DataAddressRegsSiemensS7(DataAddressRegsSiemensS7 const& other) = default;
    ~DataAddressRegsSiemensS7() override;

    // The S7 area code: I 0x81, Q 0x82, M 0x83, DB and V 0x84, else 0. The
    // flag is not used.
    unsigned char GetSiemensS7MemoryArea(bool unused) const;
    // DB: the data block number; V: 1 (V memory is data block 1); else 0.
    unsigned short GetSiemensS7BlockNumber() const;
    unsigned short GetSiemensS7Offset() const;
    unsigned int GetSiemensS7BitNumber() const;
};
