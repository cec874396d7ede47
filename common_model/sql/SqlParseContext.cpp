/*
 * Assembles SQL tokens out of the raw tokens of the base tokenizer. GetNextSQLToken takes one
 * token from GetNextTokenEx, and its type picks a Parse method that reads on with GetNextToken,
 * appends what belongs to the lexeme and sets the final type. A raw token that turns out not to
 * belong goes back through ReplaceToken, so the next read starts with it. GetSQLToken sits on top
 * and drops comments. The reserved-word table, given to the base class on construction, turns
 * completed identifiers into reserved-word types.
 */
#include "SqlParseContext.h"

#include <utility>

namespace {

// Sorted as strcasecmp sorts (letters folded to lower case), the order the
// keyword search of the parse context relies on: "_" comes before every
// letter, so CHAR_LENGTH precedes CHARACTER_LENGTH.
TokenKeyword const g_ReservedWords[] = {
    {"ALL", SqlRW_ALL},
    {"AND", SqlRW_AND},
    {"ANY", SqlRW_ANY},
    {"AS", SqlRW_AS},
    {"AVG", SqlRW_AVG},
    {"BETWEEN", SqlRW_BETWEEN},
    {"BOTH", SqlRW_BOTH},
    {"BY", SqlRW_BY},
    {"CASE", SqlRW_CASE},
    {"CAST", SqlRW_CAST},
    {"CHAR_LENGTH", SqlRW_CHAR_LENGTH},
    {"CHARACTER_LENGTH", SqlRW_CHARACTER_LENGTH},
    {"COALESCE", SqlRW_COALESCE},
    {"COUNT", SqlRW_COUNT},
    {"CROSS", SqlRW_CROSS},
    {"CURRENT_CATALOG", SqlRW_CURRENT_CATALOG},
    {"CURRENT_DATE", SqlRW_CURRENT_DATE},
    {"CURRENT_TIME", SqlRW_CURRENT_TIME},
    {"CURRENT_TIMESTAMP", SqlRW_CURRENT_TIMESTAMP},
    {"CURRENT_USER", SqlRW_CURRENT_USER},
    {"DATE", SqlRW_DATE},
    {"DAY", SqlRW_DAY},
    {"DEFAULT", SqlRW_DEFAULT},
    {"DELETE", SqlRW_DELETE},
    {"DISTINCT", SqlRW_DISTINCT},
    {"ELSE", SqlRW_ELSE},
    {"END", SqlRW_END},
    {"ESCAPE", SqlRW_ESCAPE},
    {"EXCEPT", SqlRW_EXCEPT},
    {"EXISTS", SqlRW_EXISTS},
    {"EXTRACT", SqlRW_EXTRACT},
    {"FALSE", SqlRW_FALSE},
    {"FETCH", SqlRW_FETCH},
    {"FOR", SqlRW_FOR},
    {"FROM", SqlRW_FROM},
    {"FULL", SqlRW_FULL},
    {"GROUP", SqlRW_GROUP},
    {"HOUR", SqlRW_HOUR},
    {"IN", SqlRW_IN},
    {"INNER", SqlRW_INNER},
    {"INSERT", SqlRW_INSERT},
    {"INTERSECT", SqlRW_INTERSECT},
    {"INTERVAL", SqlRW_INTERVAL},
    {"INTO", SqlRW_INTO},
    {"IS", SqlRW_IS},
    {"JOIN", SqlRW_JOIN},
    {"LEADING", SqlRW_LEADING},
    {"LEFT", SqlRW_LEFT},
    {"LIKE", SqlRW_LIKE},
    {"MAX", SqlRW_MAX},
    {"MIN", SqlRW_MIN},
    {"MINUTE", SqlRW_MINUTE},
    {"MONTH", SqlRW_MONTH},
    {"NATURAL", SqlRW_NATURAL},
    {"NOT", SqlRW_NOT},
    {"NULL", SqlRW_NULL},
    {"NULLIF", SqlRW_NULLIF},
    {"OCTET_LENGTH", SqlRW_OCTET_LENGTH},
    {"OFFSET", SqlRW_OFFSET},
    {"ON", SqlRW_ON},
    {"ONLY", SqlRW_ONLY},
    {"OR", SqlRW_OR},
    {"ORDER", SqlRW_ORDER},
    {"OUTER", SqlRW_OUTER},
    {"PERCENT", SqlRW_PERCENT},
    {"POSITION", SqlRW_POSITION},
    {"RIGHT", SqlRW_RIGHT},
    {"ROW", SqlRW_ROW},
    {"ROWS", SqlRW_ROWS},
    {"SECOND", SqlRW_SECOND},
    {"SELECT", SqlRW_SELECT},
    {"SET", SqlRW_SET},
    {"SOME", SqlRW_SOME},
    {"SUBSTRING", SqlRW_SUBSTRING},
    {"SUM", SqlRW_SUM},
    {"THEN", SqlRW_THEN},
    {"TIME", SqlRW_TIME},
    {"TIMESTAMP", SqlRW_TIMESTAMP},
    {"TO", SqlRW_TO},
    {"TRAILING", SqlRW_TRAILING},
    {"TRIM", SqlRW_TRIM},
    {"TRUE", SqlRW_TRUE},
    {"UNION", SqlRW_UNION},
    {"UNKNOWN", SqlRW_UNKNOWN},
    {"UPDATE", SqlRW_UPDATE},
    {"USING", SqlRW_USING},
    {"VALUES", SqlRW_VALUES},
    {"WHEN", SqlRW_WHEN},
    {"WHERE", SqlRW_WHERE},
    {"YEAR", SqlRW_YEAR},
};

constexpr unsigned g_ReservedWordCount = sizeof g_ReservedWords / sizeof g_ReservedWords[0];
// 246 - 157 + 1 = 90 rows. This catches a word added to only the table or only the enum, but not a
// row placed out of sort order.
static_assert(g_ReservedWordCount == SqlTokenLastReservedWord - SqlTokenFirstReservedWord + 1);

// Only the single letter counts, in either case: in UX&'a' the word is UX, so no Unicode literal
// starts there.
bool IsUnicodePrefix(CParseToken const& token)
{
    return token.Type() == ParseTokenIdentifier && (token.Text() == "U" || token.Text() == "u");
}

} // namespace

