// Sequential function charts in the virtual machine: the control-block types
// against the machine's layout, the variables a chart adds, and what scans
// do with steps, transitions and action qualifiers under controlled time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CompilerFixture.h"
#include "ShortCode.h"
#include "SFCFunctionBlocks.h"
#include "TypeBuiltInStruct.h"
#include "TypeAndInitialValue.h"
#include "VMSFCControlBlocks.h"
#include "Variable.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// One compiled program P with a chart, run scan by scan at given times.
class ChartRun {
public:
    // secondPass: the driver checks the modules twice.
    ::testing::AssertionResult Build(std::string const& declarations, std::string const& chart, bool secondPass = false)
    {
        m_Compilation.Module("M", "PROGRAM P\nVAR " + declarations + " END_VAR\n" + chart + "\nEND_PROGRAM\n");
        if (!m_Compilation.Compile(secondPass) || !m_Compilation.Link())
            return ::testing::AssertionFailure() << m_Compilation.Messages();
        if (::testing::AssertionResult loaded = m_Runner.Load(m_Compilation.Image()); !loaded)
            return loaded;
        if (!m_Runner.Run().VM().FindProgram("P", m_Entry))
            return ::testing::AssertionFailure() << "no program P";
        return ::testing::AssertionSuccess();
    }

    // One scan at the time (logic milliseconds); true when the run completed.
    ::testing::AssertionResult Scan(long long ms)
    {
        // The machine gets the time of the scan through the pointer, so step times and action
        // timers depend on the argument and not on how fast the test runs. The global memory stays
        // in m_Runner between calls, which is how one scan sees what the last one left.
        unsigned const status = m_Runner.Run().Run(m_Entry, &ms);
        if (status != 0)
            return ::testing::AssertionFailure() << "run " << status << ": " << m_Runner.Run().Log().GetErrorLog();
        return ::testing::AssertionSuccess();
    }

    // The offset of a variable of P in global memory.
    unsigned Offset(std::string const& name)
    {
        auto* variable = dynamic_cast<CVariable*>(m_Compilation.m_pMap->QueryNamedItemInScopeAtLine("M", 2, name));
        EXPECT_NE(variable, nullptr) << name;
        return variable != nullptr ? variable->GetOffset() : 0;
    }
    unsigned char* Data() { return m_Runner.Run().Global().GetVMData(); }
    // member is a distance in bytes from the start of the variable: 0 for a plain BOOL or the
    // first byte of a control block, 1 for a step's X. A value other than zero counts as TRUE.
    bool Bool(std::string const& name, unsigned member = 0) { return Data()[Offset(name) + member] != 0; }
    void SetBool(std::string const& name, bool value) { Data()[Offset(name)] = value ? 1 : 0; }
    // Puts the bytes together with the lowest first, whatever the byte order of the host. The four
    // bytes FE FF FF FF give 0xFFFFFFFE, which the cast to int32_t turns into -2; with a size of 8
    // the bytes fill the whole uint64_t.
    int64_t Int(std::string const& name, unsigned member = 0, unsigned size = 4)
    {
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v |= static_cast<uint64_t>(Data()[Offset(name) + member + i]) << (8 * i);
        if (size == 4)
            return static_cast<int32_t>(v);
        return static_cast<int64_t>(v);
    }
    // A step's X and T.
    bool X(std::string const& step) { return Bool(step, 1); }
    int64_t T(std::string const& step) { return Int(step, 2, 8); }

    TestCompilation& Compilation() { return m_Compilation; }

private:
    TestCompilation m_Compilation;
    ImageRunner m_Runner;
    unsigned m_Entry = 0;
};

// The active steps among the names, as "S1 S2".
std::string ActiveSteps(ChartRun& run, std::initializer_list<char const*> steps)
{
    std::string active;
    for (char const* step : steps)
        if (run.X(step))
            active += (active.empty() ? "" : " ") + std::string(step);
    return active;
}

} // namespace

