// Step and action control blocks of Sequential Function Charts.
#include "VMSFCControlBlocks.h"

#include <cstdint>

#include "MemoryRef.h"
#include "VMInstructionSet.h"
#include "VirtualMachineExec.h"

namespace {

// Milliseconds from start to now; both come from logic memory that user code
// may have overwritten, so the difference wraps instead of overflowing.
long long SfcElapsed(long long now, long long start)
{
    return static_cast<long long>(static_cast<uint64_t>(now) - static_cast<uint64_t>(start));
}

// The interpreter runs the SFC instruction through this library's blocks
// while the library is loaded.
struct SFCControlBlocksRegistration {
    SFCControlBlocksRegistration()
    {
        CVirtualMachineExec::SetSFCControlBlockExecutor(&VMSFCControlBlocks::ExecuteControlBlock);
    }
    ~SFCControlBlocksRegistration() { CVirtualMachineExec::SetSFCControlBlockExecutor(nullptr); }
} s_SfcRegistration;

} // namespace

VMSFCControlBlocks::ControlBlock const VMSFCControlBlocks::m_ControlBlockLookup[2] = {
    {STEP_SIZE, &VMSFCControlBlocks::StepControlBlock},
    {ACTION_SIZE, &VMSFCControlBlocks::ActionControlBlock},
};

unsigned VMSFCControlBlocks::ExecuteControlBlock(CVirtualMachineExec& vm, unsigned char kind, unsigned size,
                                                 CMemoryRef& block, CErrorLog& log)
{
    constexpr unsigned kinds = sizeof m_ControlBlockLookup / sizeof m_ControlBlockLookup[0];
    if (kind < 1 || kind > kinds || m_ControlBlockLookup[kind - 1].m_Size != size)
        return VM_STATUS_ERROR;
    return m_ControlBlockLookup[kind - 1].m_Operation(vm, block, log);
}

unsigned VMSFCControlBlocks::StepControlBlock(CVirtualMachineExec& vm, CMemoryRef& block, CErrorLog& /*log*/)
{
    bool const x = block.GetBOOLAtOffset(STEP_X);
    if (x) {
        // Step time is elapsed time: the run's timer reading, not its date.
        long long const now = vm.GetTimerMS();
        if (!block.GetBOOLAtOffset(STEP_PREVIOUS_X)) {
            block.SetLINTAtOffset(STEP_ACTIVATION_TIME, now);
            block.SetLINTAtOffset(STEP_T, 0);
        } else {
            block.SetLINTAtOffset(STEP_T, SfcElapsed(now, block.GetLINTAtOffset(STEP_ACTIVATION_TIME)));
        }
    }
    // An inactive step keeps the T it had when it was left.
    block.SetBOOLAtOffset(STEP_PREVIOUS_X, x);
    return VM_STATUS_CONTINUE;
}

