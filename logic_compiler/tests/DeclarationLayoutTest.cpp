// What declarations put into logic memory: layouts and argument slots,
// temporaries, constant memory, the initial data of the image read back by
// the machine, debug type records, and the declarations printed back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "BuiltInTypes.h"
#include "CompilerFixture.h"
#include "CompositeTypeSupport.h"
#include "ErrorLog.h"
#include "LogicSemanticContext.h"
#include "ProgramUnit.h"
#include "TextOutputString.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "TypeDeclarations.h"
#include "TypeGeneric.h"
#include "Value.h"
#include "Variable.h"
#include "VariableDeclarations.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using CompositeTypeSupport::Bytes;
using CompositeTypeSupport::GlobalData;
using CompositeTypeSupport::Record;

// Gives null in three cases: no declaration set at all, no item of that name, or an item that is
// not a CVariable. The cast filters the last case, so callers can test one result for all of them.
CVariable const* Find(CVariableDeclarations const* vars, std::string const& name)
{
    return vars != nullptr ? dynamic_cast<CVariable const*>(vars->FindNamedItem(name)) : nullptr;
}

// Each VAR_GLOBAL section of a module is a declaration set of its own, so the blocks are searched
// in order and the first match wins. The module name is fixed to "M", which every test here uses.
CVariable const* FindGlobal(TestCompilation const& c, std::string const& name)
{
    for (CVariableDeclarations const* block : c.m_pMap->FindModule("M")->GetVariableBlocks())
        if (CVariable const* v = Find(block, name))
            return v;
    return nullptr;
}

// Null means that the module has no such unit. The tests dereference the result directly, so a
// mistyped unit name crashes the test instead of failing an expectation.
CProgramUnit const* Unit(TestCompilation const& c, std::string const& name, char const* module = "M")
{
    for (CProgramUnit const* unit : c.m_pMap->FindModule(module)->GetUnits())
        if (unit->GetName() == name)
            return unit;
    return nullptr;
}

// A unit's local memory as it starts: its variables and its arguments.
Bytes InitialLocalData(CVariableDeclarations const* vars)
{
    // The buffer is zero-filled first, so bytes that no initial value covers compare as zero. Both
    // calls below write into this one buffer, because variables and arguments share the unit's
    // local memory and differ only in their allocation kind.
    Bytes data(vars->GetLocalMemorySize());
    vars->GetInitialData(data.data(), AllocLocal);
    vars->GetInitialData(data.data(), AllocLocalArgument);
    return data;
}

// One row drives the whole scalar test: it becomes a declaration with its initial value, a second
// variable to copy into, an assignment, and the bytes expected in memory.
struct Initialised {
    char const* name;
    char const* type;
    char const* literal;   // null: no initial value
    // The elementary type that stores the value and sets its width. A subrange uses its base type,
    // so Small is an ET_INT of two bytes, and the enumerations use ET_USINT, one byte.
    ElementaryType code;
};

