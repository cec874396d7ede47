/*
 * Turns a shared-tokenizer token into a logic token by looking its text up in one constant keyword
 * table, and answers questions about the result. A lookup that hits changes two things together:
 * the token's code, and a pointer to the keyword's row. The query methods then work from that
 * code, that pointer or both, so they see a keyword only after the lookup has run. The table has
 * static storage and tokens merely point into it, so copies share a row and nothing is freed. The
 * static methods serve callers that have a code or a row index but no token.
 */
#include "LogicToken.h"

#include <utility>

namespace {

// Short names for the category bits, so that a table row fits on one line. They are single bits
// and can be combined: END_PROGRAM carries kConfiguration | kProgramUnit, 0x08 | 0x20 = 0x28.
constexpr unsigned int kStatement = LogicKeywordStatement;
constexpr unsigned int kChart = LogicKeywordSequentialFunctionChart;
constexpr unsigned int kConfiguration = LogicKeywordConfiguration;
constexpr unsigned int kOperator = LogicKeywordOperator;
constexpr unsigned int kProgramUnit = LogicKeywordProgramUnit;
constexpr unsigned int kVarDeclaration = LogicKeywordVarDeclaration;
constexpr unsigned int kDataType = LogicKeywordDataType;

// Help paths are named once because several keywords share a page, as the VAR family does with
// kHelpVariables. kHelpNull and kHelpRef lead to sections within the page that kHelpRefTo names as
// a whole.
char const kHelpBitwise[] = "/iec-61131/common-elements/functions-bitwise-boolean.html";
char const kHelpArray[] = "/iec-61131/common-elements/derived-data-types/array.html";
char const kHelpCase[] = "/iec-61131/structured-text/st-case.html";
char const kHelpIf[] = "/iec-61131/structured-text/st-if.html";
char const kHelpFor[] = "/iec-61131/structured-text/st-for.html";
char const kHelpFunction[] = "/iec-61131/common-elements/program-unit/function.html";
char const kHelpFunctionBlock[] = "/iec-61131/common-elements/program-unit/function-block.html";
char const kHelpProgram[] = "/iec-61131/common-elements/program-unit/program.html";
char const kHelpRepeat[] = "/iec-61131/structured-text/st-repeat.html";
char const kHelpStruct[] = "/iec-61131/common-elements/derived-data-types/struct.html";
char const kHelpTypes[] = "/iec-61131/common-elements/derived-data-types/index.html";
char const kHelpVariables[] = "/iec-61131/common-elements/variable-declaration.html";
char const kHelpWhile[] = "/iec-61131/structured-text/st-while.html";
char const kHelpExit[] = "/iec-61131/structured-text/st-exit.html";
char const kHelpEdge[] = "/iec-61131/common-elements/datatypes-bool-edge.html";
char const kHelpNull[] = "/iec-61131/common-elements/derived-data-types/reference.html#null";
char const kHelpPointer[] = "/iec-61131/common-elements/derived-data-types/pointer.html";
char const kHelpRef[] = "/iec-61131/common-elements/derived-data-types/reference.html#ref";
char const kHelpRefTo[] = "/iec-61131/common-elements/derived-data-types/reference.html";
char const kHelpReturn[] = "/iec-61131/structured-text/st-return.html";

// Sorted by strcasecmp order of the keyword: TranslateKeywordToken searches
// it by halving. Columns: keyword, code, reserved, second flag, nesting step,
// categories, help page.
LogicTokenInformation const g_LogicKeywords[] = {
    {"ACTION", LogicKeyword_ACTION, 1, 1, 1, kChart, nullptr},
    {"AND", LogicKeyword_AND, 1, 1, 0, kOperator, kHelpBitwise},
    {"ARRAY", LogicKeyword_ARRAY, 1, 1, 0, kDataType, kHelpArray},
    {"AT", LogicKeyword_AT, 1, 1, 0, kVarDeclaration, nullptr},
    {"BY", LogicKeyword_BY, 1, 1, 0, kStatement, nullptr},
    {"CASE", LogicKeyword_CASE, 1, 1, 1, kStatement, kHelpCase},
    {"CONFIGURATION", LogicKeyword_CONFIGURATION, 1, 1, 1, kConfiguration, nullptr},
    {"CONSTANT", LogicKeyword_CONSTANT, 1, 1, 0, kVarDeclaration, nullptr},
    {"DO", LogicKeyword_DO, 1, 1, 0, kStatement, nullptr},
    {"ELSE", LogicKeyword_ELSE, 1, 1, 0, kStatement, nullptr},
    {"ELSEIF", LogicKeyword_ELSEIF, 1, 1, 0, kStatement, kHelpIf},
    {"EN", LogicKeyword_EN, 1, 1, 0, kVarDeclaration, nullptr},
    {"END_ACTION", LogicKeyword_END_ACTION, 1, 1, -1, kChart, nullptr},
    {"END_CASE", LogicKeyword_END_CASE, 1, 1, -1, kStatement, kHelpCase},
    {"END_CONFIGURATION", LogicKeyword_END_CONFIGURATION, 1, 1, -1, kConfiguration, nullptr},
    {"END_FOR", LogicKeyword_END_FOR, 1, 1, -1, kStatement, kHelpFor},
    {"END_FUNCTION", LogicKeyword_END_FUNCTION, 1, 1, -1, kProgramUnit, kHelpFunction},
    {"END_FUNCTION_BLOCK", LogicKeyword_END_FUNCTION_BLOCK, 1, 1, -1, kProgramUnit, kHelpFunctionBlock},
    {"END_IF", LogicKeyword_END_IF, 1, 1, -1, kStatement, kHelpIf},
    {"END_PROGRAM", LogicKeyword_END_PROGRAM, 1, 1, -1, kConfiguration | kProgramUnit, kHelpProgram},
    {"END_REPEAT", LogicKeyword_END_REPEAT, 1, 1, -1, kStatement, kHelpRepeat},
    {"END_RESOURCE", LogicKeyword_END_RESOURCE, 1, 1, -1, kConfiguration, nullptr},
    {"END_STEP", LogicKeyword_END_STEP, 1, 1, -1, kChart, nullptr},
    {"END_STRUCT", LogicKeyword_END_STRUCT, 1, 1, -1, kDataType, kHelpStruct},
    {"END_TRANSITION", LogicKeyword_END_TRANSITION, 1, 1, -1, kChart, nullptr},
    {"END_TYPE", LogicKeyword_END_TYPE, 1, 1, -1, kDataType, kHelpTypes},
    {"END_UNION", LogicKeyword_END_UNION, 1, 0, -1, kDataType, nullptr},
    {"END_VAR", LogicKeyword_END_VAR, 1, 1, -1, kVarDeclaration, kHelpVariables},
    {"END_WHILE", LogicKeyword_END_WHILE, 1, 1, -1, kStatement, kHelpWhile},
    {"ENO", LogicKeyword_ENO, 1, 1, 0, kVarDeclaration, nullptr},
    {"EXIT", LogicKeyword_EXIT, 1, 1, 0, kStatement, kHelpExit},
    {"EXTENDS", LogicKeyword_EXTENDS, 1, 0, 0, kDataType, nullptr},
    {"F_EDGE", LogicKeyword_F_EDGE, 1, 1, 0, kDataType, kHelpEdge},
    {"FALSE", LogicKeyword_FALSE, 1, 1, 0, kOperator, nullptr},
    {"FOR", LogicKeyword_FOR, 1, 1, 1, kStatement, kHelpFor},
    {"FROM", LogicKeyword_FROM, 1, 1, 0, kChart, nullptr},
    {"FUNCTION", LogicKeyword_FUNCTION, 1, 1, 1, kProgramUnit, kHelpFunction},
    {"FUNCTION_BLOCK", LogicKeyword_FUNCTION_BLOCK, 1, 1, 1, kProgramUnit, kHelpFunctionBlock},
    {"IF", LogicKeyword_IF, 1, 1, 1, kStatement, kHelpIf},
    {"INITIAL_STEP", LogicKeyword_INITIAL_STEP, 1, 1, 1, kChart, nullptr},
    {"MOD", LogicKeyword_MOD, 1, 1, 0, kOperator, nullptr},
    {"NON_RETAIN", LogicKeyword_NON_RETAIN, 1, 1, 0, kVarDeclaration, nullptr},
    {"NOT", LogicKeyword_NOT, 1, 1, 0, kOperator, nullptr},
    {"NULL", LogicKeyword_NULL, 1, 0, 0, kOperator, kHelpNull},
    {"OF", LogicKeyword_OF, 1, 1, 0, kDataType, nullptr},
    {"OR", LogicKeyword_OR, 1, 1, 0, kOperator, kHelpBitwise},
    {"POINTER", LogicKeyword_POINTER, 0, 0, 0, kDataType, kHelpPointer},
    {"PROGRAM", LogicKeyword_PROGRAM, 1, 1, 1, kProgramUnit, kHelpProgram},
    {"R_EDGE", LogicKeyword_R_EDGE, 1, 1, 0, kDataType, kHelpEdge},
    {"READ_ONLY", LogicKeyword_READ_ONLY, 1, 1, 0, kConfiguration, nullptr},
    {"READ_WRITE", LogicKeyword_READ_WRITE, 1, 1, 0, kConfiguration, nullptr},
    {"REF", LogicKeyword_REF, 1, 1, 0, kOperator, kHelpRef},
    {"REF_TO", LogicKeyword_REF_TO, 1, 1, 0, kDataType, kHelpRefTo},
    {"REPEAT", LogicKeyword_REPEAT, 1, 1, 1, kStatement, kHelpRepeat},
    {"RESOURCE", LogicKeyword_RESOURCE, 1, 1, 1, kConfiguration, nullptr},
    {"RETAIN", LogicKeyword_RETAIN, 1, 1, 0, kVarDeclaration, kHelpVariables},
    {"RETURN", LogicKeyword_RETURN, 1, 1, 0, kStatement, kHelpReturn},
    {"SIZEOF", LogicKeyword_SIZEOF, 1, 0, 0, kOperator, nullptr},
    {"STEP", LogicKeyword_STEP, 1, 1, 1, kChart, nullptr},
    {"STRUCT", LogicKeyword_STRUCT, 1, 1, 1, kDataType, kHelpStruct},
    {"TASK", LogicKeyword_TASK, 1, 1, 1, kConfiguration, nullptr},
    {"THEN", LogicKeyword_THEN, 1, 1, 0, kStatement, kHelpIf},
    {"TO", LogicKeyword_TO, 1, 1, 0, kChart | kDataType, nullptr},
    {"TRANSITION", LogicKeyword_TRANSITION, 1, 1, 1, kChart, nullptr},
    {"TRUE", LogicKeyword_TRUE, 1, 1, 0, kOperator, nullptr},
    {"TYPE", LogicKeyword_TYPE, 1, 1, 1, kDataType, kHelpTypes},
    {"UNION", LogicKeyword_UNION, 1, 0, 1, kDataType, nullptr},
    {"UNTIL", LogicKeyword_UNTIL, 1, 1, 1, kStatement, kHelpRepeat},
    {"VAR", LogicKeyword_VAR, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VAR_ACCESS", LogicKeyword_VAR_ACCESS, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VAR_CONFIG", LogicKeyword_VAR_CONFIG, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VAR_EXTERNAL", LogicKeyword_VAR_EXTERNAL, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VAR_GLOBAL", LogicKeyword_VAR_GLOBAL, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VAR_IN_OUT", LogicKeyword_VAR_IN_OUT, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VAR_INPUT", LogicKeyword_VAR_INPUT, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VAR_OUTPUT", LogicKeyword_VAR_OUTPUT, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VAR_TEMP", LogicKeyword_VAR_TEMP, 1, 1, 1, kVarDeclaration, kHelpVariables},
    {"VOLATILE", LogicKeyword_VOLATILE, 0, 1, 0, kVarDeclaration, nullptr},
    {"WHILE", LogicKeyword_WHILE, 1, 1, 1, kStatement, kHelpWhile},
    {"WITH", LogicKeyword_WITH, 1, 1, 0, kConfiguration, nullptr},
    {"XOR", LogicKeyword_XOR, 1, 1, 0, kOperator, kHelpBitwise},
};

// Derived from the array and kept signed, because the search in TranslateKeywordToken lets its
// upper bound drop to -1.
constexpr int kKeywordCount = static_cast<int>(sizeof(g_LogicKeywords) / sizeof(g_LogicKeywords[0]));
// Matches the enum: codes 150 to 231 are 82 values, less the unassigned 181. A new keyword needs a
// code, a row at its sorted place and a new number here. Only the count is checked; a row out of
// order still compiles, but the search can then miss keywords.
static_assert(kKeywordCount == 81, "one row per keyword");

// Names of the lexer's own codes 128 to 145; null where a code has none.
char const* const g_LogicTokenNames[] = {
    "Comment",                // 128
    "CppComment",             // 129
    "Pragma",                 // 130
    "String",                 // 131
    "WString",                // 132
    "Integer",                // 133
    "Real",                   // 134
    "Time Literal",           // 135
    "Date Literal",           // 136
    "Date and time literatl", // 137
    "Time of day literal",    // 138
    "Boolean Literal",        // 139
    nullptr,                  // 140 :=
    nullptr,                  // 141 =>
    nullptr,                  // 142 **
    nullptr,                  // 143 tag reference
    "CHAR Literal",           // 144
    "WCHAR Literal",          // 145
};

} // namespace

