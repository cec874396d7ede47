// Instruction List bodies: parsing, labels, the operator table, the code of
// each instruction, and results computed by the virtual machine.
#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.h"
#include "ShortCode.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// r DINT at 0, a DINT (7) at 4, f BOOL at 8, g BOOL at 9.
char const* const Header = "PROGRAM P VAR r : DINT; a : DINT := 7; f : BOOL; g : BOOL; END_VAR\n";

// The three variables RunBody reads back after a run. StoreAndSetReset also writes its expected
// values as {r, f, g}, so the order of the fields matters there.
struct Result {
    int r = 0;
    bool f = false;
    bool g = false;
};

// Compiles the body in P, runs P once; the variables afterwards.
::testing::AssertionResult RunBody(std::string const& body, Result& out, std::string const& header = Header)
{
    TestCompilation c;
    c.Module("M", header + body + "\nEND_PROGRAM");
    // Each stage returns its own failure text, so the caller's ASSERT_TRUE shows whether the body
    // was refused, the image did not load or the run ended with an error status.
    if (!c.CompileAndLink())
        return ::testing::AssertionFailure() << c.Messages();
    ImageRunner run;
    if (::testing::AssertionResult loaded = run.Load(c.Image()); !loaded)
        return loaded;
    if (unsigned const status = run.RunProgram("P"); status != 0)
        return ::testing::AssertionFailure() << "run " << status << ": " << run.Run().Log().GetErrorLog();
    // The reads rely on the offsets of Header: r from byte 0, f at 8, g at 9. A caller with its
    // own header must declare r first; f and g then hold whatever lies at bytes 8 and 9, as in
    // UnitAndActionBodies, which checks only r.
    unsigned char const* data = run.Run().Global().GetVMData();
    out.r = run.GlobalDINT(0);
    out.f = data[8] != 0;
    out.g = data[9] != 0;
    return ::testing::AssertionSuccess();
}

// The code text of P after compiling and linking the body.
std::string CodeOf(std::string const& body)
{
    TestCompilation c;
    c.Module("M", std::string(Header) + body + "\nEND_PROGRAM");
    // A failed build comes back as text instead of an assertion: the caller's search for
    // instructions then misses, and its failure output shows the compiler messages.
    if (!c.CompileAndLink())
        return "failed: " + c.Messages();
    return ShortCode(*c.m_pMap->GetInstructionList());
}

} // namespace

TEST(ILCodeBlock, ParseAndCheck)
{
    struct Case {
        char const* body;
        char const* messages;   // the log; empty: compiles, and r is expected afterwards
        int r;
    };
    // In the third case andn 5 keeps the bits of 7 that are clear in 5, which leaves 2. Where a
    // syntax error is expected, the instruction list ends at the bad instruction, so what follows
    // is held against END_PROGRAM and gives the second message.
    Case const cases[] = {
        {"\n\nLD 3\n\nL1:\n\nST r\n", "", 3},
        {"L1: LD 4\nST r", "", 4},
        {"ld a\nandn 5\nSt r", "", 2},
        {"LD 1 (* comment *)\n// another\nST r // trailing", "", 1},
        {"LD 1\nJMP Done\nLD 2\nDone: ST r", "", 1},
        // A zero divisor gives MOD its zero, for BOOL too: FALSE, so no jump.
        {"LD 1\nST r\nLD TRUE\nMOD FALSE\nJMPC Done\nLD 2\nST r\nDone: LD r\nST r", "", 2},
        {"LD 1\nJMP loop\nLOOP: ST r", "M(3,5-9): error 501: Label 'loop', not found.\n", 0},
        {"L: LD 1\nL: ST r", "M(3,1-2): error 500: Label 'L', duplicate definition.\n", 0},
        {"LD a ST r", "M(2,6-8): error 101: Found 'ST' when expecting 'End of Line'.\n"
                      "M(2,9-10): error 101: Found 'r' when expecting 'END_PROGRAM'.\n", 0},
        {"LD a\nST 5\nST r", "M(3,4-5): error 101: Found '5' when expecting 'Variable Reference'.\n"
                             "M(4,1-3): error 101: Found 'ST' when expecting 'END_PROGRAM'.\n", 0},
        {"LD a\nJMP 5\nST r", "M(3,5-6): error 101: Found '5' when expecting 'Label'.\n"
                              "M(4,1-3): error 101: Found 'ST' when expecting 'END_PROGRAM'.\n", 0},
        {"LD a\nST nothing", "M(3,4-11): error 326: 'nothing' : undefined identifier.\n", 0},
        {"LD a\nADD DINT\nST r", "M(3,5-9): error 327: The expression does not represent a value.\n", 0},
    };
    for (Case const& t : cases) {
        if (*t.messages == '\0') {
            Result result;
            ASSERT_TRUE(RunBody(t.body, result)) << t.body;
            EXPECT_EQ(result.r, t.r) << t.body;
        } else {
            TestCompilation c;
            c.Module("M", std::string(Header) + t.body + "\nEND_PROGRAM");
            EXPECT_FALSE(c.Compile()) << t.body;
            EXPECT_EQ(c.Messages(), t.messages) << t.body;
        }
    }
}