// Every elementary type with a value, then a named and an anonymous subrange
// and enumeration, with and without values.
Initialised const Globals[] = {
    {"a_bool", "BOOL", "TRUE", ET_BOOL},
    {"b_sint", "SINT", "-5", ET_SINT},
    {"c_usint", "USINT", "200", ET_USINT},
    {"d_byte", "BYTE", "16#A5", ET_BYTE},
    {"e_int", "INT", "-300", ET_INT},
    {"f_uint", "UINT", "60000", ET_UINT},
    {"g_word", "WORD", "16#BEEF", ET_WORD},
    {"h_dint", "DINT", "-70000", ET_DINT},
    {"i_udint", "UDINT", "4000000000", ET_UDINT},
    {"j_dword", "DWORD", "16#12345678", ET_DWORD},
    {"k_lint", "LINT", "-2", ET_LINT},
    {"l_ulint", "ULINT", "16#0102030405060708", ET_ULINT},
    {"m_lword", "LWORD", "255", ET_LWORD},
    {"n_real", "REAL", "1.5", ET_REAL},
    {"o_lreal", "LREAL", "-2.25", ET_LREAL},
    {"p_time", "TIME", "T#1s500ms", ET_TIME},
    {"q_tod", "TIME_OF_DAY", "TOD#12:30:00", ET_TIME_OF_DAY},
    {"r_date", "DATE", "D#2024-02-29", ET_DATE},
    {"s_dt", "DATE_AND_TIME", "DT#2024-02-29-12:30:00", ET_DATE_AND_TIME},
    {"t_char", "CHAR", "CHAR#'A'", ET_CHAR},
    {"u_wchar", "WCHAR", "WCHAR#\"B\"", ET_WCHAR},
    {"v_sub", "Small", "7", ET_INT},
    {"w_enum", "Colour", "Blue", ET_USINT},
    {"x_none", "LREAL", nullptr, ET_LREAL},
    {"y_sub", "INT(5..10)", nullptr, ET_INT},
    {"z_enum", "(P, Q)", "Q", ET_USINT},
    {"zz_enum", "(P2, Q2)", nullptr, ET_USINT},
};

// Works out the bytes of one row without asking for the compiled declaration: the literal goes
// through CValue and comes back as raw data. A row without a literal expects zeros, which holds
// for y_sub too: INT(5..10) starts at 0 and not at its lower bound 5.
Bytes ExpectedBytes(Initialised const& g)
{
    CValue value;
    Bytes bytes(CBuiltInTypes::GetElementaryType(g.code)->GetSize());
    if (g.literal == nullptr)
        return bytes;
    std::string const literal = g.literal;
    // Enumerators are not literals of an elementary type, so SetFromText is bypassed and the
    // position is written by hand: Blue is the third of (Red, Green, Blue), hence 2, and Q is the
    // second of (P, Q), hence 1. A new enumeration row with a value needs a case here.
    if (literal == "Blue" || literal == "Q") {
        bytes[0] = literal == "Blue" ? 2 : 1;
        return bytes;
    }
    CErrorLogToString log;
    EXPECT_TRUE(value.SetFromText(log, CErrorLocationTextRange(), literal, g.code)) << literal << log.GetErrorLog();
    // The buffer already has the size of the type, and that size is passed on, so a value of
    // another width would show up here or in the comparison of the callers.
    EXPECT_TRUE(value.GetRawData(bytes.data(), static_cast<unsigned>(bytes.size()))) << literal;
    return bytes;
}

} // namespace

