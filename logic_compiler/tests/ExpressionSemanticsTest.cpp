// Expressions after parsing: result types and messages of the type rules,
// constant folding, pointer and SIZEOF primaries, and very long operand lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "CodeGenerateOptions.h"
#include "CompilerFixture.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "ExprPrimary.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "TypeBase.h"
#include "TypePointer.h"
#include "Value.h"
#include "Variable.h"
#include "VariableDeclarations.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Names the cases below rely on. x has the initial value 4 but is a variable, so "x + 1" does not
// fold, while the constant k does, and "k + 1" gives DINT#2. COLOUR supplies an argument that a
// conversion must refuse and red a name whose address cannot be taken. Changing a type here
// changes the expected types, messages and code bytes in the tables.
char const* const Globals = "TYPE COLOUR : (red, green); END_TYPE"
                            " VAR_GLOBAL i : INT := 3; u : UINT; w : WORD; r : REAL; lr : LREAL;"
                            " t : TIME; x : DINT := 4; b : BOOL; g : DINT; c : CHAR; sn : SINT;"
                            " dt1, dt2 : DATE_AND_TIME; d1 : DATE; tod1 : TIME_OF_DAY; col : COLOUR; END_VAR"
                            " VAR_GLOBAL CONSTANT k : INT := 1; END_VAR";

// One expression parsed and checked against the globals above.
using Checked = CheckedExpression;

// googletest builds a new fixture object for each test, so no test sees a compilation that another
// one used. Check() depends on the compilation that SetUp() leaves in m_Compilation.
class ExpressionSemantics : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Compilation.Module("G", Globals);
        // A fatal failure here keeps googletest from running the test body, so a mistake in
        // Globals shows up as its compiler messages and not as a row of failed cases.
        ASSERT_TRUE(m_Compilation.Compile()) << m_Compilation.Messages();
    }

    // Parses and checks text against the compiled globals. ET_UNDEFINED means that the context
    // asks for no type, so SIZEOF(DINT) comes out as UDINT; with ET_INT the same text comes out as
    // INT.
    Checked Check(char const* text, ElementaryType expected = ET_UNDEFINED)
    {
        return CheckExpression(m_Compilation, text, nullptr, expected);
    }

    TestCompilation m_Compilation;
};

// Gives the value as a literal with its type prefix, so one string comparison covers type and
// value: INT#5 and DINT#5 differ although the numbers are equal.
std::string Text(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return out.GetString();
}

} // namespace

