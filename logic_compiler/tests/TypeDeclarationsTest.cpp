// TYPE blocks: the block grammar and its recovery, the type-specification
// parser, named types in scope, and the families it produces.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "BuiltInTypes.h"
#include "CompilerFixture.h"
#include "NamedItem.h"
#include "NamedItemMap.h"
#include "Type.h"
#include "TypeAndInitialValue.h"
#include "TypeBoolEdge.h"
#include "TypeDeclarations.h"
#include "TypeDerived.h"
#include "TypeEnumerated.h"
#include "TypeSubrange.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Compiles short TYPE blocks as modules and compares the whole message log with the expected text,
// so a missing, extra or reordered message fails a test. Source goes in through c.Module,
// c.Compile builds it, and only then are the declared names looked up in the module's first type
// block and followed to the type behind them. The tests that walk a table make a new compilation
// for each row, so no names carry over between rows. The built-in type table is shared by the
// whole process, and the test that changes an entry there has to undo the change.
CTypeDeclarations const* TypeBlock(TestCompilation const& c, char const* module = "M")
{
    CLogicModule const* m = c.m_pMap->FindModule(module);
    return m != nullptr && !m->GetTypeBlocks().empty() ? m->GetTypeBlocks().front() : nullptr;
}

// Goes from the block to the named item, its declared type and that type's target. A missing block
// or name gives null, which the callers' casts and expectations turn into a test failure instead
// of a crash.
CTypeBase const* TargetOf(TestCompilation const& c, char const* name)
{
    CTypeDeclarations const* block = TypeBlock(c);
    CNamedItem const* item = block != nullptr ? block->FindNamedItem(name) : nullptr;
    return item != nullptr ? item->GetTypeAndInitialValue()->GetType()->GetTargetType() : nullptr;
}

} // namespace

TEST(TypeDeclarations, BlockGrammarAndMessages)
{
    struct Case {
        char const* text;
        char const* declared;   // names that must be declared, separated by spaces
        // The complete log, or empty when the block must compile; each message in this table is an
        // error, so an empty text and a successful compile go together.
        char const* messages;
    };
    // Positions read as line, first column and the column after the last: in "TYPE A B;" the B
    // stands in column 8 and gives 1,8-9. The end of the file has no width, so after the 13
    // characters of "TYPE A : INT;" it is 1,14-14. Rows with an error and a name in the second
    // column check recovery: the declaration named there must survive the fault.
    Case const cases[] = {
        {"TYPE END_TYPE", "", ""},
        {"TYPE : INT; A : INT; END_TYPE", "A", "M(1,6-7): error 300: Expected 'Type Name' before ':'.\n"},
        {"TYPE A B; END_TYPE", "", "M(1,8-9): error 101: Found 'B' when expecting ':'.\n"},
        {"TYPE A; END_TYPE", "", "M(1,6-7): error 105: Missing ':' after 'A'.\n"},
        {"TYPE A :; END_TYPE", "", "M(1,8-9): error 105: Missing 'Type Declaration' after ':'.\n"},
        {"TYPE A : INT B : DINT; END_TYPE", "A B", "M(1,14-15): error 104: Missing ';' before 'B'.\n"},
        {"TYPE A : INT;", "A", "M(1,14-14): error 104: Missing 'END_TYPE' before 'End of File'.\n"},
        {"TYPE A : INT; A : DINT; END_TYPE", "A",
         "M(1,15-16): error 307: 'A' redefinition.\nM(1,6-7): See declaration of 'A'.\n"},
        {"TYPE IF : INT; POINTER : INT; END_TYPE", "POINTER",
         "M(1,6-8): error 301: Cannot use reserved keyword 'IF' as a type name.\n"},
        {"TYPE A : ANY_ELEMENTARY; END_TYPE", "",
         "M(1,10-24): error 303: Generic Type 'ANY_ELEMENTARY', not supported in user-declared code.\n"},
        // A unit's name is no type name (a variable's name: see VariableNameWrittenAsType).
        {"PROGRAM P END_PROGRAM TYPE A : P; END_TYPE", "", "M(1,32-33): error 313: 'P', is not a type name.\n"},
        {"TYPE A : Nowhere; B : INT; END_TYPE", "B", "M(1,10-17): error 302: 'Nowhere' is not a valid type name.\n"},
        {"TYPE A : INT; B : A; C : B; END_TYPE", "A B C", ""},
        {"TYPE R : bool r_edge; F : BOOL F_EDGE; B : Bool; END_TYPE", "R F B", ""},
        {"TYPE S : string; W : WString[5]; END_TYPE", "S W", ""},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        EXPECT_EQ(c.Compile(), t.messages[0] == 0) << t.text;
        EXPECT_EQ(c.Messages(), t.messages) << t.text;
        CTypeDeclarations const* block = TypeBlock(c);
        // Items of the program kind are not counted, so P in the PROGRAM row cannot add to the
        // number of declared types. Without a block the count stays 0, which suits only rows that
        // expect no names.
        unsigned declared = 0;
        if (block != nullptr)
            for (CNamedItem const* item : block->GetItems())
                declared += item->GetNamedItemType() != NamedItemProgram ? 1 : 0;
        std::string names = t.declared;
        unsigned expected = 0;
        // Splits at single spaces. For "A B" the first turn takes "A" and moves to 2; the second
        // finds no space, so substr runs to the end, takes "B" and ends the loop. An empty list
        // never enters it.
        for (std::size_t at = 0; at < names.size();) {
            std::size_t const space = names.find(' ', at);
            std::string const name = names.substr(at, space - at);
            ++expected;
            EXPECT_NE(block != nullptr ? block->FindNamedItem(name) : nullptr, nullptr) << t.text << ": " << name;
            at = space == std::string::npos ? names.size() : space + 1;
        }
        // The lookups above only prove that the expected names exist; the equal count proves that
        // nothing else was declared, such as A in "TYPE A B;".
        EXPECT_EQ(declared, expected) << t.text;
    }
}

