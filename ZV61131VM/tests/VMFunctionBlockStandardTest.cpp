// The standard function blocks, called through the interpreter's function
// table and call context as the function-block instruction does: timelines of
// the timers under a controlled run timestamp, the counters, bistables and
// edge detectors, the fixed instance layouts, the refusals, and a TON run
// from real byte code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "LogicTestClock.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "VMAssembler.h"
#include "VMFunctionBlockStandard.h"
#include "VMImageBuilder.h"
#include "VMInstructionSet.h"
#include "Value.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Global data: the instance at 16, output variables Q at 100, CV at 102 and
// ET at 104.
constexpr unsigned InstanceOffset = 16;
constexpr unsigned QOffset = 100;
constexpr unsigned CVOffset = 102;
constexpr unsigned ETOffset = 104;

CValue Pointer(unsigned offset)
{
    CValue v;
    v.SetAddress(PointerValue::Global, 0, offset);
    return v;
}

CValue Time(long long ms)
{
    return CValue(ms, ET_TIME);
}

long long ReadLE(unsigned char const* p, unsigned n)
{
    unsigned long long v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= static_cast<unsigned long long>(p[i]) << (8 * i);
    if (n < 8 && (v >> (8 * n - 1)) != 0)
        v |= ~0ULL << (8 * n);   // sign-extend
    return static_cast<long long>(v);
}

class VMFunctionBlockStandardTest : public ::testing::Test {
protected:
    VMFunctionBlockStandardTest()
    {
        m_GlobalData.AllocateNewData(128);
        m_VM.SetClock(&m_Clock);
    }

    // A run time that makes the run read m_Clock, as a program's run does.
    static constexpr long long OnClock = INT64_MIN;

    // One run at time now: the block with its inputs, followed by the output
    // pointers its argument vector takes.
    unsigned Call(unsigned char id, std::vector<CValue> inputs, long long now)
    {
        if (id == CVMFunctionBlockStandard::FB_CTU || id == CVMFunctionBlockStandard::FB_CTD) {
            inputs.push_back(Pointer(QOffset));
            inputs.push_back(Pointer(CVOffset));
        } else if (id >= CVMFunctionBlockStandard::FB_TP) {
            inputs.push_back(Pointer(QOffset));
            inputs.push_back(Pointer(ETOffset));
        } else {
            inputs.push_back(Pointer(QOffset));
        }
        return CallRaw(id, inputs, now);
    }

    // The function-block instruction's call: name the block in the context,
    // then the table checks the size and runs it.
    unsigned CallRaw(unsigned char id, std::vector<CValue>& arguments, long long now, unsigned dataSize = ~0u,
                     CErrorLog* log = nullptr)
    {
        m_VM.StartNewProgram(0, 100000, 0, now == OnClock ? nullptr : &now);
        CBuiltInFunctionContext& context = m_VM.GetBuiltInFunctionContext();
        context.SetCurrentFunction(0, true, FB_GROUP_STANDARD, id);
        if (dataSize == ~0u)
            dataSize = m_Blocks.GetDataSize(id);
        CMemoryRef instance(&m_GlobalData, InstanceOffset);
        return m_VM.GetBuiltInFn().ExecuteFunctionBlock(m_VM, context, instance, dataSize,
                                                        static_cast<unsigned char>(arguments.size()),
                                                        arguments.data(), log != nullptr ? *log : m_Log);
    }

    unsigned char const* Data() const { return m_GlobalData.GetVMData(); }
    bool OutQ() const { return Data()[QOffset] != 0; }
    long long OutCV() const { return ReadLE(Data() + CVOffset, 2); }
    long long OutET() const { return ReadLE(Data() + ETOffset, 8); }
    Bytes Instance(unsigned size) const { return Bytes(Data() + InstanceOffset, Data() + InstanceOffset + size); }
    void ClearInstance() { std::memset(m_GlobalData.GetVMData() + InstanceOffset, 0, 29); }

    CVMFunctionBlockStandard m_Blocks;   // for the sizes only; calls go through the default table
    CClientAccessContext m_Who{"test", 0};
    CMemoryBlock m_GlobalData;
    CVirtualMachineExec m_VM{m_Who, "", nullptr, &m_GlobalData, nullptr};
    CErrorLogToString m_Log;
    LogicTestClock m_Clock;
};

} // namespace

