// Named item references: resolving names, the enumerated-type operation,
// printing back and complexity.
#include <gtest/gtest.h>

#include <strings.h>

#include <memory>
#include <string>

#include "CompilerFixture.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "StringCompareNoCase.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// These two lines set the line numbers in the expected messages. c takes one byte, so n starts at
// global offset 1; in the code, Red is the constant 0 and Blue is 2.
char const* const Declarations = "TYPE Colour : (Red, Green, Blue); END_TYPE\n"
                                 "VAR_GLOBAL c : Colour; n : INT; END_VAR\n";

} // namespace

TEST(NamedItemRef, ResolutionMessages)
{
    struct Case {
        char const* body;
        char const* messages;
    };
    // Graphic Item functions are matched in their exact case: GraphicItemColour gets error 410,
    // while graphicItemColour is merely undefined. Declared names ignore case, as colour#blue
    // shows. After '#', a keyword such as IF is refused as a member in the same way as a missing
    // name.
    Case const cases[] = {
        {"n := nowhere;", "M(4,6-13): error 326: 'nowhere' : undefined identifier.\n"},
        {"n := plotopen;", "M(4,6-14): error 399: plotopen: is an Operator Action function and cannot be used here.\n"},
        {"n := ValueDialog;", "M(4,6-17): error 399: ValueDialog: is an Operator Action function and cannot be used here.\n"},
        {"n := GraphicItemColour;",
         "M(4,6-23): error 410: GraphicItemColour: is a Graphic Item function and cannot be used here.\n"},
        {"n := graphicItemColour;", "M(4,6-23): error 326: 'graphicItemColour' : undefined identifier.\n"},
        {"Colour := Red;", "M(4,1-7): error 387: 'Colour', is not a variable.\n"},
        {"c := n#Red;", "M(4,7-11): error 347: Type operator '#' requires an enumerated type.\n"},
        {"c := Colour#Purple;",
         "M(4,12-19): error 374: Enumerated member 'Purple' not found.\n"
         "M(1,15-33): See declaration of '(...)'.\n"},
        {"c := Colour#;", "M(4,13-14): error 101: Found ';' when expecting 'Enumerated Member'.\n"},
        {"c := Colour#IF;", "M(4,13-15): error 101: Found 'IF' when expecting 'Enumerated Member'.\n"},
        {"c := colour#blue; n := 1;", ""},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", std::string(Declarations) + "PROGRAM P\n" + t.body + "\nEND_PROGRAM");
        c.Compile();
        EXPECT_EQ(c.Messages(), t.messages) << t.body;
    }
}

TEST(NamedItemRef, PrintingComplexityAndValue)
{
    struct Case {
        char const* text;
        char const* written;
        // N becomes n and colour becomes Colour, but the member blue stays as it was typed.
        char const* declared;   // printed with the declared names
        unsigned complexity;
        char const* code;       // of the expression, then RET
    };
    Case const cases[] = {
        {"N", "N", "n", 1, "0 LD ADDR Global: 1\n1 PTR LD INT (2)\n2 RET\n"},
        {"colour#blue", "colour#blue", "Colour#blue", 1, "0 LD USINT#2\n1 RET\n"},
        {"Colour#Red = c", "Colour#Red = c", "Colour#Red = c", 2,
         "0 LD USINT#0\n1 PUSH\n2 LD ADDR Global: 0\n3 PTR LD USINT (1)\n4 EQ\n5 RET\n"},
    };
    for (Case const& t : cases) {
        // A new compilation for each case keeps earlier expressions out of the listing; the
        // declarations hold no program, so the listing is the expression's code and its RET.
        TestCompilation c;
        c.Module("M", Declarations);
        ASSERT_TRUE(c.Compile()) << c.Messages();
        CErrorLogToString log;
        TextInputZVString input(t.text, "E");
        std::unique_ptr<CExpr> expr(c.m_pMap->ParseStandaloneExpression("F", nullptr, &input, log, ET_UNDEFINED));
        ASSERT_NE(expr, nullptr) << t.text << ": " << log.GetErrorLog();
        CTextOutputString written, declared;
        expr->GetDeclaration(written, false);
        expr->GetDeclaration(declared, true);
        EXPECT_EQ(written.GetString(), t.written);
        EXPECT_EQ(declared.GetString(), t.declared);
        EXPECT_EQ(expr->GetComplexity(), t.complexity) << t.text;
        // The map gets a plain pointer, and expr keeps ownership, staying alive until the link and
        // the listing are done.
        ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("F", expr.get(), 1));
        ASSERT_TRUE(c.Link()) << c.Messages();
        EXPECT_EQ(CodeListing(c.m_pMap->GetInstructionList()), t.code) << t.text;
    }
}

// The symbol tables' name order is the one strcasecmp gives: letters folded
// to lower case, so '_' (between 'Z' and 'a') sorts before every letter,
// other bytes as they are, a prefix first, and a NUL ends the name.
TEST(NamedItemRef, NameOrderFoldsLettersLikeStrcasecmp)
{
    // The list covers the empty name, prefixes, the characters between 'Z' and 'a', and a two-byte
    // UTF-8 letter in both cases. The loops below compare each pair in both directions and each
    // name with itself.
    char const* const names[] = {"",      "a",    "A",    "ab",    "aB_",   "a_",    "a0",  "a[",   "a`",
                                 "Z",     "z_",   "_",    "@",     "\x7f", "\xc3\xa4", "\xc3\x84",
                                 "Motor", "MOTOR", "motor1", "MotorA"};
    // strcasecmp promises only the sign of its result, so both results are reduced to -1, 0 or 1
    // before they are compared.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (char const* a : names)
        for (char const* b : names)
            EXPECT_EQ(sign(CStringCompareNoCase::Compare(a, b)), sign(strcasecmp(a, b))) << a << " / " << b;
    CStringCompareNoCase const less;
    // The explicit length 4 puts the NUL and the letter after it into the strings. Neither string
    // is less than the other, so a table ordered this way treats them as the same name.
    EXPECT_FALSE(less(std::string("ab\0c", 4), std::string("AB\0d", 4)));
    EXPECT_FALSE(less(std::string("AB\0d", 4), std::string("ab\0c", 4)));
}

}  // namespace ZV_TEST_FILE_ID