// The block types of the compiler and the constants of the machine describe the same bytes. A
// member that moved on one side only would make the machine work on a different member, so sizes,
// members, nested blocks and initial values are compared.
TEST(SFCControlBlocks, LayoutMatchesTheMachine)
{
    using VM = VMSFCControlBlocks;
    TypeBuiltInStruct const* scb = g_SFCFunctionBlocks.GetStepControlBlock();
    TypeBuiltInStruct const* acb = g_SFCFunctionBlocks.GetActionControlBlock();
    ASSERT_EQ(scb->GetSize(), VM::STEP_SIZE);
    ASSERT_EQ(acb->GetSize(), VM::ACTION_SIZE);
    EXPECT_EQ(g_SFCFunctionBlocks.GetStepControlBlock(), scb);

    struct Member {
        char const* name;
        unsigned offset;
    };
    // The machine's "active" byte is the block's IN; X is what it leaves for
    // the next scan's transitions.
    Member const step[] = {{"IN", VM::STEP_X}, {"X", VM::STEP_PREVIOUS_X}, {"T", VM::STEP_T},
                           {"StartTime", VM::STEP_ACTIVATION_TIME}};
    for (Member const& m : step) {
        ASSERT_NE(scb->FindMember(m.name), nullptr) << m.name;
        EXPECT_EQ(scb->FindMember(m.name)->m_Offset, m.offset) << m.name;
    }
    Member const action[] = {
        {"N", VM::ACTION_N},         {"R", VM::ACTION_R},         {"S", VM::ACTION_S},
        {"L", VM::ACTION_L},         {"D", VM::ACTION_D},         {"P", VM::ACTION_P},
        {"P1", VM::ACTION_P1},       {"P0", VM::ACTION_P0},       {"SD", VM::ACTION_SD},
        {"DS", VM::ACTION_DS},       {"SL", VM::ACTION_SL},       {"T", VM::ACTION_T},
        {"Q", VM::ACTION_Q},         {"A", VM::ACTION_A},         {"S_FF", VM::ACTION_S_FF},
        {"SD_FF", VM::ACTION_SD_FF}, {"DS_FF", VM::ACTION_DS_FF}, {"SL_FF", VM::ACTION_SL_FF},
        {"L_TMR", VM::ACTION_L_TMR}, {"D_TMR", VM::ACTION_D_TMR}, {"SD_TMR", VM::ACTION_SD_TMR},
        {"DS_TMR", VM::ACTION_DS_TMR}, {"SL_TMR", VM::ACTION_SL_TMR}, {"P_TRIG", VM::ACTION_P_TRIG},
        {"P1_TRIG", VM::ACTION_P1_TRIG}, {"P0_TRIG", VM::ACTION_P0_TRIG}, {"Q_TRIG", VM::ACTION_Q_FTRIG},
    };
    // The component checks further down rely on this loop: it has already stopped the test if
    // S_FF, L_TMR, P_TRIG or Q_TRIG is not a member.
    for (Member const& m : action) {
        ASSERT_NE(acb->FindMember(m.name), nullptr) << m.name;
        EXPECT_EQ(acb->FindMember(m.name)->m_Offset, m.offset) << m.name;
    }

    // The component blocks inside the action block.
    struct Component {
        char const* block;
        char const* member;
        // Counted from the start of the component block, not of the action block. A position in
        // the whole block is the sum of the two, as in VM::ACTION_P0_TRIG + VM::TRIG_M.
        unsigned offset;
    };
    Component const components[] = {
        {"S_FF", "S", VM::RS_S},         {"S_FF", "R1", VM::RS_R1},      {"S_FF", "Q1", VM::RS_Q1},
        {"L_TMR", "IN", VM::TON_IN},     {"L_TMR", "PT", VM::TON_PT},    {"L_TMR", "Q", VM::TON_Q},
        {"L_TMR", "ET", VM::TON_ET},     {"L_TMR", "StartTime", VM::TON_START},
        {"L_TMR", "PrevIN", VM::TON_PREVIOUS_IN},
        {"P_TRIG", "CLK", VM::TRIG_CLK}, {"P_TRIG", "Q", VM::TRIG_Q},    {"P_TRIG", "M", VM::TRIG_M},
        {"Q_TRIG", "M", VM::TRIG_M},
    };
    for (Component const& c : components) {
        auto const* block =
            dynamic_cast<CTypeStructBase const*>(acb->FindMember(c.block)->m_pType->GetType()->GetTargetType());
        ASSERT_NE(block, nullptr) << c.block;
        ASSERT_NE(block->FindMember(c.member), nullptr) << c.block << "." << c.member;
        EXPECT_EQ(block->FindMember(c.member)->m_Offset, c.offset) << c.block << "." << c.member;
    }

    // The falling-edge detectors start with M set, so they do not fire on
    // their first run.
    unsigned char data[VM::ACTION_SIZE];
    // Cleared first, so that a byte GetInitialData does not write reads as 0 and not as whatever
    // was on the stack.
    std::memset(data, 0, sizeof data);
    acb->GetInitialData(data, sizeof data);
    EXPECT_EQ(data[VM::ACTION_P0_TRIG + VM::TRIG_M], 1);
    EXPECT_EQ(data[VM::ACTION_Q_FTRIG + VM::TRIG_M], 1);
    EXPECT_EQ(data[VM::ACTION_P_TRIG + VM::TRIG_M], 0);
    EXPECT_EQ(data[VM::ACTION_N], 0);
}