// Checks one expression per case and compares the result type and the complete log. A failed check
// can still have a result type: "r OR 1" is refused, yet its type is REAL, that of its left
// operand.
TEST_F(ExpressionSemantics, ResultTypesAndMessages)
{
    struct Case {
        char const* text;
        // The type wanted by the surroundings. It reaches a bare literal, signed or not, but not
        // through parentheses or an operator: with ET_INT, "5" is INT, while "(5)" and "5 + 1"
        // stay DINT.
        ElementaryType expected;
        char const* type;       // result type; null: not looked at
        // Positions are line, first column and the column after the last. In "i MOD 2.0" the right
        // operand fills columns 7 to 9 and is reported as 1,7-10.
        char const* messages;   // the whole log
    };
    // Where an operand does not fit, the number tells which rule refused it: 321 the left operand
    // alone, 322 the right one alone, 323 the right one because of the left, as in "d1 - t", and
    // 324 a comparison of two types that do not go together.
    Case const cases[] = {
        {"5", ET_INT, "INT", ""},
        {"5 + 1", ET_INT, "DINT", ""},
        {"(5)", ET_INT, "DINT", ""},
        {"-5", ET_SINT, "SINT", ""},
        {"i + u", ET_UNDEFINED, "UINT", ""},
        {"w + i", ET_UNDEFINED, "WORD", ""},
        {"x + r", ET_UNDEFINED, "REAL", ""},
        {"b OR b", ET_UNDEFINED, "BOOL", ""},
        {"w OR 5", ET_UNDEFINED, "DINT", ""},
        {"r OR 1", ET_UNDEFINED, "REAL", "E(1,1-2): error 321: 'OR' operator, cannot use 'REAL' as left operand.\n"},
        {"b XOR r", ET_UNDEFINED, "BOOL", "E(1,7-8): error 322: 'XOR' operator, cannot use 'REAL' as right operand.\n"},
        {"r & b", ET_UNDEFINED, "REAL", "E(1,1-2): error 321: '&' operator, cannot use 'REAL' as left operand.\n"},
        {"i MOD 2.0", ET_UNDEFINED, "INT", "E(1,7-10): error 322: 'MOD' operator, cannot use 'LREAL' as right operand.\n"},
        {"t * 2 MOD 3", ET_UNDEFINED, "TIME", ""},
        {"t MOD 3", ET_UNDEFINED, "TIME", "E(1,1-2): error 321: 'MOD' operator, cannot use 'TIME' as left operand.\n"},
        {"2 ** 3", ET_UNDEFINED, "LREAL", ""},
        {"r ** 2", ET_UNDEFINED, "REAL", ""},
        {"i ** 2.0", ET_UNDEFINED, "LREAL", ""},
        {"t ** 2", ET_UNDEFINED, "LREAL", "E(1,1-2): error 321: '**' operator, cannot use 'TIME' as left operand.\n"},
        {"dt1 - dt2", ET_UNDEFINED, "TIME", ""},
        {"tod1 - tod1", ET_UNDEFINED, "TIME", ""},
        {"d1 - d1", ET_UNDEFINED, "TIME", ""},
        {"dt1 - t", ET_UNDEFINED, "DATE_AND_TIME", ""},
        {"d1 + t", ET_UNDEFINED, "DATE", ""},
        {"d1 - t", ET_UNDEFINED, "DATE",
         "E(1,6-7): error 323: '-' operator, cannot use 'TIME' as right operand with 'DATE' as left operand.\n"},
        {"t - dt1", ET_UNDEFINED, "TIME", "E(1,5-8): error 322: '-' operator, cannot use 'DATE_AND_TIME' as right operand.\n"},
        {"'abc' + 1", ET_UNDEFINED, "STRING", "E(1,1-6): error 321: '+' operator, cannot use 'STRING' as left operand.\n"},
        {"'abc' = 'x'", ET_UNDEFINED, "BOOL", ""},
        {"'abc' = 5", ET_UNDEFINED, "BOOL", "E(1,7-8): error 324: '=' operator, cannot compare 'STRING' with 'DINT'.\n"},
        {"t < x", ET_UNDEFINED, "BOOL", "E(1,3-4): error 324: '<' operator, cannot compare 'TIME' with 'DINT'.\n"},
        {"i < x < r", ET_UNDEFINED, "BOOL", ""},
        {"w = 1.5", ET_UNDEFINED, "BOOL", ""},
        {"-t", ET_UNDEFINED, "TIME", ""},
        {"-'abc'", ET_UNDEFINED, "STRING", "E(1,2-7): error 317: Unary operator '-' cannot be used with type 'STRING'.\n"},
        {"NOT r", ET_UNDEFINED, "REAL", "E(1,5-6): error 317: Unary operator 'NOT' cannot be used with type 'REAL'.\n"},
        // A logical level whose first operand fails checks no further operand,
        // and neither does the level above it; an additive chain checks them all.
        {"NOT r AND NOT r", ET_UNDEFINED, nullptr,
         "E(1,5-6): error 317: Unary operator 'NOT' cannot be used with type 'REAL'.\n"},
        {"NOT r AND NOT r XOR NOT r", ET_UNDEFINED, nullptr,
         "E(1,5-6): error 317: Unary operator 'NOT' cannot be used with type 'REAL'.\n"},
        {"NOT r + NOT r - NOT r", ET_UNDEFINED, nullptr,
         "E(1,5-6): error 317: Unary operator 'NOT' cannot be used with type 'REAL'.\n"
         "E(1,13-14): error 317: Unary operator 'NOT' cannot be used with type 'REAL'.\n"
         "E(1,21-22): error 317: Unary operator 'NOT' cannot be used with type 'REAL'.\n"},
        {"@x", ET_UNDEFINED, "POINTER TO DINT", ""},
        {"@k", ET_UNDEFINED, "POINTER TO CONSTANT INT", ""},
        {"REF(k)", ET_UNDEFINED, "REF_TO INT", ""},
        {"@5", ET_UNDEFINED, "DINT", "E(1,1-2): error 363: Address operator '@', requires a reference to a variable.\n"},
        {"@(NOT b)", ET_UNDEFINED, "BOOL", "E(1,1-2): error 364: Address operator '@', cannot be used with NOT.\n"},
        {"@(@x)", ET_UNDEFINED, "POINTER TO DINT",
         "E(1,1-2): error 366: Address operator '@', cannot take the address of an address.\n"},
        {"NULL", ET_UNDEFINED, "POINTER TO <undefined type>", ""},
        {"@red", ET_UNDEFINED, nullptr, "E(1,1-2): error 367: Address operator '@', target does not support use.\n"},
        {"'A'", ET_CHAR, "CHAR", ""},
        {"SIZEOF(DINT)", ET_INT, "INT", ""},
        {"SIZEOF(DINT)", ET_UNDEFINED, "UDINT", ""},
        {"SIZEOF(nothing)", ET_UNDEFINED, "", "E(1,8-15): error 302: 'nothing' is not a valid type name.\n"},
        {"TO_REAL(t)", ET_UNDEFINED, "REAL", ""},
        {"INT_TO_REAL(x)", ET_UNDEFINED, "REAL",
         "E(1,13-14): warning 402: Conversion 'INT_TO_REAL', argument type 'DINT' does not match from type 'INT'.\n"},
        {"DINT_TO_INT(col)", ET_UNDEFINED, "INT",
         "E(1,13-16): error 343: Conversion 'DINT_TO_INT', argument type 'COLOUR' cannot be converted to 'INT'.\n"},
        {"REAL_TRUNC_INT(r)", ET_UNDEFINED, "INT", ""},
        {"INT_TRUNC_DINT(i)", ET_UNDEFINED, "DINT",
         "E(1,1-15): error 385: Input type 'INT', integer truncation is only supported on REAL or LREAL types.\n"},
        {"TRUNC_REAL(r)", ET_UNDEFINED, "REAL",
         "E(1,1-11): error 386: Output type 'REAL', integer truncation must specify an integer type as the output type.\n"},
    };
    for (Case const& t : cases) {
        Checked r = Check(t.text, t.expected);
        // Type errors belong to the check, so a case in this table has to get through the parser
        // even when it expects messages.
        ASSERT_TRUE(r.parsed) << t.text << ": " << r.log;
        // The outcome is derived from the expected log: a message containing "error" means that
        // the check must fail. A warning does not count, so INT_TO_REAL(x), which logs warning 402
        // for its DINT argument, must still pass.
        EXPECT_EQ(r.checked, std::string(t.messages).find("error") == std::string::npos) << t.text;
        // Null skips the comparison, but an empty string does not: SIZEOF(nothing) has to report
        // an empty type name.
        if (t.type != nullptr) {
            EXPECT_EQ(r.type, t.type) << t.text;
        }
        // The complete text is compared, so an additional message fails the case as surely as a
        // missing one. This is what shows that "NOT r AND NOT r" stops after its first operand.
        EXPECT_EQ(r.log, t.messages) << t.text;
    }
}

