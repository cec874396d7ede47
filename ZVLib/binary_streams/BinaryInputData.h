#pragma once

// A binary input over a byte array allocated with new[], which the stream
// owns and frees with delete[].
#include "BinaryInputFromReadOnlyData.h"

class ZVLIB_API BinaryInputData : public BinaryInputFromReadOnlyData {
public:
    BinaryInputData(BinaryStringLength mode, unsigned char* data, unsigned length);
    ~BinaryInputData() override;

private:
    unsigned char* m_Array;
};
