#pragma once

// Omron addresses: plain numbers are CIO words ("100.05"), then "LR"/"L",
// "HR"/"H", "DM"/"D", "AR"/"A", timers "T"/"TS", counters "C"/"CS" and
// expansion data memory "EM3:100" (or "E3:100").
#include "DataAddressRegs.h"

class PROPERTY_MODEL_API DataAddressRegsOmron : public DataAddressRegs {
public:
    // CIO with bank 0 set, register not set.
    DataAddressRegsOmron();
    DataAddressRegsOmron(DataAddressRegsOmron const& other) = default;
    ~DataAddressRegsOmron() override;

    // The Host Link command letter: CIO 'R', LR 'L', HR 'H', DM 'D', AR 'J',
    // T and C 'C', TS and CS 'G', EM 'E', otherwise '?'.
    char GetHostLinkReadWriteCommandLetter() const;
    // The FINS memory area of word access: CIO 0xB0, LR 0xB1, HR 0xB2,
    // DM 0x82, AR 0xB3, T and C 0x89, EM banks 0-15 0xA0 + bank and 16-24
    // 0x60 + (bank - 16); 0 for anything else (TS, CS, other banks).
    unsigned char GetFINSReadWriteWordMemoryArea() const;
    // The same for bit access: CIO 0x30, LR 0x31, HR 0x32, DM 0x02, AR 0x33,
    // EM banks 0-15 0x20 + bank and 16-24 0xE0 + (bank - 16); else 0.
    unsigned char GetFINSReadWriteBitMemoryArea() const;
    unsigned short GetOmronWordOffset() const;
    unsigned int GetOmronBitNumner() const;
};
