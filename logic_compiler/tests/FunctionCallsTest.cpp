// Calls of built-in functions, user functions and function blocks: how the
// arguments are matched and checked, the result types of generic functions,
// folding through the machine's own functions, and the emitted call code.
#include <gtest/gtest.h>

#include <string>

#include "BuiltInFunctionList.h"
#include "CallTestSupport.h"
#include "CompilerFixture.h"
#include "LogicScopeStack.h"
#include "TextOutputString.h"
#include "TypeFunction.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using CallTest::ListingOf;

// These two lines of source stand before the PROGRAM text in the tests that need user functions.
// NoResult declares no result type, so using its call as a value is error 393, and Inc has an
// in-out parameter, so its second argument must be a reference to an INT variable.
char const* const Units =
    "FUNCTION NoResult VAR_INPUT a : INT; END_VAR END_FUNCTION\n"
    "FUNCTION Inc : INT VAR_INPUT a : INT; END_VAR VAR_IN_OUT io : INT; END_VAR Inc := a + 1; END_FUNCTION\n";

// Variables for the tests that check a bare expression instead of a whole program. They are
// compiled first as a module of their own, and the expression is then resolved against that
// compilation.
char const* const Globals =
    "VAR_GLOBAL i, i2, i3 : INT; r : REAL; lr : LREAL; d : DINT; b, e : BOOL; w : WORD;"
    " d1, d2 : DATE; tm : TIME; END_VAR";

// The text carries the type as well as the number, for example "DINT#10", so comparing it also
// catches a folded value of the right size but the wrong type.
std::string ValueText(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return out.GetString();
}

// A host's list with one deprecated function, as the property model declares them.
class DeprecatedList : public CBuiltInFunctionList {
public:
    // The map is filled on the first call only, since a second call would declare OLD_SQRT again,
    // but the scope is pushed on every call. The stack is given the address of m_Items, so the
    // list has to outlive the stack; the test declares the list first for that order of
    // destruction.
    void AddToScopeStack(CLogicScopeStack& stack) override
    {
        if (m_Items.IsNameMapEmpty()) {
            // The pair 1, 2 is the one SQRT itself is called with, as in CALLF:1:2:2 in
            // EmittedCallCode, so the old name stands for the same machine function. "SQRT" is the
            // replacement that warning 409 names.
            CTypeFunction* f = AddDeprecatedFunction("OLD_SQRT", "SQRT", 300, NamedItemFunctionType, 1, 2, nullptr);
            f->AddFixedArgument("EN", ET_BOOL, CTypeFunction::DirectionInput, false);
            f->AddFixedArgument("ENO", ET_BOOL, CTypeFunction::DirectionOutput, false);
            f->AddFixedArgument("IN", ET_ANY_NUM, CTypeFunction::DirectionInput, true);
            f->AddFixedArgument("OUT", ET_ANY_REAL, CTypeFunction::DirectionReturn, false);
        }
        stack.PushScope(&m_Items);
    }
};

// A host's function whose result stays generic: with no input to resolve
// it, a call gives a value of the category ANY_ELEMENTARY itself.
class GenericResultList : public CBuiltInFunctionList {
public:
    // Filled once and pushed on every call, as in DeprecatedList. The function has a return
    // argument and no input at all, which is what leaves its result type open.
    void AddToScopeStack(CLogicScopeStack& stack) override
    {
        if (m_Items.IsNameMapEmpty()) {
            CTypeFunction* f = AddFunction("HOST_ANY", 300, NamedItemFunctionType, 11, 1, nullptr);
            f->AddFixedArgument("OUT", ET_ANY_ELEMENTARY, CTypeFunction::DirectionReturn, false);
        }
        stack.PushScope(&m_Items);
    }
};

} // namespace