CSqlParseContext::CSqlParseContext(CTextInput* source, COutputLog* log)
    : ParseContextEx(source, log, OptionSingleQuoteStrings | OptionDoubleQuoteStrings)
{
    // The base class gets the static table itself, which lives as long as the program and so
    // outlasts every context.
    SetIdentifierTokens(g_ReservedWords, g_ReservedWordCount);
}

CSqlParseContext::~CSqlParseContext() = default;

TokenKeyword const* CSqlParseContext::GetReservedWords(unsigned int& count)
{
    count = g_ReservedWordCount;
    return g_ReservedWords;
}

int CSqlParseContext::GetNextSQLToken(CParseToken& token)
{
    int const type = GetNextTokenEx(token);
    switch (type) {
    case ParseTokenIdentifier:
        // A lone U needs two more raw tokens to tell what it is: U&'x' is one literal, while U&x
        // is the identifier U, then "&", then x. Without the quote, control falls through to
        // ParseIdentifier below.
        if (IsUnicodePrefix(token)) {
            CParseToken ampersand;
            if (GetNextToken(ampersand) == '&') {
                CParseToken quote;
                int const quoteType = GetNextToken(quote);
                if (quoteType == '"' || quoteType == '\'') {
                    ParseUnicodeStringOrIdentifier(token, std::move(ampersand), std::move(quote));
                    return token.Type();
                }
                // Given back in reverse, the quote before the ampersand, so that they are read
                // again in source order.
                ReplaceToken(std::move(quote));
            }
            ReplaceToken(std::move(ampersand));
        }
        ParseIdentifier(token);
        break;
    // A leading "_" arrives as a one-character token with that character as its type; here it
    // starts an identifier.
    case '_':
        ParseIdentifier(token);
        break;
    case ParseTokenNumeric:
        ParseNumericLiteral(token);
        break;
    // For "-", "/" and "|" alike, a character without its partner keeps its own type, and the
    // token read to look for the partner is given back.
    case '-':
        if (AppendIf(token, '-')) {
            token.SetType(SqlTokenSimpleComment);
            ParseSimpleComment(token);
        }
        break;
    case '/':
        if (AppendIf(token, '*')) {
            token.SetType(SqlTokenBracketedComment);
            ParseBracketedComment(token);
        }
        break;
    case '|':
        if (AppendIf(token, '|'))
            token.SetType(SqlTokenConcatenation);
        break;
    default:
        break;
    }
    // Asked of the token again, because the branches above may have changed the type that
    // GetNextTokenEx returned.
    return token.Type();
}

int CSqlParseContext::GetSQLToken(CParseToken& token)
{
    // Each round overwrites the token, so several comments in a row vanish. The end of the text
    // has a type of its own and ends the loop.
    for (;;) {
        int const type = GetNextSQLToken(token);
        if (type != SqlTokenSimpleComment && type != SqlTokenBracketedComment)
            return type;
    }
}

bool CSqlParseContext::AppendIf(CParseToken& token, int type)
{
    CParseToken next;
    if (GetNextToken(next) == type) {
        token.Append(next);
        return true;
    }
    ReplaceToken(std::move(next));
    return false;
}

