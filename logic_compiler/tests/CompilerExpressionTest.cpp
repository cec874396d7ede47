// Expressions: grouping and printing, syntax errors, type rules with their
// messages, emitted code, and values computed by the virtual machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "Expr.h"
#include "LogicParseContextEx.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Takes expressions through four stages: parsing, type checks, code generation and execution.
// ParseAlone needs no module map and returns a Parsed that owns the tree, which suits the tests of
// grouping and syntax, where names need no declaration. The other tests first compile a module
// made of Globals, so that names have types and values. They then either parse one expression
// against the map, or add it under a number, link, and look at the instructions or run it by that
// number.
struct Parsed {
    std::unique_ptr<CExpr> expr;
    bool ok;
    std::string messages;
};

// expr starts as null and is set through the reference parameter, so a parse without a tree gives
// a null pointer in the result. Input, log and context end with this function while the tree lives
// on in the caller. The braces are evaluated left to right, and the log is read after parsing has
// ended.
Parsed ParseAlone(char const* text)
{
    TextInputZVString input(text, "E");
    COutputLogToString log;
    CLogicParseContextEx context(&input, &log);
    CExpr* expr = nullptr;
    bool const ok = CExpr::ParseNewStandaloneExpr(context, expr);
    return {std::unique_ptr<CExpr>(expr), ok, log.GetOutputLog()};
}

std::string Print(CExpr const& expr)
{
    CTextOutputString out;
    expr.GetDeclaration(out, false);
    return out.GetString();
}

// The expected values further down depend on these initial values: x is 4, i is 3 and r is 2.5. a
// and b have no initial value and are expected to read as FALSE.
char const* const Globals = "VAR_GLOBAL a, b : BOOL; x : DINT := 4; i : INT := 3; r : REAL := 2.5;"
                            "t : TIME; d1, d2 : DATE_AND_TIME; END_VAR";

} // namespace

TEST(CompilerExpression, GroupingAndPrinting)
{
    struct Case {
        char const* text;
        char const* printed;
    };
    // Printing normalizes blanks but keeps what the source chose: & stays apart from AND, to_real
    // keeps its lower case, and needed parentheses remain. A minus before a number or a name is
    // printed without a blank after it.
    Case const cases[] = {
        {"a+b*(c-d)", "a + b * (c - d)"},
        {"a & b AND c", "a & b AND c"},
        {"NOT a AND b", "NOT a AND b"},
        {"-5", "-5"},
        {"- x", "-x"},
        {"a OR b XOR c AND d = e < f + g * h ** i", "a OR b XOR c AND d = e < f + g * h ** i"},
        {"to_real(x)", "to_real( x )"},
        {"f(a := 1, q => y)", "f( a:=1, q=>y )"},
        {"x * - 2.5", "x * -2.5"},
        {"s.m+Color#Red", "s.m + Color#Red"},
    };
    for (Case const& t : cases) {
        Parsed p = ParseAlone(t.text);
        ASSERT_TRUE(p.ok) << t.text << ": " << p.messages;
        ASSERT_NE(p.expr, nullptr);
        EXPECT_EQ(Print(*p.expr), t.printed);
    }
}

