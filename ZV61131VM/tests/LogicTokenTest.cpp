/*
 * Checks CLogicToken, the token type that knows the keywords, against a second copy of the keyword
 * table kept here. The tests cover the way from text to keyword row and from type code to name,
 * the flags in the rows, the questions a token answers about its class, and how the row pointer
 * follows copies and moves. FromText makes tokens that go through the keyword lookup, and OfType
 * makes tokens that have only a type code, so the two show what depends on the row and what on the
 * code. A change to the real table has to be repeated in g_Keywords and, where it applies, in the
 * sets of exceptions.
 */
#include "LogicToken.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// One expected row. Its place in g_Keywords counts too, since the rows are compared by index.
struct KeywordCode {
    char const* keyword;
    int code;
};

// Every keyword with its code, in the order of the table (strcasecmp order).
KeywordCode const g_Keywords[] = {
    {"ACTION", 217}, {"AND", 227}, {"ARRAY", 165}, {"AT", 169}, {"BY", 205}, {"CASE", 199},
    {"CONFIGURATION", 150}, {"CONSTANT", 170}, {"DO", 206}, {"ELSE", 201}, {"ELSEIF", 210}, {"EN", 188},
    {"END_ACTION", 218}, {"END_CASE", 200}, {"END_CONFIGURATION", 151}, {"END_FOR", 204},
    {"END_FUNCTION", 196}, {"END_FUNCTION_BLOCK", 198}, {"END_IF", 209}, {"END_PROGRAM", 194},
    {"END_REPEAT", 213}, {"END_RESOURCE", 156}, {"END_STEP", 221}, {"END_STRUCT", 161},
    {"END_TRANSITION", 223}, {"END_TYPE", 159}, {"END_UNION", 163}, {"END_VAR", 187}, {"END_WHILE", 216},
    {"ENO", 189}, {"EXIT", 202}, {"EXTENDS", 164}, {"F_EDGE", 171}, {"FALSE", 190}, {"FOR", 203},
    {"FROM", 224}, {"FUNCTION", 195}, {"FUNCTION_BLOCK", 197}, {"IF", 207}, {"INITIAL_STEP", 219},
    {"MOD", 226}, {"NON_RETAIN", 175}, {"NOT", 225}, {"NULL", 192}, {"OF", 166}, {"OR", 228},
    {"POINTER", 167}, {"PROGRAM", 193}, {"R_EDGE", 172}, {"READ_ONLY", 153}, {"READ_WRITE", 154},
    {"REF", 230}, {"REF_TO", 231}, {"REPEAT", 211}, {"RESOURCE", 155}, {"RETAIN", 174}, {"RETURN", 214},
    {"SIZEOF", 173}, {"STEP", 220}, {"STRUCT", 160}, {"TASK", 157}, {"THEN", 208}, {"TO", 168},
    {"TRANSITION", 222}, {"TRUE", 191}, {"TYPE", 158}, {"UNION", 162}, {"UNTIL", 212}, {"VAR", 177},
    {"VAR_ACCESS", 184}, {"VAR_CONFIG", 185}, {"VAR_EXTERNAL", 183}, {"VAR_GLOBAL", 186},
    {"VAR_IN_OUT", 180}, {"VAR_INPUT", 178}, {"VAR_OUTPUT", 179}, {"VAR_TEMP", 182}, {"VOLATILE", 176},
    {"WHILE", 215}, {"WITH", 152}, {"XOR", 229},
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold.
std::string Lower(char const* text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Lower case except every second letter.
std::string Mixed(char const* text)
{
    std::string out = Lower(text);
    // Counts positions, not letters, so an underscore uses up a turn: "END_IF" becomes "EnD_If".
    for (size_t i = 0; i < out.size(); i += 2)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    return out;
}

// Goes through a CParseToken on purpose: building from a base token looks the text up as a
// keyword, while the constructor that takes the text directly leaves it an identifier.
CLogicToken FromText(std::string const& text)
{
    return CLogicToken(CParseToken(text, CErrorLocationTextRange()));
}

// Sets the code and nothing else, so the token has neither text nor keyword row, even when the
// code is that of a keyword.
CLogicToken OfType(int type)
{
    CLogicToken token;
    token.SetType(type);
    return token;
}

} // namespace

// Walks both tables side by side, so a missing, extra or misplaced keyword fails here. The lookup
// must accept upper, lower and mixed case and lead to the very same row each time, which is why
// the row pointers are compared and not their contents.
TEST(LogicToken, EveryKeywordTranslatesInAnyCaseToItsCodeAndRow)
{
    // Fatal on a mismatch, since the loop below pairs the rows by index and one missing row would
    // shift all that follow.
    ASSERT_EQ(CLogicToken::GetTokenCount(), static_cast<int>(std::size(g_Keywords)));
    // The order is that of a comparison in lower case, where the underscore sorts before the
    // letters. So F_EDGE comes before FALSE and VAR_IN_OUT before VAR_INPUT; in upper case both
    // pairs would be the other way round.
    for (size_t i = 0; i < std::size(g_Keywords); ++i) {
        KeywordCode const& k = g_Keywords[i];
        SCOPED_TRACE(k.keyword);
        LogicTokenInformation const* row = CLogicToken::GetTokenInformation(static_cast<int>(i));
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->m_pKeyword, k.keyword);
        EXPECT_EQ(row->m_Type, k.code);
        for (std::string const& text : {std::string(k.keyword), Lower(k.keyword), Mixed(k.keyword)}) {
            CLogicToken token = FromText(text);
            EXPECT_EQ(token.Type(), k.code) << text;
            EXPECT_EQ(token.GetKeywordInformation(), row) << text;
            // The lookup changes the type but leaves the spelling of the source alone.
            EXPECT_EQ(token.Text(), text);
        }
        EXPECT_STREQ(CLogicToken::GetTokenName(k.code), k.keyword);
    }
    // Indexes outside the table give null on both sides. The 81 keywords have the indexes 0 to 80,
    // so the second number must grow with the table.
    EXPECT_EQ(CLogicToken::GetTokenInformation(-1), nullptr);
    EXPECT_EQ(CLogicToken::GetTokenInformation(81), nullptr);
}

