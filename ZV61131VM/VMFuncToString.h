#pragma once

// Built-in function group 9: values to text. Qualities, historic change
// reasons, SQL literals, dates and times by a date/time pattern, and numbers
// by a decimal pattern. The date/time and number formats use the context's
// data format settings (locale and time zone).
#include "VMFunc.h"

class ZV61131VM_API CVMFuncToString : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_QUALITY_TO_STRING = 0,      // QUALITY, FLAG (text only)
        ID_LOG_REASON_TO_STRING = 1,   // REASON
        ID_TO_SQL_LITERAL = 2,         // VALUE
        ID_FORMAT_DATE_TIME = 3,       // VALUE (DT, DATE, TOD), FORMAT (STRING or WSTRING)
        ID_FORMAT_NUMBER = 4,          // VALUE (ANY_REAL or ANY_INTEGRAL), FORMAT (STRING or WSTRING)
    };

    static constexpr char const* GroupName = "ToString";

    // Returns 0 done, 2 failed, 3 for an unknown id (243) and for a change
    // reason without data format settings.
    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