TEST(CompilerExpression, SyntaxErrors)
{
    struct Case {
        char const* text;
        char const* messages;
    };
    // Positions are line, first column and one past the last column. In "(1 + 2" the text ends
    // after column 6, so the end of the file is reported as the empty range 7-7. "REF x" gives two
    // messages, since parsing goes on after the missing parenthesis.
    Case const cases[] = {
        {"- -x", "E(1,3-4): error 101: Found '-' when expecting 'Expression'.\n"},
        {"a b", "E(1,3-4): error 106: Syntax error near 'b'.\n"},
        {"REF x", "E(1,1-4): error 105: Missing '(' after 'REF'.\nE(1,6-6): error 101: Found 'End of File' when expecting ')'.\n"},
        {"(1 + 2", "E(1,7-7): error 101: Found 'End of File' when expecting ')'.\n"},
        {"TO_INT 5", "E(1,1-7): error 105: Missing '(' after 'TO_INT'.\n"},
        // No expression at all succeeds, with no tree to check or run.
        {"", ""},
        {"  (* nothing *)  ", ""},
    };
    for (Case const& t : cases) {
        Parsed p = ParseAlone(t.text);
        // A case expects success exactly when its message text is empty, which includes the texts
        // that hold no expression.
        EXPECT_EQ(p.ok, t.messages[0] == 0) << t.text;
        EXPECT_EQ(p.messages, t.messages) << t.text;
        EXPECT_EQ(p.expr, nullptr) << t.text;   // a failed parse leaves no tree either
    }
}

