// Evaluating variable expressions: over the global memory of a hand-built
// image (every message of the library), and over virtual machines that ran
// the compiler's fixture programs, whose memory the results must match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugEvaluationContext.h"
#include "DebugExpr.h"
#include "DebugImageBytes.h"
#include "DebugInfo.h"
#include "DebugMemoryRef.h"
#include "DebugType.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "VMImageRun.h"
#include "Value.h"
#include "VirtualMachineGlobalMem.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using debugtest::Bytes;

namespace {

// Globals of the hand-built image (offset: name):
//  0 arr : ARRAY[1..10] OF INT          20 grid : ARRAY[1..2, 1..3] OF INT
// 32 rec : Point (a : INT at 0, b : DINT at 2)   38 n : INT
// 40 p : POINTER TO Point   48 mode : (Idle, Run, Stop)   50 counter : DINT
// held : a stack value (entry 3); far : INT at 1000, outside the memory.
std::vector<unsigned char> EvaluationImage()
{
    Bytes b;
    b.U16(0x4944).U16(8);
    // The named type comes before the variables; p and rec refer to it by name, so loading has to
    // resolve Point for both.
    b.U32(1).Str("Point").Struct(6, 2).Member("a", 0).Elementary(ET_INT, 2).Member("b", 2).Elementary(ET_DINT, 4);
    // Must equal the number of variable records below; a new variable needs this count raised too.
    b.U32(10);
    b.Str("arr").Variable(1, 0).Array(20, {{1, 10, 1}}, 10).Elementary(ET_INT, 2);
    b.Str("counter").Variable(1, 50).Elementary(ET_DINT, 4);
    b.Str("far").Variable(1, 1000).Elementary(ET_INT, 2);
    // The third number of a dimension is its step in elements: 3 for a row, 1 for a column.
    // grid[2,3] is thus element (2 - 1) * 3 + (3 - 1) * 1 = 5, at 20 + 5 * 2 = 30.
    b.Str("grid").Variable(1, 20).Array(12, {{1, 2, 3}, {1, 3, 1}}, 6).Elementary(ET_INT, 2);
    // Allocation 7 takes its value straight from stack entry 3. ref below has allocation 8, so its
    // entry 0 holds a pointer to the value instead.
    b.Str("held").Variable(7, 0, "", 3).Elementary(ET_INT, 2);
    b.Str("mode").Variable(1, 48).Kind(ET_COMPOSITE, 1, 'E').U32(3).Str("Idle").Str("Run").Str("Stop");
    b.Str("n").Variable(1, 38).Elementary(ET_INT, 2);
    b.Str("p").Variable(1, 40).Kind(ET_POINTER, 8, 'P').Bool(false).Named("Point");
    b.Str("rec").Variable(1, 32, "the record").Named("Point");
    b.Str("ref").Variable(8, 0, "", 0).Elementary(ET_INT, 2);
    b.U32(64).U32(0).U32(0).U32(0);
    return b.Get();
}

// Stores the low byte first: 300, which is 0x012C, becomes 2C 01.
void PutINT(std::vector<unsigned char>& m, unsigned at, int v)
{
    m[at] = static_cast<unsigned char>(v);
    m[at + 1] = static_cast<unsigned char>(v >> 8);
}

void PutDINT(std::vector<unsigned char>& m, unsigned at, int v)
{
    for (unsigned i = 0; i < 4; ++i)
        m[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

class Evaluation : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<unsigned char> const image = EvaluationImage();
        ASSERT_TRUE(m_Info.Load(*debugtest::Input(image)));
        std::vector<unsigned char> memory(64);
        // arr starts at index 1, so arr[1] is 100 and arr[10] is 109.
        for (int i = 0; i < 10; ++i)
            PutINT(memory, 2 * i, 100 + i);
        // Each grid value spells its own indices, which makes a wrong step visible in the result:
        // i = 4 gives 11 + 10 + 1 = 22, the value of grid[2,2].
        for (int i = 0; i < 6; ++i)
            PutINT(memory, 20 + 2 * i, 11 + 10 * (i / 3) + i % 3);
        PutINT(memory, 32, 7);
        PutDINT(memory, 34, 9);
        // n serves as an index too: arr[n] is arr[4], which holds 103.
        PutINT(memory, 38, 4);
        // Makes p point to rec: the first byte of the pointer names the memory area and the offset
        // starts at its fifth byte. 32 fits into one byte and the rest of the buffer is zero.
        memory[40] = PointerValue::Global;
        memory[44] = 32;
        // Enumeration names count from 0, so 2 is Stop.
        memory[48] = 2;
        m_Data.AllocateNewData(64);
        std::memcpy(m_Data.GetVMData(), memory.data(), memory.size());
    }

    CDebugInfo m_Info;
    CMemoryBlock m_Data;
    CMemoryBlock m_Constants;
    // Declared after the two blocks because it is built from their addresses and must be destroyed
    // before them. m_Data gets its bytes only later, in SetUp.
    CVirtualMachineGlobalMem m_Memory{&m_Constants, &m_Data, nullptr};
};

// Parses against an empty debug information that is gone on return: names are looked up only
// during evaluation, through the context. That is why 'nothing' parses and fails later in
// GetValue. The caller must Release the result, which is null when the text does not parse.
CDebugExpr* Parse(std::string const& text)
{
    TextInputZVString input(text, "Expr");
    COutputLogToString log;
    CDebugInfo info;
    CDebugExpr* expr = info.ParseExpression(&input, &log);
    EXPECT_NE(expr, nullptr) << text << ": " << log.GetOutputLog();
    return expr;
}

// The value of the expression in declaration form (a composite as its
// text), or the messages of a failure.
std::string Evaluate(CDebugEvaluationContext& context, std::string const& text)
{
    CDebugExpr* expr = Parse(text);
    if (expr == nullptr)
        return "no expression";
    CErrorLogToString log;
    CValue value;
    std::string result;
    // A failure yields the logged messages as the result, so one table can hold expected values
    // and expected messages side by side.
    if (!expr->GetValue(context, value, log)) {
        result = log.GetErrorLog();
    } else if (value.GetType() == ET_COMPOSITE_STRING) {
        CTextOutputString out;
        value.GetAsText(nullptr, out);
        result = out.GetString();
    } else {
        CTextOutputString out;
        value.GetDeclaration(out);
        result = out.GetString();
    }
    expr->Release();
    return result;
}

// False both when the text does not parse and when the value is refused; log, if given, receives
// the messages of the write.
bool Write(CDebugEvaluationContext& context, std::string const& text, CValue const& value, std::string* log = nullptr)
{
    CDebugExpr* expr = Parse(text);
    CErrorLogToString errors;
    bool const written = expr != nullptr && expr->SetValue(context, value, errors);
    if (log != nullptr)
        *log = errors.GetErrorLog();
    if (expr != nullptr)
        expr->Release();
    return written;
}

} // namespace