TEST(FunctionCalls, ArgumentMatchingAndChecks)
{
    struct Case {
        char const* body;
        char const* messages;   // expected in the log; empty: no message at all
    };
    // An expected text with a line break in it needs both messages, one directly after the other
    // and in that order. The unknown name Q therefore does not stop the check of MX, whose error
    // follows it.
    Case const cases[] = {
        {"y := LIMIT(MN := 0, IN := x, MX := 10);", ""},
        {"y := LIMIT(MX := 10, IN := x, MN := 0);", ""},
        {"y := LIMIT(0, x);", "error 314: Function 'LIMIT', not enough arguments."},
        {"y := LIMIT(0, x, 10, 5);", "M(4,22-23): error 315: Function 'LIMIT', too many arguments."},
        {"y := LIMIT(MN := 0, Q := x, MX := t);",
         "error 336: Argument 'Q', not found in function 'LIMIT'.\n"
         "M(4,35-36): error 339: Argument 'MX', expression of type 'TON' is not compatible."},
        {"lr := SQRT(b);", "error 339: Argument 'IN', expression of type 'BOOL' is not compatible."},
        {"y := ADD_INT(lr, 1);", "warning 400: Argument 'IN', conversion from 'LREAL' to 'INT', possible loss of data."},
        {"t(IN := b, PT := T#1s, Q => 5);", "error 346: Argument 'Q', requires a reference to a variable."},
        {"t(IN := b, PT := T#1s, Q => @done);",
         "warning 405: Output argument 'Q', use of '@' is unnecessary and can be removed."},
        {"t(IN := b, PT := T#1s, ET => done);", "error 340: Argument 'ET', reference of type 'BOOL' is not compatible."},
        {"y := Inc(a := 1, io := d);", "error 345: Argument 'io', not compatible with type 'INT'."},
        {"y := Inc(a := 1, io := 5);", "error 344: Argument 'io', requires a reference to a variable."},
        {"y := Inc(a := 1, io := @x);",
         "warning 406: Input/output argument 'io', use of '@' is unnecessary and can be removed."},
        {"y := LIMIT(MN := 0, 5 := x, MX := 1);", "error 379: Found '5', when expecting a formal argument name."},
        {"y := LIMIT(MN := 0, IN x, MX := 1);", "error 102: Found 'x' when expecting ':=' or '=>'."},
        {"y := LIMIT(MN := 0, IN := x;", "error 101: Found ';' when expecting ')'."},
        {"d := AND(x, 3) + MOD(d, 3);", ""},
        {"d := TIME_OF_DAY_TO_DINT(x);", "error 326: 'TIME_OF_DAY_TO_DINT' : undefined identifier."},
        {"d := TRUNC(lr);", "error 326: 'TRUNC' : undefined identifier."},
        {"y := NoResult(a := 1);", "error 393: Function 'NoResult', does not have a return value."},
        {"TON(IN := b, PT := T#1s);", "error 394: 'TON', is not callable."},
        {"x();", "error 335: Function call operator '()' requires a callable type."},
        {"NoResult(1); Inc(2, x); t(b, T#2s, done);", ""},
        {"lr := SQRT(EN := b, IN := 2.0, ENO => NOT done);", ""},
    };
    for (Case const& t : cases) {
        // A new compilation for each case keeps the messages of one body out of the log of the
        // next.
        TestCompilation c;
        c.Module("M", std::string(Units) + "PROGRAM P VAR x, y : INT; d : DINT; lr : LREAL; b, done : BOOL; t : TON; END_VAR\n" +
                          t.body + "\nEND_PROGRAM");
        bool const compiled = c.Compile();
        // An empty expectation asks for a successful compile and an empty log, so even a warning
        // fails the case. For the others only the text is searched and the result of Compile is
        // left open, because the list mixes errors with warnings such as 400 and 405.
        if (*t.messages == 0) {
            EXPECT_TRUE(compiled) << t.body;
            EXPECT_EQ(c.Messages(), "") << t.body;
        } else {
            EXPECT_NE(c.Messages().find(t.messages), std::string::npos) << t.body << "\n" << c.Messages();
        }
    }
}

