// Editor queries over a compiled module map: auto-completion candidates,
// unique completion, quick information, references and task comments.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <string>

#include "CodeQueryNamedItems.h"
#include "CompilerFixture.h"
#include "LogicParseContextEx.h"
#include "SourceLocation.h"
#include "TextBufferUpdate.h"
#include "TextOutputString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The tokens of a text, as an editor hands over what stands before the cursor.
std::list<CParseToken> Tokens(std::string const& text)
{
    // The text is an input of its own, so token positions count from its start, and the queries
    // get the module's line separately. The end token is not part of the list.
    TextInputZVString input(text, "Editor");
    COutputLogToString log;
    CLogicParseContextEx context(&input, &log);
    std::list<CParseToken> tokens;
    CLogicToken token;
    while (context.GetToken(token) != ParseTokenEOF)
        tokens.push_back(token);
    return tokens;
}

// Uses the names as declared, not the map keys, which may be in another case: the item Pump sits
// under the key pump.
std::set<std::string> Names(CCodeQueryNamedItems const& items)
{
    std::set<std::string> names;
    for (auto const& entry : items.GetItems())
        names.insert(entry.second.GetName());
    return names;
}

// The tests pass the line numbers on the right as cursor positions, and the references test also
// expects exact columns, so a change of a line or of its spacing shifts their results.
char const* const Module = "TYPE Colour : (Red, Green); END_TYPE\n"        // 1
                           "VAR_GLOBAL g : DINT; END_VAR\n"                // 2
                           "FUNCTION Twice : DINT\n"                       // 3
                           "VAR_INPUT a : DINT; END_VAR\n"                 // 4
                           "Twice := a * 2;\n"                             // 5
                           "END_FUNCTION\n"                                // 6
                           "PROGRAM P\n"                                   // 7
                           "VAR x : DINT; c : Colour; END_VAR\n"           // 8
                           "x := g; x := x + 1; g := Twice(x);\n"          // 9
                           "END_PROGRAM\n";                                // 10

class CodeQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Compilation.Module("M", Module);
        ASSERT_TRUE(m_Compilation.Compile()) << m_Compilation.Messages();
    }

    // The text before the cursor need not match the module's own text: the line picks the scope,
    // and the tokens decide what kind of name fits. The build is fixed at 378.
    std::set<std::string> Complete(int line, std::string const& before, std::string const& module = "M",
                                   CodeEditorType editor = CodeEditorCode, bool completing = false,
                                   bool inCode = false)
    {
        CCodeQueryNamedItems items;
        m_Compilation.m_pMap->QueryNamesForAutoComplete(editor, 378, module, line, Tokens(before), completing, inCode,
                                                       items);
        return Names(items);
    }

    TestCompilation m_Compilation;
};

} // namespace

// Pump and PUMP differ in case alone and count as one name. The first one added stays, so its
// suffix () is completed, not [1].
TEST(CodeQueryNamedItems, UniqueMatchAndDuplicates)
{
    CCodeQueryNamedItems items;
    CSourceLocation nowhere;
    items.AddNamedItem("Temperature", "", nowhere, NamedItemLocalVariable);
    items.AddNamedItem("TempLimit", "", nowhere, NamedItemLocalVariable);
    items.AddNamedItem("Pump", "()", nowhere, NamedItemUserFunction);
    items.AddNamedItem("PUMP", "[1]", nowhere, NamedItemGlobalVariable);
    items.AddKeyword("WHILE");

    struct Case {
        char const* prefix;
        bool unique;
        char const* completion;
    };
    // A prefix matches without regard to case and must fit exactly one item: temp fits both
    // Temperature and TempLimit and fails, while TEMPE fits Temperature alone. The empty prefix
    // fits every item, and TempLimitHigh is longer than the name it begins with.
    Case const cases[] = {
        {"temp", false, ""},           {"TEMPE", true, "Temperature"}, {"pu", true, "Pump()"},
        {"", false, ""},               {"Whi", true, "WHILE"},         {"x", false, ""},
        {"TempLimitHigh", false, ""},
    };
    for (Case const& t : cases) {
        std::string completion;
        EXPECT_EQ(items.GetUniqueMatch(t.prefix, completion), t.unique) << t.prefix;
        if (t.unique) {
            EXPECT_EQ(completion, t.completion) << t.prefix;
        }
    }
    auto const& pump = items.GetItems().at("pump");
    EXPECT_EQ(pump.GetCategory(), 8);
    EXPECT_FALSE(pump.GetFlag());
    EXPECT_EQ(items.GetItems().at("WHILE").GetCategory(), CCodeQueryNamedItem::CategoryKeyword);

    CTextOutputString out;
    items.GetAllItems(out);
    // Sorted without regard to case; by plain bytes TempLimit would come before Temperature,
    // because capitals sort before small letters. Each entry carries its suffix and ends with CR
    // LF.
    EXPECT_EQ(out.GetString(), "Pump()\r\nTemperature\r\nTempLimit\r\nWHILE\r\n");
}