TEST_F(VMFunctionBlockStandardTest, DefaultTableHoldsTheGroupWithItsSizesAndNames)
{
    CBuiltInFunctions table;
    ASSERT_NE(table.GetFunctionBlockGroup(FB_GROUP_STANDARD), nullptr);
    struct Case {
        unsigned char id;
        char const* name;
        unsigned size;
    } const cases[] = {
        {0, "???", 0},  {1, "SR", 5},   {2, "RS", 5},   {3, "R_TRIG", 5}, {4, "F_TRIG", 5}, {5, "CTU", 11},
        {6, "CTD", 11}, {7, "TP", 29},  {8, "TON", 29}, {9, "TOF", 29},   {10, "???", 0},   {255, "???", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.id));
        EXPECT_STREQ(table.GetFunctionBlockName(FB_GROUP_STANDARD, c.id), c.name);
        EXPECT_EQ(table.GetFunctionBlockGroup(FB_GROUP_STANDARD)->GetDataSize(c.id), c.size);
    }
}

// Timelines: each row is one run at its time; rows with the same time are two
// calls in one run.
TEST_F(VMFunctionBlockStandardTest, TimerTimelines)
{
    struct Row {
        long long now;
        bool in;
        bool q;
        long long et;
    };
    struct Timeline {
        char const* name;
        unsigned char id;
        std::vector<Row> rows;
    } const timelines[] = {
        {"TON", CVMFunctionBlockStandard::FB_TON,
         {
             {10000, false, false, 0},
             {10500, true, false, 0},    // rising IN starts the timer
             {11499, true, false, 999},
             {11499, true, false, 999},  // a second call in the same run sees the same time
             {11500, true, true, 1000},
             {12000, true, true, 1000},  // ET holds PT
             {12100, false, false, 0},   // IN FALSE resets at once
             {12200, true, false, 0},
             {12300, false, false, 0},   // a pulse shorter than PT never sets Q
             {13000, true, false, 0},
             {13999, true, false, 999},
             {14000, true, true, 1000},
         }},
        {"TP", CVMFunctionBlockStandard::FB_TP,
         {
             {10000, false, false, 0},
             {10100, true, true, 0},      // rising IN starts the pulse
             {10500, false, true, 400},   // the pulse runs on without IN
             {10700, true, true, 600},    // a new rising IN does not restart it
             {11100, true, false, 1000},  // pulse over; ET holds PT while IN stays TRUE
             {11600, true, false, 1000},
             {11700, false, false, 0},    // and drops to 0 with IN
             {11800, true, true, 0},
             {12800, false, false, 0},    // a pulse ending with IN FALSE leaves ET 0
             {12900, false, false, 0},
         }},
        {"TOF", CVMFunctionBlockStandard::FB_TOF,
         {
             {5000, false, false, 1000},  // never saw IN TRUE: start time 0, ET = PT
             {10000, true, true, 0},
             {10500, false, true, 0},     // falling IN starts the timer
             {11499, false, true, 999},
             {11500, false, false, 1000},
             {12000, false, false, 1000},
             {12100, true, true, 0},
             {12200, false, true, 0},
             {12700, true, true, 0},      // IN TRUE again resets ET
             {12800, false, true, 0},
             {13800, false, false, 1000},
         }},
    };
    for (Timeline const& t : timelines) {
        ClearInstance();
        for (size_t i = 0; i < t.rows.size(); ++i) {
            Row const& r = t.rows[i];
            SCOPED_TRACE(std::string(t.name) + " row " + std::to_string(i));
            ASSERT_EQ(Call(t.id, {CValue(r.in), Time(1000)}, r.now), 0u) << m_Log.GetErrorLog();
            EXPECT_EQ(OutQ(), r.q);
            EXPECT_EQ(OutET(), r.et);
            // The instance keeps the same Q and ET and the inputs of this call.
            Bytes const inst = Instance(29);
            EXPECT_EQ(inst[11], r.q ? 1 : 0);
            EXPECT_EQ(ReadLE(&inst[12], 8), r.et);
            EXPECT_EQ(inst[2], r.in ? 1 : 0);
            EXPECT_EQ(inst[28], r.in ? 1 : 0);
        }
    }
    EXPECT_EQ(m_Log.GetErrorCount(), 0u);
}

