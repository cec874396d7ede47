// The tag references of logic source found without compiling it: only the
// %'…' and %"…" the lexer reads as references, never a name in a comment, a
// pragma or a string literal.
#include "LogicTagReferenceScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

std::vector<std::string> Names(std::string const& text)
{
    std::vector<std::string> names;
    ForEachLogicTagReference(text, [&](LogicTagReference const& reference) {
        names.push_back(text.substr(reference.m_Start, reference.m_Length));
    });
    return names;
}

TEST(LogicTagReferenceScan, FindsTheReferencesTheLexerReads)
{
    struct Case {
        char const* text;
        std::vector<std::string> names;
    } const cases[] = {
        {"x := %'Plant.Level' + %\".Out\";", {"Plant.Level", ".Out"}},
        {"%'A'%'B'", {"A", "B"}},
        {"G := Runs; Plant.G := 1;", {}},
        {"(* %'A' *) %'B' (* (* %'C' *) %'D'", {"B", "D"}},
        {"// %'A'\n%'B' // %'C'\r\n%'D'", {"B", "D"}},
        {"{ pragma %'A' } %'B'", {"B"}},
        {"s := 'it$'s %''A'; %'B'", {"B"}},
        {"s := \"$\"%'A'\" + '%' + %'B'", {"B"}},
        {"s := STRING#'%'; %'A'", {"A"}},
        // A name is a string: $' does not end it, a comment opener inside
        // it is part of it.
        {"%'A$'B$$' := 1; %\"(*x\"", {"A$'B$$", "(*x"}},
        {"%'A$' := 1;", {}},
        {"%IX1.0 := %'A", {}},
        {"x := 5 % 2; (* unterminated %'A'", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Names(c.text), c.names) << c.text;
}

// The name a reference names is read with the escapes of a string, as the
// compiler reads it; a name is written back in the quotes it had where they
// hold it, and reads back the same.
TEST(LogicTagReferenceScan, NamesAreReadAndWrittenWithTheEscapesOfAString)
{
    struct Case {
        char const* name;
        char quote;
        char const* written;
    } const cases[] = {
        {"Plant.Pump", '\'', "%'Plant.Pump'"},
        {"Plant.Pump", '"', "%\"Plant.Pump\""},
        {"Plant.K'1", '\'', "%\"Plant.K'1\""},
        {"..K'1", '"', "%\"..K'1\""},
        {"Plant.Cost$", '\'', "%'Plant.Cost$$'"},
        {"Bob's.Cost$", '\'', "%\"Bob's.Cost$$\""},
        {"Pl\xc3\xa4tze.\xe6\xb0\xb4", '\'', "%'Pl\xc3\xa4tze.\xe6\xb0\xb4'"},
    };
    for (Case const& c : cases) {
        std::string const written = WriteLogicTagReference(c.name, c.quote);
        EXPECT_EQ(written, c.written) << c.name;
        std::vector<std::string> read;
        ForEachLogicTagReference("x := " + written + ";", [&](LogicTagReference const& reference) {
            read.push_back(reference.m_Name);
            EXPECT_EQ(reference.m_Quote, written[1]);
        });
        EXPECT_EQ(read, std::vector<std::string>{c.name}) << written;
    }
    EXPECT_EQ(ReadLogicTagReferenceName("Bob$'s.K$22$$", '\''), "Bob's.K\"$");
    EXPECT_EQ(ReadLogicTagReferenceName("A$0042", '"'), "AB");
}

TEST(LogicTagReferenceScan, SourcesDifferingOnlyInNamesCompareEqualWithoutThem)
{
    EXPECT_EQ(WithoutLogicTagReferenceNames("%'A' := %\"Plant.B\"; (* %'C' *)"), "%'' := %\"\"; (* %'C' *)");
    EXPECT_EQ(WithoutLogicTagReferenceNames("x := %'A';"), WithoutLogicTagReferenceNames("x := %'Plant.A';"));
    EXPECT_NE(WithoutLogicTagReferenceNames("x := %'A';"), WithoutLogicTagReferenceNames("y := %'A';"));
    EXPECT_NE(WithoutLogicTagReferenceNames("(* %'A' *)"), WithoutLogicTagReferenceNames("(* %'B' *)"));
}

} // namespace ZV_TEST_FILE_ID
