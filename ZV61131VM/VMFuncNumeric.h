#pragma once

// Built-in function group 1: the numeric functions ABS, SQRT, LN, LOG, EXP,
// the trigonometric functions, CEILING, FLOOR, SIGN, ATAN2, ROUND and
// ROUNDSD. A REAL argument is computed in single precision and gives a REAL;
// any other argument is converted to LREAL in place first. Out-of-domain
// arguments give NaN or infinities, not errors.
#include "VMFunc.h"

class ZV61131VM_API CVMFuncNumeric : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_ABS = 1,
        ID_SQRT = 2,
        ID_LN = 3,
        ID_LOG = 4,
        ID_EXP = 5,
        ID_SIN = 6,
        ID_COS = 7,
        ID_TAN = 8,
        ID_ASIN = 9,
        ID_ACOS = 10,
        ID_ATAN = 11,
        ID_CEILING = 12,
        ID_FLOOR = 13,
        ID_SIGN = 14,
        ID_ATAN2 = 15,     // (Y, X)
        ID_ROUND = 16,     // (IN, N): N decimal places
        ID_ROUNDSD = 17,   // (IN, N): N significant digits
    };

    CVMFuncNumeric() = default;

    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