TEST(TypeDeclarations, DeprecatedTypeWarns)
{
    CNamedItem* tod = CBuiltInTypes::GetBuiltInTypes()->FindNamedItem("TOD");
    ASSERT_NE(tod, nullptr);
    tod->SetDeprecated("TIME_OF_DAY");
    TestCompilation c;
    // Written in lower case on purpose: the type is still found, and the warning quotes the
    // spelling of the source.
    c.Module("M", "TYPE A : tod; END_TYPE");
    bool const compiled = c.Compile();
    // Taken back before the first expectation on the result, because the table outlives this test
    // and other tests would get the warning too.
    tod->SetDeprecated("");
    EXPECT_TRUE(compiled);
    EXPECT_EQ(c.Messages(), "M(1,10-13): warning 409: 'tod' is deprecated. Use 'TIME_OF_DAY' instead.\n");
}

TEST(TypeDeclarations, FamiliesOfTheTypeSpecification)
{
    TestCompilation c;
    c.Module("M", "TYPE R : bool r_edge; F : BOOL F_EDGE; B : Bool; E : (X, Y); S : INT(1..5); D : DINT; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    // A cast of null gives null, so the two ASSERT_NE checks below catch a name that was not
    // declared as well as a type of another family.
    auto const* r = dynamic_cast<CTypeBoolEdge const*>(TargetOf(c, "R"));
    auto const* f = dynamic_cast<CTypeBoolEdge const*>(TargetOf(c, "F"));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(r->IsRisingEdge());
    EXPECT_FALSE(f->IsRisingEdge());
    EXPECT_EQ(r->GetSize(), 3u);
    EXPECT_TRUE(r->RequiresNonVolatileStorage());
    // Compares addresses: a plain BOOL, however it is spelled, must lead to the one shared
    // elementary type and not to a copy.
    EXPECT_EQ(TargetOf(c, "B"), CBuiltInTypes::GetElementaryType(ET_BOOL));
    EXPECT_NE(dynamic_cast<CTypeEnumerated const*>(TargetOf(c, "E")), nullptr);
    EXPECT_NE(dynamic_cast<CTypeSubrange const*>(TargetOf(c, "S")), nullptr);
    struct Kind {
        char const* name;
        NamedItemType kind;
    };
    // The item's kind is not always the family of its type: the subrange S counts as elementary,
    // and the edge type R as a structure.
    for (Kind const& k : {Kind{"R", NamedItemStructureType}, Kind{"B", NamedItemElementaryType},
                          Kind{"E", NamedItemEnumeratedType}, Kind{"S", NamedItemElementaryType},
                          Kind{"D", NamedItemElementaryType}})
        EXPECT_EQ(TypeBlock(c)->FindNamedItem(k.name)->GetNamedItemType(), k.kind) << k.name;

    // Edge member layout and initial bytes: Q, CLK, M; M starts TRUE for a falling edge.
    unsigned char rising[3] = {9, 9, 9}, falling[3] = {0, 0, 0};
    // The two buffers start with different bytes so that each result shows: 9 survives where
    // nothing is written, and the 1 for M stands out among zeros.
    r->GetInitialData(rising, 3);
    f->GetInitialData(falling, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(falling), 3), std::string("\0\0\1", 3));
    EXPECT_EQ(r->FindMember("CLK")->m_Offset, 1u);
    EXPECT_EQ(r->FindMember("M")->m_Offset, 2u);
    EXPECT_EQ(rising[2], 9);   // no default bytes of its own for a rising edge
}