// The timers measure elapsed time on the monotonic clock: the wall clock set
// back or forward an hour while they run neither holds them nor fires them
// early.
TEST_F(VMFunctionBlockStandardTest, TimersFollowElapsedTimeWhenTheWallClockSteps)
{
    constexpr long long Wall = 13'300'000'000'000LL, Hour = 3'600'000;
    struct Row {
        long long wall;
        long long monotonic;
        bool in;
        bool q;
        long long et;
    };
    struct Timeline {
        char const* name;
        unsigned char id;
        std::vector<Row> rows;
    } const timelines[] = {
        {"TON, wall clock back",
         CVMFunctionBlockStandard::FB_TON,
         {
             {Wall, 10'000, true, false, 0},
             {Wall - Hour, 10'400, true, false, 400},
             {Wall - Hour + 500, 10'999, true, false, 999},
             {Wall - Hour + 600, 11'000, true, true, 1000},
         }},
        {"TON, wall clock forward",
         CVMFunctionBlockStandard::FB_TON,
         {
             {Wall, 20'000, true, false, 0},
             {Wall + Hour, 20'400, true, false, 400},
             {Wall + Hour + 600, 21'000, true, true, 1000},
         }},
        {"TP, wall clock forward",
         CVMFunctionBlockStandard::FB_TP,
         {
             {Wall, 30'000, true, true, 0},
             {Wall + Hour, 30'300, true, true, 300},
             {Wall + Hour + 700, 31'000, true, false, 1000},
         }},
        {"TOF, wall clock back",
         CVMFunctionBlockStandard::FB_TOF,
         {
             {Wall, 40'000, true, true, 0},
             {Wall, 40'100, false, true, 0},
             {Wall - Hour, 40'600, false, true, 500},
             {Wall - Hour + 600, 41'100, false, false, 1000},
         }},
    };
    for (Timeline const& t : timelines) {
        ClearInstance();
        for (size_t i = 0; i < t.rows.size(); ++i) {
            Row const& r = t.rows[i];
            SCOPED_TRACE(std::string(t.name) + " row " + std::to_string(i));
            m_Clock.Set(r.wall, r.monotonic);
            ASSERT_EQ(Call(t.id, {CValue(r.in), Time(1000)}, OnClock), 0u) << m_Log.GetErrorLog();
            EXPECT_EQ(OutQ(), r.q);
            EXPECT_EQ(OutET(), r.et);
        }
    }
    EXPECT_EQ(m_Log.GetErrorCount(), 0u);
}

TEST_F(VMFunctionBlockStandardTest, CounterTimelines)
{
    struct Row {
        bool pulse;   // CU or CD
        bool reset;   // R or LD
        short pv;
        bool q;
        short cv;
    };
    struct Timeline {
        char const* name;
        unsigned char id;
        std::vector<Row> rows;
    } const timelines[] = {
        {"CTU", CVMFunctionBlockStandard::FB_CTU,
         {
             {false, false, 3, false, 0},
             {true, false, 3, false, 1},
             {true, false, 3, false, 1},   // CU held TRUE counts once
             {false, false, 3, false, 1},
             {true, false, 3, false, 2},
             {false, false, 3, false, 2},
             {true, false, 3, true, 3},
             {false, false, 3, true, 3},
             {true, false, 3, true, 3},    // stops at PV
             {true, true, 3, false, 0},    // R resets
             {false, false, 3, false, 0},
             {true, true, 0, true, 0},     // ...but Q stays TRUE when PV <= 0
             {false, false, 3, false, 0},
             {true, true, 3, false, 0},    // R wins over a rising CU
         }},
        {"CTD", CVMFunctionBlockStandard::FB_CTD,
         {
             {false, true, 2, false, 2},   // LD loads PV
             {true, false, 2, false, 1},
             {true, false, 2, false, 1},   // CD held TRUE counts once
             {false, false, 2, false, 1},
             {true, false, 2, true, 0},
             {false, false, 2, true, 0},
             {true, false, 2, true, 0},    // stops at 0
             {false, true, 5, false, 5},
             {true, true, 5, false, 5},    // LD wins over a rising CD
         }},
    };
    for (Timeline const& t : timelines) {
        ClearInstance();
        for (size_t i = 0; i < t.rows.size(); ++i) {
            Row const& r = t.rows[i];
            SCOPED_TRACE(std::string(t.name) + " row " + std::to_string(i));
            ASSERT_EQ(Call(t.id, {CValue(r.pulse), CValue(r.reset), CValue(r.pv)}, 1000), 0u)
                << m_Log.GetErrorLog();
            EXPECT_EQ(OutQ(), r.q);
            EXPECT_EQ(OutCV(), r.cv);
        }
    }
}

TEST_F(VMFunctionBlockStandardTest, BistableAndEdgeTimelines)
{
    struct Row {
        bool a;   // S1, S or CLK
        bool b;   // R or R1 (unused by the edge detectors)
        bool q;
    };
    struct Timeline {
        char const* name;
        unsigned char id;
        std::vector<Row> rows;
    } const timelines[] = {
        {"SR", CVMFunctionBlockStandard::FB_SR,
         {{false, false, false}, {true, false, true}, {false, false, true}, {false, true, false},
          {true, true, true} /* set dominant */, {false, false, true}}},
        {"RS", CVMFunctionBlockStandard::FB_RS,
         {{true, false, true}, {false, false, true}, {true, true, false} /* reset dominant */,
          {false, false, false}, {true, false, true}, {false, true, false}}},
        {"R_TRIG", CVMFunctionBlockStandard::FB_R_TRIG,
         {{false, false, false}, {true, false, true}, {true, false, false}, {false, false, false},
          {true, false, true}}},
        // An all-zero F_TRIG fires on its first call with CLK FALSE.
        {"F_TRIG", CVMFunctionBlockStandard::FB_F_TRIG,
         {{false, false, true}, {false, false, false}, {true, false, false}, {false, false, true},
          {false, false, false}}},
        {"F_TRIG from TRUE", CVMFunctionBlockStandard::FB_F_TRIG,
         {{true, false, false}, {false, false, true}}},
    };
    for (Timeline const& t : timelines) {
        ClearInstance();
        bool const twoInputs = t.id <= CVMFunctionBlockStandard::FB_RS;
        for (size_t i = 0; i < t.rows.size(); ++i) {
            Row const& r = t.rows[i];
            SCOPED_TRACE(std::string(t.name) + " row " + std::to_string(i));
            std::vector<CValue> inputs{CValue(r.a)};
            if (twoInputs)
                inputs.push_back(CValue(r.b));
            ASSERT_EQ(Call(t.id, inputs, 1000), 0u) << m_Log.GetErrorLog();
            EXPECT_EQ(OutQ(), r.q);
            EXPECT_EQ(Instance(5)[twoInputs ? 4 : 3], r.q ? 1 : 0);
        }
    }
}

// The debugger reads instances by offset: the bytes after known calls.
TEST_F(VMFunctionBlockStandardTest, InstanceLayouts)
{
    // CTU counted to 2 of PV 0x0103 with CU held: edge {Q 0, input 1,
    // previous 1}, R 0, PV, Q 0, CV 2. Bytes 0 and 1 belong to the interpreter.
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_CTU, {CValue(true), CValue(false), CValue(short(0x0103))}, 1), 0u);
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_CTU, {CValue(false), CValue(false), CValue(short(0x0103))}, 1), 0u);
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_CTU, {CValue(true), CValue(false), CValue(short(0x0103))}, 1), 0u);
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_CTU, {CValue(true), CValue(false), CValue(short(0x0103))}, 1), 0u);
    EXPECT_EQ(Instance(11), (Bytes{0, 0, 0, 1, 1, 0, 0x03, 0x01, 0, 2, 0}));

    // TON started at 0x1122334455 with PT 0x0A0B and run 0x10 ms later.
    ClearInstance();
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_TON, {CValue(true), Time(0x0A0B)}, 0x1122334455), 0u);
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_TON, {CValue(true), Time(0x0A0B)}, 0x1122334465), 0u);
    EXPECT_EQ(Instance(29), (Bytes{0, 0, 1,                                 // EN, ENO, IN
                                   0x0B, 0x0A, 0, 0, 0, 0, 0, 0,            // PT
                                   0,                                       // Q
                                   0x10, 0, 0, 0, 0, 0, 0, 0,               // ET
                                   0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0,   // start time
                                   1}));                                    // previous IN

    // R_TRIG after a rising CLK: CLK 1, Q 1, M 1; F_TRIG after CLK TRUE:
    // CLK 1, Q 0, M (NOT CLK) 0.
    ClearInstance();
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_R_TRIG, {CValue(true)}, 1), 0u);
    EXPECT_EQ(Instance(5), (Bytes{0, 0, 1, 1, 1}));
    ClearInstance();
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_F_TRIG, {CValue(false)}, 1), 0u);
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_F_TRIG, {CValue(true)}, 1), 0u);
    EXPECT_EQ(Instance(5), (Bytes{0, 0, 1, 0, 0}));
    // SR and RS store their inputs before Q1.
    ClearInstance();
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_SR, {CValue(true), CValue(true)}, 1), 0u);
    EXPECT_EQ(Instance(5), (Bytes{0, 0, 1, 1, 1}));
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_RS, {CValue(false), CValue(true)}, 1), 0u);
    EXPECT_EQ(Instance(5), (Bytes{0, 0, 0, 1, 0}));
}

