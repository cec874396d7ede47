// Subscripts, members and dereferences on named item references: their
// messages, complexity, read-only rule, the address code they emit, and runs
// in the virtual machine that read and write through them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CompositeTypeSupport.h"
#include "Disassembler.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "LogicModule.h"
#include "TextInputZVString.h"
#include "Variable.h"
#include "TextOutputString.h"
#include "VMInstructionList.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace CompositeTypeSupport;

namespace {

// The text of every instruction of the linked image, without address and bytes.
std::vector<std::string> Disassembly(TestCompilation const& c)
{
    // One entry is made per instruction, in list order. A fresh disassembler is built for each one
    // with that instruction's byte offset, so no decoding state carries over from one instruction
    // to the next.
    std::vector<std::string> lines;
    CVMInstructionList const* list = c.m_pMap->GetInstructionList();
    for (unsigned i = 0; i < list->GetInstructionCount(); ++i) {
        CVMInstruction const* instruction = list->GetInstruction(i);
        CTextOutputString text;
        text.SetLineTermination(TextLineTerminationLF);
        CDisassembler disassembler(c.m_pMap->GetBuiltInFunctions(), instruction->m_ByteOffset, &text);
        std::vector<unsigned char> const& bytes = instruction->m_OpCodes;
        // The result tells whether operand bytes follow the opcode; a one-byte instruction is
        // finished here and MoreBytes is not called.
        int more = disassembler.FirstByte(bytes[0]);
        if (more > 0)
            disassembler.MoreBytes(bytes.data() + 1, static_cast<unsigned>(bytes.size() - 1));
        std::string const& line = text.GetString();
        // The first ": " ends the address and byte columns. It has to be the first one, because an
        // instruction such as "LD ADDR Global: 10" contains the same two characters again. A line
        // without them is kept whole.
        std::size_t const colon = line.find(": ");
        lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2, line.find('\n') - colon - 2));
    }
    return lines;
}

// A newline follows each line, including the last, so the expected code below ends each
// instruction with one too.
std::string Joined(std::vector<std::string> const& lines)
{
    std::string all;
    for (std::string const& line : lines)
        all += line + "\n";
    return all;
}

char const* const Declarations =
    "TYPE Pt : STRUCT x : INT; y : DINT; END_STRUCT; END_TYPE\n"
    "VAR_GLOBAL a : ARRAY[1..10] OF INT; m : ARRAY[1..3, 0..1] OF INT; p : Pt; s : STRING[5]; i : INT;\n"
    "q : POINTER TO Pt; cq : POINTER TO CONSTANT Pt; r : REAL; END_VAR\n";

} // namespace

TEST(ReferenceOperations, CheckMessages)
{
    struct Case {
        char const* statement;
        char const* messages;
    };
    // Checking goes on after a bad subscript, so two wrong indices give two messages in source
    // order. A string is indexed from 1 up to its declared length. Through the pointer to constant
    // cq, reading is accepted and only the assignment is refused.
    Case const cases[] = {
        {"i := r[1];", "M(5,7-10): error 330: Array operator '[]' requires an ARRAY type.\n"},
        {"i := r.x;", "M(5,7-9): error 331: Struct operator '.' requires a STRUCT type.\n"},
        {"i := p.z;", "M(5,7-9): error 332: Structure member 'z' not found.\nM(1,11-47): See declaration of 'Pt'.\n"},
        {"i := Pt.x;", "M(5,8-10): error 325: Struct operator '.' cannot use on a type.\n"},
        {"i := a[r];", "M(5,8-9): error 333: Array index requires an integral type.\n"},
        {"i := a[1, 2];", "M(5,7-13): error 334: This array expects '1' array indices.\n"},
        {"i := m[1];", "M(5,7-10): error 334: This array expects '2' array indices.\n"},
        {"i := i^;", "M(5,7-8): error 369: Dereference operator '^' requires a POINTER type.\n"},
        {"i := a[11];", "M(5,8-10): error 398: Array index value '11' is outside the array bound '1..10'.\n"},
        {"i := a[0] + a[11];",
         "M(5,8-9): error 398: Array index value '0' is outside the array bound '1..10'.\n"
         "M(5,15-17): error 398: Array index value '11' is outside the array bound '1..10'.\n"},
        {"i := m[4, 2];",
         "M(5,8-9): error 398: Array index value '4' is outside the array bound '1..3'.\n"
         "M(5,11-12): error 398: Array index value '2' is outside the array bound '0..1'.\n"},
        {"i := a[i + 20];", ""},   // not constant: checked at run time only
        {"cq^.x := 1;", "M(5,1-6): error 352: Target of assignment is read only.\n"},
        {"q^.x := cq^.x;", ""},
        {"i := s[6];", "M(5,8-9): error 398: Array index value '6' is outside the array bound '1..5'.\n"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string(Declarations) + "PROGRAM P\n" + k.statement + "\nEND_PROGRAM");
        c.Compile();
        // The whole log is compared, so an additional message fails a case just as a missing one
        // does.
        EXPECT_EQ(c.Messages(), k.messages) << k.statement;
    }
}