// PUSH saves the current result, imm loads the operand and BIN combines the two. The N forms put
// NOT after the operand, so only the operand is inverted: NOT 3 is -4, hence 7 ANDN 3 is 4, 7 ORN
// 3 is -1 and 7 XORN 3 is -5. Comparisons reach r as 1 or 0.
TEST(ILCodeBlock, BinaryOperatorTable)
{
    struct Case {
        char const* op;
        char const* code;   // the operator's instructions
        int r;              // 7 op 3
    };
    Case const cases[] = {
        {"ADD", "PUSH, imm, BIN 1", 10},  {"AND", "PUSH, imm, BIN 13", 3},     {"ANDN", "PUSH, imm, NOT, BIN 13", 4},
        {"DIV", "PUSH, imm, BIN 4", 2},   {"EQ", "PUSH, imm, BIN 7", 0},       {"GE", "PUSH, imm, BIN 10", 1},
        {"GT", "PUSH, imm, BIN 9", 1},    {"LE", "PUSH, imm, BIN 12", 0},      {"LT", "PUSH, imm, BIN 11", 0},
        {"MOD", "PUSH, imm, BIN 5", 1},   {"MUL", "PUSH, imm, BIN 3", 21},     {"NE", "PUSH, imm, BIN 8", 1},
        {"OR", "PUSH, imm, BIN 14", 7},   {"ORN", "PUSH, imm, NOT, BIN 14", -1}, {"SUB", "PUSH, imm, BIN 2", 4},
        {"XOR", "PUSH, imm, BIN 15", 4},  {"XORN", "PUSH, imm, NOT, BIN 15", -5},
    };
    for (Case const& t : cases) {
        std::string const body = std::string("LD a\n") + t.op + " 3\nST r";
        // LD a accounts for the leading addr, ld and ST r for the closing PUSH, addr, st.
        // Searching for the whole sequence proves that nothing else sits between them, while code
        // before and after it is left open.
        EXPECT_NE(CodeOf(body).find(std::string("addr, ld, ") + t.code + ", PUSH, addr, st"), std::string::npos)
            << t.op << ": " << CodeOf(body);
        // The code text shows neither operand values nor their order, so the body is also run: SUB
        // must give 7 - 3 = 4, not -4.
        Result result;
        ASSERT_TRUE(RunBody(body, result)) << t.op;
        EXPECT_EQ(result.r, t.r) << t.op;
    }
}

// A second load overwrites the current result without a PUSH, and a store leaves it in place, so
// ST after STN needs no new load. S and R jump over their store when the result is zero; the PUSH
// before imm and the POP after st keep that result for the next instruction. Their code texts are
// equal because imm hides the constant, so StoreAndSetReset has to tell them apart.
TEST(ILCodeBlock, InstructionCode)
{
    struct Case {
        char const* body;
        char const* code;
    };
    Case const cases[] = {
        {"LD f\nANDN g\nST f", "addr, ld, PUSH, addr, ld, NOT, BIN 13, PUSH, addr, st"},
        {"LD g\nLDN f\nST g", "addr, ld, addr, ld, NOT, PUSH, addr, st"},
        {"LD f\nSTN g\nST f", "addr, ld, NOT, PUSH, addr, st, PUSH, addr, st"},
        {"LD f\nS g", "addr, ld, JMPZ, PUSH, imm, PUSH, addr, st, POP, RET"},
        {"LD f\nR g", "addr, ld, JMPZ, PUSH, imm, PUSH, addr, st, POP, RET"},
        {"LD f\nNOT\nST g", "addr, ld, NOT, PUSH, addr, st"},
        {"L: LD f\nJMP L", "addr, ld, JMP"},
        {"L: LD f\nJMPC L", "addr, ld, JMPNZ"},
        {"L: LD f\nJMPNC L", "addr, ld, JMPZ"},
    };
    for (Case const& t : cases)
        EXPECT_NE(CodeOf(t.body).find(t.code), std::string::npos) << t.body << ": " << CodeOf(t.body);
}

