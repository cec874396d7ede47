#pragma once

// Argument-count and function-code checks shared by the standard built-in
// function groups.
// Internal to the library: not exported.
#include "BuiltInFunctionContext.h"
#include "VMFunc.h"

// 0 when exactly `required` arguments came; otherwise logs "Function requires
// <required> argument(s)." at the call as a whole and gives 2.
inline unsigned VMFuncRequireArguments(CVMFunc const& group, CErrorLog& log, CBuiltInFunctionContext& context,
                                       unsigned char argumentCount, int required)
{
    if (argumentCount == required)
        return 0;
    context.SetArgumentIndex(0);
    group.LogInvalidFunctionArgumentCount(log, context, required);
    return 2;
}

// The same for at least `minimum` arguments: the functions that take any
// number of arguments still read the first ones.
inline unsigned VMFuncRequireAtLeast(CVMFunc const& group, CErrorLog& log, CBuiltInFunctionContext& context,
                                     unsigned char argumentCount, int minimum)
{
    if (argumentCount >= minimum)
        return 0;
    context.SetArgumentIndex(0);
    group.LogInvalidFunctionArgumentCount(log, context, minimum);
    return 2;
}

// A function id the group does not have: logs "invalid function code" at the
// call as a whole and gives 3.
inline unsigned VMFuncRejectFunctionCode(CVMFunc const& group, CErrorLog& log, CBuiltInFunctionContext& context,
                                         char const* groupName, unsigned char id)
{
    context.SetArgumentIndex(0);
    group.LogInvalidFunctionCode(log, context, groupName, id);
    return 3;
}