TEST(ReferenceOperations, StringByValueCannotBeIndexed)
{
    struct Case {
        char const* declaration;
        char const* messages;
    };
    // Both declarations give the function the same s and the same body; only VAR_INPUT, which
    // passes the string by value, makes s[1] an error. A local string can be indexed.
    Case const cases[] = {
        {"VAR_INPUT s : STRING; END_VAR",
         "M(1,55-58): error 397: The data members of a string cannot be accessed like an array when the string is "
         "passed by value as a function argument.\n"},
        {"VAR s : STRING; END_VAR", ""},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string("FUNCTION F : CHAR ") + k.declaration + " F := s[1]; END_FUNCTION");
        c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.declaration;
    }
}

TEST(ReferenceOperations, EnumeratedElementsAreVisible)
{
    TestCompilation c;
    // Up and Down are declared only inside the array's element type, yet the comparison uses Down
    // without a type name in front.
    c.Module("M", "PROGRAM P VAR a : ARRAY[1..2] OF (Up, Down); x : INT; END_VAR\n"
                  "IF a[1] = Down THEN x := 1; END_IF;\nEND_PROGRAM");
    EXPECT_TRUE(c.Compile()) << c.Messages();
}

TEST(ReferenceOperations, ComplexityAndAddressCode)
{
    TestCompilation c;
    c.Module("M", std::string(Declarations) +
                      "VAR_GLOBAL z : ARRAY[0..3] OF BYTE; gb : STRUCT a : INT; b : ARRAY[1..3] OF DINT; END_STRUCT; END_VAR");
    // Storage is allocated by the link.
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    // Builds the expected load of a global's address, with plus as the folded byte offset. Offsets
    // are read from the variables, so the cases do not depend on the order of the declarations.
    // The name must belong to one of M's variable blocks, and the link must come first.
    auto at = [&c](char const* name, unsigned plus = 0) {
        auto const* v = dynamic_cast<CVariable const*>(
            c.m_pMap->FindModule("M")->GetVariableBlocks().front()->FindNamedItem(name));
        // The first block holds the shared declarations; z and gb stand in the second one and are
        // found by this search.
        if (v == nullptr)
            for (CVariableDeclarations const* block : c.m_pMap->FindModule("M")->GetVariableBlocks())
                if (block->FindNamedItem(name) != nullptr)
                    v = dynamic_cast<CVariable const*>(block->FindNamedItem(name));
        return "LD ADDR Global: " + std::to_string(v->GetOffset() + plus) + "\n";
    };
    struct Case {
        char const* expression;
        unsigned complexity;
        std::string code;   // after linking; every expression ends with RET
    };
    // The index i is a two-byte INT, loaded through its own address wherever a subscript uses it.
    std::string const loadI = at("i") + "PTR LD INT (2)\n";
    // Worked offsets: m[3, 1] is element (3 - 1) * 2 + 1 = 5 of two bytes each, so 10. gb.b[2]
    // skips the two bytes of a and one DINT, so 2 + 4. In m[i, 1] the first index is multiplied by
    // 4, the size of a row of two INTs, and the second adds a constant 2. A member at offset 0
    // adds neither code nor complexity: p.x counts 1, p.y counts 2.
    Case const cases[] = {
        // Constant subscripts and members fold into one load address.
        {"m[3, 1]", 1 + 3 + 3, at("m", 10) + "PTR LD INT (2)\n"},
        {"p.y", 2, at("p", 2) + "PTR LD DINT (4)\n"},
        {"p.x", 1, at("p") + "PTR LD INT (2)\n"},
        {"gb.b[2]", 1 + 1 + 3, at("gb", 2 + 4) + "PTR LD DINT (4)\n"},
        // A variable index: minus the lower bound, times the element size.
        {"a[i]", 1 + 1 + 2,
         at("a") + "PUSH\n" + loadI + "PUSH\nLD DINT#1\nSUB\nPUSH\nLD DINT#2\nMUL\nADD\nPTR LD INT (2)\n"},
        // Lower bound 0: no SUB; element size 1: no MUL.
        {"z[i]", 1 + 1 + 2, at("z") + "PUSH\n" + loadI + "ADD\nPTR LD BYTE (1)\n"},
        // A string's characters follow the length word; lower bound 1, size 1.
        {"s[i]", 1 + 1 + 2, at("s") + "PUSH\nLD DINT#2\nADD\nPUSH\n" + loadI + "PUSH\nLD DINT#1\nSUB\nADD\nPTR LD CHAR (1)\n"},
        {"m[i, 1]", 1 + 3 + 3,
         at("m") + "PUSH\n" + loadI + "PUSH\nLD DINT#1\nSUB\nPUSH\nLD DINT#4\nMUL\nADD\nPUSH\nLD DINT#2\nADD\nPTR LD INT (2)\n"},
        // Through a pointer: load it, then the member's offset.
        {"q^.y", 1 + 1 + 1, at("q") + "PTR LD POINTER (8)\nPUSH\nLD UDINT#2\nADD\nPTR LD DINT (4)\n"},
        {"q^.x", 1 + 1, at("q") + "PTR LD POINTER (8)\nPTR LD INT (2)\n"},
    };
    unsigned id = 1;
    for (Case const& k : cases) {
        CErrorLogToString log;
        TextInputZVString input(k.expression, "Expr");
        std::unique_ptr<CExpr> expr(c.m_pMap->ParseStandaloneExpression("X", nullptr, &input, log, ET_UNDEFINED));
        ASSERT_NE(expr, nullptr) << k.expression << log.GetErrorLog();
        EXPECT_EQ(expr->GetComplexity(), k.complexity) << k.expression;
        ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("X", expr.get(), id));
        // The image has to be linked again after each added expression, because the listing is
        // read from the linked instruction list.
        ASSERT_TRUE(c.Link()) << c.Messages();
        EXPECT_EQ(Joined(Disassembly(c)), k.code + "RET\n") << k.expression;
        // Removing the expression keeps it out of the next case's listing, and it happens before
        // expr is destroyed at the end of this pass. The id moves on here, so each case registers
        // under a new number.
        c.m_pMap->RemoveStandaloneExpression(id++);
    }
}

