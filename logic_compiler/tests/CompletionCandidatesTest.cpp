// Which standard functions the editor offers where a value is expected: the
// generic names, never their typed variants, although both compile.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>

#include "CodeQueryNamedItems.h"
#include "CompilerFixture.h"
#include "LogicParseContextEx.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Splits text into the token list that the completion query takes as the code before the cursor.
// The end token is not stored, so an empty text gives an empty list.
std::list<CParseToken> Tokens(std::string const& text)
{
    TextInputZVString input(text, "Editor");
    COutputLogToString log;
    CLogicParseContextEx context(&input, &log);
    std::list<CParseToken> tokens;
    CLogicToken token;
    while (context.GetToken(token) != ParseTokenEOF)
        tokens.push_back(token);
    return tokens;
}

} // namespace

TEST(CompletionCandidates, GenericFunctionsButNotTheirTypedVariants)
{
    TestCompilation c;
    // Compiles calls of ADD_INT and MOVE_INT, which shows that the typed names are valid in source
    // even though the query must not offer them.
    c.Module("M", "PROGRAM P\nVAR x : INT; END_VAR\nx := ADD_INT(x, 1, 2) + MOVE_INT(x);\nEND_PROGRAM\n");
    ASSERT_TRUE(c.Compile()) << c.Messages();

    struct Position {
        CodeEditorType editor;
        char const* module;
        char const* before;
    };
    // Two positions follow an operator in a program; the third is an empty expression editor whose
    // module name is not part of the compilation.
    Position const positions[] = {
        {CodeEditorCode, "M", "x :="},
        {CodeEditorCode, "M", "x := x +"},
        {CodeEditorExpression, "Elsewhere", ""},
    };
    struct Name {
        char const* name;
        bool offered;
    };
    // Pairs generic names with typed ones where possible, so that a filter that drops too much
    // fails as surely as one that drops too little.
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
        // Indexing inserts an empty entry when ADD is absent, so this comes after the count
        // checks.
        EXPECT_EQ(offered["ADD"], "( IN0, IN1, ... )") << at.before;
    }
}

}  // namespace ZV_TEST_FILE_ID