TEST(TypeDeclarations, IndependentFaultsAreAllReported)
{
    struct Case {
        char const* fixture;
        char const* messages;
    };
    Case const cases[] = {
        {"DeclarationFaultsParse.st",
         "F(4,5-10): error 307: 'Level' redefinition.\n"
         "F(3,5-10): See declaration of 'Level'.\n"
         "F(8,13-21): error 302: 'Velocity' is not a valid type name.\n"
         "F(14,25-26): error 101: Found '1' when expecting 'Enum Value'.\n"},
        {"DeclarationFaultsCheck.st",
         "F(3,24-27): error 307: 'Off' redefinition.\n"
         "F(3,13-16): See declaration of 'Off'.\n"
         "F(7,30-33): error 382: Subrange initial value, outside the valid range for this type.\n"
         "F(12,23-26): error 376: Subrange upper bound, outside the valid range for type 'SINT'.\n"},
    };
    for (Case const& t : cases) {
        // Read in binary so that the line ends reach the compiler unchanged. A fixture that cannot
        // be opened leaves the text empty, and the comparison of messages then fails.
        std::ifstream in(std::string(ZV_TEST_FIXTURES) + "/" + t.fixture, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        TestCompilation c;
        c.Module("F", text.str());
        EXPECT_FALSE(c.Compile()) << t.fixture;
        EXPECT_EQ(c.Messages(), t.messages) << t.fixture;
    }
}

TEST(TypeDeclarations, ChainsOfNamesAreBounded)
{
    // T0 is INT; each Tn names T(n-1). The bound stops the chain at 256 names.
    std::string text = "TYPE T0 : INT;\n";
    for (int i = 1; i <= 257; ++i)
        text += "T" + std::to_string(i) + " : T" + std::to_string(i - 1) + ";\n";
    text += "END_TYPE\n";
    TestCompilation c;
    c.Module("M", text);
    EXPECT_FALSE(c.Compile());
    EXPECT_EQ(c.Messages(), "M(257,8-12): error 106: Syntax error near 'T255'.\n"
                            "M(258,8-12): error 302: 'T256' is not a valid type name.\n");
    EXPECT_NE(TypeBlock(c)->FindNamedItem("T255"), nullptr);
}

TEST(TypeDeclarations, VariableNameWrittenAsType)
{
    struct Case {
        char const* text;
        char const* messages;
    };
    // Error 313 means the name is known but is no type, error 302 that it is unknown at that
    // point. The second row writes A for the variable a and still gets 313, so names match
    // regardless of case.
    Case const cases[] = {
        {"VAR_GLOBAL g : INT; END_VAR\nTYPE X : g; END_TYPE", "M(2,10-11): error 313: 'g', is not a type name.\n"},
        {"PROGRAM P VAR a : INT;\nb : A; END_VAR END_PROGRAM", "M(2,5-6): error 313: 'A', is not a type name.\n"},
        // A unit's variables are not visible after it.
        {"PROGRAM P VAR a : INT; END_VAR END_PROGRAM\nTYPE X : a; END_TYPE", "M(2,10-11): error 302: 'a' is not a valid type name.\n"},
        // Declared later: not known yet.
        {"TYPE X : g; END_TYPE\nVAR_GLOBAL g : INT; END_VAR", "M(1,10-11): error 302: 'g' is not a valid type name.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        c.Compile();
        EXPECT_EQ(c.Messages(), t.messages) << t.text;
    }
}

}  // namespace ZV_TEST_FILE_ID