TEST(FunctionCalls, ResultTypes)
{
    struct Case {
        char const* expr;
        char const* type;
    };
    // An untyped whole number counts as DINT, so LIMIT(0, i, 10) is DINT although i is INT. The
    // two MAX cases with i and r swapped show that the order of the arguments does not decide the
    // type. SQRT keeps REAL for a REAL argument but gives LREAL for an INT one.
    Case const cases[] = {
        {"MAX(IN1 := i, IN2 := r)", "REAL"},
        {"MAX(IN1 := r, IN2 := i)", "REAL"},
        {"MAX(i, i2)", "INT"},
        {"LIMIT(0, i, 10)", "DINT"},
        {"ADD_INT(i, i2, i3)", "INT"},
        {"SUB_DATE_DATE(d1, d2)", "TIME"},
        {"SQRT(r)", "REAL"},
        {"SQRT(i)", "LREAL"},
        {"SQRT(lr)", "LREAL"},
        {"EXPT(r, lr)", "LREAL"},
        {"SIGN(i)", "SINT"},
        {"SEL(b, i, d)", "DINT"},
        {"ROUND_REAL(r, r)", "REAL"},
        {"SHL_BYTE(BYTE#1, d)", "BYTE"},
        {"AND_BOOL(b, e, b)", "BOOL"},
        {"MULTIME(tm, 2.5)", "TIME"},
    };
    // One compilation serves all the cases, since checking an expression needs the declared
    // globals but adds no unit of its own here.
    TestCompilation c;
    c.Module("G", Globals);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    for (Case const& t : cases) {
        CheckedExpression checked = CheckExpression(c, t.expr);
        ASSERT_TRUE(checked.checked) << t.expr << ": " << checked.log;
        EXPECT_EQ(checked.type, t.type) << t.expr;
    }
}

TEST(FunctionCalls, ArgumentOutsideThePrecedenceTableRanksLowest)
{
    TestCompilation c;
    c.Module("G", Globals);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    GenericResultList list;
    CLogicScopeStack stack;
    // The scope pushed here is taken back below with front() and passed to CheckExpression.
    // HOST_ANY is found through it, while b still comes from the globals of the compilation.
    list.AddToScopeStack(stack);
    struct Case {
        char const* expr;
        char const* type;   // "" for the unresolved category
    };
    // BOOL and SINT have the lowest precedences of the table; a generic
    // argument, wherever it stands, still gives way to them.
    Case const cases[] = {
        {"MAX(HOST_ANY(), b)", "BOOL"},
        {"MAX(b, HOST_ANY())", "BOOL"},
        {"SEL(b, HOST_ANY(), SINT#1)", "SINT"},
        {"LIMIT(HOST_ANY(), SINT#1, HOST_ANY())", "SINT"},
        {"MAX(HOST_ANY(), HOST_ANY())", ""},
    };
    for (Case const& t : cases) {
        CheckedExpression checked = CheckExpression(c, t.expr, stack.GetScopes().front());
        ASSERT_TRUE(checked.checked) << t.expr << ": " << checked.log;
        EXPECT_EQ(checked.type, t.type) << t.expr;
    }
}

