// Built-in function group 8: BCD conversions.
#include "VMFuncTypeConv.h"

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"

namespace {

CVMFuncTypeConv s_TypeConv;

struct TypeConvRegistrar {
    TypeConvRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_TYPE_CONV, &s_TypeConv); }
} s_TypeConvRegistrar;

char const* const s_TypeConvGroupName = "Conversion";

// One row per function. m_From and m_To are the types before and after, m_Digits the number of
// decimal digits the bit string holds, two per byte: 4 for a WORD, 16 for an LWORD.
struct Conversion {
    char const* m_pName;
    bool m_bToInteger;   // BCD to integer, else integer to BCD
    ElementaryType m_From;
    int m_Digits;
    ElementaryType m_To;
};

// Row order must follow the FunctionId enum, because a row is found as id - 1: ID_INT_TO_BCD_WORD
// (6) uses row 5.
Conversion const s_Conversions[] = {
    {"BYTE_BCD_TO_SINT", true, ET_BYTE, 2, ET_SINT},
    {"WORD_BCD_TO_INT", true, ET_WORD, 4, ET_INT},
    {"DWORD_BCD_TO_DINT", true, ET_DWORD, 8, ET_DINT},
    {"LWORD_BCD_TO_LINT", true, ET_LWORD, 16, ET_LINT},
    {"SINT_TO_BCD_BYTE", false, ET_SINT, 2, ET_BYTE},
    {"INT_TO_BCD_WORD", false, ET_INT, 4, ET_WORD},
    {"DINT_TO_BCD_DWORD", false, ET_DINT, 8, ET_DWORD},
    {"LINT_TO_BCD_LWORD", false, ET_LINT, 16, ET_LWORD},
};

} // namespace

char const* CVMFuncTypeConv::GetFunctionName(unsigned char id) const
{
    // Id 0 is unused in this group, so both ends are checked before the subtraction makes an
    // index.
    if (id < ID_BYTE_BCD_TO_SINT || id > ID_LINT_TO_BCD_LWORD)
        return nullptr;
    return s_Conversions[id - ID_BYTE_BCD_TO_SINT].m_pName;
}

unsigned CVMFuncTypeConv::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                          unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    if (id < ID_BYTE_BCD_TO_SINT || id > ID_LINT_TO_BCD_LWORD)
        return VMFuncRejectFunctionCode(*this, log, context, s_TypeConvGroupName, id);
    if (unsigned status = VMFuncRequireAtLeast(*this, log, context, argumentCount, 1))
        return status;
    Conversion const& c = s_Conversions[id - ID_BYTE_BCD_TO_SINT];
    // The conversions work in place, so the argument is first copied into result and arguments[0]
    // keeps its value. WORD 16#1234 becomes INT 1234, and the reverse function restores the WORD.
    result = arguments[0];
    context.SetArgumentIndex(1);
    bool const done = c.m_bToInteger ? result.BCDToInt(log, context, c.m_From, c.m_Digits, c.m_To)
                                     : result.IntToBCD(log, context, c.m_From, c.m_Digits, c.m_To);
    return done ? 0 : 2;
}