CLogicToken::CLogicToken() : m_pKeyword(nullptr)
{
}

// Text that spells a keyword stays an identifier here: a token made from "IF" has no row, and
// IsReservedWord is false, until TranslateKeywordToken is called.
CLogicToken::CLogicToken(char const* text, CErrorLocationTextRange const& location)
    : CParseToken(text, location), m_pKeyword(nullptr)
{
}

CLogicToken::CLogicToken(std::string const& text, CErrorLocationTextRange const& location)
    : CParseToken(text, location), m_pKeyword(nullptr)
{
}

CLogicToken::CLogicToken(CParseToken&& token) : CParseToken(std::move(token)), m_pKeyword(nullptr)
{
    // The row was set to null before this call, and must be, since a lookup that finds nothing
    // leaves the pointer as it was.
    TranslateKeywordToken();
}

// Leaves the source token untouched and does the lookup on the copy. A CLogicToken argument goes
// to the copy constructor instead, which takes over the row without searching.
CLogicToken::CLogicToken(CParseToken const& token) : CParseToken(token), m_pKeyword(nullptr)
{
    TranslateKeywordToken();
}

// Copying the row pointer as it stands is enough, since the row is constant and outlives the
// tokens.
CLogicToken::CLogicToken(CLogicToken const& other) = default;