// Checks which memory area each kind of declaration goes to, and that each area counts its offsets
// separately from zero.
TEST(DeclarationLayout, FunctionVariablesAreTemporaryAndConstantsHaveTheirArea)
{
    TestCompilation c;
    c.Module("M", "FUNCTION F : INT VAR_INPUT a, b : INT; END_VAR VAR t : DINT; u : INT; END_VAR F := a; END_FUNCTION\n"
                  "FUNCTION_BLOCK FB VAR CONSTANT k : INT := 5; END_VAR VAR x : BOOL; END_VAR END_FUNCTION_BLOCK\n"
                  "VAR_GLOBAL g : INT; END_VAR VAR_GLOBAL CONSTANT c1 : DINT := 1; END_VAR\n"
                  "VAR_GLOBAL CONSTANT VOLATILE c2 : INT := 2; END_VAR VAR_GLOBAL h : BYTE; END_VAR");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    CVariableDeclarations const* f = Unit(c, "F")->GetVars();
    EXPECT_EQ(Find(f, "t")->GetAllocation(), AllocTemporary);
    // The DINT t takes bytes 0 to 3 and the INT u bytes 4 and 5, which gives the temporary size of
    // 6. The arguments a and b count neither there nor in local memory, which stays empty for a
    // function.
    EXPECT_EQ(Find(f, "t")->GetOffset(), 0u);
    EXPECT_EQ(Find(f, "u")->GetOffset(), 4u);
    EXPECT_EQ(f->GetTempMemorySize(), 6u);
    EXPECT_EQ(f->GetLocalMemorySize(), 0u);

    CVariableDeclarations const* fb = Unit(c, "FB")->GetVars();
    EXPECT_EQ(Find(fb, "k")->GetAllocation(), AllocLocal);
    // An instance begins with EN and ENO, one byte each, so the first declared variable lands at
    // 2. The constant k stays in the instance's local memory, and its two bytes push x to 4; only
    // the read-only flag sets it apart.
    EXPECT_EQ(Find(fb, "k")->GetOffset(), 2u);
    EXPECT_EQ(Find(fb, "x")->GetOffset(), 4u);
    EXPECT_TRUE(Find(fb, "k")->IsReadonly());

    struct Row {
        char const* name;
        VariableAllocation allocation;
        unsigned offset;
    };
    // The constants stand between g and h in the source, yet h follows g directly at 2, because c1
    // and c2 are counted in the constant area. There c1 fills bytes 0 to 3 and c2 starts at 4;
    // VOLATILE does not move it out.
    for (Row const& r : {Row{"g", AllocGlobal, 0}, Row{"c1", AllocGlobalConstant, 0}, Row{"c2", AllocGlobalConstant, 4},
                         Row{"h", AllocGlobal, 2}}) {
        CVariable const* v = FindGlobal(c, r.name);
        ASSERT_NE(v, nullptr) << r.name;
        EXPECT_EQ(v->GetAllocation(), r.allocation) << r.name;
        EXPECT_EQ(v->GetOffset(), r.offset) << r.name;
    }
    EXPECT_TRUE(FindGlobal(c, "c2")->IsReadonly());
}

// A semantic check drops the temporaries that an earlier pass generated but does not restart their
// numbering, so a name such as $TempVar_1 is not given out twice for the same declaration set.
TEST(DeclarationLayout, TemporaryNumbersContinueAcrossPasses)
{
    TestCompilation c;
    c.Module("M", "FUNCTION F : INT VAR t : DINT; END_VAR F := 1; END_FUNCTION");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CVariableDeclarations* f = Unit(c, "F")->GetVars();
    CTypeBase const* dint = CBuiltInTypes::GetElementaryType(ET_DINT);
    CVariable* first = f->AddTemporaryVariable(dint, CErrorLocationTextRange(), DeclaredCallTemporary);
    CVariable* second = f->AddTemporaryVariable(dint, CErrorLocationTextRange(), DeclaredCaseSelector);
    EXPECT_EQ(first->GetName(), "$TempVar_1");
    EXPECT_EQ(second->GetName(), "$TempVar_2");
    EXPECT_EQ(first->GetAllocation(), AllocTemporary);

    COutputLogToString log;
    CLogicSemanticContext context(&log);
    // This context is built by hand for the second pass, so the built-in types have to be put in
    // scope before the module is checked.
    context.ScopeStack().AddBuiltInTypes();
    // After this check, first and second no longer belong to the set, so the test looks the old
    // temporary up by name and does not touch either pointer again.
    ASSERT_TRUE(c.m_pMap->FindModule("M")->SemanticCheck(context)) << log.GetOutputLog();
    EXPECT_EQ(f->FindNamedItem("$TempVar_1"), nullptr);   // generated by the earlier pass: gone
    CVariable* third = f->AddTemporaryVariable(dint, CErrorLocationTextRange(), DeclaredCallTemporary);
    EXPECT_EQ(third->GetName(), "$TempVar_3");
    // Storage is a separate step after adding the variable. The declared t occupies bytes 0 to 3,
    // so the new DINT runs from 4 to 8; the two dropped temporaries leave no gap.
    EXPECT_EQ(f->AllocateVariableStorage(third), 4u);
    EXPECT_EQ(third->GetOffset(), 4u);   // after t
    EXPECT_EQ(f->GetTempMemorySize(), 8u);
}

