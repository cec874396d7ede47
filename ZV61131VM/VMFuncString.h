#pragma once

// Built-in function group 7: the IEC 61131-3 string functions. The type of the
// first argument picks the implementation: STRING works on bytes (lengths and
// positions count bytes), WSTRING on 16-bit units, CHAR and WCHAR support only
// UPPER and LOWER. Further string arguments are converted to the first
// argument's string type, separators to its character type. Results longer
// than 65535 bytes or units are cut without an error.
#include "VMFunc.h"

class ZV61131VM_API CVMFuncString : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_LEN = 1,                    // UINT length of IN
        ID_LEFT = 2,                   // IN, L
        ID_RIGHT = 3,                  // IN, L
        ID_MID = 4,                    // IN, L, P
        ID_CONCAT = 5,                 // IN0, IN1, ... (extensible)
        ID_INSERT = 6,                 // IN1, IN2, P
        ID_DELETE = 7,                 // IN, L, P
        ID_REPLACE = 8,                // IN1, IN2, L, P
        ID_FIND = 9,                   // IN1, IN2: 1-based position, 0 when absent
        ID_UPPER = 10,                 // IN (also CHAR, WCHAR)
        ID_LOWER = 11,                 // IN (also CHAR, WCHAR)
        ID_TRIM = 12,                  // IN, MODE: 1 leading, 2 trailing blanks
        ID_CODE_POINT_AT = 13,         // IN, P: DINT code point at P, -1 outside
        ID_CODE_POINT_CHAR_LEN = 14,   // named for the compiler, not executed
        ID_CODE_POINT_WCHAR_LEN = 15,  // named for the compiler, not executed
        ID_GET_ELEMENT = 16,           // IN, SEP, INDEX
    };

    // Display names used in messages about unknown ids.
    static constexpr char const* GroupName = "String";
    static constexpr char const* CharGroupName = "Char";

    // Returns 0 done, 2 failed (message logged at the context), 3 for an id
    // this group does not execute (243).
    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
