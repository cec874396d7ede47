#pragma once

// The base of a group of built-in functions. A group executes and names its
// members by a one-byte id; CBuiltInFunctions maps the group number of a call
// instruction to the group's single executor object. Executors hold no state
// and are never owned by a table: they must outlive every table they are
// registered in.
#include "ZV61131VMExport.h"

class CBuiltInFunctionContext;
class CErrorLog;
class CValue;
class ErrorLocation;

class ZV61131VM_API CVMFunc {
public:
    // Whether function id always gives the same result for the same
    // arguments, so a call with constant arguments may be evaluated once by
    // the compiler. True unless a group says otherwise.
    virtual bool IsInvariant(unsigned char id) const;

    // Runs function context.GetFunctionId() on argumentCount values at
    // arguments (consecutive data-stack entries, may be converted in place;
    // null when there are none) and stores its value in result. Returns a
    // VMStatus: 0 done, 2 failed (a message has been logged at the context),
    // 3 unknown id or other fatal failure, 6 suspend the run after the call.
    virtual unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                                     CValue* arguments, CValue& result) = 0;

    // The member's name, null for an id the group does not know.
    virtual char const* GetFunctionName(unsigned char id) const = 0;

    // Logs "Function requires <count> argument(s)." at where.
    void LogInvalidFunctionArgumentCount(CErrorLog& log, ErrorLocation const& where, int count) const;
    // Logs "Invalid <groupName> function code '<id>'." at where.
    void LogInvalidFunctionCode(CErrorLog& log, ErrorLocation const& where, char const* groupName,
                                unsigned char id) const;

protected:
    CVMFunc() = default;
    CVMFunc(CVMFunc const&) = default;
    CVMFunc& operator=(CVMFunc const&) = default;
    // Executors are never deleted through this base.
    ~CVMFunc() = default;
};