// The base move takes only the CParseToken part, so other.m_pKeyword can still be read after it.
CLogicToken::CLogicToken(CLogicToken&& other) noexcept
    : CParseToken(std::move(other)), m_pKeyword(other.m_pKeyword)
{
    // Without this the emptied source would still count as a keyword in IsReservedWord and
    // IsAnyIdentifier, which test the pointer.
    other.m_pKeyword = nullptr;
}

CLogicToken& CLogicToken::operator=(CLogicToken const& other) = default;

CLogicToken& CLogicToken::operator=(CLogicToken&& other) noexcept
{
    // Moving a token onto itself must do nothing: the last assignment below would otherwise clear
    // the row just stored.
    if (this != &other) {
        CParseToken::operator=(std::move(other));
        m_pKeyword = other.m_pKeyword;
        other.m_pKeyword = nullptr;
    }
    return *this;
}

CLogicToken::~CLogicToken() = default;

// Halving search over the 81 rows, at most seven comparisons. "IF" is compared with rows 40 (MOD),
// 19 (END_PROGRAM), 29 (ENO), 34 (FOR), 37 (FUNCTION_BLOCK) and 38, where it matches. The order
// must be the one CompareIdentifier uses: "_" sorts before the letters, so F_EDGE stands before
// FALSE and R_EDGE before READ_ONLY.
void CLogicToken::TranslateKeywordToken()
{
    int low = 0;
    int high = kKeywordCount - 1;
    while (low <= high) {
        int const middle = (low + high) / 2;
        int const order = CompareIdentifier(g_LogicKeywords[middle].m_pKeyword);
        if (order < 0) {
            // A negative result means the token sorts before the row. Text that sorts before
            // ACTION ends with high at -1, which stops the loop.
            high = middle - 1;
        } else if (order > 0) {
            low = middle + 1;
        } else {
            // Code and row are set together, so the type no longer says identifier and m_pKeyword
            // tells which word it was.
            SetType(g_LogicKeywords[middle].m_Type);
            m_pKeyword = &g_LogicKeywords[middle];
            // When the loop ends without reaching this point, type and row stay as they were,
            // including a row from an earlier lookup.
            return;
        }
    }
}