// The lookup has to match the whole name: ACTIONS starts with a keyword, END_ is only the start of
// several, and ENDIF lacks the underscore. None of them may get a row.
TEST(LogicToken, NamesThatAreNoKeywordStayIdentifiers)
{
    // Neighbours of keywords in the search order, prefixes and extensions.
    for (char const* text : {"A", "ACTIONS", "END", "END_", "ENDIF", "F_EDGES", "VAR_", "VAR_INPUTS", "ZZZ",
                             "_IF", "IF1", "STRING", "INT", "T"}) {
        CLogicToken token = FromText(text);
        EXPECT_EQ(token.Type(), ParseTokenIdentifier) << text;
        EXPECT_EQ(token.GetKeywordInformation(), nullptr) << text;
    }
}

// Each set lists the keywords that depart from the usual value, and the loop runs over the real
// table. A keyword added there is therefore expected to be reserved, to have the second flag and
// to leave the nesting alone unless it is entered in the sets, or starts with END_.
TEST(LogicToken, KeywordRowFlagsFollowTheirRules)
{
    std::set<std::string> const notReserved = {"POINTER", "VOLATILE"};
    std::set<std::string> const noSecondFlag = {"END_UNION", "EXTENDS", "NULL", "POINTER", "SIZEOF", "UNION"};
    std::set<std::string> const opening = {
        "ACTION", "CASE", "CONFIGURATION", "FOR", "FUNCTION", "FUNCTION_BLOCK", "IF", "INITIAL_STEP",
        "PROGRAM", "REPEAT", "RESOURCE", "STEP", "STRUCT", "TASK", "TRANSITION", "TYPE", "UNION", "UNTIL",
        "WHILE", "VAR", "VAR_ACCESS", "VAR_CONFIG", "VAR_EXTERNAL", "VAR_GLOBAL", "VAR_IN_OUT", "VAR_INPUT",
        "VAR_OUTPUT", "VAR_TEMP"};
    for (int i = 0; i < CLogicToken::GetTokenCount(); ++i) {
        // Dereferenced without a check, which holds because i stays below GetTokenCount.
        LogicTokenInformation const& row = *CLogicToken::GetTokenInformation(i);
        std::string const keyword = row.m_pKeyword;
        SCOPED_TRACE(keyword);
        EXPECT_EQ(row.m_bReserved, notReserved.count(keyword) ? 0 : 1);
        EXPECT_EQ(row.m_bSecondFlag, noSecondFlag.count(keyword) ? 0 : 1);
        // The opening set is asked first, then the prefix; rfind with position 0 looks only at the
        // start of the word. So FOR gives 1, END_FOR gives -1 and ELSE gives 0.
        int const step = opening.count(keyword) ? 1 : keyword.rfind("END_", 0) == 0 ? -1 : 0;
        EXPECT_EQ(row.m_NestingStep, step);
    }
}

