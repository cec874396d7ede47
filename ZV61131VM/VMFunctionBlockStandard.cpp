// The standard function blocks of group FB 1.
#include "VMFunctionBlockStandard.h"

#include <cstdint>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "MemoryRef.h"
#include "VMInstructionSet.h"
#include "Value.h"
#include "VirtualMachineExec.h"

namespace {

// Milliseconds from start to now. Both come from logic memory that user code
// may have overwritten, so the difference wraps instead of overflowing.
long long StandardElapsed(long long now, long long start)
{
    // A start later than now gives a negative result, such as 100 - 300 = -200, which stays below
    // a positive PT and so does not end the timing.
    return static_cast<long long>(static_cast<uint64_t>(now) - static_cast<uint64_t>(start));
}

// Input conversions: each names its 1-based parameter in the context first,
// so a refused conversion is logged as "Function Block TON Parameter 2".
bool BoolInput(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, int index, bool& out)
{
    context.SetArgumentIndex(index + 1);
    return arguments[index].GetBoolValue(log, context, out);
}

bool IntInput(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, int index, short& out)
{
    context.SetArgumentIndex(index + 1);
    return arguments[index].GetIntegerValue(log, context, out);
}

bool TimeInput(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, int index, long long& out)
{
    context.SetArgumentIndex(index + 1);
    return arguments[index].GetTimeValue(log, context, out);
}

// The number of parameters (inputs and outputs) of each block, by id - 1.
constexpr unsigned char s_StandardParameterCount[] = {3, 3, 2, 2, 5, 5, 4, 4, 4};
// The parameter counts, names and data sizes are all indexed by id - 1 and must list the blocks in
// the same order; the names also determine how many ids are known.
constexpr char const* s_StandardNames[] = {"SR", "RS", "R_TRIG", "F_TRIG", "CTU", "CTD", "TP", "TON", "TOF"};
constexpr unsigned s_StandardDataSize[] = {
    CVMFunctionBlockStandard::SR_SIZE,      CVMFunctionBlockStandard::RS_SIZE,
    CVMFunctionBlockStandard::TRIG_SIZE,    CVMFunctionBlockStandard::TRIG_SIZE,
    CVMFunctionBlockStandard::COUNTER_SIZE, CVMFunctionBlockStandard::COUNTER_SIZE,
    CVMFunctionBlockStandard::TIMER_SIZE,   CVMFunctionBlockStandard::TIMER_SIZE,
    CVMFunctionBlockStandard::TIMER_SIZE,
};
constexpr unsigned s_StandardBlockCount = sizeof s_StandardNames / sizeof s_StandardNames[0];

// Guards the id - 1 lookups: id 0 would otherwise index before the start of a table.
bool IsKnownId(unsigned char id)
{
    return id >= 1 && id <= s_StandardBlockCount;
}

// The library's executor, entered into the default table while the library
// is loaded and taken out again before it is destroyed.
CVMFunctionBlockStandard s_StandardFunctionBlocks;

// Defined after the executor in the same source file, so it is constructed later and destroyed
// earlier. Its destructor thus clears the table entry while the executor still exists.
struct StandardFunctionBlocksRegistration {
    StandardFunctionBlocksRegistration()
    {
        CBuiltInFunctions::RegisterDefaultFunctionBlockGroup(FB_GROUP_STANDARD, &s_StandardFunctionBlocks);
    }
    ~StandardFunctionBlocksRegistration()
    {
        CBuiltInFunctions::RegisterDefaultFunctionBlockGroup(FB_GROUP_STANDARD, nullptr);
    }
} s_StandardRegistration;

} // namespace

CVMFunctionBlockStandard::~CVMFunctionBlockStandard() = default;

unsigned CVMFunctionBlockStandard::GetDataSize(unsigned char id) const
{
    return IsKnownId(id) ? s_StandardDataSize[id - 1] : 0;
}

char const* CVMFunctionBlockStandard::GetName(unsigned char id) const
{
    // Unknown ids yield printable text instead of null, so the result can go into a message
    // without a null check.
    return IsKnownId(id) ? s_StandardNames[id - 1] : "???";
}

