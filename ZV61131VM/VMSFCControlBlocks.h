#pragma once

// The step and action control blocks that the compiler generates for
// Sequential Function Charts, run by the SFC instruction. The library installs
// ExecuteControlBlock as the interpreter's SFC executor while it is loaded.
//
// Both keep all their state in block memory in logic memory that the debugger
// reads by offset, so the layouts below are a fixed format: BOOL one byte (0
// or 1), TIME and timestamps 64-bit signed milliseconds, little-endian.
// Embedded flip-flops, timers and edge detectors use the same layouts as the
// standard function blocks' instances after EN and ENO.
#include "ZV61131VMExport.h"

class CErrorLog;
class CMemoryRef;
class CVirtualMachineExec;

class ZV61131VM_API VMSFCControlBlocks {
public:
    // Kinds of the SFC instruction.
    enum ControlBlockKind : unsigned char {
        SFC_STEP_CONTROL_BLOCK = 1,
        SFC_ACTION_CONTROL_BLOCK = 2,
    };

    // --- Step control block (18 bytes) -------------------------------------------
    static constexpr unsigned STEP_SIZE = 18;
    static constexpr unsigned STEP_X = 0;                 // the step is active
    static constexpr unsigned STEP_PREVIOUS_X = 1;
    static constexpr unsigned STEP_T = 2;                 // TIME the step has been active
    static constexpr unsigned STEP_ACTIVATION_TIME = 10;  // the run's timer reading (ms)

    // --- Action control block (180 bytes) ----------------------------------------
    static constexpr unsigned ACTION_SIZE = 180;
    // Qualifier inputs, one byte each.
    static constexpr unsigned ACTION_N = 0, ACTION_R = 1, ACTION_S = 2, ACTION_L = 3, ACTION_D = 4, ACTION_P = 5,
                              ACTION_P1 = 6, ACTION_P0 = 7, ACTION_SD = 8, ACTION_DS = 9, ACTION_SL = 10;
    static constexpr unsigned ACTION_T = 11;   // the action's time (TIME)
    static constexpr unsigned ACTION_Q = 19;   // the action is active
    static constexpr unsigned ACTION_A = 20;   // the action is to be executed
    // RS flip-flops {S, R1, Q1}.
    static constexpr unsigned ACTION_S_FF = 21, ACTION_SD_FF = 24, ACTION_DS_FF = 27, ACTION_SL_FF = 30;
    // On-delay timers {IN, PT (8), Q, ET (8), start time (8), previous IN}.
    static constexpr unsigned ACTION_L_TMR = 33, ACTION_D_TMR = 60, ACTION_SD_TMR = 87, ACTION_DS_TMR = 114,
                              ACTION_SL_TMR = 141;
    // Edge detectors {CLK, Q, M}: rising P_TRIG and P1_TRIG, falling P0_TRIG
    // and Q_FTRIG.
    static constexpr unsigned ACTION_P_TRIG = 168, ACTION_P1_TRIG = 171, ACTION_P0_TRIG = 174,
                              ACTION_Q_FTRIG = 177;

    // --- Embedded blocks (offsets relative to the block's start) -----------------
    static constexpr unsigned RS_S = 0, RS_R1 = 1, RS_Q1 = 2;
    static constexpr unsigned TON_IN = 0, TON_PT = 1, TON_Q = 9, TON_ET = 10, TON_START = 18,
                              TON_PREVIOUS_IN = 26;
    static constexpr unsigned TRIG_CLK = 0, TRIG_Q = 1, TRIG_M = 2;

    // One entry of the kind table: the block size the kind requires and the
    // operation that runs it.
    struct ControlBlock {
        unsigned m_Size;
        unsigned (*m_Operation)(CVirtualMachineExec& vm, CMemoryRef& block, CErrorLog& log);
    };
    // Kind k at index k - 1.
    static ControlBlock const m_ControlBlockLookup[2];

    // Runs control block kind on block (size bytes, already resolved for
    // size): 0 when kind is 1 or 2 and size is that kind's size; otherwise 2
    // without a message.
    static unsigned ExecuteControlBlock(CVirtualMachineExec& vm, unsigned char kind, unsigned size,
                                        CMemoryRef& block, CErrorLog& log);

    // Step X active: on activation the activation time becomes the run's
    // timer reading (GetTimerMS) and T 0; while active T is the time since activation; an
    // inactive step keeps its last T. Returns 0.
    static unsigned StepControlBlock(CVirtualMachineExec& vm, CMemoryRef& block, CErrorLog& log);
    // The IEC 61131-3 ACTION_CONTROL block with qualifiers N, R, S, L, D, P,
    // P1, P0, SD, DS and SL: computes Q and A from the inputs and the state.
    // Returns 0.
    static unsigned ActionControlBlock(CVirtualMachineExec& vm, CMemoryRef& block, CErrorLog& log);

    // Run one embedded instance at a byte offset of block.
    // Q1 := NOT R1 AND (S OR Q1).
    static void ExecuteRS(CVirtualMachineExec& vm, CMemoryRef& block, unsigned offset);
    // On-delay timer; a rising IN restarts it with Q FALSE and ET 0.
    static void ExecuteTON(CVirtualMachineExec& vm, CMemoryRef& block, unsigned offset);
    // Q := CLK AND NOT M; M := CLK.
    static void ExecuteRTRIG(CVirtualMachineExec& vm, CMemoryRef& block, unsigned offset);
    // Q := NOT CLK AND NOT M; M := NOT CLK (an all-zero detector with CLK
    // FALSE fires on its first run).
    static void ExecuteFTRIG(CVirtualMachineExec& vm, CMemoryRef& block, unsigned offset);
};