// Being a keyword is not enough: POINTER and VOLATILE have rows with the reserved column at 0, so
// the answer for them is false.
bool CLogicToken::IsReservedWord() const
{
    return m_pKeyword != nullptr && m_pKeyword->m_bReserved != 0;
}

bool CLogicToken::IsAnyIdentifier() const
{
    // The lookup replaces the identifier type with the keyword's code, so the type alone would
    // miss keywords.
    return Type() == ParseTokenIdentifier || m_pKeyword != nullptr;
}

bool CLogicToken::IsVarDeclarationToken() const
{
    // Relies on the enum keeping the section openers together. END_VAR (187) lies just outside,
    // and so do modifiers such as CONSTANT (170) and RETAIN (174), although their rows have the
    // variable declaration category.
    return Type() >= LogicKeyword_VAR && Type() <= LogicKeyword_VAR_GLOBAL;
}

bool CLogicToken::IsMagnitudeLiteral() const
{
    int const type = Type();
    return type == LogicTokenInteger || type == LogicTokenReal || type == LogicTokenTimeLiteral;
}

// The words FALSE, TRUE and NULL are listed by keyword code because they are scanned as keywords,
// while BOOL#... has a literal code of its own. A tag reference (143) is not a literal.
bool CLogicToken::IsLiteral() const
{
    switch (Type()) {
    case LogicTokenString:
    case LogicTokenWString:
    case LogicTokenDateLiteral:
    case LogicTokenDateAndTimeLiteral:
    case LogicTokenTimeOfDayLiteral:
    case LogicTokenBoolLiteral:
    case LogicTokenCharLiteral:
    case LogicTokenWCharLiteral:
    case LogicKeyword_FALSE:
    case LogicKeyword_TRUE:
    case LogicKeyword_NULL:
        return true;
    default:
        // Integer, real and TIME codes are left to IsMagnitudeLiteral, so those three are listed
        // in one place.
        return IsMagnitudeLiteral();
    }
}