// Folds checked expressions without naming a context that demands a constant. In that form,
// failing to fold is an ordinary answer and not an error.
TEST_F(ExpressionSemantics, Folding)
{
    struct Case {
        char const* text;
        char const* value;   // the folded value, or empty when folding fails
    };
    // 1.0E308 * 10.0 exceeds the range of an LREAL and becomes infinity, and infinity minus
    // infinity is NaN. A NaN is unequal to itself and not less than a number, so = and < must fold
    // to FALSE and <> to TRUE.
    char const* const nan = "(1.0E308 * 10.0 - 1.0E308 * 10.0)";
    // The cases keep bare pointers into these three strings, so the strings have to be named
    // variables that outlive the table; c_str() of a temporary would dangle.
    std::string const nanEq = std::string(nan) + " = " + nan;
    std::string const nanLt = std::string(nan) + " < 1.0";
    std::string const nanNe = std::string(nan) + " <> " + nan;
    // Chained comparisons test neighbouring pairs: "3 > 2 > 2" is FALSE because 2 > 2 is. Powers
    // group from the left, so "2 ** 3 ** 2" is 8 ** 2 = 64 and not 2 ** 9 = 512. In the long case
    // 2 + 3 * 2 ** 2 is 14, 1 < 14 is TRUE, TRUE = TRUE is TRUE, AND keeps it TRUE, XOR makes it
    // FALSE, and the leading TRUE OR makes the result TRUE.
    Case const cases[] = {
        {"1 < 2 < 3", "BOOL#TRUE"},
        {"3 > 2 > 2", "BOOL#FALSE"},
        {"5 = 5", "BOOL#TRUE"},
        {"(5)", "DINT#5"},
        {"1 - 2 - 3", "DINT#-4"},
        {"TRUE OR TRUE XOR TRUE AND TRUE = 1 < 2 + 3 * 2 ** 2", "BOOL#TRUE"},
        {"2 ** 3 ** 2", "LREAL#64"},
        {nanEq.c_str(), "BOOL#FALSE"},
        {nanLt.c_str(), "BOOL#FALSE"},
        {nanNe.c_str(), "BOOL#TRUE"},
        {"INT_TO_REAL(3)", "REAL#3"},
        {"NOT TRUE XOR TRUE", "BOOL#TRUE"},
        {"-(2 + 3)", "DINT#-5"},
        {"x + 1", ""},
        {"k + 1", "DINT#2"},
    };
    for (Case const& t : cases) {
        Checked r = Check(t.text);
        ASSERT_TRUE(r.checked) << t.text << ": " << r.log;
        CErrorLogToString log;
        CValue value;
        bool const folded = r.expr->GetConstantValue(log, value);
        // An empty expected value stands for a folding that must fail, so the first character
        // decides which outcome is right.
        EXPECT_EQ(folded, t.value[0] != 0) << t.text;
        if (folded) {
            EXPECT_EQ(Text(value), t.value) << t.text;
        }
        // The log must stay empty on failure too: "x + 1" is refused silently here, whereas the
        // overload that takes a context reports error 320 for it.
        EXPECT_EQ(log.GetErrorLog(), "") << t.text;
    }
}