TEST(SFCControlBlocks, FirstCreationFromSeveralThreads)
{
    // Drops the types that earlier tests may have created. Without this the threads could find a
    // finished type, and its creation would not be exercised at all.
    g_SFCFunctionBlocks.Clear();
    TypeBuiltInStruct const* seen[8] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = g_SFCFunctionBlocks.GetActionControlBlock(); });
    for (std::thread& thread : threads)
        thread.join();
    for (TypeBuiltInStruct const* type : seen) {
        EXPECT_EQ(type, seen[0]);
        EXPECT_EQ(type->GetSize(), VMSFCControlBlocks::ACTION_SIZE);
    }
}

TEST(SFCScan, EmitsControlBlockInstructions)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P\nVAR x : BOOL; Lamp : BOOL; END_VAR\n"
                  "INITIAL_STEP S1: A(); Lamp(); END_STEP\n"
                  "TRANSITION FROM S1 TO S1 := x; END_TRANSITION\n"
                  "ACTION A: x := FALSE; END_ACTION\nEND_PROGRAM\n");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    std::string const code = ShortCode(*c.m_pMap->GetInstructionList());
    // One group: test X of S1, the condition, activate, clear.
    EXPECT_NE(code.find("addr, ld, JMPZ, addr, ld, JMPZ, imm, PUSH, addr, st, JMP, imm, PUSH, addr, st"),
              std::string::npos)
        << code;
    // 18 is the size of a step block and 180 that of an action block; the same distances lie
    // between the variables in VariablesInIndexOrder. The load and JMPZ behind the instruction
    // jump over the code that follows when the loaded value is zero.
    EXPECT_NE(code.find("addr, SFC 1 18, addr, ld, JMPZ"), std::string::npos) << code;
    EXPECT_NE(code.find("addr, SFC 2 180, addr, ld, JMPZ"), std::string::npos) << code;
    // The boolean action copies Q into Lamp.
    EXPECT_NE(code.find("addr, SFC 2 180, addr, ld, PUSH, addr, st, RET"), std::string::npos) << code;
}

