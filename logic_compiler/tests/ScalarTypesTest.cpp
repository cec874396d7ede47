// Elementary, subrange and enumerated types: the assignment matrix, bounds
// and their messages, enumeration values as named constants, sameness.
#include <gtest/gtest.h>

#include <string>

#include "BuiltInTypes.h"
#include "CompilerFixture.h"
#include "CompositeTypeSupport.h"
#include "NamedItem.h"
#include "TypeAndInitialValue.h"
#include "TypeBoolEdge.h"
#include "TypeDeclarations.h"
#include "TypeElementary.h"
#include "TypeEnumerated.h"
#include "TypeEnumeratedValue.h"
#include "TypeSubrange.h"
#include "Variable.h"
#include "VariableDeclarations.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using CompositeTypeSupport::Declared;

// Checks CanAssignFrom for every ordered pair of the 23 codes. The digit strings are indexed by
// position, so a type added to codes needs a new row at the same place and one more digit in every
// row. The relation is not symmetric: SINT into BOOL expects 2, while BOOL into SINT expects 0.
TEST(ScalarTypes, ElementaryAssignmentMatrix)
{
    // Sources in this order; each row gives the result per source.
    ElementaryType const codes[] = {ET_BOOL, ET_SINT, ET_USINT, ET_BYTE, ET_INT, ET_UINT, ET_WORD, ET_DINT,
                                    ET_UDINT, ET_DWORD, ET_LINT, ET_ULINT, ET_LWORD, ET_REAL, ET_LREAL, ET_TIME,
                                    ET_TIME_OF_DAY, ET_DATE, ET_DATE_AND_TIME, ET_STRING, ET_WSTRING, ET_CHAR,
                                    ET_WCHAR};
    //                           B SUBIUWDUDLULRLTTDDSWCW
    char const* const rows[] = {"02222222222222222222222",   // BOOL
                                "00000000001111122222222",   // SINT
                                "00000000001111122222222",   // USINT
                                "00000000001111122222222",   // BYTE
                                "00000000001111122222222",   // INT
                                "00000000001111122222222",   // UINT
                                "00000000001111122222222",   // WORD
                                "00000000001111122222222",   // DINT
                                "00000000001111122222222",   // UDINT
                                "00000000001111122222222",   // DWORD
                                "00000000000001122222222",   // LINT
                                "00000000000001122222222",   // ULINT
                                "00000000000001122222222",   // LWORD
                                "00000001111110122222222",   // REAL
                                "00000000002220022222222",   // LREAL
                                "22222222222222200222222",   // TIME
                                "22222222222222220222222",   // TIME_OF_DAY
                                "22222222222222222022222",   // DATE
                                "22222222222222222002222",   // DATE_AND_TIME
                                "22222222222222222220222",   // STRING
                                "22222222222222222222022",   // WSTRING
                                "00000000001111122220002",   // CHAR
                                "00000000001111122220020"};  // WCHAR
    // t picks the row and the assignment's target, s the column and its source. Row 13, column 7
    // is '1', so a DINT assigned to a REAL must give 1; the same DINT into LREAL, row 14, must
    // give 0.
    for (unsigned t = 0; t < std::size(codes); ++t) {
        CTypeBase const* target = CBuiltInTypes::GetElementaryType(codes[t]);
        ASSERT_NE(target, nullptr);
        // Subtracting '0' turns the table's digit into the number that CanAssignFrom returns. The
        // streamed names identify the failing pair, and EXPECT lets the remaining pairs run.
        for (unsigned s = 0; s < std::size(codes); ++s)
            EXPECT_EQ(target->CanAssignFrom(CBuiltInTypes::GetElementaryType(codes[s])), rows[t][s] - '0')
                << CTypeElementary::NameOf(codes[s]) << " into " << CTypeElementary::NameOf(codes[t]);
    }
}

