// The system built-ins: the run's timestamp, random words and time-zone
// conversion of DATE_AND_TIME values.
#include "VMFuncSys.h"

#include <cstdint>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "DataFormatSettings.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"
#include "VirtualMachineExec.h"
#include "ZVRandomGenerator.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

namespace {

CVMFuncSys s_SysFunctions;

struct SysRegistrar {
    SysRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_SYS, &s_SysFunctions); }
} const s_SysRegistrar;

char const* const s_SysNames[] = {
    nullptr,
    "SYS_GET_TIMESTAMP",
    "SYS_GET_DATE",
    "SYS_GET_TOD",
    "SYS_GET_RANDOM_WORD",
    "SYS_DATE_TIME_TO_LOCAL",
    "SYS_DATE_TIME_TO_UTC",
};
constexpr unsigned s_SysNameCount = sizeof s_SysNames / sizeof s_SysNames[0];

constexpr long long SysMillisecondsPerDay = 86400000LL;

// Converts the DATE_AND_TIME (or value convertible to one) in place between
// UTC and the zone of the context's settings.
unsigned ConvertDateTime(CErrorLog& log, CBuiltInFunctionContext& context, CValue& value, CValue& result,
                         bool toLocal)
{
    context.SetArgumentIndex(1);
    if (!value.ChangeTypeToDT(log, context))
        return 2;
    CDataFormatSettings const* settings = context.GetDataFormatSettings();
    if (settings == nullptr)
        return 2;
    // Wrapping multiplication: a value too large for a timestamp must not
    // overflow; the zone conversion clamps it at the ends of the range.
    CZVTimestamp time(static_cast<long long>(static_cast<unsigned long long>(value.GetLINT()) *
                                             static_cast<unsigned long long>(CZVTimeInterval::Millisecond)));
    if (toLocal)
        time.ToLocalTime(&settings->GetTimeZone());
    else
        time.ToUTC(&settings->GetTimeZone());
    result.SetInteger(time.GetVMTimeMS(), ET_DATE_AND_TIME);
    return 0;
}

} // namespace

bool CVMFuncSys::IsInvariant(unsigned char) const
{
    return false;
}

char const* CVMFuncSys::GetFunctionName(unsigned char id) const
{
    return id < s_SysNameCount ? s_SysNames[id] : nullptr;
}

unsigned CVMFuncSys::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                                     CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    context.SetArgumentIndex(0);
    if (GetFunctionName(id) == nullptr)
        return VMFuncRejectFunctionCode(*this, log, context, GroupName, id);
    // Nothing here can be computed without a run (the compiler asks with no
    // interpreter).
    CVirtualMachineExec const* vm = context.GetVMExec();
    if (vm == nullptr)
        return 2;
    unsigned const required = (id == ID_SYS_DATE_TIME_TO_LOCAL || id == ID_SYS_DATE_TIME_TO_UTC) ? 1 : 0;
    if (unsigned status = VMFuncRequireArguments(*this, log, context, argumentCount, static_cast<int>(required)))
        return status;

    long long const now = vm->GetCurrentTimestampMS();
    switch (id) {
    case ID_SYS_GET_TIMESTAMP: result.SetInteger(now, ET_DATE_AND_TIME); return 0;
    case ID_SYS_GET_DATE: result.SetInteger(now / SysMillisecondsPerDay, ET_DATE); return 0;
    case ID_SYS_GET_TOD: result.SetInteger(now % SysMillisecondsPerDay, ET_TIME_OF_DAY); return 0;
    case ID_SYS_GET_RANDOM_WORD: {
        uint16_t word = 0;
        if (!ZVRandomGenerator::GenerateRandom(sizeof word, &word)) {
            log.LogError(context, g_61131VMModule, ZVVM_MSG_INTERNAL_LOGIC_ERROR, "Random number generator failed");
            return 2;
        }
        result.SetInteger(word, ET_WORD);
        return 0;
    }
    case ID_SYS_DATE_TIME_TO_LOCAL: return ConvertDateTime(log, context, arguments[0], result, true);
    default: return ConvertDateTime(log, context, arguments[0], result, false);
    }
}