// Folding where the language needs a constant. The caller passes a context number, and a failure
// is then reported with the name of that place in front.
TEST_F(ExpressionSemantics, ConstantDemandingContexts)
{
    struct Case {
        char const* text;
        // Selects the opening words of the message: 101 gives "String array size", 103 "Range
        // upper bound", 105 "Array index upper bound" and 108 "CASE Selector".
        unsigned context;
        // True goes through GetConstantIntegerValue, which also refuses a constant that is not
        // integral: 1.5 can be folded but gets error 318. False goes through GetConstantValue,
        // where "7 / 0" logs the division first and the missing constant after it.
        bool integer;
        char const* messages;
    };
    Case const cases[] = {
        {"7 / 0", 101, false,
         "E(1,1-6): error 226: Division by zero.\nE(1,1-6): error 320: String array size: requires a constant "
         "expression.\n"},
        {"x + 1", 103, false, "E(1,1-6): error 320: Range upper bound: requires a constant expression.\n"},
        {"x + 1", 105, true, "E(1,1-6): error 320: Array index upper bound: requires a constant expression.\n"},
        {"1.5", 108, true, "E(1,1-4): error 318: CASE Selector: requires a constant integral expression.\n"},
        {"3 * 4", 108, true, ""},
    };
    for (Case const& t : cases) {
        Checked r = Check(t.text);
        ASSERT_TRUE(r.checked) << t.text << ": " << r.log;
        CErrorLogToString log;
        if (t.integer) {
            long long value = 0;
            // An empty expected log means success, so one field states both the messages and the
            // return value.
            EXPECT_EQ(r.expr->GetConstantIntegerValue(log, t.context, value), t.messages[0] == 0) << t.text;
            if (t.messages[0] == 0) {
                // The single successful case is "3 * 4", so its result is written here directly.
                // Another successful integer case would need a value field in the table.
                EXPECT_EQ(value, 12);
            }
        } else {
            CValue value;
            // The cases without the integer flag are failures, and this branch expects nothing
            // else; a foldable expression added with integer set to false would fail here.
            EXPECT_FALSE(r.expr->GetConstantValue(log, t.context, value)) << t.text;
        }
        EXPECT_EQ(log.GetErrorLog(), t.messages) << t.text;
    }
}

// The same message reached through a complete compilation: the upper bound of R uses the variable
// x, so the declaration has to be refused.
TEST(ExpressionConstants, SubrangeBoundThatIsNotConstant)
{
    TestCompilation c;
    c.Module("G", "VAR_GLOBAL x : INT; END_VAR TYPE R : INT (0 .. x + 1); END_TYPE");
    EXPECT_FALSE(c.Compile());
    // Searches for the message without its position, so that the test does not depend on the
    // column of the bound or on other text in the log.
    EXPECT_NE(c.Messages().find("error 320: Range upper bound: requires a constant expression."), std::string::npos)
        << c.Messages();
}

// The address of a global is known without running the program, so @ folds to a pointer made of
// area, frame and offset. k is declared in the CONSTANT block and must land in a different area
// from g and x.
TEST_F(ExpressionSemantics, AddressOfAGlobalFoldsToItsPlace)
{
    struct Case {
        char const* name;
        uint16_t area;
    };
    for (Case const& t : {Case{"g", PointerValue::Global}, Case{"x", PointerValue::Global},
                          Case{"k", PointerValue::GlobalConstant}}) {
        CVariable const* variable = nullptr;
        // The variables are spread over two blocks, g and x in the first and k in the constant
        // one, so the blocks are searched until the name turns up. The dynamic_cast leaves null
        // for an item that is not a variable, and the search goes on.
        for (CVariableDeclarations const* block : m_Compilation.m_pMap->FindModule("G")->GetVariableBlocks())
            if (variable == nullptr)
                variable = dynamic_cast<CVariable const*>(block->FindNamedItem(t.name));
        ASSERT_NE(variable, nullptr) << t.name;
        std::string const text = std::string("@") + t.name;
        Checked r = Check(text.c_str());
        ASSERT_TRUE(r.checked) << text << ": " << r.log;
        CErrorLogToString log;
        CValue value;
        ASSERT_TRUE(r.expr->GetConstantValue(log, value)) << text << ": " << log.GetErrorLog();
        // Fatal, because the pointer is read from the value next and that makes sense for a
        // pointer value alone.
        ASSERT_EQ(value.GetType(), ET_POINTER) << text;
        PointerValue const place = value.GetPointer();
        EXPECT_EQ(place.m_Area, t.area) << text;
        EXPECT_EQ(place.m_Frame, 0u) << text;
        // Compared with the offset that the compiler gave the variable and not with a number, so
        // the globals may be reordered or extended without touching this test.
        EXPECT_EQ(place.m_Offset, variable->GetOffset()) << text;
    }
}

