/*
 * Declares an executor without state of its own: a call takes the id from the context, converts a
 * copy of the first argument and leaves the outcome in result.
 */
#pragma once

// Built-in function group 8: conversions between BCD bit strings and signed
// integers (BYTE_BCD_TO_SINT ... LINT_TO_BCD_LWORD).
#include "VMFunc.h"

class ZV61131VM_API CVMFuncTypeConv : public CVMFunc {
public:
    // The values serve as table positions (id - 1), so they must stay contiguous from 1.
    enum FunctionId : unsigned char {
        ID_BYTE_BCD_TO_SINT = 1,
        ID_WORD_BCD_TO_INT = 2,
        ID_DWORD_BCD_TO_DINT = 3,
        ID_LWORD_BCD_TO_LINT = 4,
        ID_SINT_TO_BCD_BYTE = 5,
        ID_INT_TO_BCD_WORD = 6,
        ID_DINT_TO_BCD_DWORD = 7,
        ID_LINT_TO_BCD_LWORD = 8,
    };

    CVMFuncTypeConv() = default;

    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