TEST(FunctionCalls, FoldingThroughTheMachineTable)
{
    struct Case {
        char const* expr;
        char const* value;   // null: not constant
    };
    // With EN FALSE the function is skipped and its input passes through as the result, so SQRT(EN
    // := FALSE, IN := 4.0) folds to 4 and not to 2. SYS_GET_DATE has no input that could pass
    // through, so it stays unfolded even then. SYS_GET_RANDOM_WORD reads no variable and still
    // must not fold, because its value belongs to the moment of the call.
    Case const cases[] = {
        {"SQRT(4.0)", "LREAL#2"},
        {"SQRT(EN := FALSE, IN := 4.0)", "LREAL#4"},
        {"SQRT(EN := TRUE, IN := 9.0)", "LREAL#3"},
        {"SQRT(EN := b, IN := 4.0)", nullptr},
        {"SQRT(r)", nullptr},
        {"SYS_GET_RANDOM_WORD()", nullptr},
        {"LIMIT(MN := 0, IN := 15, MX := 10)", "DINT#10"},
        {"ADD(1, 2, 3, 4)", "DINT#10"},
        {"MAX(IN1 := 2, IN2 := 7)", "DINT#7"},
        {"SYS_GET_DATE(EN := FALSE)", nullptr},
        // A call that writes an output must run, whatever its inputs.
        {"SQRT(IN := 4.0, ENO => e)", nullptr},
        {"SQRT(EN := FALSE, IN := 4.0, ENO => e)", nullptr},
        {"SQRT(EN := TRUE, IN := 4.0, ENO => NOT e)", nullptr},
    };
    TestCompilation c;
    c.Module("G", Globals);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    for (Case const& t : cases) {
        CheckedExpression checked = CheckExpression(c, t.expr);
        // The type check has to succeed before the expression is asked for a constant, so that a
        // refusal below means "not constant" and not "not valid".
        ASSERT_TRUE(checked.checked) << t.expr << ": " << checked.log;
        CErrorLogToString log;
        CValue value;
        bool const constant = checked.expr->GetConstantValue(log, value);
        // A null value means that folding must be refused. The text is printed only when that
        // fails, to show what the call was wrongly folded to.
        if (t.value == nullptr) {
            EXPECT_FALSE(constant) << t.expr << " gave " << ValueText(value);
        } else {
            ASSERT_TRUE(constant) << t.expr << ": " << log.GetErrorLog();
            EXPECT_EQ(ValueText(value), t.value) << t.expr;
        }
    }
    // A further operation after the call keeps it from folding, even where
    // the call alone would fold.
    CheckedExpression chained = CheckExpression(c, "SQRT(4.0)(1)");
    // The LREAL result of SQRT(4.0) is not callable, so the check ends in error 335. The
    // expression tree is still there after the failed check, and asking it for a constant must be
    // refused instead of giving the 2 of the inner call.
    EXPECT_NE(chained.log.find("error 335"), std::string::npos) << chained.log;
    CErrorLogToString log;
    CValue value;
    EXPECT_FALSE(chained.expr->GetConstantValue(log, value));
}

