#pragma once

// Built-in function group 2: ADD and MUL (extensible), SUB, DIV, MOD, EXPT and
// MOVE, computed with the CValue operators (promotion, wrapping integers,
// division by zero refused, MOD by zero giving 0).
#include "VMFunc.h"

class ZV61131VM_API CVMFuncArithmetic : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_ADD = 1,
        ID_SUB = 2,
        ID_MUL = 3,
        ID_DIV = 4,
        ID_MOD = 5,
        ID_EXPT = 6,
        ID_MOVE = 7,
    };

    CVMFuncArithmetic() = default;

    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