char const* CLogicToken::GetTokenName(int type)
{
    if (type >= LogicTokenComment && type <= LogicTokenWCharLiteral) {
        // The name array starts at code 128, so 131 reads entry 3, "String". Codes 140 to 143 have
        // null entries and go on to the lookups below.
        char const* const name = g_LogicTokenNames[type - LogicTokenComment];
        if (name != nullptr)
            return name;
    }
    // The class name is needed: this method hides the base one, and an unqualified call would call
    // itself.
    if (char const* const name = CParseToken::GetTokenName(type))
        return name;
    // A walk from the start, because the table is sorted by spelling and not by code. Code 207, if
    // the base has no name for it, gives "IF".
    for (LogicTokenInformation const& row : g_LogicKeywords) {
        if (row.m_Type == type)
            return row.m_pKeyword;
    }
    return nullptr;
}

int CLogicToken::GetTokenCount()
{
    return kKeywordCount;
}

// The index is a position in the table, not a token code: 0 is ACTION and 80 is XOR, while -1 and
// 81 give null. The row stays valid for the whole run and must not be freed.
LogicTokenInformation const* CLogicToken::GetTokenInformation(int index)
{
    if (index < 0 || index >= kKeywordCount)
        return nullptr;
    return &g_LogicKeywords[index];
}