TEST(FunctionCalls, CallFollowedByAnotherOperationIsNotFolded)
{
    // The operation after the call acts on the callee's result in memory, so
    // the call is made even though every value it reads is a constant.
    char const* const declarations =
        "TYPE Point : STRUCT px : DINT; py : DINT; END_STRUCT; END_TYPE TYPE Row : ARRAY[1..3] OF DINT; END_TYPE\n"
        "VAR_GLOBAL CONSTANT cp : Point := (px := 1, py := 2); cq : Point := (px := 3, py := 4);"
        " ca : Row := [5, 6, 7]; cb : Row := [8, 9, 10]; END_VAR\n"
        "FUNCTION Tri : Row VAR_INPUT a : DINT; END_VAR Tri[1] := a; Tri[2] := a * 2; Tri[3] := a * 3; END_FUNCTION\n";
    // Each case is held to two things: the call must appear in the generated code, and the program
    // must compute the right value when it runs. A folded expression could give the right value
    // without the call, so neither check replaces the other.
    struct Case {
        char const* expr;
        char const* call;   // the call instruction in the program's code
        int value;
    };
    // SEL takes its second value on TRUE, so SEL(TRUE, cp, cq).px is cq.px, 3. MUX counts its
    // choices from 0 while Row starts at 1, so MUX(1, ca, cb)[2] is the second element of cb, 9.
    // Tri(5)[2] is 5 * 2, 10. The colon that ends each call text keeps 5:1 from matching a longer
    // function number such as 5:10.
    Case const cases[] = {
        {"SEL(FALSE, cp, cq).py", "CALLF:5:1:", 2},
        {"SEL(TRUE, cp, cq).px", "CALLF:5:1:", 3},
        {"MUX(1, ca, cb)[2]", "CALLF:5:5:", 9},
        {"Tri(5)[2]", "CALL:", 10},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", std::string(declarations) + "PROGRAM P VAR r : DINT; END_VAR\nr := " + t.expr +
                          ";\nEND_PROGRAM");
        // The instruction list and the image are both read after linking, so a failure to compile
        // or link has to end the test here.
        ASSERT_TRUE(c.CompileAndLink()) << t.expr << "\n" << c.Messages();
        std::string const listing = ListingOf(c.m_pMap->GetInstructionList());
        EXPECT_NE(listing.find(t.call), std::string::npos) << t.expr << "\n" << listing;
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        ASSERT_EQ(run.RunProgram("P"), 0u) << t.expr << ": " << run.Run().Log().GetErrorLog();
        // r is the program's only variable and is read back at offset 0 of the global data.
        EXPECT_EQ(run.GlobalDINT(0), t.value) << t.expr;
    }

    // Outside a unit (no temporary for a user result) the built-in forms
    // check alike and still do not fold, while a constant's member does.
    TestCompilation c;
    // The same declarations without a PROGRAM, so that the expressions are checked outside any
    // unit. Tri is left out of the list below because its result would need a temporary.
    c.Module("G", declarations);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    for (char const* expr : {"SEL(FALSE, cp, cq).py", "MUX(1, ca, cb)[2]"}) {
        CheckedExpression checked = CheckExpression(c, expr);
        ASSERT_TRUE(checked.checked) << expr << ": " << checked.log;
        CErrorLogToString log;
        CValue value;
        EXPECT_FALSE(checked.expr->GetConstantValue(log, value)) << expr << " gave " << ValueText(value);
    }
    // The counterpart to the refusals above: a member taken directly from a constant folds, here
    // to the 4 of cq. It is the call in front, not the member access, that prevents folding.
    CheckedExpression member = CheckExpression(c, "cq.py");
    CErrorLogToString log;
    CValue value;
    ASSERT_TRUE(member.checked && member.expr->GetConstantValue(log, value)) << member.log;
    EXPECT_EQ(ValueText(value), "DINT#4");
}

TEST(FunctionCalls, DeprecatedBuiltInWarnsWithTheNameAsWritten)
{
    TestCompilation c;
    c.Module("G", Globals);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    DeprecatedList list;
    CLogicScopeStack stack;
    list.AddToScopeStack(stack);
    // The name is written in lower case on purpose. It must still be found as OLD_SQRT, and the
    // warning must repeat the spelling of the source. A deprecated function only warns, so the
    // expression checks and has its normal type, REAL for a REAL argument.
    CheckedExpression checked = CheckExpression(c, "old_sqrt(r)", stack.GetScopes().front());
    EXPECT_TRUE(checked.checked) << checked.log;
    EXPECT_EQ(checked.type, "REAL");
    EXPECT_NE(checked.log.find("warning 409: 'old_sqrt' is deprecated. Use 'SQRT' instead."), std::string::npos)
        << checked.log;
}

TEST(FunctionCalls, TooManyValuesForTheCallInstruction)
{
    // The string starts with one i and the loop adds 299 more, which makes 300 arguments.
    std::string args = "i";
    for (int k = 1; k < 300; ++k)
        args += ", i";
    TestCompilation c;
    c.Module("G", Globals);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CheckedExpression many = CheckExpression(c, ("ADD(" + args + ")").c_str());
    EXPECT_FALSE(many.checked);
    EXPECT_NE(many.log.find("error 315: Function 'ADD', too many arguments."), std::string::npos) << many.log;

    // The call instruction counts one more than the written arguments: ADD of three gives
    // CALLF:2:1:4 in EmittedCallCode. 254 arguments thus make 255, the largest number one byte
    // holds, and must still be accepted.
    std::string fits = "i";
    for (int k = 1; k < 254; ++k)
        fits += ", i";
    CheckedExpression most = CheckExpression(c, ("ADD(" + fits + ")").c_str());
    EXPECT_TRUE(most.checked) << most.log;
}

