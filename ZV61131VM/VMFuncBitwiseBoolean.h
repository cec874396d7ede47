#pragma once

// Built-in function group 4: AND, OR and XOR over any number of BOOL or bit
// string arguments.
#include "VMFunc.h"

class ZV61131VM_API CVMFuncBitwiseBoolean : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_AND = 1,
        ID_OR = 2,
        ID_XOR = 3,
    };

    CVMFuncBitwiseBoolean() = default;

    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