TEST_F(CodeQueries, CandidatesByDecidingToken)
{
    // Names that fit where a value is expected. Colour is among them, since a type name can begin
    // a value such as Colour#Red.
    std::set<std::string> const values = {"c", "Colour", "g", "Green", "Red", "Twice", "x"};
    std::set<std::string> const statements = {"c", "CASE", "EXIT", "g", "IF", "REPEAT", "RETURN", "WHILE", "x"};
    struct Case {
        int line;
        char const* before;
        std::set<std::string> includes;
        std::set<std::string> excludes;
    };
    Case const cases[] = {
        {9, "x :=", values, {"DINT", "IF"}},
        {9, "x := x +", values, {"DINT", "IF"}},
        {9, "x := g; x", statements, {"DINT", "Twice", "Red"}},
        {9, "x := g;", statements, {"DINT", "Twice"}},
        {8, "VAR x :", {"DINT", "Colour", "STRUCT", "ARRAY"}, {"x", "g", "IF"}},
        {8, "VAR x : DINT;", {}, {"x", "DINT", "IF"}},
        {9, "Twice(@", {"x", "g", "c"}, {"Colour", "Twice", "DINT"}},
        {8, "VAR x : DINT; END_VAR", {"VAR_INPUT", "VAR_OUTPUT", "VAR_TEMP", "VAR", "IF", "x"}, {"DINT"}},
        {1, "", {"TYPE", "VAR_GLOBAL", "PROGRAM", "FUNCTION", "FUNCTION_BLOCK"}, {"g", "DINT", "IF"}},
        {6, "END_FUNCTION", {"PROGRAM"}, {"g", "a"}},
        {5, "Twice := a *", {"a", "Twice", "g"}, {"x", "DINT"}},
    };
    for (Case const& t : cases) {
        std::set<std::string> const names = Complete(t.line, t.before);
        for (std::string const& name : t.includes)
            EXPECT_EQ(names.count(name), 1u) << t.before << ": missing " << name;
        for (std::string const& name : t.excludes)
            EXPECT_EQ(names.count(name), 0u) << t.before << ": unexpected " << name;
    }
}

TEST_F(CodeQueries, EnumerationValuesAfterHash)
{
    EXPECT_EQ(Complete(9, "c := Colour#"), (std::set<std::string>{"Green", "Red"}));
    // A value begun after the hash does not narrow the list; Gr still gives Red.
    EXPECT_EQ(Complete(9, "c := Colour#Gr"), (std::set<std::string>{"Green", "Red"}));
    // x is a variable and not an enumerated type, so no values can follow its hash.
    EXPECT_TRUE(Complete(9, "c := x#").empty());
}

