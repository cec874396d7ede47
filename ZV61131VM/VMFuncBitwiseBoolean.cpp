// Built-in function group 4: AND, OR and XOR.
#include "VMFuncBitwiseBoolean.h"

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"

namespace {

// Must stay above the registrar, which hands out its address during static initialization.
CVMFuncBitwiseBoolean s_BitwiseBoolean;

struct BitwiseBooleanRegistrar {
    BitwiseBooleanRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_BITWISE_BOOLEAN, &s_BitwiseBoolean); }
} s_BitwiseBooleanRegistrar;

char const* const s_BitwiseBooleanGroupName = "Bitwise Boolean";

// Kept in FunctionId order, since the name is found at id - ID_AND.
char const* const s_BitwiseBooleanNames[] = {"AND", "OR", "XOR"};

} // namespace

char const* CVMFuncBitwiseBoolean::GetFunctionName(unsigned char id) const
{
    if (id < ID_AND || id > ID_XOR)
        return nullptr;
    return s_BitwiseBooleanNames[id - ID_AND];
}

unsigned CVMFuncBitwiseBoolean::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                                unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    if (id < ID_AND || id > ID_XOR)
        return VMFuncRejectFunctionCode(*this, log, context, s_BitwiseBooleanGroupName, id);
    // At least one argument is needed because the first one seeds the result; with no others it is
    // returned unchanged.
    if (unsigned status = VMFuncRequireAtLeast(*this, log, context, argumentCount, 1))
        return status;
    result = arguments[0];
    // Works from left to right: AND of 12, 10 and 8 goes 12, 8, 8. There is no early stop once the
    // outcome is settled, so a later argument that cannot be combined still fails the call.
    for (unsigned i = 1; i < argumentCount; ++i) {
        context.SetArgumentIndex(static_cast<int>(i + 1));
        bool done = false;
        switch (id) {
        case ID_AND: done = result.LogicalAnd(log, context, arguments[i]); break;
        case ID_OR: done = result.LogicalOr(log, context, arguments[i]); break;
        default: done = result.LogicalXor(log, context, arguments[i]); break;
        }
        // result may already hold a partial value here, so callers must go by the status.
        if (!done)
            return 2;
    }
    return 0;
}
