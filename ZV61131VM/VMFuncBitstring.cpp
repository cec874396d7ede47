// Built-in function group 3: bit shifts and rotations.
#include "VMFuncBitstring.h"

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"

namespace {

CVMFuncBitstring s_Bitstring;

struct BitstringRegistrar {
    BitstringRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_BITSTRING, &s_Bitstring); }
} s_BitstringRegistrar;

char const* const s_BitstringNames[] = {"SHL", "SHR", "ROR", "ROL"};

} // namespace

char const* CVMFuncBitstring::GetFunctionName(unsigned char id) const
{
    if (id < ID_SHL || id > ID_ROL)
        return nullptr;
    return s_BitstringNames[id - ID_SHL];
}

unsigned CVMFuncBitstring::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                           unsigned char argumentCount, CValue* arguments, CValue& result)
{
    if (unsigned status = VMFuncRequireArguments(*this, log, context, argumentCount, 2))
        return status;
    result = arguments[0];
    int count = 0;
    context.SetArgumentIndex(2);
    if (!arguments[1].GetIntegerValue(log, context, count))
        return 2;
    // The shift refuses an id it does not know ("Invalid Bitstring function
    // code") like a type it cannot shift.
    context.SetArgumentIndex(1);
    return result.ShiftOperation(log, context, context.GetFunctionId(), count) ? 0 : 2;
}
