// Structure types: packed layout, EXTENDS, member declarations and their
// messages, structure initial values, assignment between derived
// structures, debug records (members by name, letter case ignored), and the
// structures the compiler builds itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CompositeTypeSupport.h"
#include "LogicSemanticContext.h"
#include "LogicToken.h"
#include "TextOutputString.h"
#include "TypeBoolEdge.h"
#include "TypeBuiltInStruct.h"
#include "TypeStruct.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace CompositeTypeSupport;

namespace {

// Returns null both for a name that is not declared and for one whose target is not a structure,
// so one null check covers both. The cast is made on the target type because Declared gives the
// type as it is known by name.
CTypeStructBase const* StructOf(TestCompilation const& c, char const* name)
{
    CTypeBase const* type = Declared(c, name);
    return type != nullptr ? dynamic_cast<CTypeStructBase const*>(type->GetTargetType()) : nullptr;
}

// The type argument has to name a declared structure. Only a missing member is tolerated.
unsigned OffsetOf(TestCompilation const& c, char const* type, char const* member)
{
    CTypeStructBase const* s = StructOf(c, type);
    // The size is asked for and dropped on purpose: it makes sure the layout has been worked out
    // before m_Offset is read below.
    s->GetSize();
    auto const* found = s->FindMember(member);
    // 999 lies far beyond the 12 bytes of the largest structure here, so a member that is not
    // found shows up as a plain mismatch with its name in the output.
    return found != nullptr ? found->m_Offset : 999;
}

} // namespace

TEST(StructureTypes, PackedLayoutAndExtends)
{
    TestCompilation c;
    // Without padding S takes 1 + 4 + 2 = 7 bytes. D starts its own members at 7 and ends at 7 + 2
    // + 2 = 11, and DD puts z at 11 and ends at 12.
    c.Module("M", "TYPE S : STRUCT a : BOOL; b : DINT; c : INT; END_STRUCT;\n"
                  "D : STRUCT EXTENDS S x, y : INT; END_STRUCT;\n"
                  "DD : STRUCT EXTENDS D z : BYTE; END_STRUCT; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    struct Case {
        char const* type;
        char const* member;
        unsigned offset;
    };
    Case const cases[] = {
        {"S", "a", 0}, {"S", "b", 1}, {"S", "c", 5},
        {"D", "x", 7}, {"D", "y", 9}, {"D", "B", 1},   // base members are found through the derived one
        {"DD", "z", 11}, {"DD", "a", 0},
    };
    for (Case const& k : cases)
        EXPECT_EQ(OffsetOf(c, k.type, k.member), k.offset) << k.type << "." << k.member;
    EXPECT_EQ(Declared(c, "S")->GetSize(), 7u);
    EXPECT_EQ(Declared(c, "D")->GetSize(), 11u);
    EXPECT_EQ(Declared(c, "DD")->GetSize(), 12u);
    // A derived structure, at any depth, goes into its base; not the reverse.
    EXPECT_EQ(Declared(c, "S")->CanAssignFrom(Declared(c, "DD")), 0);
    // CanAssignFrom answers 0 when the assignment is allowed, so it must not be read as a boolean.
    // The refused direction gives 2 here.
    EXPECT_EQ(Declared(c, "DD")->CanAssignFrom(Declared(c, "S")), 2);
    // The record lists own members only and names the base.
    Bytes const expected = {23, 11, 0, 0, 0, 'S', 1, 23, 7, 0, 0, 0, 'N', 1, 'S',
                            2, 0, 0, 0,
                            1, 'x', 0, 7, 0, 0, 0, 5, 2, 0, 0, 0,
                            1, 'y', 0, 9, 0, 0, 0, 5, 2, 0, 0, 0};
    EXPECT_EQ(Record(Declared(c, "D")), expected);
}

