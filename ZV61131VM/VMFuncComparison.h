#pragma once

// Built-in function group 6: GT, GE, EQ, LE, LT and NE, chained over any
// number of arguments: the BOOL result holds when the comparison holds for
// every adjacent pair. A NaN operand makes every comparison but NE false.
#include "VMFunc.h"

class ZV61131VM_API CVMFuncComparison : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_GT = 1,
        ID_GE = 2,
        ID_EQ = 3,
        ID_LE = 4,
        ID_LT = 5,
        ID_NE = 6,
    };

    CVMFuncComparison() = default;

    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
