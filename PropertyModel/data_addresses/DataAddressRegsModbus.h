#pragma once

// Modbus register addresses: "0xxxxx" coils, "1xxxxx" discrete inputs,
// "3xxxxx" input registers and "4xxxxx" holding registers (optionally with a
// ".bit"), numbered from 1.
#include "DataAddressRegs.h"

class PROPERTY_MODEL_API DataAddressRegsModbus : public DataAddressRegs {
public:
    // Coil, register not set.
    DataAddressRegsModbus();
    DataAddressRegsModbus(DataAddressRegsModbus const& other) = default;
    ~DataAddressRegsModbus() override;

    // The function code that reads the address: 1 coil, 2 discrete input,
    // 3 holding register, 4 input register; 0 for any other type.
    unsigned char GetReadFunctionCode() const;
};