TEST_F(Evaluation, ValuesAndMessages)
{
    CDebugEvaluationContext context(&m_Info, &m_Memory);
    struct Case {
        char const* expr;
        char const* result;
    };
    // An index left out selects the whole remaining dimension, so grid[2] is a row of three, and a
    // range yields its elements in memory order. Messages count dimensions from 1, which makes the
    // 0 in grid[1,0] index 2. held and ref fail because this context has global memory but no
    // machine. far has a valid record, but its address 1000 lies beyond the 64 bytes, so its
    // message comes from the memory access.
    Case const cases[] = {
        {"arr[1]", "INT#100"},
        {"arr[n]", "INT#103"},
        {"ARR[10]", "INT#109"},
        {"grid[2,3]", "INT#23"},
        {"grid[2]", "[ INT#21, INT#22, INT#23 ]"},
        {"grid[1..2]", "[ INT#11, INT#12, INT#13, INT#21, INT#22, INT#23 ]"},
        {"grid[2,2..3]", "[ INT#22, INT#23 ]"},
        {"arr[9..10]", "[ INT#108, INT#109 ]"},
        {"rec", "( a:=INT#7, b:=DINT#9 )"},
        {"rec.b", "DINT#9"},
        {"p^.b", "DINT#9"},
        {"-n", "INT#-4"},
        {"NOT n", "INT#-5"},
        {"5", "DINT#5"},
        {"arr[11]", "Array index 1: value 11 is outside the allowed range of 1..10.\n"},
        {"grid[1,0]", "Array index 2: value 0 is outside the allowed range of 1..3.\n"},
        {"arr[1,2]", "Too many array indices.  Array has 1 dimensions.\n"},
        {"arr[5..2]", "Array index 1: range upper bound '2' is less than the lower bound '5'.\n"},
        {"grid[1,3..1]", "Array index 2: range upper bound '1' is less than the lower bound '3'.\n"},
        {"nothing", "Variable 'nothing' not found.\n"},
        {"n.x", "Cannot use struct operator '.x' on non structured type.\n"},
        {"rec.z", "Structure member 'z' not found.\n"},
        {"n[1]", "Cannot use array operator [] on non array.\n"},
        {"n^", "Cannot use dereference operator '^' on non pointer type.\n"},
        {"held", "Access to stack variables is not possible in the current context.\n"},
        {"ref", "Access to stack variables is not possible in the current context.\n"},
        {"far", "Error 212: Access violation, address Global: 1000.\n"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Evaluate(context, c.expr), c.result) << c.expr;
}

TEST_F(Evaluation, WritesConvertToTheVariablesType)
{
    CDebugEvaluationContext context(&m_Info, &m_Memory);
    EXPECT_TRUE(Write(context, "counter", CValue(static_cast<short>(300))));
    EXPECT_EQ(CMemoryRef(&m_Data, 50).GetDINTAtOffset(0), 300);
    // p points to rec, so the double goes through the pointer into rec.a at 32 and is stored as
    // the INT 12.
    EXPECT_TRUE(Write(context, "p^.a", CValue(12.0)));
    EXPECT_EQ(CMemoryRef(&m_Data, 32).GetINTAtOffset(0), 12);
    // grid[2,1] is element 3, at 20 + 3 * 2 = 26, and the text is converted to a number on the
    // way.
    EXPECT_TRUE(Write(context, "grid[2,1]", CValue("-8", ET_STRING)));
    EXPECT_EQ(CMemoryRef(&m_Data, 26).GetINTAtOffset(0), -8);
    std::string log;
    EXPECT_FALSE(Write(context, "n", CValue("abc", ET_STRING), &log));
    // DBG is the location text of VMErrorLocation; finding it shows that the conversion's own
    // message reached the log.
    EXPECT_NE(log.find("DBG"), std::string::npos) << log;
    EXPECT_EQ(CMemoryRef(&m_Data, 38).GetINTAtOffset(0), 4) << "an unconvertible value is not written";
    // A single number cannot be written to a whole structure.
    EXPECT_FALSE(Write(context, "rec", CValue(1)));
}

TEST_F(Evaluation, MinusReadsButCannotBeWrittenOrAddressed)
{
    CDebugEvaluationContext context(&m_Info, &m_Memory);
    CDebugExpr* expr = Parse("-counter");
    ASSERT_NE(expr, nullptr);
    CErrorLogToString log;
    CValue value;
    EXPECT_TRUE(expr->GetValue(context, value, log));
    // The three refusals below log nothing, as the error count of 0 at the end confirms. A caller
    // has to go by the return values and cannot rely on a message.
    EXPECT_FALSE(expr->SetValue(context, CValue(1), log));
    CDebugMemoryRef reference;
    EXPECT_FALSE(expr->GetVariableAddress(context, reference, log));
    EXPECT_EQ(expr->GetVariableType(context, log), nullptr);
    EXPECT_EQ(log.GetErrorCount(), 0u);
    expr->Release();
}

TEST_F(Evaluation, DisplayStringsTypesAndComments)
{
    CDebugEvaluationContext context(&m_Info, &m_Memory, nullptr, false);
    struct Case {
        char const* expr;
        char const* text;
        bool typed;
        bool expandable;
    };
    // Display texts here come without the type prefix that Evaluate shows: 4 instead of INT#4. A
    // structure and a pointer can be expanded, an enumeration and a number cannot. The negated
    // value is computed, not stored in a variable, and so has no type to report.
    Case const cases[] = {
        {"mode", "Stop", true, false},
        {"n", "4", true, false},
        {"rec", "( a:=7, b:=9 )", true, true},
        {"p", "", true, true},
        {"-n", "-4", false, false},
    };
    for (Case const& c : cases) {
        CDebugExpr* expr = Parse(c.expr);
        ASSERT_NE(expr, nullptr);
        CTextOutputString out;
        CDebugType const* type = nullptr;
        bool expandable = false;
        CErrorLogToString log;
        ASSERT_TRUE(expr->GetValueAsDisplayString(context, out, type, expandable, log)) << log.GetErrorLog();
        // The text is compared only where the case gives one; type and expandability are checked
        // for each case.
        if (*c.text != '\0')
            EXPECT_EQ(out.GetString(), c.text) << c.expr;
        EXPECT_EQ(type != nullptr, c.typed) << c.expr;
        EXPECT_EQ(expandable, c.expandable) << c.expr;
        expr->Release();
    }
    CDebugExpr* expr = Parse("rec.b");
    CDebugMemoryRef reference;
    CErrorLogToString log;
    ASSERT_TRUE(expr->GetVariableAddress(context, reference, log));
    // rec starts at 32 and b lies 2 bytes into it.
    EXPECT_EQ(reference.GetOffset(), 34u);
    EXPECT_EQ(reference.GetComment(), "");
    expr->Release();
    // The same reference object is filled a second time, so GetVariableAddress must set its
    // comment anew; this one comes from the variable record of rec.
    expr = Parse("rec");
    ASSERT_TRUE(expr->GetVariableAddress(context, reference, log));
    EXPECT_EQ(reference.GetComment(), "the record");
    expr->Release();
}

// Stack variables need a running machine: a value held in an entry, and an
// entry holding a pointer (none: the value is undefined).
TEST_F(Evaluation, StackVariablesOfAMachine)
{
    VMImageRun run;
    ASSERT_TRUE(debugtest::RunFixture(run, "CompositeTypes"));
    // Joins the hand-built image with a machine that ran another program. This works because the
    // test evaluates only held and ref, which are found through stack entries and not through
    // global addresses.
    CDebugEvaluationContext context(&m_Info, &run.Exec());
    EXPECT_EQ(Evaluate(context, "held"), "Cannot access stack variable.  Stack index 3 is invalid.\n");
    EXPECT_FALSE(Write(context, "held", CValue(1)));

    // An entry without a pointer makes reading succeed with an undefined value, replacing the 5
    // set beforehand, while writing fails because there is no target.
    ASSERT_TRUE(run.Exec().SetStackEntry(0, CValue()));
    CDebugExpr* ref = Parse("ref");
    CValue value(5);
    CErrorLogToString log;
    EXPECT_TRUE(ref->GetValue(context, value, log));
    EXPECT_TRUE(value.IsUndefined());
    EXPECT_FALSE(ref->SetValue(context, CValue(1), log));
    ref->Release();

    // label.x of the fixture program at 46.
    CValue pointer;
    // ref is declared as INT, so the two bytes at the pointer's target are read as one.
    pointer.SetAddress(PointerValue::Global, 0, 46);
    ASSERT_TRUE(run.Exec().SetStackEntry(0, pointer));
    EXPECT_EQ(Evaluate(context, "ref"), "INT#-1");
    // The write follows the pointer and changes the global memory at 46, not the stack entry.
    ASSERT_TRUE(Write(context, "ref", CValue(static_cast<short>(17))));
    EXPECT_EQ(CMemoryRef(&run.Global(), 46).GetINTAtOffset(0), 17);
}

// A machine that ran a fixture program: what expressions read is what the
// program left in memory, and what they write the memory then holds.
TEST(EvaluationOnMachine, CompositeFixture)
{
    // The debug information and the run must come from the same fixture, since the addresses in
    // the one are used on the memory of the other.
    CDebugInfo info;
    ASSERT_TRUE(info.Load(*debugtest::Input(debugtest::FixtureFile("CompositeTypes.debug"))));
    VMImageRun run;
    ASSERT_TRUE(debugtest::RunFixture(run, "CompositeTypes"));
    CDebugEvaluationContext context(&info, &run.Exec());
    // grid [i, j] at ((i - 1) * 2 + j) * 2; rows at 12; spots at 28, 6 bytes each; label at 46.
    CMemoryRef const global(&run.Global(), 0);
    struct Case {
        char const* expr;
        char const* result;
    };
    // cursor points to spots[1], so both spellings of its y must give 7.
    Case const cases[] = {
        {"grid[3,1]", "INT#31"},
        {"grid[1,0]", "INT#11"},
        {"rows[2][3]", "INT#31"},
        {"spots[1].y", "DINT#7"},
        {"cursor^.y", "DINT#7"},
        {"label.x", "INT#-1"},
        {"label.name", "STRING#'Origin'"},
        {"total", "DINT#38"},
        {"grid[2]", "[ INT#20, INT#21 ]"},
        {"rows[1][1..2]", "[ INT#0, INT#0 ]"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Evaluate(context, c.expr), c.result) << c.expr;
    // Checks the result against raw memory: grid[3,1] lies at ((3 - 1) * 2 + 1) * 2 = 10.
    EXPECT_EQ(global.GetINTAtOffset(10), 31);

    // Writes through the pointer and reads back by the array's name. The address is 28 + 6 for
    // spots[1], plus 2 for y, which gives 36.
    ASSERT_TRUE(Write(context, "cursor^.y", CValue(1234)));
    EXPECT_EQ(global.GetDINTAtOffset(36), 1234);
    EXPECT_EQ(Evaluate(context, "spots[1].y"), "DINT#1234");
    // By the same formula, grid[2,1] lies at ((2 - 1) * 2 + 1) * 2 = 6.
    ASSERT_TRUE(Write(context, "grid[2,1]", CValue(static_cast<short>(-5))));
    EXPECT_EQ(global.GetINTAtOffset(6), -5);
    // A program's own variable is named with the program in front; reading it back as main.J shows
    // that case does not matter in either part.
    ASSERT_TRUE(Write(context, "Main.j", CValue(static_cast<short>(9))));
    EXPECT_EQ(Evaluate(context, "main.J"), "INT#9");
}

TEST(EvaluationOnMachine, InstructionListAndChartFixtures)
{
    struct Case {
        char const* program;
        char const* expr;
        char const* result;
    };
    Case const cases[] = {
        {"InstructionList", "count", "DINT#1"},
        {"InstructionList", "latest", "( value:=DINT#1, valid:=BOOL#TRUE )"},
        {"InstructionList", "samples[2].value", "DINT#10"},
        {"InstructionList", "Main.amount", "DINT#10"},
        {"InstructionList", "limit", "INT#3"},
        {"StepChart", "Main.runs", "DINT#1"},
        {"StepChart", "levels[1]", "INT#1"},
        {"StepChart", "filled", "DINT#0"},
    };
    // Each case loads its information and runs its program afresh, so no case depends on the order
    // or on memory another one left behind.
    for (Case const& c : cases) {
        std::string const program = c.program;
        CDebugInfo info;
        ASSERT_TRUE(info.Load(*debugtest::Input(debugtest::FixtureFile(program + ".debug"))));
        VMImageRun run;
        ASSERT_TRUE(debugtest::RunFixture(run, program));
        CDebugEvaluationContext context(&info, &run.Exec());
        EXPECT_EQ(Evaluate(context, c.expr), c.result) << program << ": " << c.expr;
    }
}

}  // namespace ZV_TEST_FILE_ID
