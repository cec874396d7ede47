// SFC step and action control blocks: the kind table with its refusals, the
// step timer, a timeline for every action qualifier under a controlled run
// timestamp, the fixed block layout, and the SFC instruction in byte code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "LogicTestClock.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "VMAssembler.h"
#include "VMImageBuilder.h"
#include "VMInstructionSet.h"
#include "VMSFCControlBlocks.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Block memory begins at 8 of the global data, so a block's offsets are
// relative to the reference, not to the memory.
constexpr unsigned BlockOffset = 8;

long long ReadLE(unsigned char const* p)
{
    unsigned long long v = 0;
    for (unsigned i = 0; i < 8; ++i)
        v |= static_cast<unsigned long long>(p[i]) << (8 * i);
    return static_cast<long long>(v);
}

void WriteLE(unsigned char* p, long long value)
{
    for (unsigned i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(static_cast<unsigned long long>(value) >> (8 * i));
}

class VMSFCControlBlocksTest : public ::testing::Test {
protected:
    VMSFCControlBlocksTest()
    {
        m_GlobalData.AllocateNewData(200);
        m_VM.SetClock(&m_Clock);
    }

    // A run time that makes the run read m_Clock, as a program's run does.
    static constexpr long long OnClock = INT64_MIN;

    // One execution of control block kind at run time now, as the SFC
    // instruction makes it.
    unsigned Run(unsigned char kind, unsigned size, long long now)
    {
        m_VM.StartNewProgram(0, 100000, 0, now == OnClock ? nullptr : &now);
        CMemoryRef block(&m_GlobalData, BlockOffset);
        return VMSFCControlBlocks::ExecuteControlBlock(m_VM, kind, size, block, m_Log);
    }

    unsigned char* Block() { return m_GlobalData.GetVMData() + BlockOffset; }

    // Sets the qualifier inputs named in the blank-separated list, clears the
    // others.
    void SetQualifiers(std::string const& names)
    {
        static char const* const order[] = {"N", "R", "S", "L", "D", "P", "P1", "P0", "SD", "DS", "SL"};
        std::memset(Block(), 0, 11);
        std::istringstream in(names);
        std::string name;
        while (in >> name) {
            bool found = false;
            for (unsigned i = 0; i < 11; ++i) {
                if (name == order[i]) {
                    Block()[i] = 1;
                    found = true;
                }
            }
            ASSERT_TRUE(found) << name;
        }
    }

    CClientAccessContext m_Who{"test", 0};
    CMemoryBlock m_GlobalData;
    CVirtualMachineExec m_VM{m_Who, "", nullptr, &m_GlobalData, nullptr};
    CErrorLogToString m_Log;
    LogicTestClock m_Clock;
};

} // namespace

TEST_F(VMSFCControlBlocksTest, KindAndSizeMustMatch)
{
    struct Case {
        unsigned char kind;
        unsigned size;
        unsigned status;
    } const cases[] = {
        {1, 18, 0}, {2, 180, 0}, {1, 180, 2}, {2, 18, 2}, {1, 17, 2}, {0, 18, 2}, {3, 18, 2}, {255, 180, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.size));
        std::memset(Block(), 0, 180);
        Block()[0] = 1;   // X of a step, N of an action
        EXPECT_EQ(Run(c.kind, c.size, 5000), c.status);
        // A refused block is not touched; a step records X, an action Q.
        unsigned char const* b = Block();
        bool const touched = std::any_of(b + 1, b + 180, [](unsigned char v) { return v != 0; });
        EXPECT_EQ(touched, c.status == 0);
    }
    EXPECT_EQ(m_Log.GetErrorCount(), 0u);
}

TEST_F(VMSFCControlBlocksTest, StepTimeline)
{
    struct Row {
        long long now;
        bool x;
        long long t;
    } const rows[] = {
        {1000, false, 0},
        {2000, true, 0},     // activated: T 0 in this execution
        {2500, true, 500},
        {2500, true, 500},
        {3000, false, 500},  // left: T keeps its last value
        {3700, false, 500},
        {4000, true, 0},     // activated again
        {4100, true, 100},
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.now);
        Block()[0] = r.x ? 1 : 0;
        ASSERT_EQ(Run(VMSFCControlBlocks::SFC_STEP_CONTROL_BLOCK, 18, r.now), 0u);
        EXPECT_EQ(ReadLE(Block() + 2), r.t);
        EXPECT_EQ(Block()[1], r.x ? 1 : 0);   // previous X
    }
    EXPECT_EQ(ReadLE(Block() + 10), 4000);     // activation time
}

