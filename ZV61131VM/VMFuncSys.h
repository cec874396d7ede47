#pragma once

// Built-in function group 11: what a run learns from its interpreter -- the
// run's timestamp (the same for every call within one run), random words, and
// conversion of a DATE_AND_TIME between UTC and the time zone of the client's
// data format settings. Every member needs the interpreter, so none can be
// evaluated by the compiler: no member is invariant.
#include "VMFunc.h"

class ZV61131VM_API CVMFuncSys : public CVMFunc {
public:
    enum FunctionId : unsigned char {
        ID_SYS_GET_TIMESTAMP = 1,       // DATE_AND_TIME of the run
        ID_SYS_GET_DATE = 2,            // DATE of the run
        ID_SYS_GET_TOD = 3,             // TIME_OF_DAY of the run
        ID_SYS_GET_RANDOM_WORD = 4,     // WORD of cryptographic random bits
        ID_SYS_DATE_TIME_TO_LOCAL = 5,  // DT taken as UTC, to the settings' zone
        ID_SYS_DATE_TIME_TO_UTC = 6,    // DT taken as the settings' zone, to UTC
    };

    static constexpr char const* GroupName = "System";

    // False for every id.
    bool IsInvariant(unsigned char id) const override;
    // Returns 0 done, 2 failed (also without an interpreter, then without a
    // message), 3 for an unknown id (243).
    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;
};