TEST(SFCScan, VariablesInIndexOrder)
{
    ChartRun run;
    ASSERT_TRUE(run.Build("x : BOOL; Lamp : BOOL;",
                          "INITIAL_STEP Zeta: Work(); Lamp(); END_STEP\nSTEP alpha: Lamp(); END_STEP\n"
                          "STEP Beta: Idle(); END_STEP\n"
                          "TRANSITION FROM Zeta TO alpha := x; END_TRANSITION\n"
                          "TRANSITION FROM alpha TO Beta := x; END_TRANSITION\n"
                          "TRANSITION FROM Beta TO Zeta := x; END_TRANSITION\n"
                          "ACTION Work: x := FALSE; END_ACTION\nACTION Idle: x := FALSE; END_ACTION"));
    // Declared variables first, then the steps, then the actions (Lamp's
    // boolean action under the variable's name), each in name order.
    unsigned const offsets[] = {run.Offset("x"),        run.Offset("Lamp"),     run.Offset("alpha"),
                                run.Offset("Beta"),     run.Offset("Zeta"),     run.Offset("Idle"),
                                run.Offset("Lamp$ACB"), run.Offset("Work")};
    // Two BOOLs take bytes 0 and 1, three steps of 18 bytes start at 2, 20 and 38, and three
    // actions of 180 bytes at 56, 236 and 416. The name order ignores case: by character code Beta
    // and Zeta would come before alpha.
    unsigned const expected[] = {0, 1, 2, 20, 38, 56, 236, 416};
    for (unsigned k = 0; k < std::size(offsets); ++k)
        EXPECT_EQ(offsets[k], expected[k]) << k;
}

TEST(SFCScan, StepsAndTransitions)
{
    ChartRun run;
    ASSERT_TRUE(run.Build("x : BOOL;", "INITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\n"
                                       "TRANSITION FROM S1 TO S2 := x; END_TRANSITION\n"
                                       "TRANSITION FROM S2 TO S1 := NOT x; END_TRANSITION"));
    // Loading the image activates nothing, not even the initial step; that is the work of the
    // first scan.
    EXPECT_EQ(ActiveSteps(run, {"S1", "S2"}), "");
    ASSERT_TRUE(run.Scan(1000));
    EXPECT_EQ(ActiveSteps(run, {"S1", "S2"}), "S1");
    ASSERT_TRUE(run.Scan(2000));
    EXPECT_EQ(ActiveSteps(run, {"S1", "S2"}), "S1");
    run.SetBool("x", true);
    ASSERT_TRUE(run.Scan(3000));
    EXPECT_EQ(ActiveSteps(run, {"S1", "S2"}), "S2");
    // A step activated in a scan is not left in the same scan.
    run.SetBool("x", false);
    ASSERT_TRUE(run.Scan(4000));
    EXPECT_EQ(ActiveSteps(run, {"S1", "S2"}), "S1");
}

TEST(SFCScan, ChartCheckedTwice)
{
    // The second check makes the variables, boolean actions, links and groups anew.
    ChartRun run;
    ASSERT_TRUE(run.Build("x, Lamp : BOOL;",
                          "INITIAL_STEP S1: Lamp(); END_STEP\nSTEP S2: END_STEP\n"
                          "TRANSITION FROM S1 TO S2 := x; END_TRANSITION\n"
                          "TRANSITION FROM S2 TO S1 := NOT x; END_TRANSITION",
                          true));
    // x and Lamp take bytes 0 and 1, so S1 starts at 2, S2 18 bytes later at 20 and Lamp's action
    // block at 38. Variables left over from the first check would push these offsets up.
    EXPECT_EQ(run.Offset("S1"), 2u);
    EXPECT_EQ(run.Offset("S2"), 20u);
    EXPECT_EQ(run.Offset("Lamp$ACB"), 38u);
    ASSERT_TRUE(run.Scan(1000));
    EXPECT_EQ(ActiveSteps(run, {"S1", "S2"}), "S1");
    EXPECT_TRUE(run.Bool("Lamp"));
    run.SetBool("x", true);
    ASSERT_TRUE(run.Scan(2000));
    EXPECT_EQ(ActiveSteps(run, {"S1", "S2"}), "S2");
    // The actions follow the transitions within a scan, so Lamp goes out in the very scan in which
    // S1 is left and not one scan later.
    EXPECT_FALSE(run.Bool("Lamp"));
}