// Each text must give exactly the listed messages and still leave a usable S behind, because the
// parser recovers inside the structure instead of dropping it.
TEST(StructureTypes, DeclarationMessages)
{
    struct Case {
        char const* text;
        char const* messages;
        unsigned declarations;   // member declarations S keeps
    };
    // Positions are line, first column and the column after the last: IF fills columns 17 and 18,
    // hence 17-19. The count is of declarations, not names, so 'a, b : INT' counts once. A
    // redefined member is still kept, which gives 2, while a declaration that never reaches its
    // type adds nothing.
    Case const cases[] = {
        {"TYPE S : STRUCT IF : INT; b : INT; END_STRUCT; END_TYPE",
         "M(1,17-19): error 310: Cannot use reserved keyword 'IF' as a structure member name.\n", 2},
        {"TYPE S : STRUCT A : INT; a : DINT; END_STRUCT; END_TYPE",
         "M(1,26-27): error 307: 'a' redefinition.\nM(1,17-18): See declaration of 'A'.\n", 2},
        {"TYPE S : STRUCT EXTENDS INT a : INT; END_STRUCT; END_TYPE",
         "M(1,17-24): error 373: EXTENDS INT, a STRUCT type is required after the EXTENDS keyword.\n", 1},
        {"TYPE S : STRUCT : INT; a : INT; END_STRUCT; END_TYPE",
         "M(1,17-18): error 104: Missing 'Structure Member Name' before ':'.\n", 1},
        {"TYPE S : STRUCT a : INT b : INT; END_STRUCT; END_TYPE",
         "M(1,25-26): error 101: Found 'b' when expecting ';'.\n", 1},
        {"TYPE S : STRUCT a : INT END_STRUCT; END_TYPE", "M(1,25-35): error 104: Missing ';' before 'END_STRUCT'.\n", 1},
        {"TYPE S : STRUCT a, END_STRUCT; END_TYPE", "M(1,18-19): error 105: Missing 'Member Name' after ','.\n", 0},
        {"TYPE S : STRUCT a END_STRUCT; END_TYPE", "M(1,17-18): error 105: Missing ':' after 'a'.\n", 0},
        {"TYPE S : STRUCT a, b : INT; END_STRUCT; END_TYPE", "", 1},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", k.text);
        // The result is ignored because the table mixes failing texts with one that compiles. The
        // exact message text, empty for the good case, is the check.
        c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.text;
        ASSERT_NE(StructOf(c, "S"), nullptr) << k.text;
        // StructOf returns the common base of structures; the list of declarations is asked of
        // CTypeStruct, so the narrower cast is needed.
        auto const* s = dynamic_cast<CTypeStruct const*>(StructOf(c, "S"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetMemberDeclarations().size(), k.declarations) << k.text;
    }
}

// A member left out of the initial value falls back to its own declared value, or to zero when it
// has none. Names are matched without regard to case, which is why 'A' after 'a' is a second
// initialisation.
TEST(StructureTypes, InitialValues)
{
    struct Case {
        char const* initial;
        char const* messages;
        // Used only by the cases without messages. The layout is a at 0, b at 1 to 4 and c at 5 to
        // 6, low byte first, so c := -1 gives 0xFF, 0xFF at the end.
        unsigned char bytes[7];
    };
    Case const cases[] = {
        {"(b := 3, a := TRUE)", "", {1, 3, 0, 0, 0, 5, 0}},   // c keeps its declared 5
        {"(c := -1)", "", {0, 0, 0, 0, 0, 0xFF, 0xFF}},
        {"(a := 1, A := 0)", "M(1,101-102): error 378: Struct initial value 'A' has already been initialised.\n", {}},
        {"(x := 1)", "M(1,93-94): error 362: Struct initial value 'x', not found in struct declaration.\n", {}},
        {"(a TRUE)", "M(1,95-99): error 101: Found 'TRUE' when expecting ':='.\n", {}},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        // The fixed text is 91 characters long, so the opening parenthesis is column 92 and the
        // first name column 93. Any edit to this declaration shifts the positions in the expected
        // messages.
        c.Module("M", std::string("TYPE S : STRUCT a : BOOL; b : DINT; c : INT := 5; END_STRUCT; END_TYPE VAR_GLOBAL g : S := ") +
                          k.initial + "; END_VAR");
        bool const compiled = c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.initial;
        // A case with a message has to fail to compile, and then there is no global data to
        // compare.
        if (*k.messages != 0) {
            EXPECT_FALSE(compiled);
            continue;
        }
        ASSERT_TRUE(compiled && c.Link()) << c.Messages();
        Bytes const data = GlobalData(c);
        // g is the sole global, so its 7 bytes stand at the start of the data.
        EXPECT_EQ(Bytes(data.begin(), data.begin() + 7), Bytes(k.bytes, k.bytes + 7)) << k.initial;
    }
}

TEST(StructureTypes, DeclarationsPrintBack)
{
    TestCompilation c;
    c.Module("M", "TYPE S : STRUCT b, a : INT := 1; END_STRUCT; D : STRUCT EXTENDS S c : S := (a := 2); END_STRUCT; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CTextOutputString written, expanded;
    // Line ends and indentation are set explicitly because the expected strings spell them out;
    // the default indentation is a tab, as the Twin printout further down shows.
    written.SetLineTermination(TextLineTerminationLF);
    expanded.SetLineTermination(TextLineTerminationLF);
    written.SetIndentCharacters(' ', 4);
    expanded.SetIndentCharacters(' ', 4);
    Declared(c, "D")->GetTargetType()->GetDeclaration(written, false);
    // With true the members come out one by one, a before b although they were written 'b, a', and
    // the shared value is repeated for each as INT#1. With false, above, the text keeps EXTENDS
    // and the initial value in the form it was declared.
    Declared(c, "S")->GetTargetType()->GetDeclaration(expanded, true);
    EXPECT_EQ(written.GetString(), "Struct Extends S\n    c : S := ( a := 2 );\nEnd_Struct");
    EXPECT_EQ(expanded.GetString(), "Struct\n    a : INT := INT#1;\n    b : INT := INT#1;\nEnd_Struct");
}

TEST(StructureTypes, EdgeTypes)
{
    TestCompilation c;
    c.Module("M", "VAR_GLOBAL r : BOOL R_EDGE; f : BOOL F_EDGE; END_VAR");
    ASSERT_TRUE(c.Compile() && c.Link()) << c.Messages();
    Bytes const data = GlobalData(c);
    // Among these leading bytes only the last is set: the falling edge variable, declared second,
    // does not start out all zero as the rising edge one does.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 6), (Bytes{0, 0, 0, 0, 0, 1}));
    // Members in name order, letter case ignored: CLK, M, Q.
    Bytes const record = Record(Declared(c, "f"));
    Bytes const head = {23, 3, 0, 0, 0, 'S', 0, 3, 0, 0, 0, 3, 'C', 'L', 'K'};
    EXPECT_EQ(Bytes(record.begin(), record.begin() + head.size()), head);
    Bytes const second = {1, 'M'};
    Bytes const third = {1, 'Q'};
    // The 1 in front of the letter is part of the pattern, so a bare M or Q elsewhere in the
    // record does not match. M is confirmed to be present before its position is compared with
    // that of Q.
    EXPECT_NE(std::search(record.begin(), record.end(), second.begin(), second.end()), record.end());
    EXPECT_LT(std::search(record.begin(), record.end(), second.begin(), second.end()),
              std::search(record.begin(), record.end(), third.begin(), third.end()));
}

// The structure is put together by calls instead of parsed text, but it still has to pass the
// semantic check before its size and offsets are asked for.
TEST(StructureTypes, BuiltInStructure)
{
    CLogicToken name("StepControl", CErrorLocationTextRange());
    TypeBuiltInStruct s(name);
    s.AddStructMember("X", ET_BOOL);
    s.AddStructMember("T", ET_TIME);
    s.AddStructMemberInitializedBOOL("Enabled", true);
    COutputLogToString log;
    CLogicSemanticContext context(&log);
    ASSERT_TRUE(s.SemanticCheckType(context));
    // X takes 1 byte, T takes 8 and Enabled takes 1, which places T at 1 and Enabled at 9.
    EXPECT_EQ(s.GetSize(), 10u);
    ASSERT_NE(s.FindMember("t"), nullptr);
    EXPECT_EQ(s.FindMember("t")->m_Offset, 1u);
    // AddStructMember was given no such flag: the member of a built-in structure is read only by
    // itself.
    EXPECT_TRUE(s.FindMember("X")->m_bReadOnly);
    // The buffer starts zeroed, so the 1 found at index 9 can only have come from the initial
    // value of Enabled.
    unsigned char data[10] = {};
    s.GetInitialData(data, sizeof data);
    EXPECT_EQ(data[9], 1);
    CTextOutputString text;
    s.GetDeclaration(text, true);
    // Even with the expanding argument set, a built-in structure prints as its name and not as a
    // list of members.
    EXPECT_EQ(text.GetString(), "StepControl");
}

// Following the next pointer leads back to the same structure, so checking, comparing and printing
// such a type must stop at the pointer or they would never end.
TEST(StructureTypes, StructuresThatPointToThemselves)
{
    TestCompilation c;
    c.Module("M", "TYPE Node : STRUCT next : POINTER TO Node; v : (Low, High); END_STRUCT;\n"
                  "Other : STRUCT next : POINTER TO Other; v : (Low2, High2); END_STRUCT;\n"
                  "Twin : STRUCT next : POINTER TO Twin; v : INT; END_STRUCT;\n"
                  "Twin2 : STRUCT next : POINTER TO Twin2; v : INT; END_STRUCT; END_TYPE\n"
                  "PROGRAM P VAR n : Node; END_VAR IF n.v = High THEN n.next := @n; END_IF; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    // The pointer takes 8 bytes and the enumeration of two values takes 1.
    EXPECT_EQ(Declared(c, "Node")->GetSize(), 9u);
    // Types are compared by their members, not their names: Twin and Twin2 differ in name and in
    // the structure they point to, yet count as the same. Node differs because its v is an
    // enumeration instead of an INT.
    EXPECT_TRUE(Declared(c, "Twin")->IsSameType(Declared(c, "Twin2")));
    EXPECT_FALSE(Declared(c, "Twin")->IsSameType(Declared(c, "Node")));
    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    // The expanded form still writes the pointer target by name, which keeps the printout finite.
    Declared(c, "Twin")->GetTargetType()->GetDeclaration(text, true);
    EXPECT_EQ(text.GetString(), "Struct\n\tnext : Pointer To Twin;\n\tv : INT;\nEnd_Struct");
}

// The function fills its result member by member through its own name, and the caller copies the
// whole structure. Make(41) gives y = 41 and x = 1, so r becomes 42.
TEST(StructureTypes, FunctionResultGoesThroughATemporary)
{
    TestCompilation c;
    c.Module("M", "TYPE Pt : STRUCT x : INT; y : DINT; END_STRUCT; END_TYPE\n"
                  "VAR_GLOBAL r : DINT; END_VAR\n"
                  "FUNCTION Make : Pt VAR_INPUT v : DINT; END_VAR Make.y := v; Make.x := 1; END_FUNCTION\n"
                  "PROGRAM P VAR pt : Pt; END_VAR\npt := Make(41); r := pt.y + pt.x;\nEND_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunProgram("P"), 0u) << run.Run().Log().GetErrorLog();
    EXPECT_EQ(run.GlobalDINT(0), 42);
    // The temporary is one of P's debug variables.
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    ASSERT_TRUE(c.m_pMap->GenerateDebugImage(378, nullptr, out));
    // The array returned here belongs to the caller. It is copied into the string with an explicit
    // length, since the image may contain zero bytes, and released right after.
    unsigned char* raw = out.GetAsByteArray();
    std::string const image(reinterpret_cast<char*>(raw), out.GetTotalDataSize());
    delete[] raw;
    EXPECT_NE(image.find("$TempVar_1"), std::string::npos);
}

}  // namespace ZV_TEST_FILE_ID