TEST(ILCodeBlock, StoreAndSetReset)
{
    struct Case {
        char const* body;
        Result expected;
    };
    // Variables without an initial value start at zero, so the R cases first set f to TRUE to make
    // a reset visible. STN on the DINT 7 inverts its bits, which gives -8.
    Case const cases[] = {
        // STN leaves the current result negated for what follows.
        {"LD TRUE\nSTN f\nST g", {0, false, false}},
        {"LD a\nSTN r", {-8, false, false}},
        // S and R test the current result without consuming it.
        {"LD 0\nS f\nST r", {0, false, false}},
        {"LD 5\nS f\nST r", {5, true, false}},
        {"LD TRUE\nST f\nLD 0\nR f\nST r", {0, true, false}},
        {"LD TRUE\nST f\nLD 5\nR f\nST r", {5, false, false}},
    };
    for (Case const& t : cases) {
        Result result;
        ASSERT_TRUE(RunBody(t.body, result)) << t.body;
        EXPECT_EQ(result.r, t.expected.r) << t.body;
        EXPECT_EQ(result.f, t.expected.f) << t.body;
        // All three variables are compared in each case, so a store into the wrong one shows up as
        // well.
        EXPECT_EQ(result.g, t.expected.g) << t.body;
    }
}

TEST(ILCodeBlock, ConditionalLoops)
{
    struct Case {
        char const* body;
        int r;
    };
    // ST keeps the result, so the comparison after it tests the value just stored. The second loop
    // stores 3, 6, 9 and 12 and leaves at 12, the first value that is not below 10. The last case
    // has no loop: its operand is a whole expression, 0 + 7 * 2 = 14.
    Case const cases[] = {
        {"LD 0\nST r\nloop: LD r\nADD 1\nST r\nLT 10\nJMPC loop", 10},
        {"loop: LD r\nADD 3\nST r\nGE 10\nJMPNC loop", 12},
        {"LD r\nADD a * 2\nST r", 14},
    };
    for (Case const& t : cases) {
        Result result;
        ASSERT_TRUE(RunBody(t.body, result)) << t.body;
        EXPECT_EQ(result.r, t.r) << t.body;
    }
}

TEST(ILCodeBlock, UnitAndActionBodies)
{
    char const* const units = "FUNCTION_BLOCK Acc\nVAR_INPUT inc : DINT; END_VAR\nVAR_OUTPUT total : DINT; END_VAR\n"
                              "    LD total\n    ADD inc\n    ST total\nEND_FUNCTION_BLOCK\n"
                              "FUNCTION Twice : DINT\nVAR_INPUT v : DINT; END_VAR\n    LD v\n    MUL 2\n    ST Twice\n"
                              "END_FUNCTION\n";
    // The units are written in Instruction List and the calling program in Structured Text. The
    // instance acc keeps total between its calls, 0 + 5 + 7 = 12, and Twice(100) adds 200, so r is
    // 212.
    Result result;
    ASSERT_TRUE(RunBody("acc(inc := 5); acc(inc := a); r := acc.total + Twice(100);", result,
                        std::string(units) + "PROGRAM P VAR r : DINT; a : DINT := 7; acc : Acc; END_VAR\n"));
    EXPECT_EQ(result.r, 212);

    // An action body in Instruction List runs while its step is active.
    TestCompilation c;
    c.Module("M", "PROGRAM P VAR n : DINT; END_VAR\nINITIAL_STEP S1: Count(); END_STEP\n"
                  "TRANSITION FROM S1 TO S1 := n > 100; END_TRANSITION\n"
                  "ACTION Count:\n    LD n\n    ADD 10\n    ST n\nEND_ACTION\nEND_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    unsigned entry = 0;
    // RunBody runs a program just once, so the entry is looked up here and the same loaded image
    // is run repeatedly, which lets n carry over from run to run.
    ASSERT_TRUE(run.Run().VM().FindProgram("P", entry));
    for (long long ms : {1000LL, 2000LL, 3000LL})
        ASSERT_EQ(run.Run().Run(entry, &ms), 0u) << run.Run().Log().GetErrorLog();
    // Three runs add 10 each. The transition needs n > 100 and so does not fire, which leaves S1
    // active throughout.
    EXPECT_EQ(run.GlobalDINT(0), 30);
}

}  // namespace ZV_TEST_FILE_ID
