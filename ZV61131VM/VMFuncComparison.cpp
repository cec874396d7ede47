// Built-in function group 6: chained comparisons.
#include "VMFuncComparison.h"

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"

namespace {

CVMFuncComparison s_Comparison;

struct ComparisonRegistrar {
    ComparisonRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_COMPARISON, &s_Comparison); }
} s_ComparisonRegistrar;

char const* const s_ComparisonGroupName = "Comparison";

struct Comparison {
    char const* m_pName;
    unsigned char m_Code;   // CValue::BinaryOperationCode
};

Comparison const s_Comparisons[] = {
    {"GT", CValue::BINARY_GT}, {"GE", CValue::BINARY_GE}, {"EQ", CValue::BINARY_EQ},
    {"LE", CValue::BINARY_LE}, {"LT", CValue::BINARY_LT}, {"NE", CValue::BINARY_NE},
};

} // namespace

char const* CVMFuncComparison::GetFunctionName(unsigned char id) const
{
    if (id < ID_GT || id > ID_NE)
        return nullptr;
    return s_Comparisons[id - ID_GT].m_pName;
}

unsigned CVMFuncComparison::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                            unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    if (id < ID_GT || id > ID_NE)
        return VMFuncRejectFunctionCode(*this, log, context, s_ComparisonGroupName, id);
    unsigned char const code = s_Comparisons[id - ID_GT].m_Code;
    // Every adjacent pair is compared (a later pair that cannot be compared
    // is reported even after a pair that does not hold); fewer than two
    // arguments leave nothing to compare and hold.
    bool holds = true;
    for (unsigned i = 1; i < argumentCount; ++i) {
        context.SetArgumentIndex(static_cast<int>(i + 1));
        int const compared = arguments[i - 1].CompareValue(log, context, arguments[i]);
        if (compared == CValue::COMPARE_FAILED)
            return 2;
        if (!CValue::ComparisonHolds(code, compared))
            holds = false;
    }
    result.SetBool(holds);
    return 0;
}