// The complexity is roughly the number of operands, but a chained comparison counts its pairs: "x
// < i < u" is x < i and i < u, so i counts twice and the result is 4; one more operand gives 6.
// NOT and a conversion add one, while a unary plus, parentheses and @ add nothing.
TEST_F(ExpressionSemantics, ComplexityAndCapabilities)
{
    struct Case {
        char const* text;
        unsigned complexity;
        unsigned capabilities;
    };
    // Measured and not written as a number: the cases state that "(x)" and "@x" have the
    // capabilities of the plain variable, whatever these are. "+x" does not, although it costs no
    // more than x.
    unsigned const variable = Check("x").expr->GetCodeGenerationCapabilities();
    Case const cases[] = {
        {"x", 1, variable},
        {"x + i + u", 3, 2},
        {"(x + i) * u", 3, 2},
        {"x < i < u", 4, 2},
        {"x < i < u < r", 6, 2},
        {"NOT b", 2, 2},
        {"+x", 1, 2},
        {"(x)", 1, variable},
        {"@x", 1, variable},
        {"INT_TO_REAL(i + 1)", 3, 2},
        {"SIZEOF(INT)", 1, 2},
    };
    for (Case const& t : cases) {
        Checked r = Check(t.text);
        ASSERT_TRUE(r.checked) << t.text << ": " << r.log;
        EXPECT_EQ(r.expr->GetComplexity(), t.complexity) << t.text;
        EXPECT_EQ(r.expr->GetCodeGenerationCapabilities(), t.capabilities) << t.text;
    }
}

// GetReference looks through parentheses, NOT and @ to the variable beneath and reports what it
// passed on the way. A minus sign, an addition or a literal makes the expression no reference.
TEST_F(ExpressionSemantics, ReferenceTest)
{
    struct Case {
        char const* text;
        bool reference;
        int notCount;
        bool address;
    };
    Case const cases[] = {
        {"x", true, 0, false},   {"NOT b", true, 1, false}, {"(NOT (b))", true, 1, false},
        {"@x", true, 0, true},   {"-x", false, 0, false},   {"x + 1", false, 0, false},
        {"5", false, 0, false},
    };
    for (Case const& t : cases) {
        Checked r = Check(t.text);
        ASSERT_TRUE(r.parsed) << t.text;
        CNamedItemRef const* ref = nullptr;
        int notCount = 0;
        bool address = false;
        EXPECT_EQ(r.expr->GetReference(ref, notCount, address), t.reference) << t.text;
        // The output arguments are examined after a true result only; for the other cases the test
        // makes no demand on them.
        if (t.reference) {
            EXPECT_NE(ref, nullptr) << t.text;
            EXPECT_EQ(notCount, t.notCount) << t.text;
            EXPECT_EQ(address, t.address) << t.text;
        }
    }
}

// The levels hold their operands in lists, so a long chain neither recurses
// in the parser nor in the check, the folding, the code or the destructor.
TEST_F(ExpressionSemantics, HundredThousandTerms)
{
    std::string text = "x";
    // Starts at 1 because the leading x is the first operand: 99999 additions make 100000
    // operands.
    for (int k = 1; k < 100000; ++k)
        text += " + 1";
    Checked r = Check(text.c_str());
    // Cut to 200 characters, since a failure in so long a chain could fill the output with
    // messages.
    ASSERT_TRUE(r.checked) << r.log.substr(0, 200);
    EXPECT_EQ(r.type, "DINT");
    EXPECT_EQ(r.expr->GetComplexity(), 100000u);
    COutputLogToString codeLog;
    CVMInstructionList list(&codeLog);
    CCodeGenerateOptions options;
    r.expr->GenerateOpCodes(options, false, list);
    // x takes two instructions, the address and the load through it. Each "+ 1" then adds a push,
    // a load of the literal and the addition: 2 + 3 * 99999 = 299999. The ones are not summed up,
    // because the chain groups from the left and begins with a variable.
    EXPECT_EQ(list.GetInstructionCount(), 2u + 3u * 99999u);
}