// A step's T and a time-limited action measure elapsed time on the
// monotonic clock: the wall clock set back or forward an hour while the step
// is active moves neither.
TEST_F(VMSFCControlBlocksTest, StepAndActionTimesFollowElapsedTimeWhenTheWallClockSteps)
{
    constexpr long long Wall = 13'300'000'000'000LL, Hour = 3'600'000;
    struct StepRow {
        long long wall;
        long long monotonic;
        long long t;
    } const steps[] = {
        {Wall, 1000, 0},   // activated
        {Wall - Hour, 1500, 500},
        {Wall + Hour, 2200, 1200},
    };
    std::memset(Block(), 0, 18);
    Block()[0] = 1;
    for (StepRow const& r : steps) {
        SCOPED_TRACE("step at " + std::to_string(r.monotonic));
        m_Clock.Set(r.wall, r.monotonic);
        ASSERT_EQ(Run(VMSFCControlBlocks::SFC_STEP_CONTROL_BLOCK, 18, OnClock), 0u);
        EXPECT_EQ(ReadLE(Block() + 2), r.t);
    }

    // L with T = 1000 ms: active until the limit, however the wall clock moves.
    struct ActionRow {
        long long wall;
        long long monotonic;
        char const* inputs;
        bool q;
    } const actions[] = {
        {Wall, 5000, "", false},
        {Wall, 6000, "L", true},
        {Wall + Hour, 6500, "L", true},
        {Wall - Hour, 6999, "L", true},
        {Wall - Hour, 7000, "L", false},   // the time limit
    };
    std::memset(Block(), 0, 180);
    WriteLE(Block() + 11, 1000);
    for (ActionRow const& r : actions) {
        SCOPED_TRACE("action at " + std::to_string(r.monotonic));
        SetQualifiers(r.inputs);
        m_Clock.Set(r.wall, r.monotonic);
        ASSERT_EQ(Run(VMSFCControlBlocks::SFC_ACTION_CONTROL_BLOCK, 180, OnClock), 0u);
        EXPECT_EQ(Block()[19], r.q ? 1 : 0);
    }
}

// Every qualifier with T = 1000 ms, from an all-zero block. The falling-edge
// detectors of an all-zero block fire in its first execution (CLK FALSE, M
// FALSE), so every timeline starts with A TRUE.
TEST_F(VMSFCControlBlocksTest, QualifierTimelines)
{
    struct Row {
        long long now;
        char const* inputs;
        bool q;
        bool a;
    };
    struct Timeline {
        char const* name;
        std::vector<Row> rows;
    } const timelines[] = {
        {"N", {{1000, "", false, true}, {1100, "", false, false}, {1200, "N", true, true}, {1300, "N", true, true},
               {1400, "", false, true} /* final execution */, {1500, "", false, false}}},
        {"S and R", {{1000, "", false, true}, {1100, "S", true, true}, {1200, "", true, true},
                     {1300, "R", false, true}, {1400, "", false, false}, {1500, "S R", false, false},
                     {1600, "S", true, true}, {1700, "N R", false, true}}},
        {"L", {{1000, "", false, true}, {2000, "L", true, true}, {2999, "L", true, true},
               {3000, "L", false, true} /* time limit */, {3100, "L", false, false}, {3200, "", false, false},
               {3300, "L", true, true}}},
        {"D", {{1000, "", false, true}, {2000, "D", false, false}, {2999, "D", false, false},
               {3000, "D", true, true}, {3100, "", false, true}, {3200, "", false, false},
               {3300, "D", false, false}, {3400, "", false, false} /* shorter than T */,
               {4400, "", false, false}}},
        {"P", {{1000, "", false, true}, {2000, "P", true, true}, {2100, "P", false, true},
               {2200, "P", false, false}, {2300, "", false, false}, {2400, "P", true, true}}},
        {"P1", {{1000, "", false, true}, {1100, "", false, false}, {2000, "P1", false, true},
                {2100, "P1", false, false}, {2200, "", false, false}}},
        {"P0", {{1000, "", false, true}, {1100, "", false, false}, {2000, "P0", false, false},
                {2100, "P0", false, false}, {2200, "", false, true}, {2300, "", false, false}}},
        {"SD", {{1000, "", false, true}, {2000, "SD", false, false}, {2500, "", false, false},
                {3000, "", true, true} /* stored, then delayed */, {3500, "", true, true},
                {3600, "R", false, true}, {3700, "", false, false}, {4000, "SD", false, false},
                {4500, "R", false, false}, {6000, "", false, false}}},
        // DS_FF takes the timer's Q one execution later.
        {"DS", {{1000, "", false, true}, {2000, "DS", false, false}, {2999, "DS", false, false},
                {3000, "DS", false, false}, {3100, "", true, true}, {3200, "", true, true},
                {3300, "R", false, true}, {3400, "", false, false}, {4000, "DS", false, false},
                {4500, "", false, false} /* removed before T */, {6000, "", false, false}}},
        {"SL", {{1000, "", false, true}, {2000, "SL", true, true}, {2500, "", true, true},
                {3000, "", false, true} /* time limit */, {3100, "", false, false},
                {3200, "SL", false, false} /* needs R to re-arm */, {3300, "R", false, false},
                {3400, "SL", true, true}}},
    };
    for (Timeline const& t : timelines) {
        std::memset(Block(), 0, 180);
        WriteLE(Block() + 11, 1000);
        for (Row const& r : t.rows) {
            SCOPED_TRACE(std::string(t.name) + " at " + std::to_string(r.now) + " with '" + r.inputs + "'");
            SetQualifiers(r.inputs);
            ASSERT_EQ(Run(VMSFCControlBlocks::SFC_ACTION_CONTROL_BLOCK, 180, r.now), 0u);
            EXPECT_EQ(Block()[19], r.q ? 1 : 0);
            EXPECT_EQ(Block()[20], r.a ? 1 : 0);
        }
    }
}