// A transition that fires activates its targets first and clears its sources afterwards. With S1
// on both sides the clearing comes last and wins, so no step is active after the second scan.
TEST(SFCScan, TransitionToItselfLeavesTheStep)
{
    ChartRun run;
    ASSERT_TRUE(run.Build("x : BOOL;", "INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 := x; END_TRANSITION"));
    ASSERT_TRUE(run.Scan(1000));
    EXPECT_TRUE(run.X("S1"));
    run.SetBool("x", true);
    ASSERT_TRUE(run.Scan(2000));
    EXPECT_FALSE(run.X("S1"));
}

TEST(SFCScan, DivergenceAndConvergence)
{
    std::string const chart = "INITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\nSTEP S3: END_STEP\n"
                              "STEP S4: END_STEP\nSTEP S5: END_STEP\n"
                              "TRANSITION FROM S1 TO (S2, S3) := go; END_TRANSITION\n"
                              "TRANSITION FROM (S2, S3) TO S4 := join; END_TRANSITION\n"
                              "TRANSITION FROM S3 TO S5 := leave; END_TRANSITION\n"
                              "TRANSITION FROM S4 TO S1 := FALSE; END_TRANSITION\n"
                              "TRANSITION FROM S5 TO S1 := FALSE; END_TRANSITION";
    struct Case {
        char const* name;
        char const* inputs;   // per scan from the second: g (go), j (join), l (leave)
        char const* active;   // afterwards
    };
    // In the last case g activates S2 and S3, l moves S3 on to S5, and j then finds S3 inactive.
    // The convergence needs both of its sources, so S2 stays active next to S5.
    Case const cases[] = {
        {"divergence", "g", "S2 S3"},
        {"convergence", "g,j", "S4"},
        {"one branch left", "g,l,j", "S2 S5"},
    };
    for (Case const& t : cases) {
        ChartRun run;
        ASSERT_TRUE(run.Build("go, join, leave : BOOL;", chart));
        ASSERT_TRUE(run.Scan(1000));
        long long now = 1000;
        std::string const inputs = t.inputs;
        // The inputs sit at the even positions, and the step of 2 jumps over the commas. "g,l,j"
        // gives three scans, at 2000, 3000 and 4000 ms, with one input TRUE in each.
        for (std::size_t at = 0; at <= inputs.size(); at += 2) {
            run.SetBool("go", inputs[at] == 'g');
            run.SetBool("join", inputs[at] == 'j');
            run.SetBool("leave", inputs[at] == 'l');
            ASSERT_TRUE(run.Scan(now += 1000));
        }
        EXPECT_EQ(ActiveSteps(run, {"S1", "S2", "S3", "S4", "S5"}), t.active) << t.name;
    }
}

