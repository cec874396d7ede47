#pragma once

// The IEC 61131-3 standard function blocks SR, RS, R_TRIG, F_TRIG, CTU, CTD,
// TP, TON and TOF: function-block group 1 of the default built-in table. The
// library's single executor registers itself there while the library is
// loaded.
//
// Every block keeps its whole state in instance memory that the compiler
// allocates in logic memory and that the debugger reads by offset, so the
// instance layouts below are a fixed format: byte offsets from the start of
// the instance, BOOL one byte (0 or 1), INT 16-bit, TIME and timestamps
// 64-bit signed milliseconds, all little-endian. Bytes 0 and 1 are EN and
// ENO, written by the interpreter before the block runs.
//
// Timers read the run's timer reading (CVirtualMachineGlobalMem::GetTimerMS,
// set by CVirtualMachineExec::StartNewProgram), so they advance once per run
// however often they are called in it, and a wall clock set back or forward
// moves none of them. Their start times are readings of that clock.
#include "VMFunctionBlock.h"

class ZV61131VM_API CVMFunctionBlockStandard : public CVMFunctionBlock {
public:
    // Block ids of the group.
    enum BlockId : unsigned char {
        FB_SR = 1,
        FB_RS = 2,
        FB_R_TRIG = 3,
        FB_F_TRIG = 4,
        FB_CTU = 5,
        FB_CTD = 6,
        FB_TP = 7,
        FB_TON = 8,
        FB_TOF = 9,
    };

    // --- Instance layouts (byte offsets) ----------------------------------------
    static constexpr unsigned EN = 0;
    static constexpr unsigned ENO = 1;

    // SR (5 bytes): Q1 := S1 OR (Q1 AND NOT R).
    static constexpr unsigned SR_SIZE = 5;
    static constexpr unsigned SR_S1 = 2, SR_R = 3, SR_Q1 = 4;
    // RS (5 bytes): Q1 := NOT R1 AND (S OR Q1).
    static constexpr unsigned RS_SIZE = 5;
    static constexpr unsigned RS_S = 2, RS_R1 = 3, RS_Q1 = 4;
    // R_TRIG and F_TRIG (5 bytes). M is the previous CLK (R_TRIG) or the
    // previous NOT CLK (F_TRIG).
    static constexpr unsigned TRIG_SIZE = 5;
    static constexpr unsigned TRIG_CLK = 2, TRIG_Q = 3, TRIG_M = 4;
    // CTU and CTD (11 bytes): an edge detector {Q, input, previous} of CU or
    // CD, then R (CTU) or LD (CTD), PV, Q and CV.
    static constexpr unsigned COUNTER_SIZE = 11;
    static constexpr unsigned COUNTER_EDGE = 2, COUNTER_RESET = 5, COUNTER_PV = 6, COUNTER_Q = 8,
                              COUNTER_CV = 9;
    // TP, TON and TOF (29 bytes).
    static constexpr unsigned TIMER_SIZE = 29;
    static constexpr unsigned TIMER_IN = 2, TIMER_PT = 3, TIMER_Q = 11, TIMER_ET = 12, TIMER_START = 20,
                              TIMER_PREVIOUS_IN = 28;

    CVMFunctionBlockStandard() = default;
    ~CVMFunctionBlockStandard() override;

    // Runs block context.GetFunctionId() on the instance with the arguments
    //   SR: S1, R, Q1 out          RS: S, R1, Q1 out
    //   R_TRIG, F_TRIG: CLK, Q out
    //   CTU: CU, R, PV, Q out, CV out      CTD: CD, LD, PV, Q out, CV out
    //   TP, TON, TOF: IN, PT, Q out, ET out
    // (outputs are POINTERs; an undefined one is not connected). Inputs are
    // converted in place with the context's argument index naming each; a
    // failed conversion leaves the instance unchanged. Returns 0 when done, 3
    // for a failed conversion, a failed output write (after the instance has
    // been updated), too few arguments (logged 242) or an unknown id (no
    // message).
    unsigned ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                                  unsigned dataSize, unsigned char argumentCount, CValue* arguments,
                                  CErrorLog& log) override;

    // The instance size of block id; 0 for other ids.
    unsigned GetDataSize(unsigned char id) const override;
    // The block's name; "???" for other ids.
    char const* GetName(unsigned char id) const override;

private:
    unsigned ExecuteSR(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                       CValue* arguments, CErrorLog& log);
    unsigned ExecuteRS(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                       CValue* arguments, CErrorLog& log);
    unsigned ExecuteTrigger(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                            CValue* arguments, CErrorLog& log, bool rising);
    unsigned ExecuteCounter(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                            CValue* arguments, CErrorLog& log, bool up);
    unsigned ExecuteTimer(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                          CValue* arguments, CErrorLog& log, unsigned char id);
};