unsigned VMSFCControlBlocks::ActionControlBlock(CVirtualMachineExec& vm, CMemoryRef& block, CErrorLog& /*log*/)
{
    bool const n = block.GetBOOLAtOffset(ACTION_N);
    bool const r = block.GetBOOLAtOffset(ACTION_R);
    bool const l = block.GetBOOLAtOffset(ACTION_L);
    long long const t = block.GetLINTAtOffset(ACTION_T);

    // 1. Inputs into the embedded blocks.
    for (unsigned ff : {ACTION_S_FF, ACTION_SD_FF, ACTION_DS_FF, ACTION_SL_FF})
        block.SetBOOLAtOffset(ff + RS_R1, r);
    block.SetBOOLAtOffset(ACTION_S_FF + RS_S, block.GetBOOLAtOffset(ACTION_S));
    block.SetBOOLAtOffset(ACTION_SD_FF + RS_S, block.GetBOOLAtOffset(ACTION_SD));
    block.SetBOOLAtOffset(ACTION_SL_FF + RS_S, block.GetBOOLAtOffset(ACTION_SL));
    block.SetBOOLAtOffset(ACTION_L_TMR + TON_IN, l);
    block.SetBOOLAtOffset(ACTION_D_TMR + TON_IN, block.GetBOOLAtOffset(ACTION_D));
    block.SetBOOLAtOffset(ACTION_DS_TMR + TON_IN, block.GetBOOLAtOffset(ACTION_DS));
    block.SetBOOLAtOffset(ACTION_P_TRIG + TRIG_CLK, block.GetBOOLAtOffset(ACTION_P));
    block.SetBOOLAtOffset(ACTION_P1_TRIG + TRIG_CLK, block.GetBOOLAtOffset(ACTION_P1));
    block.SetBOOLAtOffset(ACTION_P0_TRIG + TRIG_CLK, block.GetBOOLAtOffset(ACTION_P0));
    for (unsigned tmr : {ACTION_L_TMR, ACTION_D_TMR, ACTION_SD_TMR, ACTION_DS_TMR, ACTION_SL_TMR})
        block.SetLINTAtOffset(tmr + TON_PT, t);

    // 2. The flip-flops; DS_FF runs with the S its timer gave last time.
    for (unsigned ff : {ACTION_S_FF, ACTION_SD_FF, ACTION_DS_FF, ACTION_SL_FF})
        ExecuteRS(vm, block, ff);

    // 3. The timers; SD_TMR and SL_TMR run with the IN of last time.
    for (unsigned tmr : {ACTION_L_TMR, ACTION_D_TMR, ACTION_SD_TMR, ACTION_DS_TMR, ACTION_SL_TMR})
        ExecuteTON(vm, block, tmr);

    // 4. The pulse qualifiers' edge detectors.
    ExecuteRTRIG(vm, block, ACTION_P_TRIG);
    ExecuteRTRIG(vm, block, ACTION_P1_TRIG);
    ExecuteFTRIG(vm, block, ACTION_P0_TRIG);

    // 5. and 6. Chain the stored and delayed qualifiers through their
    // second stage, and run those timers again with the new inputs.
    block.SetBOOLAtOffset(ACTION_SD_TMR + TON_IN, block.GetBOOLAtOffset(ACTION_SD_FF + RS_Q1));
    block.SetBOOLAtOffset(ACTION_DS_FF + RS_S, block.GetBOOLAtOffset(ACTION_DS_TMR + TON_Q));
    block.SetBOOLAtOffset(ACTION_SL_TMR + TON_IN, block.GetBOOLAtOffset(ACTION_SL_FF + RS_Q1));
    ExecuteTON(vm, block, ACTION_SD_TMR);
    ExecuteTON(vm, block, ACTION_DS_TMR);
    ExecuteTON(vm, block, ACTION_SL_TMR);

    // 7. The action is active.
    bool q = false;
    if (!r) {
        q = n || block.GetBOOLAtOffset(ACTION_S_FF + RS_Q1) ||
            (l && !block.GetBOOLAtOffset(ACTION_L_TMR + TON_Q)) || block.GetBOOLAtOffset(ACTION_D_TMR + TON_Q) ||
            block.GetBOOLAtOffset(ACTION_P_TRIG + TRIG_Q) || block.GetBOOLAtOffset(ACTION_SD_TMR + TON_Q) ||
            block.GetBOOLAtOffset(ACTION_DS_FF + RS_Q1) ||
            (block.GetBOOLAtOffset(ACTION_SL_FF + RS_Q1) && !block.GetBOOLAtOffset(ACTION_SL_TMR + TON_Q));
    }

    // 8. The falling edge of Q gives the action its final execution.
    block.SetBOOLAtOffset(ACTION_Q, q);
    block.SetBOOLAtOffset(ACTION_Q_FTRIG + TRIG_CLK, q);
    ExecuteFTRIG(vm, block, ACTION_Q_FTRIG);

    // 9. Execute while active, once more after it, and on the P1 and P0 edges.
    bool const a = q || block.GetBOOLAtOffset(ACTION_Q_FTRIG + TRIG_Q) ||
                   block.GetBOOLAtOffset(ACTION_P1_TRIG + TRIG_Q) || block.GetBOOLAtOffset(ACTION_P0_TRIG + TRIG_Q);
    block.SetBOOLAtOffset(ACTION_A, a);
    return VM_STATUS_CONTINUE;
}

void VMSFCControlBlocks::ExecuteRS(CVirtualMachineExec& /*vm*/, CMemoryRef& block, unsigned offset)
{
    bool const q1 = !block.GetBOOLAtOffset(offset + RS_R1) &&
                    (block.GetBOOLAtOffset(offset + RS_S) || block.GetBOOLAtOffset(offset + RS_Q1));
    block.SetBOOLAtOffset(offset + RS_Q1, q1);
}

void VMSFCControlBlocks::ExecuteTON(CVirtualMachineExec& vm, CMemoryRef& block, unsigned offset)
{
    bool const in = block.GetBOOLAtOffset(offset + TON_IN);
    bool const previousIn = block.GetBOOLAtOffset(offset + TON_PREVIOUS_IN);
    if (!in) {
        block.SetBOOLAtOffset(offset + TON_Q, false);
        block.SetLINTAtOffset(offset + TON_ET, 0);
    } else if (!previousIn) {
        block.SetLINTAtOffset(offset + TON_START, vm.GetTimerMS());
        block.SetBOOLAtOffset(offset + TON_Q, false);
        block.SetLINTAtOffset(offset + TON_ET, 0);
    } else {
        long long const pt = block.GetLINTAtOffset(offset + TON_PT);
        long long et = SfcElapsed(vm.GetTimerMS(), block.GetLINTAtOffset(offset + TON_START));
        if (et >= pt) {
            et = pt;
            block.SetBOOLAtOffset(offset + TON_Q, true);
        }
        block.SetLINTAtOffset(offset + TON_ET, et);
    }
    block.SetBOOLAtOffset(offset + TON_PREVIOUS_IN, in);
}

void VMSFCControlBlocks::ExecuteRTRIG(CVirtualMachineExec& /*vm*/, CMemoryRef& block, unsigned offset)
{
    bool const clk = block.GetBOOLAtOffset(offset + TRIG_CLK);
    block.SetBOOLAtOffset(offset + TRIG_Q, clk && !block.GetBOOLAtOffset(offset + TRIG_M));
    block.SetBOOLAtOffset(offset + TRIG_M, clk);
}

void VMSFCControlBlocks::ExecuteFTRIG(CVirtualMachineExec& /*vm*/, CMemoryRef& block, unsigned offset)
{
    bool const clk = block.GetBOOLAtOffset(offset + TRIG_CLK);
    block.SetBOOLAtOffset(offset + TRIG_Q, !clk && !block.GetBOOLAtOffset(offset + TRIG_M));
    block.SetBOOLAtOffset(offset + TRIG_M, !clk);
}