// Follows each value through three stages: the offset the compiler assigns, the initial data
// stored in the image, and the memory after a program has copied every variable. The last stage
// shows that the machine reads and writes each type at its full width.
TEST(DeclarationLayout, InitialDataOfEveryScalarTypeReadBackByTheMachine)
{
    std::string text = "TYPE Small : INT(0..10); Colour : (Red, Green, Blue); END_TYPE\nVAR_GLOBAL\n";
    std::string copies = "VAR_GLOBAL\n", code;
    for (Initialised const& g : Globals) {
        text += std::string(g.name) + " : " + g.type + (g.literal != nullptr ? std::string(" := ") + g.literal : "") + ";\n";
        // The copy repeats the type text but has no initial value. For an anonymous type such as
        // (P, Q) this declares a second enumeration, and the assignment between the two must still
        // compile.
        copies += std::string("copy_") + g.name + " : " + g.type + ";\n";
        code += std::string("copy_") + g.name + " := " + g.name + ";\n";
    }
    text += "END_VAR\n" + copies + "END_VAR\nPROGRAM P\n" + code + "END_PROGRAM\n";
    TestCompilation c;
    c.Module("M", text);
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    // Stricter than a successful compile: no message of any kind may appear, warnings included.
    EXPECT_EQ(c.Messages(), "");

    Bytes expected;
    for (Initialised const& g : Globals) {
        CVariable const* v = FindGlobal(c, g.name);
        ASSERT_NE(v, nullptr) << g.name;
        // The bytes gathered so far are the expected offset, so variables lie in table order
        // without padding. The four one-byte values fill 0 to 3, e_int starts at 4, and h_dint
        // starts at 10, which is not a multiple of four.
        EXPECT_EQ(v->GetOffset(), expected.size()) << g.name;
        Bytes const bytes = ExpectedBytes(g);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    std::size_t const total = expected.size();
    // The second VAR_GLOBAL block continues in the same area right where the first one ends.
    EXPECT_EQ(FindGlobal(c, "copy_a_bool")->GetOffset(), total);
    Bytes const image = c.Image();
    Bytes const data = GlobalData(c);
    // Must stop the test when it fails, since the ranges below would otherwise reach past the end
    // of the data.
    ASSERT_GE(data.size(), 2 * total);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + static_cast<long>(total)), expected);
    // The copies have to be zero before the run; otherwise the final comparison would not prove
    // that the program wrote them.
    EXPECT_EQ(Bytes(data.begin() + static_cast<long>(total), data.begin() + static_cast<long>(2 * total)), Bytes(total));

    ImageRunner run;
    ASSERT_TRUE(run.Load(image));
    ASSERT_EQ(run.RunProgram("P"), 0u) << run.Run().Log().GetErrorLog();
    unsigned char const* memory = run.Run().Global().GetVMData();
    EXPECT_EQ(Bytes(memory + total, memory + 2 * total), expected);
}