// Checks the id and the argument count once for all blocks, so the methods it calls index
// arguments[] without further checks. They share one pattern: convert the inputs, compute from the
// stored state, write the state back, then write the outputs. A refused input therefore leaves the
// instance untouched, while a refused output comes after the new state is stored.
unsigned CVMFunctionBlockStandard::ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                                        CMemoryRef& instance, unsigned /*dataSize*/,
                                                        unsigned char argumentCount, CValue* arguments,
                                                        CErrorLog& log)
{
    unsigned char const id = context.GetFunctionId();
    if (!IsKnownId(id))
        return VM_STATUS_FATAL;
    // The argument vector comes from byte code: never read past it.
    if (arguments == nullptr || argumentCount < s_StandardParameterCount[id - 1]) {
        context.SetArgumentIndex(0);
        log.LogError(context, g_61131VMModule, ZVVM_MSG_FUNCTION_ARGUMENT_COUNT,
                     static_cast<int>(s_StandardParameterCount[id - 1]));
        return VM_STATUS_FATAL;
    }
    switch (id) {
    case FB_SR:
        return ExecuteSR(vm, context, instance, arguments, log);
    case FB_RS:
        return ExecuteRS(vm, context, instance, arguments, log);
    case FB_R_TRIG:
        return ExecuteTrigger(vm, context, instance, arguments, log, true);
    case FB_F_TRIG:
        return ExecuteTrigger(vm, context, instance, arguments, log, false);
    case FB_CTU:
        return ExecuteCounter(vm, context, instance, arguments, log, true);
    case FB_CTD:
        return ExecuteCounter(vm, context, instance, arguments, log, false);
    // TP, TON and TOF remain; they share one instance layout and are told apart by id.
    default:
        return ExecuteTimer(vm, context, instance, arguments, log, id);
    }
}

unsigned CVMFunctionBlockStandard::ExecuteSR(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                             CMemoryRef& instance, CValue* arguments, CErrorLog& log)
{
    bool s1 = false;
    bool r = false;
    if (!BoolInput(log, context, arguments, 0, s1) || !BoolInput(log, context, arguments, 1, r))
        return VM_STATUS_FATAL;
    // Set wins: with S1 and R both TRUE, Q1 becomes TRUE. The stored Q1 is the previous call's
    // output and must be read before it is overwritten below.
    bool const q1 = s1 || (instance.GetBOOLAtOffset(SR_Q1) && !r);
    instance.SetBOOLAtOffset(SR_S1, s1);
    instance.SetBOOLAtOffset(SR_R, r);
    instance.SetBOOLAtOffset(SR_Q1, q1);
    return vm.SetBoolValueViaPointer(log, &arguments[2], q1) ? VM_STATUS_CONTINUE : VM_STATUS_FATAL;
}

unsigned CVMFunctionBlockStandard::ExecuteRS(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                             CMemoryRef& instance, CValue* arguments, CErrorLog& log)
{
    bool s = false;
    bool r1 = false;
    if (!BoolInput(log, context, arguments, 0, s) || !BoolInput(log, context, arguments, 1, r1))
        return VM_STATUS_FATAL;
    // Reset wins: with S and R1 both TRUE, Q1 becomes FALSE. With both FALSE the stored Q1 is
    // kept.
    bool const q1 = !r1 && (s || instance.GetBOOLAtOffset(RS_Q1));
    instance.SetBOOLAtOffset(RS_S, s);
    instance.SetBOOLAtOffset(RS_R1, r1);
    instance.SetBOOLAtOffset(RS_Q1, q1);
    return vm.SetBoolValueViaPointer(log, &arguments[2], q1) ? VM_STATUS_CONTINUE : VM_STATUS_FATAL;
}

unsigned CVMFunctionBlockStandard::ExecuteTrigger(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                                  CMemoryRef& instance, CValue* arguments, CErrorLog& log,
                                                  bool rising)
{
    bool clk = false;
    if (!BoolInput(log, context, arguments, 0, clk))
        return VM_STATUS_FATAL;
    // Must be read before it is replaced below, since the edge is the difference between it and
    // CLK. For R_TRIG, CLK of FALSE, TRUE, TRUE gives Q of FALSE, TRUE, FALSE.
    bool const m = instance.GetBOOLAtOffset(TRIG_M);
    // M remembers CLK for R_TRIG and NOT CLK for F_TRIG, so a fresh (all-zero)
    // F_TRIG fires on its first call with CLK FALSE.
    bool const q = rising ? (clk && !m) : (!clk && !m);
    instance.SetBOOLAtOffset(TRIG_CLK, clk);
    instance.SetBOOLAtOffset(TRIG_Q, q);
    instance.SetBOOLAtOffset(TRIG_M, rising ? clk : !clk);
    return vm.SetBoolValueViaPointer(log, &arguments[1], q) ? VM_STATUS_CONTINUE : VM_STATUS_FATAL;
}