// A sample of the rows, not the whole table. The categories are bits that can be combined and are
// compared as a whole: the rows with 0x28 and 0x84 have two bits set each, and a further bit in
// any listed row would fail.
TEST(LogicToken, KeywordRowCategoriesAndHelpPages)
{
    struct Case {
        char const* keyword;
        unsigned int categories;
        char const* help;
    };
    Case const cases[] = {
        {"AND", LogicKeywordOperator, "/iec-61131/common-elements/functions-bitwise-boolean.html"},
        {"XOR", LogicKeywordOperator, "/iec-61131/common-elements/functions-bitwise-boolean.html"},
        {"ARRAY", LogicKeywordDataType, "/iec-61131/common-elements/derived-data-types/array.html"},
        {"END_CASE", LogicKeywordStatement, "/iec-61131/structured-text/st-case.html"},
        {"THEN", LogicKeywordStatement, "/iec-61131/structured-text/st-if.html"},
        {"ELSE", LogicKeywordStatement, nullptr},
        {"FOR", LogicKeywordStatement, "/iec-61131/structured-text/st-for.html"},
        {"END_FUNCTION", LogicKeywordProgramUnit, "/iec-61131/common-elements/program-unit/function.html"},
        {"FUNCTION_BLOCK", LogicKeywordProgramUnit,
         "/iec-61131/common-elements/program-unit/function-block.html"},
        {"END_PROGRAM", 0x28, "/iec-61131/common-elements/program-unit/program.html"},
        {"UNTIL", LogicKeywordStatement, "/iec-61131/structured-text/st-repeat.html"},
        {"END_STRUCT", LogicKeywordDataType, "/iec-61131/common-elements/derived-data-types/struct.html"},
        {"TYPE", LogicKeywordDataType, "/iec-61131/common-elements/derived-data-types/index.html"},
        {"RETAIN", LogicKeywordVarDeclaration, "/iec-61131/common-elements/variable-declaration.html"},
        {"VAR_CONFIG", LogicKeywordVarDeclaration, "/iec-61131/common-elements/variable-declaration.html"},
        {"NON_RETAIN", LogicKeywordVarDeclaration, nullptr},
        {"WHILE", LogicKeywordStatement, "/iec-61131/structured-text/st-while.html"},
        {"EXIT", LogicKeywordStatement, "/iec-61131/structured-text/st-exit.html"},
        {"R_EDGE", LogicKeywordDataType, "/iec-61131/common-elements/datatypes-bool-edge.html"},
        {"NULL", LogicKeywordOperator, "/iec-61131/common-elements/derived-data-types/reference.html#null"},
        {"POINTER", LogicKeywordDataType, "/iec-61131/common-elements/derived-data-types/pointer.html"},
        {"REF", LogicKeywordOperator, "/iec-61131/common-elements/derived-data-types/reference.html#ref"},
        {"REF_TO", LogicKeywordDataType, "/iec-61131/common-elements/derived-data-types/reference.html"},
        {"RETURN", LogicKeywordStatement, "/iec-61131/structured-text/st-return.html"},
        {"TO", 0x84, nullptr},
        {"FROM", LogicKeywordSequentialFunctionChart, nullptr},
        {"INITIAL_STEP", LogicKeywordSequentialFunctionChart, nullptr},
        {"WITH", LogicKeywordConfiguration, nullptr},
        {"END_RESOURCE", LogicKeywordConfiguration, nullptr},
        {"SIZEOF", LogicKeywordOperator, nullptr},
        {"ENO", LogicKeywordVarDeclaration, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.keyword);
        CLogicToken token = FromText(c.keyword);
        // Fatal when null, as the checks below read through the pointer.
        ASSERT_NE(token.GetKeywordInformation(), nullptr);
        EXPECT_EQ(token.GetKeywordInformation()->m_Categories, c.categories);
        // A row may have no help page. That is a null pointer, not an empty string, so the two
        // cases are checked apart.
        if (c.help == nullptr)
            EXPECT_EQ(token.GetKeywordInformation()->m_pHelpPage, nullptr);
        else
            EXPECT_STREQ(token.GetKeywordInformation()->m_pHelpPage, c.help);
    }
}