// Prints parsed expressions in both forms. There is no semantic check, so x, a, b and c need no
// declaration.
TEST(ExpressionPrinting, CanonicalAndAsWritten)
{
    struct Case {
        char const* text;
        char const* written;
        char const* canonical;
    };
    // The canonical form spells conversion names in capitals, writes TOD as TIME_OF_DAY and drops
    // a unary plus. It does not touch the choice between & and AND, and SIZEOF is printed as
    // "Sizeof" in both forms.
    Case const cases[] = {
        {"TOD_TO_DINT(x)", "TOD_TO_DINT( x )", "TIME_OF_DAY_TO_DINT( x )"},
        {"Any_To_Real(x)", "Any_To_Real( x )", "ANY_TO_REAL( x )"},
        {"real_trunc_int(x)", "real_trunc_int( x )", "REAL_TRUNC_INT( x )"},
        {"+x", "+x", "x"},
        {"REF(x) = @x", "REF( x ) = @x", "REF( x ) = @x"},
        {"2 ** 3 ** 2", "2 ** 3 ** 2", "2 ** 3 ** 2"},
        {"SIZEOF(INT)", "Sizeof( INT )", "Sizeof( INT )"},
        {"a & b AND c", "a & b AND c", "a & b AND c"},
    };
    for (Case const& t : cases) {
        TextInputZVString input(t.text, "E");
        COutputLogToString log;
        CLogicParseContextEx context(&input, &log);
        context.ScopeStack().AddBuiltInTypes();
        CExpr* parsed = nullptr;
        ASSERT_TRUE(CExpr::ParseNewStandaloneExpr(context, parsed)) << t.text << ": " << log.GetOutputLog();
        // Takes over the parsed tree, so that it is freed when the test moves on to the next case.
        std::unique_ptr<CExpr> expr(parsed);
        CTextOutputString written, canonical;
        expr->GetDeclaration(written, false);
        expr->GetDeclaration(canonical, true);
        EXPECT_EQ(written.GetString(), t.written) << t.text;
        EXPECT_EQ(canonical.GetString(), t.canonical) << t.text;
    }
}

// Sorts names into conversions, truncations and neither. Letter case does not matter, but the type
// parts must be recognised: TOD_TO_DINT is a conversion, TIME_OF_DAY_TO_DINT is not. A target is
// required, which rules out "TO_" and a plain "TRUNC", while the source may be left out or be ANY.
TEST(ExpressionPrinting, NamesThatAreNotConversions)
{
    struct Case {
        char const* name;
        bool cast;
        bool truncate;
    };
    Case const cases[] = {
        {"INT_TO_REAL", true, false},     {"to_real", true, false},         {"Any_To_Real", true, false},
        {"TOD_TO_DINT", true, false},     {"TIME_OF_DAY_TO_DINT", false, false}, {"TRUNC", false, false},
        {"TRUNC_DINT", false, true},      {"REAL_TRUNC_INT", false, true},  {"ANY_TRUNC_LINT", false, true},
        {"INT_TO_BANANA", false, false},  {"TO_", false, false},            {"DT_TO_DATE", true, false},
    };
    // The names are passed to the functions directly, so the context is built on an empty text.
    TextInputZVString input("", "E");
    COutputLogToString log;
    CLogicParseContextEx context(&input, &log);
    for (Case const& t : cases) {
        // The calls need somewhere to put the two types; this test looks at the yes or no alone.
        ElementaryType from = ET_UNDEFINED, to = ET_UNDEFINED;
        EXPECT_EQ(CExprPrimary::IsCast(context, t.name, from, to), t.cast) << t.name;
        EXPECT_EQ(CExprPrimary::IsTruncate(context, t.name, from, to), t.truncate) << t.name;
    }
}