TEST_F(CodeQueries, FragmentsOfNoModule)
{
    struct Case {
        CodeEditorType editor;
        char const* before;
        bool completing;
        bool inCode;
        char const* present;
        char const* absent;
    };
    // No module is called Elsewhere, so the text and the flags must tell the context. The same "x
    // :" asks for a type in a declaration, but not when inCode is set. With completing set, abc is
    // the word still being typed, and the token before it decides: a semicolon gives a statement,
    // a plus gives a value.
    Case const cases[] = {
        {CodeEditorExpression, "g +", false, false, "Colour", "IF"},
        {CodeEditorCode, "", false, false, "g", "Colour"},
        {CodeEditorCode, "x :", false, true, "g", "DINT"},
        {CodeEditorCode, "x :", false, false, "DINT", "g"},
        {CodeEditorCode, "g := 1; abc", true, false, "g", "Colour"},
        {CodeEditorCode, "g + abc", true, false, "Colour", "DINT"},
        {CodeEditorCode, "IF g THEN", false, false, "g", "Colour"},
    };
    for (Case const& t : cases) {
        std::set<std::string> const names = Complete(1, t.before, "Elsewhere", t.editor, t.completing, t.inCode);
        EXPECT_EQ(names.count(t.present), 1u) << t.before << ": missing " << t.present;
        EXPECT_EQ(names.count(t.absent), 0u) << t.before << ": unexpected " << t.absent;
        // x is local to program P, so a fragment outside the module must not see it, although it
        // sees the global g.
        EXPECT_EQ(names.count("x"), 0u) << t.before << ": a program's variable";
    }
    EXPECT_TRUE(Complete(1, "g + 1.5", "Elsewhere").empty());
}

TEST_F(CodeQueries, NameAtLineAndQuickInfo)
{
    CLogicModuleMap& map = *m_Compilation.m_pMap;
    EXPECT_NE(map.QueryNamedItemInScopeAtLine("M", 9, "X"), nullptr);
    EXPECT_EQ(map.QueryNamedItemInScopeAtLine("M", 5, "x"), nullptr);
    EXPECT_NE(map.QueryNamedItemInScopeAtLine("Elsewhere", 9, "g"), nullptr);
    EXPECT_EQ(map.QueryNamedItemInScopeAtLine("Elsewhere", 9, "x"), nullptr);

    struct Case {
        int line;
        char const* before;
        bool found;
        char const* text;
    };
    // Quick information describes the last name before the cursor: for c the values of its type,
    // for x the type itself. x.y fails because a DINT has no members.
    Case const cases[] = {
        {9, "x := c", true, "( Red, Green )"},
        {9, "x", true, "DINT"},
        {9, "x := x.y", false, ""},
        {9, "x := missing", false, ""},
    };
    for (Case const& t : cases) {
        CTextOutputString out;
        EXPECT_EQ(map.QueryQuickInfo("M", t.line, Tokens(t.before), out), t.found) << t.before;
        if (t.found) {
            EXPECT_NE(out.GetString().find(t.text), std::string::npos) << t.before << ": " << out.GetString();
        }
    }
}

TEST_F(CodeQueries, ModuleDeclarationsByKind)
{
    CCodeQueryNamedItems items;
    // The kinds to return form a bit mask, one bit per kind at the position of its enumerator.
    // This mask leaves out the function Twice.
    m_Compilation.m_pMap->QueryNamedItems((1 << NamedItemGlobalVariable) | (1 << NamedItemEnumeratedType), 378, items);
    // The program instance P is a global variable of the module too.
    EXPECT_EQ(Names(items), (std::set<std::string>{"Colour", "g", "P"}));
    EXPECT_TRUE(items.GetItems().at("g").GetFlag());
    EXPECT_EQ(items.GetItems().at("Colour").GetCategory(), 5);
    EXPECT_EQ(items.GetItems().at("g").GetSourceLocation().GetStartLine(), 2);
}

