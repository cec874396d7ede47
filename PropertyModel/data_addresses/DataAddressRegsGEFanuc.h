#pragma once

// GE Fanuc SNP addresses: "%I00001" discrete inputs, "%Q", "%M", and the word
// areas "%AI", "%AQ" and "%R" (optionally with a ".bit"), numbered from 1.
#include "DataAddressRegs.h"

class PROPERTY_MODEL_API DataAddressRegsGEFanuc : public DataAddressRegs {
public:
    // "%I", register not set.
    DataAddressRegsGEFanuc();
    DataAddressRegsGEFanuc(DataAddressRegsGEFanuc const& other) = default;
    ~DataAddressRegsGEFanuc() override;
};
