// String types: sizes and layout, the size grammar and its limits, initial
// values (length in bytes of UTF-8 or in 16-bit units), the assignment rules
// between strings and sameness.
#include <gtest/gtest.h>

#include <string>

#include "BuiltInTypes.h"
#include "CompositeTypeSupport.h"
#include "TextOutputString.h"
#include "TypeString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace CompositeTypeSupport;

namespace {

// Declares string types in small modules and compares their sizes, messages, conversion results
// and stored bytes. StringOf starts from the declared name, steps to the target type and returns
// null when the name is unknown or its target is not a string. The expected numbers rest on one
// layout: a two-byte length word followed by the characters, one byte each for STRING and two for
// WSTRING. Failing declarations are judged by their exact message and position, accepted ones by
// the type object or by the data of the linked image.
CTypeString const* StringOf(TestCompilation const& c, char const* name)
{
    CTypeBase const* type = Declared(c, name);
    return type != nullptr ? dynamic_cast<CTypeString const*>(type->GetTargetType()) : nullptr;
}

} // namespace

TEST(StringTypes, SizesAndLayout)
{
    struct Case {
        char const* declaration;
        unsigned characters;
        unsigned bytes;
        char const* name;
    };
    // Bytes are the characters times their width plus 2: WSTRING[10] takes 10 * 2 + 2 = 22, and a
    // plain WSTRING 254 * 2 + 2 = 510. The largest STRING takes 65537 bytes, which no longer fits
    // 16 bits. The name shows the evaluated size, so STRING[N * 2] with N = 10 reads STRING[20].
    Case const cases[] = {
        {"STRING", 254, 256, "STRING[254]"},     {"WSTRING", 254, 510, "WSTRING[254]"},
        {"WSTRING[10]", 10, 22, "WSTRING[10]"},  {"STRING[1]", 1, 3, "STRING[1]"},
        {"STRING[65535]", 65535, 65537, "STRING[65535]"}, {"STRING[N]", 10, 12, "STRING[10]"},
        {"STRING[N * 2]", 20, 22, "STRING[20]"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string("VAR_GLOBAL CONSTANT N : INT := 10; END_VAR TYPE S : ") + k.declaration + "; END_TYPE");
        ASSERT_TRUE(c.Compile()) << k.declaration << c.Messages();
        CTypeString const* s = StringOf(c, "S");
        ASSERT_NE(s, nullptr) << k.declaration;
        EXPECT_EQ(s->GetStringSize(), k.characters) << k.declaration;
        EXPECT_EQ(s->GetSize(), k.bytes) << k.declaration;
        EXPECT_EQ(s->GetAbbreviatedTypeName(), k.name) << k.declaration;
        // The array view: characters 1..n after the length word.
        EXPECT_EQ(s->GetArrayOffset(), 2u);
        ASSERT_EQ(s->GetDimensionCount(), 1u);
        EXPECT_EQ(s->GetDimensions()[0].m_Lower, 1);
        EXPECT_EQ(s->GetDimensions()[0].m_Upper, static_cast<long long>(k.characters));
        EXPECT_EQ(s->GetElementType()->GetSize(), s->IsWide() ? 2u : 1u);
    }
}