namespace {

// The code as text: "LD <type> <raw bytes>" for loads of immediates, "x"
// for the two-instruction load of a global, "PUSH", and "BIN n", "UN n",
// "CONV n", "TRUNC n" with their operand byte.
std::string CodeText(CVMInstructionList const& list)
{
    std::string text;
    for (unsigned k = 0; k < list.GetInstructionCount(); ++k) {
        // The first byte is the opcode and the rest are its operands. The operator cases below
        // read bytes[1], so those instructions must carry an operand byte.
        std::vector<unsigned char> const& bytes = list.GetInstruction(k)->m_OpCodes;
        std::string item;
        switch (bytes[0]) {
        case OP_LD:
            item = "LD";
            // Every operand byte is printed, the type first and then the value with its low byte
            // first: -5 as a DINT appears as "LD 8 251 255 255 255".
            for (std::size_t b = 1; b < bytes.size(); ++b)
                item += " " + std::to_string(bytes[b]);
            break;
        case OP_LD_ADDR: item = "var"; break;
        // The second half of loading a variable. The continue also skips the append below, so the
        // pair shows up as the one item "var".
        case OP_PTR_LD: continue;
        case OP_PUSH: item = "PUSH"; break;
        case OP_BINARY: item = "BIN " + std::to_string(bytes[1]); break;
        case OP_UNARY: item = "UN " + std::to_string(bytes[1]); break;
        case OP_CONVERT: item = "CONV " + std::to_string(bytes[1]); break;
        case OP_TRUNCATE: item = "TRUNC " + std::to_string(bytes[1]); break;
        // An opcode without a name here is shown by its number, so unexpected code appears in the
        // comparison and is not dropped.
        default: item = "op " + std::to_string(bytes[0]); break;
        }
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

} // namespace

// Compares the generated instructions with and without folding. Operands come before their
// operator, with a PUSH saving the left value while the right one is computed.
TEST_F(ExpressionSemantics, EmittedCode)
{
    struct Case {
        char const* text;
        // Folding replaces a complete constant expression or a parenthesised one: "2 * 3 + 1"
        // becomes a load of 7 and "x + (2 * 3)" adds 6. In "x + 2 * 3" the product is a mere part
        // of a larger expression and is still computed at run time.
        bool fold;
        char const* code;
    };
    // A chained comparison emits its middle operand again for the second pair and joins the two
    // results with BIN 13, the code of AND: "1 < x < 10" loads x twice. "7 / 0" cannot be folded,
    // so the division is left in the code.
    Case const cases[] = {
        {"b OR b", true, "var, PUSH, var, BIN 14"},
        {"1 < x < 10", true, "LD 8 1 0 0 0, PUSH, var, BIN 11, PUSH, var, PUSH, LD 8 10 0 0 0, BIN 11, BIN 13"},
        {"x = 1 <> b", true, "var, PUSH, LD 8 1 0 0 0, BIN 7, PUSH, LD 8 1 0 0 0, PUSH, var, BIN 8, BIN 13"},
        {"-x", true, "var, UN 1"},
        {"+x", true, "var"},
        {"NOT b", true, "var, UN 2"},
        {"-5", false, "LD 8 251 255 255 255"},
        {"-INT#5", false, "LD 5 5 0, UN 1"},
        {"2 * 3 + 1", true, "LD 8 7 0 0 0"},
        {"2 * 3 + 1", false, "LD 8 2 0 0 0, PUSH, LD 8 3 0 0 0, BIN 3, PUSH, LD 8 1 0 0 0, BIN 1"},
        {"x + (2 * 3)", true, "var, PUSH, LD 8 6 0 0 0, BIN 1"},
        {"x + 2 * 3", true, "var, PUSH, LD 8 2 0 0 0, PUSH, LD 8 3 0 0 0, BIN 3, BIN 1"},
        {"7 / 0", true, "LD 8 7 0 0 0, PUSH, LD 8 0 0 0 0, BIN 4"},
        {"x - 1 MOD 2 ** 2", true, "var, PUSH, LD 8 1 0 0 0, PUSH, LD 8 2 0 0 0, PUSH, LD 8 2 0 0 0, BIN 6, BIN 5, BIN 2"},
        {"b XOR b AND b", true, "var, PUSH, var, PUSH, var, BIN 13, BIN 15"},
        // The code is the tree in postfix order: every level binds tighter
        // than the one before, b OR (b XOR (b AND (b = (x < (x + (x * (x ** x))))))).
        {"b OR b XOR b AND b = x < x + x * x ** x", true,
         "var, PUSH, var, PUSH, var, PUSH, var, PUSH, var, PUSH, var, PUSH, var, PUSH, var, PUSH, var, "
         "BIN 6, BIN 3, BIN 1, BIN 11, BIN 7, BIN 13, BIN 15, BIN 14"},
        {"NOT b AND b", true, "var, UN 2, PUSH, var, BIN 13"},
        // & and AND are one operator on one level, between XOR and =.
        {"b XOR b & b = b", true, "var, PUSH, var, PUSH, var, PUSH, var, BIN 7, BIN 13, BIN 15"},
        {"b XOR b AND b = b", true, "var, PUSH, var, PUSH, var, PUSH, var, BIN 7, BIN 13, BIN 15"},
        {"b & b AND b", true, "var, PUSH, var, BIN 13, PUSH, var, BIN 13"},
        {"x > 1 >= 2 <= 3", false,
         "var, PUSH, LD 8 1 0 0 0, BIN 9, PUSH, LD 8 1 0 0 0, PUSH, LD 8 2 0 0 0, BIN 10, BIN 13, PUSH, LD 8 2 0 0 0, "
         "PUSH, LD 8 3 0 0 0, BIN 12, BIN 13"},
        {"INT_TO_REAL(x)", true, "var, CONV 14"},
        {"REAL_TRUNC_INT(r)", true, "var, TRUNC 5"},
        {"SIZEOF(INT)", false, "LD 9 2 0 0 0"},
    };
    for (Case const& t : cases) {
        Checked r = Check(t.text);
        // The tree has to exist, but the outcome of the check is not asserted, so a case with a
        // type message still has its code compared.
        ASSERT_TRUE(r.expr != nullptr) << t.text << ": " << r.log;
        COutputLogToString codeLog;
        CVMInstructionList list(&codeLog);
        CCodeGenerateOptions options;
        options.m_FoldConstantExpressions = t.fold;
        r.expr->GenerateOpCodes(options, false, list);
        EXPECT_EQ(CodeText(list), t.code) << t.text;
        // Generating code must add no message, not even for "7 / 0" with folding on, where the
        // attempt to fold fails.
        EXPECT_EQ(codeLog.GetOutputLog(), "") << t.text;
    }
}

// Recovery from wrong or missing brackets: the messages, whether a tree results, and where the
// parser stops reading.
TEST_F(ExpressionSemantics, PrimaryParsing)
{
    struct Case {
        char const* text;
        bool parsed;
        char const* messages;
        char const* rest;   // the token left for the caller, empty for the end
    };
    // A bracket of the wrong kind is reported and consumed: "SIZEOF[x]" still gives an expression,
    // and after "REF(x]" nothing is left. A semicolon is not consumed, so the caller can go on
    // from it. A second sign or NOT is refused and left as the next token.
    Case const cases[] = {
        {"SIZEOF[x]", true,
         "E(1,7-8): error 101: Found '[' when expecting '('.\nE(1,9-10): error 101: Found ']' when expecting ')'.\n", ""},
        {"SIZEOF x)", true, "E(1,8-9): error 104: Missing '(' before 'x'.\n", ""},
        {"SIZEOF(INT;", false, "E(1,11-12): error 101: Found ';' when expecting ')'.\n", ";"},
        {"REF(x;", false, "E(1,6-7): error 104: Missing ')' before ';'.\n", ";"},
        {"REF(x]", false, "E(1,6-7): error 101: Found ']' when expecting ')'.\n", ""},
        {"INT_TO_REAL x", false, "E(1,1-12): error 105: Missing '(' after 'INT_TO_REAL'.\n", "x"},
        {"TO_INT(x;", false, "E(1,9-10): error 101: Found ';' when expecting ')'.\n", ";"},
        {"- -x", false, "E(1,3-4): error 101: Found '-' when expecting 'Expression'.\n", "-"},
        {"NOT NOT b", false, "E(1,5-8): error 101: Found 'NOT' when expecting 'Expression'.\n", "NOT"},
    };
    for (Case const& t : cases) {
        TextInputZVString input(t.text, "E");
        COutputLogToString log;
        CLogicParseContextEx context(&input, &log);
        context.ScopeStack().AddBuiltInTypes();
        // Null stands for a failed parse. The pointer is owned here in either case.
        std::unique_ptr<CExpr> expr(CExpr::ParseNewExpr(context));
        EXPECT_EQ(expr != nullptr, t.parsed) << t.text;
        EXPECT_EQ(log.GetOutputLog(), t.messages) << t.text;
        CLogicToken next;
        // Read after the log has been compared, so that fetching this token cannot affect the
        // messages under test. At the end of the input its text is empty.
        context.GetToken(next);
        EXPECT_EQ(next.Text(), t.rest) << t.text;
    }
}

// The expected type decides how the value is stored and not just the reported type: the size 4 of
// a DINT folds to INT#4 or UDINT#4 depending on what was asked for.
TEST_F(ExpressionSemantics, ValuesBuiltForTheExpectedType)
{
    struct Case {
        char const* text;
        ElementaryType expected;
        char const* value;
    };
    Case const cases[] = {
        {"SIZEOF(DINT)", ET_INT, "INT#4"},
        {"SIZEOF(DINT)", ET_UNDEFINED, "UDINT#4"},
        {"SIZEOF(LREAL)", ET_BYTE, "BYTE#16#8"},
        {"-5", ET_SINT, "SINT#-5"},
    };
    for (Case const& t : cases) {
        Checked r = Check(t.text, t.expected);
        ASSERT_TRUE(r.checked) << t.text << ": " << r.log;
        CErrorLogToString log;
        CValue value;
        ASSERT_TRUE(r.expr->GetConstantValue(log, value)) << t.text << ": " << log.GetErrorLog();
        EXPECT_EQ(Text(value), t.value) << t.text;
    }
}

TEST_F(ExpressionSemantics, CharacterLiterals)
{
    // In single quotes this would be a STRING; the expected type turns it into a CHAR.
    Checked one = Check("'A'", ET_CHAR);
    EXPECT_TRUE(one.checked) << one.log;
    EXPECT_EQ(one.log, "");
    CErrorLogToString log;
    CValue value;
    ASSERT_TRUE(one.expr->GetConstantValue(log, value));
    EXPECT_EQ(value.GetType(), ET_CHAR);
    // A longer string still passes the check; the value conversion keeps its
    // first character.
    Checked two = Check("'AB'", ET_CHAR);
    EXPECT_TRUE(two.checked) << two.log;
    // The check succeeds although this line is logged as an error. ResultTypesAndMessages could
    // not hold this case, because it takes the word "error" in a log as a failed check.
    EXPECT_EQ(two.log, "E(1,1-5): error 208: Could not convert ''AB'' to 'CHAR'.\n");
    CValue first;
    ASSERT_TRUE(two.expr->GetConstantValue(log, first));
    // Compares with the value folded from 'A' above, which shows that 'AB' was reduced to its
    // first character.
    EXPECT_TRUE(first.IsEqual(value));
}

}  // namespace ZV_TEST_FILE_ID