// Checks which records carry a name. The alias and the subrange leave no trace of their own names,
// an enumeration lists its enumerators, and a structure or function block is identified by its
// type name.
TEST(DeclarationLayout, DebugRecordsOfScalarTypes)
{
    TestCompilation c;
    c.Module("M", "TYPE Colour : (Red, Green); Small : INT(1..5); Alias : DINT; Edge : BOOL R_EDGE; END_TYPE\n"
                  "FUNCTION_BLOCK FB VAR a : INT; END_VAR END_FUNCTION_BLOCK\n"
                  "PROGRAM P VAR i : INT; e : (Up, Down); s : Small; n : Colour; al : Alias; ed : Edge;\n"
                  "fb : FB; END_VAR END_PROGRAM");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CVariableDeclarations const* vars = Unit(c, "P")->GetVars();
    // Takes the type from the variable's declaration, so the record is that of the type as
    // resolved by the compiler. The lookup is not checked for null; each row must name a variable
    // of P.
    auto typeOf = [&](char const* name) { return Find(vars, name)->GetTypeAndInitialValue()->GetType(); };
    // The enumerators are spelled out but the name Colour is absent, so the record has the same
    // form as that of the anonymous enumeration e.
    Bytes const colour = {23, 1, 0, 0, 0, 'E', 2, 0, 0, 0, 3, 'R', 'e', 'd', 5, 'G', 'r', 'e', 'e', 'n'};
    struct Row {
        char const* name;
        Bytes record;
    };
    Row const rows[] = {
        {"i", {5, 2, 0, 0, 0}},
        {"e", {23, 1, 0, 0, 0, 'E', 2, 0, 0, 0, 2, 'U', 'p', 4, 'D', 'o', 'w', 'n'}},
        {"s", {5, 2, 0, 0, 0}},                        // a subrange writes its base's record
        {"n", colour},                                  // an enumeration by name: its own record
        {"al", {8, 4, 0, 0, 0}},
        {"ed", {23, 3, 0, 0, 0, 'N', 4, 'E', 'd', 'g', 'e'}},   // a structure by name
        {"fb", {23, 4, 0, 0, 0, 'N', 2, 'F', 'B'}},   // EN, ENO, a
    };
    for (Row const& r : rows)
        EXPECT_EQ(Record(typeOf(r.name)), r.record) << r.name;
    // A generic type stands for a group of types, so it is built directly here instead of being
    // taken from a variable.
    CTypeGeneric const anyInt(ET_ANY_INT);
    EXPECT_EQ(Record(&anyInt), (Bytes{23, 0, 0, 0, 0, 'U'}));
}

// Round trip: compile, print the declarations, compile the printed text, then compare offsets and
// initial bytes. Printing must therefore keep everything that affects the layout.
TEST(DeclarationLayout, PrintedDeclarationsCompileToTheSameMemory)
{
    // The variables are declared in alphabetical order on purpose of the offset check: printing
    // sorts by name, so only a source already in that order keeps every offset after the round
    // trip.
    char const* const source =
        "TYPE Small : INT(0..10) := 3; Colour : (Red, Green, Blue); Edge : BOOL F_EDGE; END_TYPE\n"
        "PROGRAM P\n"
        "VAR_INPUT a : Small; END_VAR\n"
        "VAR b : Colour := Blue; c : (Up, Down) := Down; d : DINT := 16#10 + 2; e : Edge; f : INT(1..4) := 2;"
        " g : LREAL := 1.25; END_VAR\n"
        "END_PROGRAM\n";
    TestCompilation c;
    c.Module("M", source);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    // The TYPE set and the unit's VAR set, printed back into a unit of their own.
    CTextOutputString out;
    // Fixes the line ending, so the printed text can be compared with "\n" literals on every
    // platform.
    out.SetLineTermination(TextLineTerminationLF);
    c.m_pMap->FindModule("M")->GetTypeBlocks().front()->GetDeclaration(out, false);
    out.PrintLine("PROGRAM P");
    Unit(c, "P")->GetVars()->GetDeclaration(out, false);
    out.PrintLine("END_PROGRAM");
    std::string const printed = out.GetString();
    // Initial values are printed as written, so 16#10 + 2 does not become 18. The variable a gets
    // no value of its own, since its 3 comes from Small. The VAR_INPUT section is not kept: all
    // variables appear in one VAR block.
    EXPECT_EQ(printed, "TYPE\n"
                       "\tSmall : INT(0..10) := 3;\n"
                       "\tColour : ( Red, Green, Blue );\n"
                       "\tEdge : BOOL F_EDGE;\n"
                       "END_TYPE\n"
                       "PROGRAM P\n"
                       "VAR\n"
                       "\ta : Small;\n"
                       "\tb : Colour := Blue;\n"
                       "\tc : ( Up, Down ) := Down;\n"
                       "\td : DINT := 16#10 + 2;\n"
                       "\te : Edge;\n"
                       "\tf : INT(1..4) := 2;\n"
                       "\tg : LREAL := 1.25;\n"
                       "END_VAR\n"
                       "END_PROGRAM\n");

    TestCompilation again;
    again.Module("M", printed);
    ASSERT_TRUE(again.Compile()) << again.Messages() << printed;
    CVariableDeclarations const* first = Unit(c, "P")->GetVars();
    CVariableDeclarations const* second = Unit(again, "P")->GetVars();
    // In the second compilation a is a plain variable instead of an input. The sizes and offsets
    // still agree because inputs and variables of a program share local memory, and
    // InitialLocalData collects both kinds.
    EXPECT_EQ(first->GetLocalMemorySize(), second->GetLocalMemorySize());
    for (char const* name : {"a", "b", "c", "d", "e", "f", "g"}) {
        ASSERT_NE(Find(second, name), nullptr) << name;
        EXPECT_EQ(Find(first, name)->GetOffset(), Find(second, name)->GetOffset()) << name;
    }
    Bytes const one = InitialLocalData(first);
    Bytes const two = InitialLocalData(second);
    EXPECT_EQ(one, two);
    EXPECT_EQ(one[0], 3);   // a : Small starts at the named type's initial value
}

