#pragma once

// Built-in function group 14: building DATE, TIME_OF_DAY and DATE_AND_TIME
// values from their calendar fields, splitting them into fields (written as
// INT through output pointers), and the day of the week.
//
// Output parameters arrive as a TYPE entry followed by the POINTER, so with
// input IN and k outputs the argument vector holds 1 + 2k entries and output
// j (from 1) is the POINTER at entry 2j.
#include "VMFunc.h"

class ZV61131VM_API VMFuncDateTime : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_CONCAT_DATE = 1,   // YEAR, MONTH, DAY -> DATE
        ID_CONCAT_TOD = 2,    // HOUR, MINUTE, SECOND, MILLISECOND -> TIME_OF_DAY
        ID_CONCAT_DT = 3,     // YEAR ... MILLISECOND -> DATE_AND_TIME
        ID_SPLIT_DATE = 4,    // IN => YEAR, MONTH, DAY
        ID_SPLIT_TOD = 5,     // IN => HOUR, MINUTE, SECOND, MILLISECOND
        ID_SPLIT_DT = 6,      // IN => YEAR ... MILLISECOND
        ID_DAY_OF_WEEK = 7,   // IN -> INT, 0 Sunday to 6 Saturday
    };

    static constexpr char const* GroupName = "Date and Time";

    // Returns 0 done, 2 failed (the SPLIT functions also without an
    // interpreter to write their outputs, then without a message), 3 for an
    // unknown id (243).
    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