// Inputs of other types are converted; unconnected outputs are skipped.
TEST_F(VMFunctionBlockStandardTest, ConvertsInputsAndSkipsUnconnectedOutputs)
{
    m_GlobalData.GetVMData()[QOffset] = 0xAA;
    m_GlobalData.GetVMData()[CVOffset] = 0xAA;
    std::vector<CValue> args{CValue(1), CValue(static_cast<unsigned int>(0)), CValue(7), CValue(), CValue()};
    ASSERT_EQ(CallRaw(CVMFunctionBlockStandard::FB_CTU, args, 1), 0u) << m_Log.GetErrorLog();
    Bytes const inst = Instance(11);
    EXPECT_EQ(inst[9], 1);   // counted
    EXPECT_EQ(inst[6], 7);   // DINT PV stored as INT
    EXPECT_EQ(Data()[QOffset], 0xAA);
    EXPECT_EQ(Data()[CVOffset], 0xAA);
}

TEST_F(VMFunctionBlockStandardTest, FailedConversionLeavesTheInstanceAndNamesTheParameter)
{
    ASSERT_EQ(Call(CVMFunctionBlockStandard::FB_TON, {CValue(true), Time(50)}, 100), 0u);
    Bytes const before = Instance(29);
    std::vector<CValue> args{CValue(false), CValue("abc", ET_STRING), Pointer(QOffset), Pointer(ETOffset)};
    EXPECT_EQ(CallRaw(CVMFunctionBlockStandard::FB_TON, args, 200), 3u);
    EXPECT_EQ(Instance(29), before);
    EXPECT_EQ(m_Log.GetErrorCount(), 1u);
    EXPECT_NE(m_Log.GetErrorLog().find("Function Block TON Parameter 2"), std::string::npos) << m_Log.GetErrorLog();
}

