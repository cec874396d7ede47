// Built-in function group 2: arithmetic functions.
#include "VMFuncArithmetic.h"

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"

namespace {

CVMFuncArithmetic s_Arithmetic;

// Registers the group during static initialization. The executor is declared above it in the same
// file and so is constructed first, and its static lifetime suits a table that keeps only the
// pointer.
struct ArithmeticRegistrar {
    ArithmeticRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_ARITHMETIC, &s_Arithmetic); }
} s_ArithmeticRegistrar;

char const* const s_ArithmeticGroupName = "Arithmetic";

// Indexed by id - ID_ADD, so the order must follow FunctionId: MOVE, id 7, is entry 6.
char const* const s_ArithmeticNames[] = {"ADD", "SUB", "MUL", "DIV", "MOD", "EXPT", "MOVE"};

} // namespace

char const* CVMFuncArithmetic::GetFunctionName(unsigned char id) const
{
    if (id < ID_ADD || id > ID_MOVE)
        return nullptr;
    return s_ArithmeticNames[id - ID_ADD];
}

unsigned CVMFuncArithmetic::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                            unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    // Checked before the argument count, so an unknown id gives 3 even when the arguments are
    // wrong too.
    if (id < ID_ADD || id > ID_MOVE)
        return VMFuncRejectFunctionCode(*this, log, context, s_ArithmeticGroupName, id);

    switch (id) {
    case ID_ADD:
    case ID_MUL:
    case ID_MOVE:
        if (unsigned status = VMFuncRequireAtLeast(*this, log, context, argumentCount, 1))
            return status;
        // The count check above must come first, as arguments may be null. result then gathers the
        // value: ADD of 2, 3 and 4 goes 2, 5, 9, and a single argument comes back as it is.
        result = arguments[0];
        if (id == ID_MOVE)
            return 0;
        // Extensible: each further argument in turn; the first failure stops.
        for (unsigned i = 1; i < argumentCount; ++i) {
            context.SetArgumentIndex(static_cast<int>(i + 1));
            bool const done = id == ID_ADD ? result.Add(log, context, arguments[i])
                                           : result.Mul(log, context, arguments[i]);
            if (!done)
                return 2;
        }
        return 0;

    default: {   // SUB, DIV, MOD, EXPT: the second argument only
        if (unsigned status = VMFuncRequireAtLeast(*this, log, context, argumentCount, 2))
            return status;
        result = arguments[0];
        CValue& right = arguments[1];
        // Argument positions count from 1, so a failure is reported at the right operand.
        context.SetArgumentIndex(2);
        bool done = false;
        switch (id) {
        case ID_SUB: done = result.Sub(log, context, right); break;
        case ID_DIV: done = result.Div(log, context, right); break;
        case ID_MOD: done = result.Mod(log, context, right); break;
        // Only EXPT is left here: the range check and the outer cases have dealt with the other
        // ids.
        default: done = result.Pow(log, context, right); break;
        }
        return done ? 0 : 2;
    }
    }
}