TEST(SFCScan, PriorityAndGroups)
{
    struct Case {
        char const* transitions;
        char const* active;   // after the scan in which all conditions hold
    };
    // Within a group one transition fires per scan, and the lower PRIORITY number is tested first.
    // Names compare as text: T10 sorts before T9, so T9 is tested first and leads to S2. In the
    // case with two groups both still see S2 and S3 as active from the scan before, so neither
    // keeps the other from firing.
    Case const cases[] = {
        {"TRANSITION (PRIORITY := 2) FROM S1 TO S2 := go; END_TRANSITION\n"
         "TRANSITION (PRIORITY := 1) FROM S1 TO S3 := go; END_TRANSITION",
         "S3"},
        {"TRANSITION (PRIORITY := 1) FROM S1 TO S2 := go; END_TRANSITION\n"
         "TRANSITION (PRIORITY := 2) FROM S1 TO S3 := go; END_TRANSITION",
         "S2"},
        // Equal priorities: the name that sorts last is tested first.
        {"TRANSITION FROM S1 TO S2 := go; END_TRANSITION\nTRANSITION FROM S1 TO S3 := go; END_TRANSITION", "S3"},
        {"TRANSITION T1 FROM S1 TO S2 := go; END_TRANSITION\nTRANSITION T2 FROM S1 TO S3 := go; END_TRANSITION",
         "S3"},
        {"TRANSITION T9 FROM S1 TO S2 := go; END_TRANSITION\nTRANSITION T10 FROM S1 TO S3 := go; END_TRANSITION",
         "S2"},
        // FROM lists written differently are two groups: both fire.
        {"TRANSITION FROM S1 TO (S2, S3) := go; END_TRANSITION\n"
         "TRANSITION FROM (S2, S3) TO S4 := go; END_TRANSITION\n"
         "TRANSITION FROM (S3, S2) TO S5 := go; END_TRANSITION",
         "S4 S5"},
        {"TRANSITION FROM S1 TO (S2, S3) := go; END_TRANSITION\n"
         "TRANSITION FROM (S2, S3) TO S4 := go; END_TRANSITION\n"
         "TRANSITION FROM (S2, S3) TO S5 := go; END_TRANSITION",
         "S5"},
    };
    for (Case const& t : cases) {
        ChartRun run;
        ASSERT_TRUE(run.Build("go : BOOL;", std::string("INITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\n"
                                                         "STEP S3: END_STEP\nSTEP S4: END_STEP\nSTEP S5: END_STEP\n") +
                                                 t.transitions))
            << t.transitions;
        ASSERT_TRUE(run.Scan(1000));
        run.SetBool("go", true);
        ASSERT_TRUE(run.Scan(2000));
        // For the groups: S1 leads to S2 and S3 first, then the groups fire.
        if (run.X("S2") && run.X("S3")) {
            // go is still TRUE, so this extra scan fires the transitions out of S2 and S3. The
            // cases that choose between S2 and S3 have just one of them active and do not get
            // here.
            ASSERT_TRUE(run.Scan(3000));
        }
        EXPECT_EQ(ActiveSteps(run, {"S1", "S2", "S3", "S4", "S5"}), t.active) << t.transitions;
    }
}

TEST(SFCScan, StepTimeInConditions)
{
    ChartRun run;
    ASSERT_TRUE(run.Build("x : BOOL;", "INITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\n"
                                       "TRANSITION FROM S1 TO S2 := S1.T > T#10s; END_TRANSITION\n"
                                       "TRANSITION FROM S2 TO S1 := S2.X AND x; END_TRANSITION"));
    struct Scan {
        long long ms;
        long long s1Time;   // S1.T afterwards
        char const* active;
    };
    // A condition reads the T that the scan before left. At 12000 that is 10000, not greater than
    // T#10s, so S1 stays and its T becomes 11000; at 13000 this value fires the transition. From
    // then on T keeps 11000, as S1 is no longer active.
    Scan const scans[] = {
        {1000, 0, "S1"},      {6000, 5000, "S1"},   {11000, 10000, "S1"},
        {12000, 11000, "S1"}, {13000, 11000, "S2"}, {20000, 11000, "S2"},
    };
    for (Scan const& s : scans) {
        ASSERT_TRUE(run.Scan(s.ms));
        EXPECT_EQ(run.T("S1"), s.s1Time) << s.ms;
        EXPECT_EQ(ActiveSteps(run, {"S1", "S2"}), s.active) << s.ms;
    }
}

