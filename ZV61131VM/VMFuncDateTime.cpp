// The date-and-time built-ins: calendar fields to DATE, TIME_OF_DAY and
// DATE_AND_TIME values and back, and the day of the week.
#include "VMFuncDateTime.h"

#include <cstdint>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"
#include "VirtualMachineExec.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

namespace {

// Runs the calendar built-ins as one group object that registers itself during static
// initialisation. ExecuteFunction looks the id up in a table, checks the argument count against it
// and then switches on the id. The CONCAT cases turn their arguments into integers and put the
// built value in result, while the SPLIT cases leave result alone and write through POINTER
// arguments, which needs an interpreter in the context. The argument index in the context is moved
// before each conversion, so that a logged error names the right parameter.
VMFuncDateTime s_DateTimeFunctions;

// Must stay below s_DateTimeFunctions: objects in one translation unit are initialised in order of
// definition, so the group is constructed before its address is registered.
struct DateTimeRegistrar {
    DateTimeRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_DATE_TIME, &s_DateTimeFunctions); }
} const s_DateTimeRegistrar;

// Two counts are kept because an output takes two vector entries but is one parameter to the user:
// SPLIT_DATE has 1 + 2 * 3 = 7 entries and 1 + 3 = 4 parameters.
struct FunctionInfo {
    char const* m_pName;
    unsigned m_EntryCount;     // argument-vector length
    unsigned m_MessageCount;   // parameters as the user writes them
};

// Indexed directly by function id, so the rows must keep the order of FunctionId; the null name in
// row 0 makes id 0 an unknown function.
FunctionInfo const s_DateTimeFunctionInfo[] = {
    {nullptr, 0, 0},
    {"CONCAT_DATE", 3, 3},
    {"CONCAT_TOD", 4, 4},
    {"CONCAT_DT", 7, 7},
    {"SPLIT_DATE", 7, 4},
    {"SPLIT_TOD", 9, 5},
    {"SPLIT_DT", 15, 7},
    {"DAY_OF_WEEK", 1, 1},
};
constexpr unsigned s_DateTimeFunctionCount = sizeof s_DateTimeFunctionInfo / sizeof s_DateTimeFunctionInfo[0];

constexpr long long DateTimeMillisecondsPerDay = 86400000LL;

// Converts arguments 0 .. count-1 to 32-bit integers, naming each parameter.
bool IntegerArguments(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, unsigned count, int* out)
{
    for (unsigned i = 0; i < count; ++i) {
        // Set before the conversion, so that a failure is reported against this parameter, counted
        // from 1. Elements of out before the failing one are already filled.
        context.SetArgumentIndex(static_cast<int>(i + 1));
        if (!arguments[i].GetIntegerValue(log, context, out[i]))
            return false;
    }
    return true;
}

// The calendar fields of IN, converted in place to DATE_AND_TIME (a DATE
// becomes its midnight).
bool SplitDateAndTime(CErrorLog& log, CBuiltInFunctionContext& context, CValue& in,
                      CZVTimestamp::TimestampStruct& fields)
{
    context.SetArgumentIndex(1);
    if (!in.ChangeTypeToDT(log, context))
        return false;
    // Wrapping multiplication: a value too large for a timestamp must not
    // overflow (negative timestamps split as 1601-01-01).
    long long const time = static_cast<long long>(static_cast<unsigned long long>(in.GetLINT()) *
                                                  static_cast<unsigned long long>(CZVTimeInterval::Millisecond));
    CZVTimestamp::GetTimestampStruct(time, fields);
    return true;
}

// Writes the fields as INT through the output pointers: output j (from 1) is
// the POINTER at entry 2j and is named as parameter j + 1. Stops at the first
// failure.
unsigned WriteOutputs(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, int const* fields,
                      unsigned count)
{
    CVirtualMachineExec* vm = context.GetVMExec();
    if (vm == nullptr)
        return 2;
    for (unsigned j = 1; j <= count; ++j) {
        context.SetArgumentIndex(static_cast<int>(j + 1));
        // For j = 2 this writes fields[1] through entry 4 and names parameter 3. Outputs written
        // before a failure keep their new values.
        if (!vm->SetIntegerValueViaPointer(log, &arguments[2 * j], static_cast<short>(fields[j - 1])))
            return 2;
    }
    return 0;
}

} // namespace

char const* VMFuncDateTime::GetFunctionName(unsigned char id) const
{
    return id < s_DateTimeFunctionCount ? s_DateTimeFunctionInfo[id].m_pName : nullptr;
}