// Both counters take pulse, reset or load, PV, Q and CV in this order, which is why one method
// serves them. CTU counts from 0 up to PV, CTD from PV down to 0.
unsigned CVMFunctionBlockStandard::ExecuteCounter(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                                  CMemoryRef& instance, CValue* arguments, CErrorLog& log,
                                                  bool up)
{
    bool pulse = false;   // CU or CD
    bool reset = false;   // R or LD
    short pv = 0;
    if (!BoolInput(log, context, arguments, 0, pulse) || !BoolInput(log, context, arguments, 1, reset) ||
        !IntInput(log, context, arguments, 2, pv))
        return VM_STATUS_FATAL;

    // The detector's first byte is its Q: the pulse input has just risen.
    if (!instance.SetEdgeAtOffset(COUNTER_EDGE, true, pulse))
        return VM_STATUS_FATAL;
    // TRUE only on the call in which the pulse input rises. The detector has advanced even if a
    // reset holds below, so a pulse that rises during a reset is not counted afterwards.
    bool const fired = instance.GetBOOLAtOffset(COUNTER_EDGE);
    short cv = instance.GetINTAtOffset(COUNTER_CV);
    bool q = false;
    if (up) {
        // Reset takes precedence over a pulse. Counting stops at PV, which also keeps the short
        // from overflowing: with PV 3, CV goes 2, 3, 3 and Q is TRUE from the first 3.
        if (reset)
            cv = 0;
        else if (fired && cv < pv)
            cv = static_cast<short>(cv + 1);
        q = cv >= pv;
    } else {
        // Load takes precedence over a pulse, and counting stops at 0: from CV 1 a pulse gives 0
        // and Q TRUE, and further pulses change nothing. Loading a PV of 0 or less sets Q at once.
        if (reset)
            cv = pv;
        else if (fired && cv > 0)
            cv = static_cast<short>(cv - 1);
        q = cv <= 0;
    }
    instance.SetBOOLAtOffset(COUNTER_RESET, reset);
    instance.SetINTAtOffset(COUNTER_PV, pv);
    instance.SetBOOLAtOffset(COUNTER_Q, q);
    instance.SetINTAtOffset(COUNTER_CV, cv);
    if (!vm.SetBoolValueViaPointer(log, &arguments[3], q) || !vm.SetIntegerValueViaPointer(log, &arguments[4], cv))
        return VM_STATUS_FATAL;
    return VM_STATUS_CONTINUE;
}

// No time is accumulated between calls: an edge of IN stores the current reading as the start, and
// later calls derive ET from it. Q and ET therefore change only when the block is called.
unsigned CVMFunctionBlockStandard::ExecuteTimer(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                                CMemoryRef& instance, CValue* arguments, CErrorLog& log,
                                                unsigned char id)
{
    bool in = false;
    long long pt = 0;
    if (!BoolInput(log, context, arguments, 0, in) || !TimeInput(log, context, arguments, 1, pt))
        return VM_STATUS_FATAL;

    // The run's timer reading: every call within one run sees the same time,
    // and a wall clock set back or forward moves no timer.
    long long const now = vm.GetTimerMS();
    bool q = instance.GetBOOLAtOffset(TIMER_Q);
    long long et = instance.GetLINTAtOffset(TIMER_ET);
    long long start = instance.GetLINTAtOffset(TIMER_START);
    bool const previousIn = instance.GetBOOLAtOffset(TIMER_PREVIOUS_IN);

    switch (id) {
    case FB_TON:
        // With PT 100 ms and IN rising at 1000, that call only stores the start; at 1060 ET is 60,
        // and at 1100 ET is 100 and Q becomes TRUE. ET is then held at PT until IN is FALSE, which
        // clears both.
        if (!in) {
            q = false;
            et = 0;
        } else if (!previousIn) {
            start = now;
        } else {
            et = StandardElapsed(now, start);
            if (et >= pt) {
                et = pt;
                q = true;
            }
        }
        break;
    case FB_TP:
        // Q doubles as the mark of a running pulse, so IN may fall without ending it. With PT 100
        // ms and a start at 1000, the call at 1100 ends the pulse; if IN is still TRUE, ET stays
        // at PT until IN falls.
        if (q) {
            // A pulse is running; a new rising IN does not restart it.
            et = StandardElapsed(now, start);
            if (et >= pt) {
                et = in ? pt : 0;
                q = false;
            }
        } else if (in && !previousIn) {
            // Needs a fresh edge, so IN held TRUE after a pulse does not start another.
            q = true;
            start = now;
        } else if (!in) {
            et = 0;
        }
        break;
    default:   // FB_TOF
        if (in) {
            q = true;
            et = 0;
        } else if (previousIn) {
            // The falling edge starts the delay, and Q stays TRUE from the calls before. With PT
            // 100 ms and IN falling at 1000, Q is still TRUE at 1060 and becomes FALSE at 1100.
            start = now;
        } else {
            // A TOF that never saw IN TRUE has start time 0 and reports ET = PT.
            et = StandardElapsed(now, start);
            if (et >= pt) {
                et = pt;
                q = false;
            }
        }
        break;
    }

    instance.SetBOOLAtOffset(TIMER_IN, in);
    instance.SetLINTAtOffset(TIMER_PT, pt);
    instance.SetBOOLAtOffset(TIMER_Q, q);
    instance.SetLINTAtOffset(TIMER_ET, et);
    instance.SetLINTAtOffset(TIMER_START, start);
    // Replaced only after the switch has used the old value; the next call compares its IN with
    // this one to tell an edge from a held level.
    instance.SetBOOLAtOffset(TIMER_PREVIOUS_IN, in);
    if (!vm.SetBoolValueViaPointer(log, &arguments[2], q) || !vm.SetTimeValueViaPointer(log, &arguments[3], et))
        return VM_STATUS_FATAL;
    return VM_STATUS_CONTINUE;
}