TEST_F(CodeQueries, ReferencesTo)
{
    CLogicModuleMap& map = *m_Compilation.m_pMap;
    COutputLogToString log;
    ASSERT_TRUE(map.QueryReferencesTo("M", 9, 1, "x", log));
    EXPECT_EQ(log.GetOutputLog(), "M(9,1-2)\nM(9,9-10)\nM(9,14-15)\nM(9,32-33)\n");
    // In a function its own name is the result variable and the function.
    COutputLogToString twice;
    ASSERT_TRUE(map.QueryReferencesTo("M", 5, 1, "Twice", twice));
    EXPECT_EQ(twice.GetOutputLog(), "M(5,1-6)\nM(9,26-34)\n");
    COutputLogToString none;
    EXPECT_FALSE(map.QueryReferencesTo("M", 9, 1, "nothing", none));
    EXPECT_FALSE(map.QueryReferencesTo("Elsewhere", 9, 1, "g", none));
}

TEST(CodeQueryStructures, MembersAfterDot)
{
    TestCompilation c;
    c.Module("S", "TYPE Point : STRUCT px : DINT; py : REAL; END_STRUCT; END_TYPE\n"
                  "TYPE Segment : STRUCT a, b : Point; END_STRUCT; END_TYPE\n"
                  "PROGRAM Q\nVAR s : Segment; END_VAR\ns.a.px := 1;\nEND_PROGRAM\n");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CLogicModuleMap& map = *c.m_pMap;

    struct Completion {
        char const* before;
        std::set<std::string> names;
    };
    // The path is walked member by member: s is a Segment and s.a a Point, so "s.a." offers px and
    // py. A member name just begun, as in s.b.p, does not narrow the list. The unknown member c
    // gives an empty list, and so does px, a DINT without members. Sets are compared whole, so no
    // keyword or global may slip in.
    Completion const completions[] = {
        {"s.", {"a", "b"}},
        {"s.a.", {"px", "py"}},
        {"x := s.b.p", {"px", "py"}},
        {"s.c.", {}},
        {"s.a.px.", {}},
    };
    for (Completion const& t : completions) {
        CCodeQueryNamedItems items;
        map.QueryNamesForAutoComplete(CodeEditorCode, 378, "S", 5, Tokens(t.before), false, false, items);
        EXPECT_EQ(Names(items), t.names) << t.before;
    }

    struct Info {
        char const* before;
        bool found;
        char const* text;
    };
    // The last member decides the text: a simple one shows its type, a structure its members.
    // After a closing dot there is no name to describe, so the query fails.
    Info const infos[] = {
        {"s.a.px", true, "DINT"},
        {"s.b", true, "px : DINT"},
        {"s.a.pz", false, ""},
        {"s.a.", false, ""},
    };
    for (Info const& t : infos) {
        CTextOutputString out;
        EXPECT_EQ(map.QueryQuickInfo("S", 5, Tokens(t.before), out), t.found) << t.before;
        if (t.found) {
            EXPECT_NE(out.GetString().find(t.text), std::string::npos) << t.before << ": " << out.GetString();
        }
    }
}