unsigned VMFuncDateTime::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                         unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    context.SetArgumentIndex(0);
    // This test has to come before the table row is read, since an id past the end has no row.
    if (GetFunctionName(id) == nullptr)
        return VMFuncRejectFunctionCode(*this, log, context, GroupName, id);
    FunctionInfo const& info = s_DateTimeFunctionInfo[id];
    // The vector length is compared with the entry count, but the message quotes the number of
    // parameters the user would write.
    if (argumentCount != info.m_EntryCount || arguments == nullptr) {
        LogInvalidFunctionArgumentCount(log, context, static_cast<int>(info.m_MessageCount));
        return 2;
    }

    // Seven elements cover the longest case, CONCAT_DT; the shorter ones fill only the front.
    int in[7] = {};
    switch (id) {
    case ID_CONCAT_DATE: {
        if (!IntegerArguments(log, context, arguments, 3, in))
            return 2;
        CZVTimestamp date;
        if (!date.SetDate(static_cast<unsigned>(in[0]), static_cast<unsigned>(in[1]), static_cast<unsigned>(in[2]))) {
            // IntegerArguments left the index at the last parameter. It goes back to 0 because the
            // fields are refused as a combination, not one parameter alone.
            context.SetArgumentIndex(0);
            log.LogError(context, g_61131VMModule, ZVVM_MSG_INVALID_DATE_VALUE, in[0], in[1], in[2]);
            return 2;
        }
        // A DATE holds whole days, so the millisecond time is divided down: 172800000 ms becomes
        // day 2.
        result.SetInteger(date.GetVMTimeMS() / DateTimeMillisecondsPerDay, ET_DATE);
        return 0;
    }
    case ID_CONCAT_TOD: {
        if (!IntegerArguments(log, context, arguments, 4, in))
            return 2;
        // 32-bit arithmetic without a range check; unsigned so that it wraps.
        uint32_t const ms = 3600000u * static_cast<uint32_t>(in[0]) + 60000u * static_cast<uint32_t>(in[1]) +
                            1000u * static_cast<uint32_t>(in[2]) + static_cast<uint32_t>(in[3]);
        // 1 h 2 min 3 s 4 ms gives 3600000 + 120000 + 3000 + 4 = 3723004.
        result.SetInteger(ms, ET_TIME_OF_DAY);
        return 0;
    }
    case ID_CONCAT_DT: {
        if (!IntegerArguments(log, context, arguments, 7, in))
            return 2;
        CZVTimestamp time;
        if (!time.SetDateAndHHMMSSFFF(static_cast<unsigned>(in[0]), static_cast<unsigned>(in[1]),
                                      static_cast<unsigned>(in[2]), static_cast<unsigned>(in[3]),
                                      static_cast<unsigned>(in[4]), static_cast<unsigned>(in[5]),
                                      static_cast<unsigned>(in[6]))) {
            context.SetArgumentIndex(0);
            log.LogError(context, g_61131VMModule, ZVVM_MSG_INVALID_DATE_AND_TIME_VALUE, in[0], in[1], in[2], in[3],
                         in[4], in[5], in[6]);
            return 2;
        }
        result.SetInteger(time.GetVMTimeMS(), ET_DATE_AND_TIME);
        return 0;
    }
    case ID_SPLIT_DATE:
    case ID_SPLIT_DT: {
        CZVTimestamp::TimestampStruct fields;
        if (!SplitDateAndTime(log, context, arguments[0], fields))
            return 2;
        int const out[7] = {
            static_cast<int>(fields.Year),   static_cast<int>(fields.Month),  static_cast<int>(fields.Day),
            static_cast<int>(fields.Hour),   static_cast<int>(fields.Minute), static_cast<int>(fields.Second),
            static_cast<int>(fields.Millisecond),
        };
        // Both functions share the same field order, so SPLIT_DATE simply stops after the first
        // three: year, month and day.
        return WriteOutputs(log, context, arguments, out, id == ID_SPLIT_DATE ? 3 : 7);
    }
    case ID_SPLIT_TOD: {
        if (!IntegerArguments(log, context, arguments, 1, in))
            return 2;
        int const ms = in[0];
        // Each remainder drops the larger units before the division: 3723004 gives 1 hour, 123004
        // / 60000 = 2 minutes, 3004 / 1000 = 3 seconds and 4 milliseconds.
        int const out[4] = {ms / 3600000, ms % 3600000 / 60000, ms % 60000 / 1000, ms % 1000};
        return WriteOutputs(log, context, arguments, out, 4);
    }
    // Only id 7 can arrive here, because the name check has already refused ids without a table
    // row.
    default: {   // DAY_OF_WEEK
        CZVTimestamp::TimestampStruct fields;
        if (!SplitDateAndTime(log, context, arguments[0], fields))
            return 2;
        result.SetInteger(fields.DayOfWeek, ET_INT);
        return 0;
    }
    }
}