// Covers pairs the elementary table cannot express: enumerations, subranges and edge types against
// each other and against their bases. An enumeration goes into INT but INT does not go into an
// enumeration, whereas a subrange and its base accept each other.
TEST(ScalarTypes, AssignmentAcrossFamilies)
{
    TestCompilation c;
    // Several of these enumerations declare the same value names in one module, and the compile
    // must still succeed. The pairs differ in one respect at a time: spelling, letter case, order
    // of the names, or a single bound.
    c.Module("M", "TYPE Colour : (Red, Green); Other : (Red2, Green2); Same : (Red, Green); Cased : (red, Green);\n"
                  "Reordered : (Green, Red);\n"
                  "Small : INT(1..10); Swapped : INT(10..1); Wide : INT(1..11); Edge : BOOL R_EDGE; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CTypeBase const* intType = CBuiltInTypes::GetElementaryType(ET_INT);
    CTypeBase const* boolType = CBuiltInTypes::GetElementaryType(ET_BOOL);
    struct Row {
        CTypeBase const* target;
        CTypeBase const* source;
        int expected;
        char const* what;
    };
    // Built after the compile because the initialisers look up the declared types. A subrange
    // target answers as its base does: Small takes INT with 0 and TIME with 2, the same digits as
    // the INT row of the elementary matrix.
    Row const rows[] = {
        {intType, Declared(c, "Colour"), 0, "enumeration into INT"},
        {Declared(c, "Colour"), intType, 2, "INT into enumeration"},
        {Declared(c, "Colour"), Declared(c, "Same"), 0, "same names, same order"},
        {Declared(c, "Colour"), Declared(c, "Other"), 2, "other names"},
        {Declared(c, "Colour"), Declared(c, "Cased"), 2, "names in another letter case"},
        {Declared(c, "Colour"), Declared(c, "Reordered"), 2, "same names, other order"},
        {Declared(c, "Small"), Declared(c, "Swapped"), 0, "bounds written the other way round"},
        {Declared(c, "Small"), intType, 0, "the base's rule"},
        {Declared(c, "Small"), CBuiltInTypes::GetElementaryType(ET_TIME), 2, "the base rule: TIME"},
        {intType, Declared(c, "Small"), 0, "subrange into its base"},
        {boolType, Declared(c, "Edge"), 0, "edge into BOOL"},
        {Declared(c, "Edge"), boolType, 0, "BOOL into edge"},
        {Declared(c, "Edge"), intType, 2, "INT into edge"},
    };
    for (Row const& r : rows) {
        // Both pointers are checked before the call below, so a type that was not found stops the
        // test with the row's label instead of a null dereference.
        ASSERT_NE(r.target, nullptr) << r.what;
        ASSERT_NE(r.source, nullptr) << r.what;
        EXPECT_EQ(r.target->CanAssignFrom(r.source), r.expected) << r.what;
    }
    // INT(10..1) must count as the same type as INT(1..10), so the bounds are compared without
    // regard to the order they were written in. Moving one bound, as Wide does with 11, makes a
    // different type.
    EXPECT_TRUE(Declared(c, "Small")->IsSameType(Declared(c, "Swapped")));
    EXPECT_FALSE(Declared(c, "Small")->IsSameType(Declared(c, "Wide")));
    EXPECT_TRUE(Declared(c, "Colour")->IsSameType(Declared(c, "Same")));
    EXPECT_FALSE(Declared(c, "Colour")->IsSameType(Declared(c, "Reordered")));
    // An enumeration of two values reports USINT as its abbreviated name, the type whose range
    // also limits how many values an enumeration can number.
    EXPECT_EQ(Declared(c, "Colour")->GetAbbreviatedTypeName(), "USINT");
}

// Compiles one short declaration per case and compares the whole message text. Positions are line,
// first column and the column just past the end, counted from 1: in SINT(0..200) the 200 fills
// columns 24 to 26 and is reported as 24-27.
TEST(ScalarTypes, SubrangeAndEnumerationMessages)
{
    struct Case {
        char const* text;
        char const* messages;
    };
    // An empty messages string marks a source that must compile. Those cases pin the accepting
    // side of a rule: 10 is still inside INT(0..10), and b selects the value B because an initial
    // value is matched without regard to letter case.
    Case const cases[] = {
        {"VAR_GLOBAL a : SINT(0..200); END_VAR",
         "M(1,24-27): error 376: Subrange upper bound, outside the valid range for type 'SINT'.\n"},
        {"VAR_GLOBAL a : SINT(-200..0); END_VAR",
         "M(1,21-25): error 375: Subrange lower bound, outside the valid range for type 'SINT'.\n"},
        {"VAR_GLOBAL a : REAL(0..1); END_VAR",
         "M(1,20-26): error 312: A subrange can only be defined for an integer type.\n"},
        {"VAR_GLOBAL a : INT(0..10) := 20; END_VAR",
         "M(1,30-32): error 382: Subrange initial value, outside the valid range for this type.\n"},
        {"VAR_GLOBAL a : INT(0..10) := 10; END_VAR", ""},
        {"VAR_GLOBAL a : INT(0 10); END_VAR", "M(1,22-24): error 101: Found '10' when expecting '..'.\n"},
        {"VAR_GLOBAL a : INT(0..10; END_VAR", "M(1,25-26): error 104: Missing ')' before ';'.\n"},
        {"TYPE E : (); END_TYPE", "M(1,11-12): error 104: Missing 'Identifier' before ')'.\n"},
        {"TYPE E : (A; END_TYPE", "M(1,12-13): error 104: Missing ')' before ';'.\n"},
        {"TYPE E : (A, ; END_TYPE", "M(1,14-15): error 104: Missing 'Identifier )' before ';'.\n"
                                    "M(1,14-15): error 104: Missing ')' before ';'.\n"},
        {"TYPE E : (A, 5, B); END_TYPE", "M(1,14-15): error 101: Found '5' when expecting 'Identifier'.\n"},
        {"TYPE E : (A, B, A); END_TYPE",
         "M(1,17-18): error 307: 'A' redefinition.\nM(1,11-12): See declaration of 'A'.\n"},
        {"TYPE E : (A, IF, B); END_TYPE",
         "M(1,14-16): error 309: Cannot use reserved keyword 'IF' as an enumerated value.\n"},
        {"VAR_GLOBAL e : (A, B) := 1; END_VAR", "M(1,26-27): error 101: Found '1' when expecting 'Enum Value'.\n"},
        {"VAR_GLOBAL e : (A, B) := C; END_VAR", "M(1,26-27): error 311: 'C' is not a member of this enumeration.\n"},
        {"VAR_GLOBAL e : (A, B) := b; END_VAR", ""},
    };
    for (Case const& t : cases) {
        // A new compilation for each case keeps the messages of one source out of the comparison
        // for the next.
        TestCompilation c;
        c.Module("M", t.text);
        // The expected result is derived from the text: no expected message means Compile must
        // return true, any message means false. The next check is an exact match, so an extra
        // follow-on error fails the case too.
        EXPECT_EQ(c.Compile(), t.messages[0] == 0) << t.text;
        EXPECT_EQ(c.Messages(), t.messages) << t.text;
    }
}

// A reserved word among the values makes the compile fail, yet the enumeration must still exist
// with its other values usable and correctly numbered.
TEST(ScalarTypes, EnumerationValuesAreNumberedConstants)
{
    TestCompilation c;
    c.Module("M", "TYPE E : (A, IF, B); END_TYPE");
    EXPECT_FALSE(c.Compile());
    // Declared gives the type under its name; GetTargetType leads to the enumeration behind it.
    // The cast yields null if that is some other type, which the next line catches.
    auto const* e = dynamic_cast<CTypeEnumerated const*>(Declared(c, "E")->GetTargetType());
    ASSERT_NE(e, nullptr);
    CTypeEnumeratedValue const* b = nullptr;
    ASSERT_TRUE(e->FindMemberByName("b", b));
    // Numbering runs from 0 in written order: A is 0, the rejected IF uses up 1, and B is 2. The
    // lookup by "b" above also shows that members are found in another letter case, although
    // Colour and Cased do not count as assignable.
    EXPECT_EQ(b->GetValue(), 2);   // IF keeps its number
    CValue value;
    ASSERT_TRUE(b->GetConstantValue(value));
    // The constant is compared with a value built from an unsigned char, the one-byte form that
    // matches USINT.
    EXPECT_TRUE(value.IsEqual(CValue(static_cast<unsigned char>(2))));
    CTypeEnumeratedValue const* missing = nullptr;
    // The rejected word takes a number but does not become a member, so looking it up must fail.
    EXPECT_FALSE(e->FindMemberByName("IF", missing));
}

// Values are numbered from 0 in a USINT, so V0 to V255 fit and the 257th, V256, is the first that
// does not. The error must name that value alone and leave the earlier ones in place.
TEST(ScalarTypes, EnumerationOf257ValuesStopsAtTheLast)
{
    std::string text = "TYPE E : (";
    for (unsigned i = 0; i < 257; ++i)
        text += (i == 0 ? "V" : ", V") + std::to_string(i);
    text += "); END_TYPE";
    TestCompilation c;
    c.Module("M", text);
    EXPECT_FALSE(c.Compile());
    std::size_t const at = text.find("V256");
    // find counts from 0 and messages from 1, hence at + 1; the end column lies past the four
    // characters of V256, hence at + 5. Here at is 1436, giving M(1,1437-1441).
    std::string const where = "M(1," + std::to_string(at + 1) + "-" + std::to_string(at + 5) + ")";
    EXPECT_EQ(c.Messages(), where + ": error 202: Value '256' is outside the range of type 'USINT'.\n");
    auto const* e = dynamic_cast<CTypeEnumerated const*>(Declared(c, "E")->GetTargetType());
    CTypeEnumeratedValue const* last = nullptr;
    ASSERT_TRUE(e->FindMemberByName("V255", last));
    EXPECT_EQ(last->GetValue(), 255);
    EXPECT_FALSE(e->FindMemberByName("V256", last));
}

// Runs the compiled program to show that value names resolve without a type prefix for a named
// type, for a global variable's own enumeration and for one written inside the program.
TEST(ScalarTypes, ValueNamesAreUsableBareWhereTheTypeIsVisible)
{
    TestCompilation c;
    c.Module("M", "TYPE Colour : (Red, Green, Blue); END_TYPE\n"
                  "VAR_GLOBAL g : DINT; h : DINT; k : DINT; state : (Idle, Busy) := Busy; END_VAR\n"
                  "PROGRAM P VAR c : Colour := green; m : (Low, High); END_VAR\n"
                  "g := c; h := BLUE + High; IF state = Busy THEN k := 7; END_IF; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    // Linking can succeed with messages present, so their absence is checked separately.
    EXPECT_EQ(c.Messages(), "");
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunProgram("P"), 0u) << run.Run().Log().GetErrorLog();
    // The argument is a byte offset: g, h and k are four-byte DINTs declared first, at 0, 4 and 8,
    // and state follows them so that its size cannot shift them. green is 1, so g is 1.
    EXPECT_EQ(run.GlobalDINT(0), 1);
    // BLUE is 2 and High is 1, so values of two different enumerations add up to 3.
    EXPECT_EQ(run.GlobalDINT(4), 3);
    // k becomes 7 only if state started as Busy, which tests both the initial value and the
    // comparison.
    EXPECT_EQ(run.GlobalDINT(8), 7);
}

}  // namespace ZV_TEST_FILE_ID