TEST(FunctionCalls, OmittedInputWithoutDefault)
{
    TestCompilation c;
    c.Module("G", Globals);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    // No argument resolves the generic input, so it has no default to push.
    CheckedExpression omitted = CheckExpression(c, "SQRT(EN := b)");
    EXPECT_FALSE(omitted.checked);
    EXPECT_NE(omitted.log.find("error 314: Function 'SQRT', not enough arguments."), std::string::npos) << omitted.log;
    // Resolved by another input, the omitted one takes that type's default.
    CheckedExpression resolved = CheckExpression(c, "LIMIT(MN := i, IN := i2)");
    EXPECT_TRUE(resolved.checked) << resolved.log;
}

TEST(FunctionCalls, EmittedCallCode)
{
    struct Case {
        char const* expr;
        char const* code;
    };
    // The last number of CALLF is one more than the inputs pushed: 2 for SQRT, 4 for ADD of three.
    // With an EN argument, JMPZ leads around the call to a second load of the input, which becomes
    // the result. With ENO the call becomes CALLFENO and its status is stored in e; the skipped
    // path stores FALSE instead, or TRUE under NOT, since there the inversion is already worked
    // into the constant.
    Case const cases[] = {
        {"SQRT(r)", "PUSH ADDR PLD CALLF:1:2:2 RET"},
        {"ADD(i, i2, i3)", "PUSH ADDR PLD PUSH ADDR PLD PUSH ADDR PLD CALLF:2:1:4 RET"},
        {"SQRT(EN := b, IN := r)", "ADDR PLD JMPZ PUSH ADDR PLD CALLF:1:2:2 JMP ADDR PLD RET"},
        {"SQRT(EN := b, IN := r, ENO => e)",
         "ADDR PLD JMPZ PUSH ADDR PLD CALLFENO:1:2:2 PUSH STATUS:1 PUSH ADDR PST POP JMP"
         " PUSH LD:BOOL:0 PUSH ADDR PST POP ADDR PLD RET"},
        {"SQRT(EN := b, IN := r, ENO => NOT e)",
         "ADDR PLD JMPZ PUSH ADDR PLD CALLFENO:1:2:2 PUSH STATUS:1 NOT PUSH ADDR PST POP JMP"
         " PUSH LD:BOOL:1 PUSH ADDR PST POP ADDR PLD RET"},
        {"SQRT(ENO => e, IN := r)", "PUSH ADDR PLD CALLFENO:1:2:2 PUSH STATUS:1 PUSH ADDR PST POP RET"},
        {"DAY_OF_WEEK(SUB_DT_TIME(IN1 := DT#2024-01-01-00:00:00, IN2 := tm))",
         "PUSH PUSH LD PUSH ADDR PLD CALLF:2:2:3 CALLF:14:7:2 RET"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", Globals);
        ASSERT_TRUE(c.Compile()) << c.Messages();
        // The expression is added to a compilation that has already succeeded, and before linking,
        // so the linked list holds the code of this expression alone. That is why the whole
        // listing can be compared here and not just a part of it.
        ASSERT_TRUE(c.AddExpression(t.expr, 1));
        ASSERT_TRUE(c.Link()) << t.expr << ": " << c.Messages();
        EXPECT_EQ(ListingOf(c.m_pMap->GetInstructionList()), t.code) << t.expr;
    }
}

TEST(FunctionCalls, EmittedCallCodeOfUserUnitsAndBlocks)
{
    struct Case {
        char const* body;
        char const* code;   // a contiguous part of the program's code
    };
    // In CALLFB:1:8:7:29 the 7 counts EN, ENO, IN, PT, Q, ET and the instance. Inc's CALL:6 is two
    // above NoResult's CALL:4, for the result and io. SPLIT_DATE pushes two values per output, the
    // type and the address, or two empty ones if it is omitted: with one input and three outputs
    // that makes 7, and the result brings it to 8.
    Case const cases[] = {
        // An informal user call: EN TRUE and an empty ENO before the written arguments.
        {"y := Inc(2, x);", "PUSH LD:BOOL:1 PUSH LD:EMPTY PUSH LD PUSH ADDR PUSH CALL:6"},
        // Formal: the parameters in signature order, an omitted EN as its default.
        {"y := Inc(io := x, a := 2);", "PUSH LD:BOOL:1 PUSH LD:EMPTY PUSH LD PUSH ADDR PUSH CALL:6"},
        // Without a result the slots start at EN.
        {"NoResult(3);", "PUSH LD:BOOL:1 PUSH LD:EMPTY PUSH LD PUSH CALL:4"},
        // A built-in block: layout without the first PUSH, the instance, size 29.
        {"t(IN := b, PT := T#1s);",
         "LD:BOOL:1 PUSH LD:EMPTY PUSH ADDR PLD PUSH LD PUSH LD:EMPTY PUSH LD:EMPTY PUSH ADDR CALLFB:1:8:7:29"},
        {"t(b, T#1s, done);",
         "LD:BOOL:1 PUSH LD:EMPTY PUSH ADDR PLD PUSH LD PUSH ADDR PUSH LD:EMPTY PUSH ADDR CALLFB:1:8:7:29"},
        // A user block: opcode 21 with the values pushed and the instance.
        {"u(a := 1);", "LD:BOOL:1 PUSH LD:EMPTY PUSH LD PUSH LD:EMPTY PUSH ADDR CALL:5"},
        // Outputs of a built-in function get a type descriptor.
        {"SPLIT_DATE(IN := dd, YEAR => x);",
         "PUSH ADDR PLD PUSH LD:TYPE:5 PUSH ADDR PUSH LD:EMPTY PUSH LD:EMPTY PUSH LD:EMPTY PUSH LD:EMPTY CALLF:14:4:8"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", std::string(Units) +
                          "FUNCTION_BLOCK UB VAR_INPUT a : INT; END_VAR VAR_OUTPUT q : INT; END_VAR q := a; END_FUNCTION_BLOCK\n"
                          "PROGRAM P VAR x, y : INT; b, done : BOOL; t : TON; u : UB; dd : DATE; END_VAR\n" +
                          t.body + "\nEND_PROGRAM");
        ASSERT_TRUE(c.CompileAndLink()) << t.body << "\n" << c.Messages();
        std::string const listing = ListingOf(c.m_pMap->GetInstructionList());
        // The program's code also holds the assignment and other instructions around the call, so
        // the expected text only has to occur somewhere in it.
        EXPECT_NE(listing.find(t.code), std::string::npos) << t.body << "\n" << listing;
    }
}

TEST(FunctionCalls, PrintedBack)
{
    struct Case {
        char const* expr;
        char const* text;
    };
    // The spacing is made uniform, while the letter case of the name and the order of the
    // arguments stay as written. An empty argument list prints without inner blanks.
    Case const cases[] = {
        {"limit(MN := 0, IN := i, MX := 10)", "limit( MN:=0, IN:=i, MX:=10 )"},
        {"SQRT(ENO => e, IN := r)", "SQRT( ENO=>e, IN:=r )"},
        {"SYS_GET_DATE()", "SYS_GET_DATE()"},
        {"MAX(i,i2 , 3)", "MAX( i, i2, 3 )"},
    };
    TestCompilation c;
    c.Module("G", Globals);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    for (Case const& t : cases) {
        CheckedExpression checked = CheckExpression(c, t.expr);
        // Printing needs only the parsed tree, so the test does not ask whether the types check.
        ASSERT_TRUE(checked.parsed) << t.expr << ": " << checked.log;
        CTextOutputString out;
        checked.expr->GetDeclaration(out, false);
        EXPECT_EQ(out.GetString(), t.text) << t.expr;
    }
}

}  // namespace ZV_TEST_FILE_ID
