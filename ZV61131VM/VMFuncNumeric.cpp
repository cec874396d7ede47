// Built-in function group 1: numeric functions.
#include "VMFuncNumeric.h"

#include <cmath>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"
#include "ZVRoundFloat.h"

namespace {

// Computes the numeric built-ins on the first argument, with a second one for ATAN2, ROUND and
// ROUNDSD. ExecuteFunction rejects ids outside the group, checks the argument count and switches
// on the id; ABS, SIGN and the two-argument functions have their own cases, and the rest share one
// path that takes a pair of function pointers from UnaryMathOf. Apart from ABS and SIGN, the
// operand type picks the precision, and a failed conversion ends the call with status 2.
CVMFuncNumeric s_Numeric;

// Registration takes the address of s_Numeric, which is defined above it and is therefore
// constructed first.
struct NumericRegistrar {
    NumericRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_NUMERIC, &s_Numeric); }
} s_NumericRegistrar;

char const* const s_NumericGroupName = "Numeric";

// Entry 0 belongs to ID_ABS = 1, so the order must match FunctionId: ROUND, id 16, is entry 15.
char const* const s_NumericNames[] = {
    "ABS", "SQRT", "LN", "LOG", "EXP", "SIN", "COS", "TAN", "ASIN",
    "ACOS", "ATAN", "CEILING", "FLOOR", "SIGN", "ATAN2", "ROUND", "ROUNDSD",
};

// The single- and double-precision forms of the one-argument functions.
struct UnaryMath {
    float (*m_Single)(float);
    double (*m_Double)(double);
};

// The lambdas capture nothing and so convert to plain function pointers; their parameter type
// selects the float or double overload, which keeps REAL work in single precision.
UnaryMath UnaryMathOf(unsigned char id)
{
    switch (id) {
    case CVMFuncNumeric::ID_SQRT: return {[](float x) { return std::sqrt(x); }, [](double x) { return std::sqrt(x); }};
    case CVMFuncNumeric::ID_LN: return {[](float x) { return std::log(x); }, [](double x) { return std::log(x); }};
    case CVMFuncNumeric::ID_LOG:
        return {[](float x) { return std::log10(x); }, [](double x) { return std::log10(x); }};
    case CVMFuncNumeric::ID_EXP: return {[](float x) { return std::exp(x); }, [](double x) { return std::exp(x); }};
    case CVMFuncNumeric::ID_SIN: return {[](float x) { return std::sin(x); }, [](double x) { return std::sin(x); }};
    case CVMFuncNumeric::ID_COS: return {[](float x) { return std::cos(x); }, [](double x) { return std::cos(x); }};
    case CVMFuncNumeric::ID_TAN: return {[](float x) { return std::tan(x); }, [](double x) { return std::tan(x); }};
    case CVMFuncNumeric::ID_ASIN:
        return {[](float x) { return std::asin(x); }, [](double x) { return std::asin(x); }};
    case CVMFuncNumeric::ID_ACOS:
        return {[](float x) { return std::acos(x); }, [](double x) { return std::acos(x); }};
    case CVMFuncNumeric::ID_ATAN:
        return {[](float x) { return std::atan(x); }, [](double x) { return std::atan(x); }};
    case CVMFuncNumeric::ID_CEILING:
        return {[](float x) { return std::ceil(x); }, [](double x) { return std::ceil(x); }};
    // Any id without a case above would be computed as FLOOR, so a new one-argument function needs
    // its own case here.
    default:   // ID_FLOOR
        return {[](float x) { return std::floor(x); }, [](double x) { return std::floor(x); }};
    }
}

} // namespace

char const* CVMFuncNumeric::GetFunctionName(unsigned char id) const
{
    if (id < ID_ABS || id > ID_ROUNDSD)
        return nullptr;
    return s_NumericNames[id - ID_ABS];
}

unsigned CVMFuncNumeric::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                         unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    if (id < ID_ABS || id > ID_ROUNDSD)
        return VMFuncRejectFunctionCode(*this, log, context, s_NumericGroupName, id);
    // The ids from ATAN2 upward, 15 to 17, are the ones with two arguments; a one-argument
    // function added after them would break this test.
    int const required = id >= ID_ATAN2 ? 2 : 1;
    // Has to precede the reference to arguments[0] below, since the vector may hold too few
    // entries.
    if (unsigned status = VMFuncRequireArguments(*this, log, context, argumentCount, required))
        return status;

    CValue& in = arguments[0];
    context.SetArgumentIndex(1);
    switch (id) {
    case ID_ABS:
        // Works on a copy, so the argument keeps its sign and the result keeps the argument's
        // type.
        result = in;
        if (result.IsNegative() && !result.Negate(log, context))
            return 2;
        return 0;

    case ID_SIGN:
        // The result is a SINT whatever the type of the argument.
        if (in.IsNegative())
            result.SetInteger(-1, ET_SINT);
        else if (in.IsZero())
            result.SetInteger(0, ET_SINT);
        else
            result.SetInteger(1, ET_SINT);
        return 0;

    case ID_ATAN2: {
        CValue& x = arguments[1];
        // Single precision needs both operands to be REAL; if only one is, both go through LREAL.
        if (in.GetType() == ET_REAL && x.GetType() == ET_REAL) {
            result.SetFloat(std::atan2(in.GetREAL(), x.GetREAL()));
            return 0;
        }
        if (!in.ChangeTypeToLREAL(log, context))
            return 2;
        context.SetArgumentIndex(2);
        if (!x.ChangeTypeToLREAL(log, context))
            return 2;
        result.SetDouble(std::atan2(in.GetLREAL(), x.GetLREAL()));
        return 0;
    }

    case ID_ROUND:
    case ID_ROUNDSD: {
        bool const decimalPlaces = id == ID_ROUND;
        // N is converted before IN, so the index starts at 2 and returns to 1 ahead of the IN
        // conversion. When both are unusable, the error names N.
        context.SetArgumentIndex(2);
        if (!arguments[1].ChangeTypeToDINT(log, context))
            return 2;
        int const digits = arguments[1].GetDINT();
        if (in.GetType() == ET_REAL) {
            result.SetFloat(ZVRoundFloat::RoundFloat(in.GetREAL(), digits, decimalPlaces));
            return 0;
        }
        context.SetArgumentIndex(1);
        if (!in.ChangeTypeToLREAL(log, context))
            return 2;
        result.SetDouble(ZVRoundFloat::RoundDouble(in.GetLREAL(), digits, decimalPlaces));
        return 0;
    }

    default: {   // SQRT to FLOOR
        // Only ids 2 to 13 get this far, because ABS, SIGN and the two-argument functions returned
        // in their own cases.
        UnaryMath const math = UnaryMathOf(id);
        if (in.GetType() == ET_REAL) {
            result.SetFloat(math.m_Single(in.GetREAL()));
            return 0;
        }
        if (!in.ChangeTypeToLREAL(log, context))
            return 2;
        result.SetDouble(math.m_Double(in.GetLREAL()));
        return 0;
    }
    }
}
