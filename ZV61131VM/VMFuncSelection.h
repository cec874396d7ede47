#pragma once

// Built-in function group 5: SEL, MAX, MIN, LIMIT and MUX. Comparisons go
// through CValue::CompareValue and CValue::ComparisonHolds, so a NaN never
// replaces the running MAX or MIN and never passes a LIMIT bound test.
#include "VMFunc.h"

class ZV61131VM_API CVMFuncSelection : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_SEL = 1,     // (G, IN0, IN1)
        ID_MAX = 2,
        ID_MIN = 3,
        ID_LIMIT = 4,   // (MN, IN, MX)
        ID_MUX = 5,     // (K, IN0, IN1, ...): K clamped to the inputs
    };

    CVMFuncSelection() = default;

    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