TEST(StringTypes, SizeMessages)
{
    struct Case {
        char const* declaration;
        char const* messages;
    };
    // The text before the declaration has nine characters, so STRING[ fills columns 10 to 16 and
    // the size starts at 17. Every row expects just one message although more declarations follow,
    // so a bad size must not cause further errors.
    Case const cases[] = {
        {"STRING[0]", "M(1,17-18): error 305: String size value must be between 1 and 65535.\n"},
        {"STRING[65536]", "M(1,17-22): error 305: String size value must be between 1 and 65535.\n"},
        {"STRING[]", "M(1,16-18): error 304: Unknown string size.\n"},
        {"STRING[2.5]", "M(1,17-20): error 318: String array size: requires a constant integral expression.\n"},
        {"STRING[5", "M(1,18-19): error 104: Missing ']' before ';'.\n"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string("TYPE S : ") + k.declaration + "; END_TYPE VAR_GLOBAL v : INT; END_VAR");
        EXPECT_FALSE(c.Compile()) << k.declaration;
        EXPECT_EQ(c.Messages(), k.messages) << k.declaration;
    }
    // The size must be a constant, not a variable in scope.
    {
        // v is an integer but not a constant and draws error 320, whereas 2.5 above is a constant
        // but not an integer and draws 318.
        TestCompilation c;
        c.Module("M", "VAR_GLOBAL v : INT; END_VAR TYPE S : STRING[v]; END_TYPE");
        EXPECT_FALSE(c.Compile());
        EXPECT_EQ(c.Messages(), "M(1,45-46): error 320: String array size: requires a constant expression.\n");
    }
    // A size that failed keeps the default.
    TestCompilation c;
    c.Module("M", "TYPE S : STRING[]; END_TYPE");
    // The result is ignored because this compile is expected to fail; what counts is that S is
    // still declared afterwards, with 254 characters.
    c.Compile();
    ASSERT_NE(StringOf(c, "S"), nullptr);
    EXPECT_EQ(StringOf(c, "S")->GetStringSize(), 254u);
}

TEST(StringTypes, InitialValues)
{
    struct Case {
        char const* declaration;
        char const* messages;
        unsigned length;   // the length word after a successful compile
    };
    // The limit counts stored units, not the letters one sees. Five two-byte letters are 10 bytes
    // and overflow STRING[5], yet fit WSTRING[5] as five units. Positions count letters: the
    // rejected literal spans 76-83, five letters and two quotes, although it is longer in bytes.
    Case const cases[] = {
        {"STRING[5] := 'abcde'", "", 5},
        {"STRING[5] := 'abcdef'", "M(1,76-84): error 353: Initial value length 6 is too long for the target.\n", 0},
        // Five two-byte characters are ten bytes.
        {"STRING[5] := '\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4'",
         "M(1,76-83): error 353: Initial value length 10 is too long for the target.\n", 0},
        // ... but five 16-bit units.
        {"WSTRING[5] := \"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\"", "", 5},
        {"STRING := 1.5", "M(1,73-76): error 319: Initialising: cannot convert from 'LREAL' to 'STRING'.\n", 0},
        {"WSTRING := 7", "M(1,74-75): error 319: Initialising: cannot convert from 'DINT' to 'WSTRING'.\n", 0},
        {"STRING := c", "", 1},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string("VAR_GLOBAL CONSTANT c : STRING := 'a'; END_VAR VAR_GLOBAL g : ") + k.declaration +
                          "; END_VAR");
        bool const compiled = c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.declaration;
        // A row that expects a message has no image to look into, so it ends here.
        if (*k.messages != 0) {
            EXPECT_FALSE(compiled);
            continue;
        }
        ASSERT_TRUE(compiled && c.Link()) << c.Messages();
        Bytes const data = GlobalData(c);
        // g lies at offset 0 although the constant c is declared first: the first row reads 5
        // there, not the length 1 of c.
        EXPECT_EQ(Int16At(data, 0), static_cast<int>(k.length)) << k.declaration;
    }
}

TEST(StringTypes, AssignmentAndSameness)
{
    TestCompilation c;
    c.Module("M", "TYPE S10 : STRING[10]; S10b : STRING[10]; S20 : STRING[20]; W10 : WSTRING[10]; W20 : WSTRING[20];\n"
                  "END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    struct Case {
        char const* target;
        char const* source;
        int assign;
        bool same;
    };
    // In the assign column 0 stands for accepted and 2 for refused. A source may not be longer
    // than its target, and a wide source does not go into a narrow target even at equal length,
    // while S10 into W20 is fine. Two separately named types of equal length and width count as
    // the same type.
    Case const cases[] = {
        {"S10", "S20", 2, false}, {"S20", "S10", 0, false}, {"S10", "S10b", 0, true},
        {"S10", "W10", 2, false}, {"W20", "S10", 0, false}, {"W10", "S20", 2, false},
    };
    for (Case const& k : cases) {
        EXPECT_EQ(Declared(c, k.target)->CanAssignFrom(Declared(c, k.source)), k.assign) << k.source << " into " << k.target;
        EXPECT_EQ(Declared(c, k.target)->IsSameType(Declared(c, k.source)), k.same) << k.source << " and " << k.target;
    }
    // String values of any length are accepted; other elementary values are not.
    CTypeBase const* s10 = Declared(c, "S10");
    // The elementary WSTRING type is accepted even by a narrow target, unlike the declared type
    // W10 in the table above.
    EXPECT_EQ(s10->CanAssignFrom(CBuiltInTypes::GetElementaryType(ET_WSTRING)), 0);
    EXPECT_EQ(s10->CanAssignFrom(CBuiltInTypes::GetElementaryType(ET_INT)), 2);
}

