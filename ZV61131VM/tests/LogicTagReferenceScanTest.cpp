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
        // A name takes no escapes; a comment opener inside it is part of it.
        {"%'A$' := 1; %\"(*x\"", {"A$", "(*x"}},
        {"%IX1.0 := %'A", {}},
        {"x := 5 % 2; (* unterminated %'A'", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Names(c.text), c.names) << c.text;
}

TEST(LogicTagReferenceScan, SourcesDifferingOnlyInNamesCompareEqualWithoutThem)
{
    EXPECT_EQ(WithoutLogicTagReferenceNames("%'A' := %\"Plant.B\"; (* %'C' *)"), "%'' := %\"\"; (* %'C' *)");
    EXPECT_EQ(WithoutLogicTagReferenceNames("x := %'A';"), WithoutLogicTagReferenceNames("x := %'Plant.A';"));
    EXPECT_NE(WithoutLogicTagReferenceNames("x := %'A';"), WithoutLogicTagReferenceNames("y := %'A';"));
    EXPECT_NE(WithoutLogicTagReferenceNames("(* %'A' *)"), WithoutLogicTagReferenceNames("(* %'B' *)"));
}

} // namespace ZV_TEST_FILE_ID