void CSqlParseContext::ParseUnicodeStringOrIdentifier(CParseToken& token, CParseToken&& ampersand, CParseToken&& quote)
{
    int const quoteType = quote.Type();
    // The prefix and the quote stay in the token's text: CSqlUnicodeParser::GetString reads past
    // exactly these three characters before it takes the content.
    token.Append(ampersand);
    token.Append(quote);
    // The first quote ends it: the escapes are read later, by CSqlUnicodeParser.
    CompleteString(token, quoteType, quoteType == '"' ? SqlTokenUnicodeDelimitedIdentifier : SqlTokenUnicodeString,
                   false);
}

void CSqlParseContext::ParseIdentifier(CParseToken& token)
{
    // Needed for a "_" start, whose type is still that character.
    token.SetType(ParseTokenIdentifier);
    // The word must be complete before it is looked up: CHAR_LENGTH is found in the table only as
    // a whole.
    CompleteExtendedIdentifier(token);
    TranslateIdentifierToken(token);
}

// Starts as an integer and becomes real on a "." or an exponent. 12.5e-3 is joined from 12, ".",
// 5, e, "-" and 3; "12." is real as well, since the digits after the point are optional.
void CSqlParseContext::ParseNumericLiteral(CParseToken& token)
{
    token.SetType(SqlTokenInteger);
    if (AppendIf(token, '.')) {
        token.SetType(SqlTokenReal);
        AppendIf(token, ParseTokenNumeric);
    }
    CParseToken exponent;
    if (GetNextToken(exponent) == ParseTokenIdentifier && exponent.IsNumberExponent()) {
        // A lone "e" may still be followed by a sign and digits. In 2e10 the exponent word already
        // holds its digits, so no sign is looked for, and in 2e10-3 the "-" is left for the next
        // token.
        bool const bare = exponent.Text().size() == 1;
        token.Append(exponent);
        token.SetType(SqlTokenReal);
        if (bare)
            ParseOptionalSign(token);
        AppendIf(token, ParseTokenNumeric);
    } else {
        // A word that is no exponent, or any other token, belongs to whatever follows the number.
        ReplaceToken(std::move(exponent));
    }
}

void CSqlParseContext::ParseOptionalSign(CParseToken& token)
{
    // At most one sign is taken: "-" is tried only when there is no "+".
    if (!AppendIf(token, '+'))
        AppendIf(token, '-');
}

void CSqlParseContext::ParseSimpleComment(CParseToken& token)
{
    CParseToken part;
    for (;;) {
        int const partType = GetNextToken(part);
        if (partType == ParseTokenEOF || partType == ParseTokenEndOfLine) {
            // The line end is not part of the comment; given back, it is the next raw token read.
            ReplaceToken(std::move(part));
            return;
        }
        token.Append(part);
    }
}

void CSqlParseContext::ParseBracketedComment(CParseToken& token)
{
    CParseToken part;
    for (;;) {
        int const partType = GetNextToken(part);
        if (partType == ParseTokenEOF) {
            // The text ran out before the end mark: what was read stays in the token, which is
            // flagged instead of reported here.
            token.SetNotTerminated();
            return;
        }
        token.Append(part);
        // "**/" ends the comment too: a "*" that is not followed by "/" is
        // given back so that it can start the end mark itself.
        if (partType == '*' && AppendIf(token, '/'))
            return;
    }
}

bool CSqlParseContext::IsIdentifierToken(CParseToken const& token)
{
    // ParseIdentifier gives reserved words their own types, so a bare SELECT fails this test while
    // "SELECT" in double quotes passes.
    int const type = token.Type();
    return type == ParseTokenIdentifier || type == ParseTokenDoubleQuoteString ||
           type == SqlTokenUnicodeDelimitedIdentifier;
}

char const* CSqlParseContext::GetTokenName(int type)
{
    switch (type) {
    case SqlTokenInteger:
        return "SQLInteger";
    case SqlTokenReal:
        return "SQLReal";
    case SqlTokenSimpleComment:
        return "SimpleComment";
    case SqlTokenBracketedComment:
        return "BracketedComment";
    case SqlTokenConcatenation:
        return "Concatenation";
    case SqlTokenUnicodeString:
        return "Unicode Character String Literal";
    case SqlTokenUnicodeDelimitedIdentifier:
        return "Unicode Delimited Identifier";
    default:
        break;
    }
    // Has to come after the switch, which names 150 to 156; what remains below 157 belongs to the
    // base tokenizer.
    if (type >= SqlTokenFirstReservedWord)
        return "ReservedWord";
    return GetTokenExName(type);
}