// The printed set lists its variables by name without regard to letter case,
// whatever the sections and the order they were declared in.
TEST(DeclarationLayout, PrintedVariablesAreSortedByName)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P\n"
                  "VAR_INPUT zeta : INT := 9; END_VAR\n"
                  "VAR Beta : BOOL := TRUE; alpha, Gamma : DINT := 5; END_VAR\n"
                  "VAR_OUTPUT delta : LREAL := 0.5; END_VAR\n"
                  "END_PROGRAM\n");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CTextOutputString out;
    out.SetLineTermination(TextLineTerminationLF);
    out.PrintLine("PROGRAM P");
    Unit(c, "P")->GetVars()->GetDeclaration(out, false);
    out.PrintLine("END_PROGRAM");
    std::string const printed = out.GetString();
    // A plain byte comparison would put Beta and Gamma before alpha, because capitals have lower
    // codes than small letters. Here the case is ignored for the order but kept in the printed
    // names.
    EXPECT_EQ(printed, "PROGRAM P\n"
                       "VAR\n"
                       "\talpha : DINT := 5;\n"
                       "\tBeta : BOOL := TRUE;\n"
                       "\tdelta : LREAL := 0.5;\n"
                       "\tGamma : DINT := 5;\n"
                       "\tzeta : INT := 9;\n"
                       "END_VAR\n"
                       "END_PROGRAM\n");

    // The sorted text declares the same variables with the same values, in
    // another order: the same size, each value at its new place.
    TestCompilation again;
    again.Module("M", printed);
    ASSERT_TRUE(again.Compile()) << again.Messages() << printed;
    CVariableDeclarations const* first = Unit(c, "P")->GetVars();
    CVariableDeclarations const* second = Unit(again, "P")->GetVars();
    EXPECT_EQ(first->GetLocalMemorySize(), second->GetLocalMemorySize());
    Bytes const one = InitialLocalData(first);
    Bytes const two = InitialLocalData(second);
    // Offsets cannot be compared here as the order has changed, so each variable's bytes are cut
    // out of both buffers at its own offset and compared.
    for (char const* name : {"alpha", "Beta", "delta", "Gamma", "zeta"}) {
        CVariable const* before = Find(first, name);
        CVariable const* after = Find(second, name);
        ASSERT_NE(before, nullptr) << name;
        ASSERT_NE(after, nullptr) << name;
        unsigned const size = before->GetTypeAndInitialValue()->GetType()->GetSize();
        // Both ends are checked before the ranges are formed, because a wrong offset would
        // otherwise make iterators beyond the buffer.
        ASSERT_LE(before->GetOffset() + size, one.size()) << name;
        ASSERT_LE(after->GetOffset() + size, two.size()) << name;
        EXPECT_EQ(Bytes(one.begin() + before->GetOffset(), one.begin() + before->GetOffset() + size),
                  Bytes(two.begin() + after->GetOffset(), two.begin() + after->GetOffset() + size))
            << name;
    }
    EXPECT_EQ(Find(second, "alpha")->GetOffset(), 0u);   // first in the sorted text
}