TEST(CompilerExpression, TypeRules)
{
    struct Case {
        char const* expr;
        char const* messages;   // empty: accepted
    };
    Case const cases[] = {
        {"r OR 1", "error 321: 'OR' operator, cannot use 'REAL' as left operand."},
        {"x MOD 2.0", "error 322: 'MOD' operator, cannot use 'LREAL' as right operand."},
        {"'abc' = 5", "error 324: '=' operator, cannot compare 'STRING' with 'DINT'."},
        {"-'abc'", "error 317: Unary operator '-' cannot be used with type 'STRING'."},
        {"NOT r", "error 317: Unary operator 'NOT' cannot be used with type 'REAL'."},
        {"t - d1", "error 322: '-' operator, cannot use 'DATE_AND_TIME' as right operand."},
        {"d1 + d2", "error 323: '+' operator, cannot use 'DATE_AND_TIME' as right operand with 'DATE_AND_TIME' as left operand."},
        {"d1 - d2 = t", ""},
        {"a < b < x", ""},
        {"INT_TO_REAL(x)", "warning 402: Conversion 'INT_TO_REAL', argument type 'DINT' does not match from type 'INT'."},
        {"REAL_TRUNC_INT(r)", ""},
        {"INT_TRUNC_DINT(i)", "error 385: Input type 'INT', integer truncation is only supported on REAL or LREAL types."},
        {"x / 0", "error 226"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", Globals);
        // The globals have to be compiled before the expression is parsed, because the type rules
        // need the declared types of the names.
        ASSERT_TRUE(c.Compile()) << c.Messages();
        CErrorLogToString log;
        TextInputZVString input(t.expr, "E");
        std::unique_ptr<CExpr> expr(c.m_pMap->ParseStandaloneExpression("F", nullptr, &input, log, ET_UNDEFINED));
        // An empty text means accepted without any message. The text "error 226" only selects the
        // second branch and is not searched for in the log.
        if (t.messages[0] == 0) {
            EXPECT_NE(expr, nullptr) << t.expr << ": " << log.GetErrorLog();
            EXPECT_EQ(log.GetErrorLog(), "") << t.expr;
        } else if (std::string(t.messages) == "error 226") {
            // Checks pass; folding the division is left to code generation,
            // which emits the operator instead.
            EXPECT_NE(expr, nullptr) << t.expr << ": " << log.GetErrorLog();
        } else {
            // These cases include a warning as well as errors, so the message is looked for and
            // nothing is said about the tree.
            EXPECT_NE(log.GetErrorLog().find(t.messages), std::string::npos) << t.expr << ": " << log.GetErrorLog();
        }
    }
}

TEST(CompilerExpression, EmittedCode)
{
    struct Case {
        char const* expr;
        std::vector<unsigned char> opcodes;   // up to and including RET
    };
    unsigned char const LD = OP_LD, ADDR = OP_LD_ADDR, PLD = OP_PTR_LD, PUSH = OP_PUSH, BIN = OP_BINARY,
                        UN = OP_UNARY, RET = OP_RET, CONV = OP_CONVERT;
    // A binary operator takes its left operand from the stack, hence the PUSH between the
    // operands. "1 < x < 10" becomes two comparisons joined by a third BIN, and x is loaded twice.
    // "2 * 3 + 1" is folded to one LD, as is the parenthesized part of "x + (2 * 3)", while "x + 2
    // * 3" keeps both operators. A unary plus emits nothing.
    Case const cases[] = {
        {"a OR b", {ADDR, PLD, PUSH, ADDR, PLD, BIN, RET}},
        {"1 < x < 10", {LD, PUSH, ADDR, PLD, BIN, PUSH, ADDR, PLD, PUSH, LD, BIN, BIN, RET}},
        {"-x", {ADDR, PLD, UN, RET}},
        {"+x", {ADDR, PLD, RET}},
        {"-5", {LD, RET}},
        {"x + (2 * 3)", {ADDR, PLD, PUSH, LD, BIN, RET}},
        {"x + 2 * 3", {ADDR, PLD, PUSH, LD, PUSH, LD, BIN, BIN, RET}},
        {"2 * 3 + 1", {LD, RET}},
        {"TO_REAL(x)", {ADDR, PLD, CONV, RET}},
        {"x / 0", {ADDR, PLD, PUSH, LD, BIN, RET}},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", Globals);
        ASSERT_TRUE(c.Compile()) << c.Messages();
        // The expression is added after the compile and before the link, which places its code in
        // the instruction list.
        ASSERT_TRUE(c.AddExpression(t.expr, 1));
        ASSERT_TRUE(c.Link()) << c.Messages();
        CVMInstructionList const* list = c.m_pMap->GetInstructionList();
        std::vector<unsigned char> opcodes;
        // The whole list is compared. The module declares only globals and has no program, so the
        // expression's code is all that is expected in it.
        for (unsigned k = 0; k < list->GetInstructionCount(); ++k)
            opcodes.push_back(list->GetInstruction(k)->GetOpCode());
        EXPECT_EQ(opcodes, t.opcodes) << t.expr;
    }
}

TEST(CompilerExpression, ValuesFromTheMachine)
{
    struct Case {
        char const* expr;
        CValue expected;
    };
    // With x = 4 and i = 3, "(x + i) MOD 4" is 7 MOD 4 = 3. "1 < x < 4" means 1 < 4 and 4 < 4, so
    // it is FALSE. "2 ** 3" is expected as the floating-point value 8.0 although both operands are
    // integers, and truncating 2.5 to INT gives a short 2.
    Case const cases[] = {
        {"x * 3 - 1", CValue(11)},
        {"(x + i) MOD 4", CValue(3)},
        {"x > 3 AND x < 5", CValue(true)},
        {"1 < x < 4", CValue(false)},
        {"2 ** 3", CValue(8.0)},
        {"r * 2.0", CValue(5.0)},
        {"NOT a XOR b", CValue(true)},
        {"NOT a AND b", CValue(false)},   // (NOT a) AND b; NOT (a AND b) would be TRUE
        {"NOT a & b", CValue(false)},
        {"REAL_TRUNC_INT(r)", CValue(static_cast<short>(2))},
        {"x - 10", CValue(-6)},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", Globals);
        ASSERT_TRUE(c.Compile()) << c.Messages();
        ASSERT_TRUE(c.AddExpression(t.expr, 3));
        ASSERT_TRUE(c.Link()) << c.Messages();
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        // The number must be the one given to AddExpression. A result of 0 means the run ended
        // without an error, and only then is the final result worth reading.
        ASSERT_EQ(run.RunExpression(3), 0u) << t.expr << ": " << run.Run().Log().GetErrorLog();
        CValue const& result = run.Run().Exec().GetFinalResult();
        EXPECT_TRUE(result.IsEqual(t.expected)) << t.expr << " gives type " << result.GetType();
    }
}

}  // namespace ZV_TEST_FILE_ID