TEST(ReferenceOperations, RunsReadAndWriteThroughReferences)
{
    TestCompilation c;
    // Later statements read what earlier ones stored, so a wrong address shows up in several
    // results. With i = 3, m[i, i - 3] is m[3, 0] and becomes 43, and ch takes s[2], which is 'b',
    // before s[1] is overwritten. q first points to p and then to r[1], so the same member syntax
    // writes to two different places.
    c.Module("M", "TYPE Pt : STRUCT x : INT; y : DINT; END_STRUCT; END_TYPE\n"
                  "VAR_GLOBAL m : ARRAY[1..3, 0..1] OF INT; s : STRING[5] := 'abc'; p : Pt; q : POINTER TO Pt;\n"
                  "r : ARRAY[0..2] OF Pt; i : INT; ch : CHAR; d : DINT; e : INT; END_VAR\n"
                  "PROGRAM Main\n"
                  "m[2, 1] := 42; i := 3;\n"
                  "m[i, i - 3] := m[2, 1] + 1;\n"
                  "ch := s[i - 1]; s[1] := CHAR#'z';\n"
                  "q := @p; q^.y := 7; q^.x := -2;\n"
                  "r[i - 1].y := q^.y * 2; q := @r[1]; q^.x := 5;\n"
                  "d := r[2].y + p.y; e := r[1].x + m[3, 0];\n"
                  "END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    // A result of 0 means the program ran without an error; otherwise the machine's log explains
    // the failure.
    ASSERT_EQ(run.RunProgram("Main"), 0u) << run.Run().Log().GetErrorLog();
    unsigned char const* g = run.Run().Global().GetVMData();
    // Joins two bytes with the low one first; the cast to int16_t restores the sign, so the bytes
    // FE FF read as -2.
    auto int16 = [g](unsigned at) { return static_cast<int16_t>(g[at] | g[at + 1] << 8); };
    // m: 0..11, s: 12..18, p: 19..24, q: 25..32, r: 33..50, i, ch, d, e.
    EXPECT_EQ(int16(6), 42);   // m[2, 1]: element 3
    EXPECT_EQ(int16(8), 43);   // m[3, 0]: element 4
    // s starts at 12 with a two-byte length, so s[1] is byte 14 and s[2], still 'b', is byte 15.
    EXPECT_EQ(g[14], 'z');
    EXPECT_EQ(g[15], 'b');
    EXPECT_EQ(g[53], 'b');     // ch
    EXPECT_EQ(int16(19), -2);  // p.x through q
    EXPECT_EQ(run.GlobalDINT(21), 7);
    // r starts at 33 and a Pt takes six bytes, so r[1].x is at 33 + 6.
    EXPECT_EQ(int16(39), 5);   // r[1].x through q
    // r[2].y is at 33 + 12 + 2 and holds twice the 7 that was written through q.
    EXPECT_EQ(run.GlobalDINT(47), 14);
    // d is r[2].y + p.y, so 14 + 7.
    EXPECT_EQ(run.GlobalDINT(54), 21);
    // e is r[1].x + m[3, 0], so 5 + 43.
    EXPECT_EQ(int16(58), 48);
}

}  // namespace ZV_TEST_FILE_ID