// Also covers the codes that have no name, for which the result is null: the operators 140 to 142,
// the tag reference 143, gaps such as 149 and 181, and values on either side of the known range.
// Code that prints a name has to be ready for that. The low codes 1, 6 and 35 show that general
// tokens get names from the same function.
TEST(LogicToken, TokenNames)
{
    struct Case {
        int type;
        char const* name;
    };
    Case const cases[] = {
        {128, "Comment"},       {129, "CppComment"},   {130, "Pragma"},
        {131, "String"},        {132, "WString"},      {133, "Integer"},
        {134, "Real"},          {135, "Time Literal"}, {136, "Date Literal"},
        {137, "Date and time literatl"},               {138, "Time of day literal"},
        {139, "Boolean Literal"},                      {140, nullptr},
        {141, nullptr},         {142, nullptr},        {143, nullptr},
        {144, "CHAR Literal"},  {145, "WCHAR Literal"}, {146, nullptr},
        {149, nullptr},         {150, "CONFIGURATION"}, {177, "VAR"},
        {181, nullptr},         {231, "REF_TO"},       {232, nullptr},
        {1, "EOF"},             {6, "Identifier"},     {35, "Hash"},
        {127, nullptr},         {-1, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        if (c.name == nullptr)
            EXPECT_EQ(CLogicToken::GetTokenName(c.type), nullptr);
        else
            EXPECT_STREQ(CLogicToken::GetTokenName(c.type), c.name);
    }
}

TEST(LogicToken, ClassificationOfTokens)
{
    struct Case {
        CLogicToken token;
        // The rows fill these by position, so the order here must match the order of the checks in
        // the loop only by name, but the order of the values in every row.
        bool reserved, anyIdentifier, varDeclaration, magnitude, literal;
    };
    // The rows sit at the borders of each class. POINTER and VOLATILE are keywords but not
    // reserved, and VAR counts as a declaration while END_VAR does not. Integers, reals and times
    // are magnitudes, but dates and times of day are not. TRUE, FALSE and NULL are literals as
    // well as reserved words. Type 181 belongs to no keyword, yet counts as a declaration, lying
    // between VAR (177) and VAR_GLOBAL (186).
    Case const cases[] = {
        {FromText("x"), false, true, false, false, false},
        {FromText("if"), true, true, false, false, false},
        {FromText("POINTER"), false, true, false, false, false},
        {FromText("VOLATILE"), false, true, false, false, false},
        {FromText("VAR"), true, true, true, false, false},
        {FromText("VAR_GLOBAL"), true, true, true, false, false},
        {FromText("END_VAR"), true, true, false, false, false},
        {FromText("TRUE"), true, true, false, false, true},
        {FromText("false"), true, true, false, false, true},
        {FromText("NULL"), true, true, false, false, true},
        {OfType(LogicTokenString), false, false, false, false, true},
        {OfType(LogicTokenWString), false, false, false, false, true},
        {OfType(LogicTokenInteger), false, false, false, true, true},
        {OfType(LogicTokenReal), false, false, false, true, true},
        {OfType(LogicTokenTimeLiteral), false, false, false, true, true},
        {OfType(LogicTokenDateLiteral), false, false, false, false, true},
        {OfType(LogicTokenDateAndTimeLiteral), false, false, false, false, true},
        {OfType(LogicTokenTimeOfDayLiteral), false, false, false, false, true},
        {OfType(LogicTokenBoolLiteral), false, false, false, false, true},
        {OfType(LogicTokenCharLiteral), false, false, false, false, true},
        {OfType(LogicTokenWCharLiteral), false, false, false, false, true},
        {OfType(LogicTokenComment), false, false, false, false, false},
        {OfType(LogicTokenPragma), false, false, false, false, false},
        {OfType(LogicTokenAssign), false, false, false, false, false},
        {OfType(LogicTokenTagReference), false, false, false, false, false},
        {OfType(ParseTokenNumeric), false, false, false, false, false},
        // A keyword code set by hand carries no row.
        {OfType(LogicKeyword_IF), false, false, false, false, false},
        {OfType(181), false, false, true, false, false},
    };
    for (auto const& c : cases) {
        // The type is part of the trace because the tokens made by OfType have no text to tell
        // them apart.
        SCOPED_TRACE(testing::Message() << c.token.Type() << " '" << c.token.Text() << "'");
        EXPECT_EQ(c.token.IsReservedWord(), c.reserved);
        EXPECT_EQ(c.token.IsAnyIdentifier(), c.anyIdentifier);
        EXPECT_EQ(c.token.IsVarDeclarationToken(), c.varDeclaration);
        EXPECT_EQ(c.token.IsMagnitudeLiteral(), c.magnitude);
        EXPECT_EQ(c.token.IsLiteral(), c.literal);
    }
}

TEST(LogicToken, ConstructionCopyAndMoveKeepTheKeywordRow)
{
    // The text constructors make an identifier without lookup.
    CLogicToken plain("IF", CErrorLocationTextRange());
    EXPECT_EQ(plain.Type(), ParseTokenIdentifier);
    EXPECT_EQ(plain.GetKeywordInformation(), nullptr);
    // The lookup can also be asked for later. It works on the token in place and gives it both the
    // keyword's type and its row.
    plain.TranslateKeywordToken();
    EXPECT_EQ(plain.Type(), LogicKeyword_IF);
    // Fatal when null, because the comparisons below use this pointer as the expected value and
    // would also pass if both sides were null.
    ASSERT_NE(plain.GetKeywordInformation(), nullptr);

    // Copies share the pointer to the row in the table; the row itself is not duplicated.
    CLogicToken copy(plain);
    EXPECT_EQ(copy.GetKeywordInformation(), plain.GetKeywordInformation());
    CLogicToken assigned;
    assigned = plain;
    EXPECT_EQ(assigned.GetKeywordInformation(), plain.GetKeywordInformation());

    // Moving hands the row over and resets the source to type 0 without a row, so a token that was
    // moved from cannot pass for the keyword it held. The standard does not promise such a state,
    // so the test fixes it for this class.
    CLogicToken moved(std::move(copy));
    EXPECT_EQ(moved.Type(), LogicKeyword_IF);
    EXPECT_EQ(moved.GetKeywordInformation(), plain.GetKeywordInformation());
    EXPECT_EQ(copy.Type(), 0); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(copy.GetKeywordInformation(), nullptr);

    CLogicToken moveAssigned;
    // Uses up assigned and not plain, because plain is still needed as the reference for the
    // comparison after it.
    moveAssigned = std::move(assigned);
    EXPECT_EQ(moveAssigned.GetKeywordInformation(), plain.GetKeywordInformation());
    EXPECT_EQ(assigned.GetKeywordInformation(), nullptr); // NOLINT(bugprone-use-after-move)

    // A copy of a non-keyword over a keyword drops the row.
    moveAssigned = CLogicToken(std::string("x"), CErrorLocationTextRange());
    EXPECT_EQ(moveAssigned.GetKeywordInformation(), nullptr);
    EXPECT_FALSE(moveAssigned.IsReservedWord());

    // From a base token the keyword is looked up, whatever the base type.
    CParseToken base("Then", CErrorLocationTextRange());
    // Built from the base token as a copy, which leaves the base intact for the move after it, so
    // the two constructors must be tried in this order.
    CLogicToken fromConst(base);
    EXPECT_EQ(fromConst.Type(), LogicKeyword_THEN);
    CLogicToken fromMoved(std::move(base));
    EXPECT_EQ(fromMoved.Type(), LogicKeyword_THEN);
    // The text must survive the move in its own spelling, even though the type is now that of the
    // keyword.
    EXPECT_EQ(fromMoved.Text(), "Then");
}

}  // namespace ZV_TEST_FILE_ID