TEST(SFCScan, LaterStepDecidesASharedInput)
{
    ChartRun run;
    // No step calls the action Unused. If its body ran all the same, runs would jump by 100 and
    // the exact counts below would fail.
    ASSERT_TRUE(run.Build("go : BOOL; runs : DINT;",
                          "INITIAL_STEP S1: A(); END_STEP\nSTEP S2: A(); END_STEP\n"
                          "TRANSITION FROM S1 TO S2 := go; END_TRANSITION\n"
                          "TRANSITION FROM S2 TO S1 := NOT go; END_TRANSITION\n"
                          "ACTION A: runs := runs + 1; END_ACTION\n"
                          "ACTION Unused: runs := runs + 100; END_ACTION"));
    ASSERT_TRUE(run.Scan(1000));
    ASSERT_TRUE(run.Scan(2000));
    // S1 is active, but S2 comes later and writes FALSE into A's N.
    EXPECT_TRUE(run.X("S1"));
    EXPECT_FALSE(run.Bool("A", 0));
    EXPECT_EQ(run.Int("runs"), 0);
    run.SetBool("go", true);
    ASSERT_TRUE(run.Scan(3000));
    ASSERT_TRUE(run.Scan(4000));
    // S2 is active now and still writes last, so A's body runs in the scan that activates S2 and
    // in the next one.
    EXPECT_EQ(run.Int("runs"), 2);
}

TEST(SFCScan, QualifierTimelines)
{
    // Busy is active in scans 2 to 5 (one scan a second); for each qualifier
    // the scans in which Work's body runs and what Lamp holds afterwards.
    struct Case {
        char const* qualifier;
        char const* runs;
        char const* lamp;
    };
    // Character k stands for scan k. For N, Lamp is on in scans 2 to 5 while the body runs in 2 to
    // 6: once more after Q has fallen. The same final run shows for L, D, P and SL. With P1 and P0
    // the body runs a single time, when Busy begins or ends, and Lamp stays off because Q is not
    // set.
    Case const cases[] = {
        {"N", "0111110000", "0111100000"},  {"R", "0000000000", "0000000000"},
        {"S", "0111111111", "0111111111"},  {"L, T#2s", "0111000000", "0110000000"},
        {"D, T#2s", "0001110000", "0001100000"}, {"P", "0110000000", "0100000000"},
        {"P1", "0100000000", "0000000000"}, {"P0", "0000010000", "0000000000"},
        {"SD, T#2s", "0001111111", "0001111111"}, {"DS, T#2s", "0000111111", "0000111111"},
        {"SL, T#2s", "0111000000", "0110000000"},
    };
    for (Case const& t : cases) {
        ChartRun run;
        std::string const q = t.qualifier;
        ASSERT_TRUE(run.Build("go : BOOL; runs : DINT; Lamp : BOOL;",
                              "INITIAL_STEP Idle: END_STEP\nSTEP Busy: Work(" + q + "); Lamp(" + q + "); END_STEP\n"
                              "TRANSITION FROM Idle TO Busy := go; END_TRANSITION\n"
                              "TRANSITION FROM Busy TO Idle := NOT go; END_TRANSITION\n"
                              "ACTION Work: runs := runs + 1; END_ACTION"))
            << q;
        std::string runs, lamp;
        for (int scan = 1; scan <= 10; ++scan) {
            // A transition fires in the scan that sees its condition, so Busy begins in scan 2 and
            // ends in scan 6. T#2s spans two scans: L ends in scan 4 and D begins there. SD also
            // begins in scan 4 but outlasts Busy, and DS follows one scan later.
            run.SetBool("go", scan >= 2 && scan <= 5);
            // The counter is the only trace of the body, so a value that changes across the scan
            // means that the body ran in it.
            int64_t const before = run.Int("runs");
            ASSERT_TRUE(run.Scan(1000LL * scan)) << q;
            runs += run.Int("runs") != before ? '1' : '0';
            lamp += run.Bool("Lamp") ? '1' : '0';
        }
        EXPECT_EQ(runs, t.runs) << q;
        EXPECT_EQ(lamp, t.lamp) << q;
    }
}

}  // namespace ZV_TEST_FILE_ID
