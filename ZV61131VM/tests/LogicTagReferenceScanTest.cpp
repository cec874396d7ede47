// The tag references of logic source found without compiling it: only the
// %'…' and %"…" the lexer reads as references, never a name in a comment, a
// pragma or a string literal.
#include "LogicTagReferenceScan.h"

#include "ErrorLocation.h"
#include "ErrorLog.h"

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
}

// A name is read whole as a string literal in its quotes is, or not at
// all: an escape that is none is error 207 naming it, and no part of the
// name is kept (a name cut at the escape would be another tag's). The
// rewrite and the reference list see such a reference with no name.
TEST(LogicTagReferenceScan, ANameIsReadWholeOrRefusedWithTheEscapeThatIsNone)
{
    struct Case {
        char const* written;
        char quote;
        char const* name;    // or null when refused
        char const* error;   // the message when refused
    } const cases[] = {
        {"Bob$'s.K$22$$", '\'', "Bob's.K\"$", nullptr},
        {"A$0042", '"', "AB", nullptr},
        {"Plant.Cost$USD", '\'', nullptr, "Invalid string escape sequence '$U'."},
        {"Plant.Cost$USD", '"', nullptr, "Invalid string escape sequence '$U'."},
        {"Plant.P$1", '\'', nullptr, "Invalid string escape sequence '$1'."},
        {"Plant.P$004", '"', nullptr, "Invalid string escape sequence '$004'."},
        {"Plant.P$1G", '\'', nullptr, "Invalid string escape sequence '$1G'."},
        // As in a string literal, the other kind of quote takes no $.
        {"Bob$\"s", '\'', nullptr, "Invalid string escape sequence '$\"'."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.written);
        CErrorLogToString log;
        std::string name = "left over";
        EXPECT_EQ(ReadLogicTagReferenceName(log, ErrorLocationNull(), c.written, c.quote, name), c.name != nullptr);
        EXPECT_EQ(name, c.name != nullptr ? c.name : "");
        if (c.error != nullptr)
            EXPECT_NE(log.GetErrorLog().find(c.error), std::string::npos) << log.GetErrorLog();
        else
            EXPECT_EQ(log.GetErrorLog(), "");
        std::string const text = std::string("x := %") + c.quote + c.written + c.quote + ";";
        std::vector<std::string> read;
        ForEachLogicTagReference(text, [&](LogicTagReference const& reference) { read.push_back(reference.m_Name); });
        EXPECT_EQ(read, std::vector<std::string>{name}) << text;
    }
}

TEST(LogicTagReferenceScan, SourcesDifferingOnlyInNamesCompareEqualWithoutThem)
{
    EXPECT_EQ(WithoutLogicTagReferenceNames("%'A' := %\"Plant.B\"; (* %'C' *)"), "%'' := %''; (* %'C' *)");
    EXPECT_EQ(WithoutLogicTagReferenceNames("x := %'A';"), WithoutLogicTagReferenceNames("x := %'Plant.A';"));
    // A name rewritten into other quotes is still a change of the name alone.
    EXPECT_EQ(WithoutLogicTagReferenceNames("x := %'Plant.K';"), WithoutLogicTagReferenceNames("x := %\"Plant.K'1\";"));
    EXPECT_NE(WithoutLogicTagReferenceNames("x := %'A';"), WithoutLogicTagReferenceNames("y := %'A';"));
    EXPECT_NE(WithoutLogicTagReferenceNames("(* %'A' *)"), WithoutLogicTagReferenceNames("(* %'B' *)"));
}

} // namespace ZV_TEST_FILE_ID
