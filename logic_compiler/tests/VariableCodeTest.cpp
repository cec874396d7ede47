// The code that variables emit when they are read and written, named
// constants folded into loads, and the transfer of program arguments.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "CompilerFixture.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The listing without its instruction numbers.
std::string Unnumbered(std::string const& listing)
{
    return std::regex_replace(listing, std::regex("(^|\n)[0-9]+ "), "$1");
}

struct Compiled {
    bool ok;
    std::string messages;
    std::string code;
};

// Compiled and linked with the code of every unit, referenced or not.
Compiled CompileModule(std::string const& text)
{
    TestCompilation c;
    c.Module("M", text);
    CCodeGenerateOptions options;
    options.m_OmitUnreferencedUnits = false;
    bool const ok = c.Compile() && c.m_pMap->LinkImage(378, options);
    return {ok, c.Messages(), ok ? Unnumbered(CodeListing(c.m_pMap->GetInstructionList())) : std::string()};
}

} // namespace

TEST(VariableCode, ReadsAndWrites)
{
    struct Case {
        char const* text;
        char const* code;   // a part of the listing
    };
    Case const cases[] = {
        // A function's INT input lives on the stack by value.
        {"FUNCTION F : INT VAR_INPUT a : INT; END_VAR a := 3; F := a + 1; END_FUNCTION",
         "LD INT#3\nCONVERT INT\nST STACK[3]\nLD STACK[3]\nPUSH\n"},
        // Edges are written through their edge store and read as their output Q.
        {"PROGRAM P VAR e : BOOL R_EDGE; f : BOOL F_EDGE; b : BOOL; END_VAR e := TRUE; b := e; f := b; END_PROGRAM",
         "LD BOOL#TRUE\nPUSH\nLD ADDR Local: Frame 0 Offset 0\nPTR ST R_EDGE\n"
         "LD ADDR Local: Frame 0 Offset 0\nPTR LD BOOL (1)\nPUSH\nLD ADDR Local: Frame 0 Offset 6\nPTR ST BOOL (1)\n"
         "LD ADDR Local: Frame 0 Offset 6\nPTR LD BOOL (1)\nPUSH\nLD ADDR Local: Frame 0 Offset 3\nPTR ST F_EDGE\n"},
        // Named constants fold into one load.
        {"VAR_GLOBAL CONSTANT kf : DINT := 40; END_VAR PROGRAM P VAR r : DINT; END_VAR r := kf; END_PROGRAM",
         "INIT_LOCAL_DATA Length 4\nLD DINT#40\nPUSH\nLD ADDR Local: Frame 0 Offset 0\nPTR ST DINT (4)\n"},
        {"VAR_GLOBAL CONSTANT kf : DINT := 40; END_VAR PROGRAM P VAR r : DINT; END_VAR r := kf * 2 + 1; END_PROGRAM",
         "LD DINT#81\nPUSH\n"},
        // An element of a constant array folds when its index is constant...
        {"VAR_GLOBAL CONSTANT tab : ARRAY[1..3] OF DINT := [10, 20, 30]; END_VAR "
         "PROGRAM P VAR r, i : DINT; END_VAR r := tab[2]; END_PROGRAM",
         "INIT_LOCAL_DATA Length 8\nLD DINT#20\nPUSH\nLD ADDR Local: Frame 0 Offset 0\nPTR ST DINT (4)\n"},
        // ...and is read from constant memory when it is not.
        {"VAR_GLOBAL CONSTANT tab : ARRAY[1..3] OF DINT := [10, 20, 30]; END_VAR "
         "PROGRAM P VAR r, i : DINT; END_VAR r := tab[i]; END_PROGRAM",
         "INIT_LOCAL_DATA Length 8\nLD ADDR GlobalConstant: 0\nPUSH\nLD ADDR Local: Frame 0 Offset 4\n"
         "PTR LD DINT (4)\nPUSH\nLD DINT#1\nSUB\nPUSH\nLD DINT#4\nMUL\nADD\nPTR LD DINT (4)\n"},
        // A constant that may change is read from constant memory.
        {"VAR_GLOBAL CONSTANT VOLATILE kv : DINT := 7; END_VAR PROGRAM P VAR r : DINT; END_VAR r := kv; END_PROGRAM",
         "INIT_LOCAL_DATA Length 4\nLD ADDR GlobalConstant: 0\nPTR LD DINT (4)\nPUSH\n"},
        // A function block's constant belongs to each instance.
        {"FUNCTION_BLOCK FB VAR CONSTANT kb : DINT := 5; END_VAR VAR_OUTPUT o : DINT; END_VAR o := kb; "
         "END_FUNCTION_BLOCK",
         "LD ADDR Local: Frame 0 Offset 2\nPTR LD DINT (4)\nPUSH\nLD ADDR Local: Frame 0 Offset 6\nPTR ST DINT (4)\n"},
    };
    for (Case const& t : cases) {
        Compiled const compiled = CompileModule(t.text);
        EXPECT_TRUE(compiled.ok) << t.text << "\n" << compiled.messages;
        EXPECT_NE(compiled.code.find(t.code), std::string::npos) << t.text << "\n" << compiled.code;
    }
}

TEST(VariableCode, ConstantsAsSubrangeBounds)
{
    struct Case {
        char const* text;
        char const* messages;
    };
    Case const cases[] = {
        {"VAR_GLOBAL CONSTANT kf : DINT := 40; END_VAR TYPE S : INT(0..kf); END_TYPE", ""},
        {"VAR_GLOBAL CONSTANT VOLATILE kv : DINT := 7; END_VAR\nTYPE S : INT(0..kv); END_TYPE",
         "M(2,17-19): error 320: Range upper bound: requires a constant expression.\n"},
        {"VAR_GLOBAL CONSTANT tab : ARRAY[1..3] OF DINT := [10, 20, 30]; END_VAR TYPE S : INT(0..tab[3]); END_TYPE", ""},
        {"VAR_GLOBAL kg : DINT := 7; END_VAR\nTYPE S : INT(kg..9); END_TYPE",
         "M(2,14-16): error 320: Range lower bound: requires a constant expression.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        c.Compile();
        EXPECT_EQ(c.Messages(), t.messages) << t.text;
    }
}

TEST(VariableCode, ProgramArgumentsMoveBetweenStackAndInstance)
{
    Compiled const compiled = CompileModule(
        "PROGRAM P VAR_INPUT a : INT; END_VAR VAR_OUTPUT o : DINT; END_VAR o := a; END_PROGRAM");
    ASSERT_TRUE(compiled.ok) << compiled.messages;
    EXPECT_EQ(compiled.code,
              "LD ADDR Global: 0\nINIT_LOCAL_DATA Length 6\n"
              "LD STACK[0]\nPUSH\nLD ADDR Local: Frame 0 Offset 0\nPTR ST INT (2)\n"
              "LD ADDR Local: Frame 0 Offset 0\nPTR LD INT (2)\nPUSH\nLD ADDR Local: Frame 0 Offset 2\nPTR ST DINT (4)\n"
              "LD ADDR Local: Frame 0 Offset 2\nPTR LD DINT (4)\nPUSH\nLD STACK[1]\nPTR ST DINT (4)\n"
              "RET\n");
}

}  // namespace ZV_TEST_FILE_ID
