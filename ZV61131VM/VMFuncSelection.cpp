// Built-in function group 5: selection functions.
#include "VMFuncSelection.h"

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"

namespace {

CVMFuncSelection s_Selection;

struct SelectionRegistrar {
    SelectionRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_SELECTION, &s_Selection); }
} s_SelectionRegistrar;

char const* const s_SelectionGroupName = "Selection";

char const* const s_SelectionNames[] = {"SEL", "MAX", "MIN", "LIMIT", "MUX"};

// Compares left with right (right may be promoted in place) and tells whether
// the comparison `code` holds; false with failed set when the two cannot be
// compared (the comparison has logged why).
bool Holds(CErrorLog& log, CBuiltInFunctionContext& context, CValue& left, unsigned char code, CValue& right,
           bool& failed)
{
    int const compared = left.CompareValue(log, context, right);
    if (compared == CValue::COMPARE_FAILED) {
        failed = true;
        return false;
    }
    return CValue::ComparisonHolds(code, compared);
}

} // namespace

char const* CVMFuncSelection::GetFunctionName(unsigned char id) const
{
    if (id < ID_SEL || id > ID_MUX)
        return nullptr;
    return s_SelectionNames[id - ID_SEL];
}

unsigned CVMFuncSelection::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                           unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    bool failed = false;
    switch (id) {
    case ID_SEL:
        if (unsigned status = VMFuncRequireArguments(*this, log, context, argumentCount, 3))
            return status;
        result = arguments[0].IsZero() ? arguments[1] : arguments[2];
        return 0;

    case ID_MAX:
    case ID_MIN: {
        if (unsigned status = VMFuncRequireAtLeast(*this, log, context, argumentCount, 1))
            return status;
        // An argument replaces the running result when it compares greater
        // (MAX) or less (MIN); the result may be promoted to the argument's
        // type on the way. A NaN never compares greater or less.
        unsigned char const code = id == ID_MAX ? CValue::BINARY_GT : CValue::BINARY_LT;
        result = arguments[0];
        for (unsigned i = 1; i < argumentCount; ++i) {
            context.SetArgumentIndex(static_cast<int>(i + 1));
            if (Holds(log, context, arguments[i], code, result, failed))
                result = arguments[i];
            else if (failed)
                return 2;
        }
        return 0;
    }

    case ID_LIMIT: {
        if (unsigned status = VMFuncRequireArguments(*this, log, context, argumentCount, 3))
            return status;
        CValue& mn = arguments[0];
        CValue& in = arguments[1];
        CValue& mx = arguments[2];
        context.SetArgumentIndex(1);
        if (Holds(log, context, mn, CValue::BINARY_GT, in, failed)) {
            result = mn;
            return 0;
        }
        if (failed)
            return 2;
        context.SetArgumentIndex(3);
        if (Holds(log, context, mx, CValue::BINARY_LT, in, failed)) {
            result = mx;
            return 0;
        }
        if (failed)
            return 2;
        result = in;
        return 0;
    }

    case ID_MUX: {
        if (unsigned status = VMFuncRequireAtLeast(*this, log, context, argumentCount, 2))
            return status;
        long long k = 0;
        context.SetArgumentIndex(1);
        if (!arguments[0].GetIntegerValue(log, context, k))
            return 2;
        // K out of range is not an error: it is clamped to the first or last input.
        long long const inputs = argumentCount - 1;
        if (k < 0)
            k = 0;
        else if (k >= inputs)
            k = inputs - 1;
        result = arguments[1 + k];
        return 0;
    }

    default:
        return VMFuncRejectFunctionCode(*this, log, context, s_SelectionGroupName, id);
    }
}