TEST_F(VMSFCControlBlocksTest, ResetClearsAllFourFlipFlops)
{
    // T 0: the DS timer elapses at once, and DS_FF is set one execution later.
    SetQualifiers("S SD DS SL");
    ASSERT_EQ(Run(2, 180, 10), 0u);
    ASSERT_EQ(Run(2, 180, 20), 0u);
    ASSERT_EQ(Run(2, 180, 30), 0u);
    unsigned char const* b = Block();
    for (unsigned q1 : {23u, 26u, 29u, 32u})
        ASSERT_EQ(b[q1], 1) << q1;

    SetQualifiers("R S SD DS SL");
    ASSERT_EQ(Run(2, 180, 40), 0u);
    for (unsigned q1 : {23u, 26u, 29u, 32u})
        EXPECT_EQ(b[q1], 0) << q1;
    EXPECT_EQ(b[19], 0);
    EXPECT_EQ(b[20], 1);   // the final execution
}

// The debugger reads the block by offset.
TEST_F(VMSFCControlBlocksTest, ActionBlockLayout)
{
    std::memset(Block(), 0, 180);
    WriteLE(Block() + 11, 0x0102);
    SetQualifiers("SD L P");
    ASSERT_EQ(Run(2, 180, 0x55AA), 0u);
    unsigned char const* b = Block();
    // T into the PT of all five timers.
    for (unsigned timer : {33u, 60u, 87u, 114u, 141u})
        EXPECT_EQ(ReadLE(b + timer + 1), 0x0102) << timer;
    // SD_FF {S 1, R1 0, Q1 1}, feeding SD_TMR's IN, which starts now.
    EXPECT_EQ(Bytes(b + 24, b + 27), (Bytes{1, 0, 1}));
    EXPECT_EQ(b[87], 1);
    EXPECT_EQ(ReadLE(b + 87 + 18), 0x55AA);
    EXPECT_EQ(b[87 + 26], 1);
    // L_TMR {IN 1, Q 0, ET 0, start now, previous IN 1}.
    EXPECT_EQ(b[33], 1);
    EXPECT_EQ(b[33 + 9], 0);
    EXPECT_EQ(ReadLE(b + 33 + 10), 0);
    EXPECT_EQ(ReadLE(b + 33 + 18), 0x55AA);
    EXPECT_EQ(b[33 + 26], 1);
    // P_TRIG {CLK 1, Q 1, M 1}; P1_TRIG untouched; P0_TRIG {CLK 0, Q 1, M 1}
    // (first execution); Q_FTRIG {CLK 1, Q 0, M 0}.
    EXPECT_EQ(Bytes(b + 168, b + 180), (Bytes{1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(b[19], 1);
    EXPECT_EQ(b[20], 1);
}

// The SFC instruction runs a step from byte code; a wrong kind or size fails
// the run with no message.
TEST_F(VMSFCControlBlocksTest, SFCInstruction)
{
    struct Case {
        unsigned char kind;
        unsigned short size;
        unsigned result;
    } const cases[] = {
        {1, 18, VM_RUN_COMPLETE},
        {1, 180, VM_RUN_ERROR},
        {3, 18, VM_RUN_ERROR},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.size));
        VMImageBuilder image;
        image.m_GlobalData.assign(200, 0);
        image.m_GlobalData[0] = 1;   // X
        VMAssembler a(image.m_Code);
        a.LdAddr(PointerValue::Global, 0).Sfc(c.kind, c.size).Ret();
        CVirtualMachine vm;
        CErrorLogToString log;
        ASSERT_TRUE(image.LoadInto(vm, log)) << log.GetErrorLog();
        CMemoryBlock global = vm.GetInitialGlobalData();
        CVirtualMachineExec exec(m_Who, "", &vm, &global, nullptr);

        long long now = 7000;
        exec.StartNewProgram(0, 100, 0, &now);
        EXPECT_EQ(exec.ExecuteUntilCompleteOrSuspended(log), c.result);
        EXPECT_EQ(log.GetErrorCount(), 0u) << log.GetErrorLog();
        if (c.result != VM_RUN_COMPLETE)
            continue;
        now = 7250;
        exec.StartNewProgram(0, 100, 0, &now);
        ASSERT_EQ(exec.ExecuteUntilCompleteOrSuspended(log), static_cast<unsigned>(VM_RUN_COMPLETE));
        EXPECT_EQ(ReadLE(global.GetVMData() + 2), 250);
        EXPECT_EQ(ReadLE(global.GetVMData() + 10), 7000);
    }
}

}  // namespace ZV_TEST_FILE_ID
