#pragma once

// Built-in function group 3: SHL, SHR, ROR and ROL of a bit string (IN, N).
// A negative N shifts or rotates the other way.
#include "VMFunc.h"

class ZV61131VM_API CVMFuncBitstring : public CVMFunc {
public:
    // The ids are the shift codes of CValue::ShiftOperation.
    enum FunctionId : unsigned char {
        ID_SHL = 1,
        ID_SHR = 2,
        ID_ROR = 3,
        ID_ROL = 4,
    };

    CVMFuncBitstring() = default;

    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