// A write that fails ends the block with status 3 after its state is stored.
TEST_F(VMFunctionBlockStandardTest, FailedOutputWriteAfterTheInstanceIsUpdated)
{
    struct Case {
        char const* name;
        CValue q;
        CValue et;
        char const* message;
    } const cases[] = {
        {"not a pointer", CValue(5), Pointer(ETOffset), "Pointer value expected"},
        {"outside the memory", Pointer(QOffset), Pointer(124), "Access violation, address Global: 124"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ClearInstance();
        CErrorLogToString log;
        std::vector<CValue> args{CValue(true), Time(10), c.q, c.et};
        EXPECT_EQ(CallRaw(CVMFunctionBlockStandard::FB_TON, args, 100, ~0u, &log), 3u);
        EXPECT_NE(log.GetErrorLog().find(c.message), std::string::npos)
            << log.GetErrorLog();
        Bytes const inst = Instance(29);
        EXPECT_EQ(inst[2], 1);
        EXPECT_EQ(inst[3], 10);
        EXPECT_EQ(inst[28], 1);
    }
}

TEST_F(VMFunctionBlockStandardTest, RefusedCalls)
{
    // Too few arguments: nothing is read past the vector.
    std::vector<CValue> shortArgs{CValue(true), Time(10), Pointer(QOffset)};
    EXPECT_EQ(CallRaw(CVMFunctionBlockStandard::FB_TON, shortArgs, 1), 3u);
    EXPECT_NE(m_Log.GetErrorLog().find("error 242"), std::string::npos) << m_Log.GetErrorLog();
    EXPECT_EQ(Instance(29), Bytes(29, 0));

    // The table refuses a TON of another size before the block runs.
    CErrorLogToString sizeLog;
    std::vector<CValue> args{CValue(true), Time(10), Pointer(QOffset), Pointer(ETOffset)};
    EXPECT_EQ(CallRaw(CVMFunctionBlockStandard::FB_TON, args, 1, 28, &sizeLog), 3u);
    EXPECT_NE(sizeLog.GetErrorLog().find("expects data size 29, but the provided size is 28"), std::string::npos)
        << sizeLog.GetErrorLog();
    EXPECT_EQ(Instance(29), Bytes(29, 0));

    // An unknown id (size 0 passes the table) fails without a message.
    CErrorLogToString unknownLog;
    EXPECT_EQ(CallRaw(10, args, 1, 0, &unknownLog), 3u);
    EXPECT_EQ(unknownLog.GetErrorCount(), 0u);
}

// Function block TON through the interpreter: EN, the ENO pointer, IN read
// from a global variable, PT, the outputs and the instance pointer.
TEST_F(VMFunctionBlockStandardTest, TONRunFromByteCode)
{
    constexpr unsigned Instance = 0, In = 40, Eno = 41, Q = 42, Et = 48;
    VMImageBuilder image;
    image.m_GlobalData.assign(64, 0);
    VMAssembler a(image.m_Code);
    a.LdBOOL(true)
        .Push().LdAddr(PointerValue::Global, Eno)
        .Push().LdAddr(PointerValue::Global, In).PtrLd(ET_BOOL, 1)
        .Push().Ld(Time(1000))
        .Push().LdAddr(PointerValue::Global, Q)
        .Push().LdAddr(PointerValue::Global, Et)
        .Push().LdAddr(PointerValue::Global, Instance)
        .CallFunctionBlock(FB_GROUP_STANDARD, CVMFunctionBlockStandard::FB_TON, 7, 29)
        .Ret();
    CVirtualMachine vm;
    CErrorLogToString log;
    ASSERT_TRUE(image.LoadInto(vm, log)) << log.GetErrorLog();
    CMemoryBlock global = vm.GetInitialGlobalData();
    CVirtualMachineExec exec(m_Who, "", &vm, &global, nullptr);

    struct Row {
        long long now;
        bool in;
        bool q;
        long long et;
    } const rows[] = {
        {5000, true, false, 0}, {5999, true, false, 999}, {6000, true, true, 1000}, {6100, false, false, 0},
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.now);
        global.GetVMData()[In] = r.in ? 1 : 0;
        exec.StartNewProgram(0, 1000, 0, &r.now);
        ASSERT_EQ(exec.ExecuteUntilCompleteOrSuspended(log), static_cast<unsigned>(VM_RUN_COMPLETE))
            << log.GetErrorLog();
        unsigned char const* d = global.GetVMData();
        EXPECT_EQ(d[Eno], 1);
        EXPECT_EQ(d[Instance], 1);   // EN
        EXPECT_EQ(d[Instance + 1], 1);
        EXPECT_EQ(d[Q], r.q ? 1 : 0);
        EXPECT_EQ(ReadLE(d + Et, 8), r.et);
        EXPECT_EQ(ReadLE(d + Instance + 20, 8), 5000);   // start time
    }
    EXPECT_EQ(log.GetErrorCount(), 0u);
}

}  // namespace ZV_TEST_FILE_ID
