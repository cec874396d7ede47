// Common behaviour of built-in function and function-block groups.
#include "VMFunc.h"

#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "VMFunctionBlock.h"

// The id is ignored, so this answer holds for the whole group. A group with a function whose
// result can change between calls must override it, or such a call could be evaluated once and
// frozen.
bool CVMFunc::IsInvariant(unsigned char) const
{
    return true;
}

void CVMFunc::LogInvalidFunctionArgumentCount(CErrorLog& log, ErrorLocation const& where, int count) const
{
    log.LogError(where, g_61131VMModule, ZVVM_MSG_FUNCTION_ARGUMENT_COUNT, count);
}

void CVMFunc::LogInvalidFunctionCode(CErrorLog& log, ErrorLocation const& where, char const* groupName,
                                     unsigned char id) const
{
    // A null group name is logged as empty text.
    log.LogError(where, g_61131VMModule, ZVVM_MSG_INVALID_FUNCTION_CODE, groupName ? groupName : "",
                 static_cast<int>(id));
}

CVMFunctionBlock::~CVMFunctionBlock() = default;