TEST(StringTypes, AssignmentStatements)
{
    struct Case {
        char const* statement;
        char const* messages;
    };
    // The same rules seen from a statement; the source starts at column 8 of the second line. The
    // last row shows a difference from initial values: a literal too long for its target passes
    // here without a message, where an initialiser would draw error 353.
    Case const cases[] = {
        {"s10 := s20;", "M(2,8-11): error 341: Assignment ':=', cannot convert from 'STRING[20]' to 'STRING[10]'.\n"},
        {"s20 := s10;", ""},
        {"s10 := w10;", "M(2,8-11): error 341: Assignment ':=', cannot convert from 'WSTRING[10]' to 'STRING[10]'.\n"},
        {"s10 := 'a much longer text than ten';", ""},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string("PROGRAM P VAR s10 : STRING[10]; s20 : STRING[20]; w10 : WSTRING[10]; END_VAR\n") +
                          k.statement + "\nEND_PROGRAM");
        c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.statement;
    }
}

TEST(StringTypes, Declarations)
{
    TestCompilation c;
    c.Module("M", "VAR_GLOBAL CONSTANT N : INT := 10; END_VAR TYPE S : STRING[N]; W : WSTRING; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CTextOutputString written, expanded, wide;
    // The flag chooses between the size as written, STRING[N], and the evaluated one, STRING[10].
    // A type declared without a size is written back without one.
    Declared(c, "S")->GetDeclaration(written, false);
    Declared(c, "S")->GetDeclaration(expanded, true);
    Declared(c, "W")->GetDeclaration(wide, false);
    EXPECT_EQ(written.GetString(), "STRING[N]");
    EXPECT_EQ(expanded.GetString(), "STRING[10]");
    EXPECT_EQ(wide.GetString(), "WSTRING");
    EXPECT_EQ(Record(Declared(c, "S")), (Bytes{20, 12, 0, 0, 0}));
    EXPECT_EQ(Record(Declared(c, "W")), (Bytes{21, 254, 1, 0, 0}));
}

TEST(StringTypes, SizedStringsRunThroughFunctionsAndComparisons)
{
    TestCompilation c;
    // The order of statements matters: t is 'abcx' when it is compared with s, so t > s holds, and
    // only the last statement shortens it to 'abc'.
    c.Module("M", "VAR_GLOBAL i : DINT; b : BOOL; s : STRING[10] := 'abc'; t : STRING; END_VAR\n"
                  "PROGRAM P\ni := LEN(s); t := CONCAT(s, 'x'); b := s = 'abc'; b := b AND (t > s); t := s;\n"
                  "END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunProgram("P"), 0u) << run.Run().Log().GetErrorLog();
    // The globals follow each other without gaps: i takes bytes 0 to 3, b is byte 4, s takes 10 +
    // 2 = 12 bytes from 5 to 16, and t begins at 17. Its characters start after the length word,
    // at 19.
    unsigned char const* g = run.Run().Global().GetVMData();
    EXPECT_EQ(run.GlobalDINT(0), 3);
    EXPECT_EQ(g[4], 1);                                   // both comparisons held
    // The length has gone from 4 back to 3, so the assignment replaced the length word as well as
    // the characters.
    EXPECT_EQ(g[17] | g[18] << 8, 3);                     // t's length word after t := s
    EXPECT_EQ(std::string(g + 19, g + 22), "abc");
}

}  // namespace ZV_TEST_FILE_ID