TEST(DeclarationLayout, EdgeVariablesDetectEdgesInTheMachine)
{
    // inp runs FALSE, TRUE, FALSE, TRUE over four runs: two rising edges, one falling.
    TestCompilation c;
    // The run counter n drives the input: n MOD 2 = 0 is FALSE for 1 and 3 and TRUE for 2 and 4.
    // Assigning to re and fe feeds the detectors, and reading them in the IF gives the detected
    // edge.
    c.Module("M", "VAR_GLOBAL rising : DINT; falling : DINT; n : DINT; inp : BOOL; re : BOOL R_EDGE; fe : BOOL F_EDGE; END_VAR\n"
                  "PROGRAM P n := n + 1; inp := n MOD 2 = 0; re := inp; fe := inp;\n"
                  "IF re THEN rising := rising + 1; END_IF; IF fe THEN falling := falling + 1; END_IF; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    CVariable const* fe = FindGlobal(c, "fe");
    // Three DINTs take 12 bytes and inp one more, so re starts at 13. An edge variable occupies
    // three bytes, which puts fe at 16 and its last byte at 18.
    EXPECT_EQ(FindGlobal(c, "re")->GetOffset(), 13u);
    EXPECT_EQ(fe->GetOffset(), 16u);
    Bytes const data = GlobalData(c);
    EXPECT_EQ(Bytes(data.begin() + 13, data.begin() + 19), (Bytes{0, 0, 0, 0, 0, 1}));   // M of a falling edge starts TRUE
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    // All four runs use one loaded machine, because n and the state of both detectors have to
    // survive from one run to the next.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(run.RunProgram("P"), 0u) << run.Run().Log().GetErrorLog();
    // The argument is a byte offset into global memory: rising is at 0 and falling at 4. Rising
    // edges come in runs 2 and 4, the falling one in run 3. Run 1 also has inp FALSE but must not
    // count, which depends on M starting TRUE.
    EXPECT_EQ(run.GlobalDINT(0), 2);
    EXPECT_EQ(run.GlobalDINT(4), 1);
}

// A type's initial value applies to each variable declared without one, also through a second type
// name, while a value on the variable itself takes precedence.
TEST(DeclarationLayout, VariablesOfNamedTypesStartAtTheTypesInitialValue)
{
    TestCompilation c;
    c.Module("M", "TYPE Preset : DINT := 1234; Level : INT(0..100) := 50; Colour : (R, G, B) := B; On : BOOL := TRUE;\n"
                  "Again : Preset; END_TYPE\n"
                  "VAR_GLOBAL a : Preset; b : Preset := 5; c : Level; d : Colour; e : On; f : Again; END_VAR");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    Bytes const data = GlobalData(c);
    // Values are stored low byte first: 1234 is 16#04D2, so D2 comes before 04. With widths 4, 4,
    // 2, 1, 1 and 4 the variables start at 0, 4, 8, 10, 11 and 12, without padding.
    Bytes const expected = {0xD2, 0x04, 0, 0,   // a: 1234
                            5, 0, 0, 0,         // b: its own value wins
                            50, 0,              // c
                            2,                  // d: B
                            1,                  // e
                            0xD2, 0x04, 0, 0};  // f: through two names
    ASSERT_GE(data.size(), expected.size());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + static_cast<long>(expected.size())), expected);
}

}  // namespace ZV_TEST_FILE_ID