TEST(CodeQueryBuilds, EditorQueriesFilterByBuild)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P\nVAR x : DINT; END_VAR\nx := 1;\nEND_PROGRAM\n");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    auto names = [&c](unsigned build) {
        CCodeQueryNamedItems items;
        c.m_pMap->QueryNamesForAutoComplete(CodeEditorCode, build, "M", 3, Tokens("x :="), false, false, items);
        return Names(items);
    };
    auto anyStartsWith = [](std::set<std::string> const& set, std::string const& prefix) {
        for (std::string const& name : set)
            if (name.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    };
    struct Case {
        unsigned build;
        char const* name;
        bool present;
    };
    // Neighbouring builds pin down where a function starts to be offered: GET_ELEMENT is absent on
    // 373 and present on 374.
    Case const cases[] = {
        {357, "DAY_OF_WEEK", false}, {358, "DAY_OF_WEEK", true}, {357, "CONCAT_DATE_TOD", false},
        {373, "GET_ELEMENT", false}, {374, "GET_ELEMENT", true}, {318, "SYS_GET_", false},
        {319, "SYS_GET_", true},
    };
    for (Case const& t : cases)
        EXPECT_EQ(anyStartsWith(names(t.build), t.name), t.present) << t.name << " on " << t.build;

    // Every date function that came with build 358 is hidden before it, by
    // its exact name; the older date arithmetic stays offered.
    std::set<std::string> const before = names(357), from = names(358);
    for (char const* name : {"CONCAT_DATE_TOD", "CONCAT_DATE", "CONCAT_TOD", "CONCAT_DT", "SPLIT_DATE", "SPLIT_TOD",
                             "SPLIT_DT", "DAY_OF_WEEK"}) {
        EXPECT_EQ(before.count(name), 0u) << name << " on 357";
        EXPECT_EQ(from.count(name), 1u) << name << " on 358";
    }
    for (char const* name : {"SUB_DT_DT", "ADD_TOD_TIME", "MULTIME"})
        EXPECT_EQ(before.count(name), 1u) << name << " on 357";

    // Compilation takes every name whatever the build.
    TestCompilation old;
    old.Module("M", "PROGRAM P\nVAR d : DATE; END_VAR\nd := SYS_GET_DATE();\nEND_PROGRAM\n");
    // Build 300 lies below 319, where the SYS_GET_ names start to be offered, yet the program must
    // compile and link.
    EXPECT_TRUE(old.Compile() && old.Link(300)) << old.Messages();
}

// Zeta is added first, but Alpha must come out first. Each line holds the module, the line number
// and the comment without its marks.
TEST(CodeQueryComments, ModulesInNameOrder)
{
    TestCompilation c;
    c.Module("Zeta", "(* TODO: last *)\nVAR_GLOBAL z : INT; END_VAR\n");
    c.Module("Alpha", "// BUG: first\nVAR_GLOBAL a : INT; END_VAR\n");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CTextBufferUpdate buffer;
    buffer.Append();
    c.m_pMap->GetCodeComments(buffer);
    std::string text;
    for (auto it = buffer.Begin(); it != buffer.End(); ++it)
        text += it->m_Text + "\n";
    EXPECT_EQ(text, "Alpha(1): BUG: first\nZeta(1): TODO: last\n");
}

// The editor offers the generic standard functions where a value is expected,
// never their typed variants, although both compile.
TEST(CompletionCandidates, GenericFunctionsButNotTheirTypedVariants)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P\nVAR x : INT; END_VAR\nx := ADD_INT(x, 1, 2) + MOVE_INT(x);\nEND_PROGRAM\n");
    ASSERT_TRUE(c.Compile()) << c.Messages();

    struct Position {
        CodeEditorType editor;
        char const* module;
        char const* before;
    };
    Position const positions[] = {
        {CodeEditorCode, "M", "x :="},
        {CodeEditorCode, "M", "x := x +"},
        {CodeEditorExpression, "Elsewhere", ""},
    };
    struct Name {
        char const* name;
        bool offered;
    };
    Name const names[] = {
        {"ADD", true},       {"ADD_INT", false},  {"MOVE", true},      {"MOVE_INT", false},
        {"MOVE_TIME", false}, {"SHL", true},       {"SHL_BYTE", false}, {"ABS", true},
        {"ABS_T", false},     {"AND_BOOL", false}, {"SQRT", true},
    };
    for (Position const& at : positions) {
        CCodeQueryNamedItems items;
        c.m_pMap->QueryNamesForAutoComplete(at.editor, 378, at.module, 3, Tokens(at.before), false, false, items);
        std::map<std::string, std::string> offered;   // name: the text inserted after it
        for (auto const& entry : items.GetItems())
            offered[entry.second.GetName()] = entry.second.GetAdditionalAutoCompleteText();
        for (Name const& t : names)
            EXPECT_EQ(offered.count(t.name), t.offered ? 1u : 0u) << at.before << ": " << t.name;
        // operator[] would insert a missing ADD with an empty text, so this check stands after the
        // counts and then fails by comparison.
        EXPECT_EQ(offered["ADD"], "( IN0, IN1, ... )") << at.before;
    }
}

}  // namespace ZV_TEST_FILE_ID
