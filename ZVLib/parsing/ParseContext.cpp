/*
 * Delivers tokens to a parser from two places: a stack of pushed-back tokens and, once that is
 * empty, the text source. Look-ahead, backtracking and error recovery all work through that stack,
 * so the source position alone does not tell where the parse stands. Keyword lookup is a separate
 * step that the reading methods do not perform. The error methods pick a message and its arguments
 * and pass them to one variadic method, which sets the severity.
 */
#include "ParseContext.h"

#include "UtilityModule.h"
#include "detail/ParseTokenDetail.h"

#include <cstdarg>

namespace {

using ParseTokenDetail::FoundText;

} // namespace

CParseContext::CParseContext(CTextInput* source, COutputLog* log)
    : CErrorLog(log),
      m_pSource(source),
      m_bNewLineIsWhitespace(true),
      m_IdentifierMode(ParseIdentifierLettersAndDigits),
      m_NumericMode(ParseNumericDigitRun),
      m_pKeywords(nullptr),
      m_KeywordCount(0)
{
}

CParseContext::~CParseContext() = default;

int CParseContext::GetNextToken(CParseToken& token)
{
    if (!m_PushedBack.empty()) {
        token = std::move(m_PushedBack.back());
        m_PushedBack.pop_back();
    } else {
        // The scanner modes take effect only here; a token that was pushed back keeps the type and
        // text it was first read with.
        token.Parse(m_pSource, m_IdentifierMode, m_NumericMode);
    }
    return token.Type();
}

int CParseContext::GetNextTokenSkipWS(CParseToken& token)
{
    for (;;) {
        int const type = GetNextToken(token);
        if (type == ParseTokenWhitespace || (type == ParseTokenEndOfLine && m_bNewLineIsWhitespace))
            continue;
        return type;
    }
}

// The stack is last in, first out, so several tokens must go back in reverse reading order: after
// reading A then B, push B, then A.
void CParseContext::ReplaceToken(CParseToken&& token)
{
    if (token.Type() == ParseTokenEOF)
        return;
    m_PushedBack.push_back(std::move(token));
}

// The source position already lies behind the pushed-back tokens, so both must be saved together
// or those tokens would be lost. Modes, keyword table and logged errors are not part of the state.
void CParseContext::SaveState(ParseState& state) const
{
    m_pSource->SavePosition(state.m_Position);
    state.m_Tokens = m_PushedBack;
}

void CParseContext::RestoreState(ParseState const& state)
{
    m_pSource->RestorePosition(state.m_Position);
    m_PushedBack = state.m_Tokens;
}

// The stop token stays next in the stream, so a caller must consume it before skipping again, or
// the second call makes no progress. Types are compared as read, without keyword translation.
void CParseContext::SkipToBeforeToken(int type)
{
    CParseToken token;
    for (;;) {
        int const found = GetNextToken(token);
        if (found == type || found == ParseTokenEOF)
            break;
    }
    ReplaceToken(std::move(token));
}

void CParseContext::SkipToBeforeToken(int type1, int type2)
{
    CParseToken token;
    for (;;) {
        int const found = GetNextToken(token);
        if (found == type1 || found == type2 || found == ParseTokenEOF)
            break;
    }
    ReplaceToken(std::move(token));
}

void CParseContext::SetIdentifierTokens(TokenKeyword const* table, unsigned int count)
{
    m_pKeywords = table;
    m_KeywordCount = table != nullptr ? count : 0;
}

void CParseContext::TranslateIdentifierToken(CParseToken& token) const
{
    // Signed bounds matter: with no keywords high starts at -1 and the loop is skipped, leaving
    // the null table untouched. With 5 entries the first probe is index 2, then 0 or 3.
    int low = 0;
    int high = static_cast<int>(m_KeywordCount) - 1;
    while (low <= high) {
        int const middle = (low + high) / 2;
        int const order = token.CompareIdentifier(m_pKeywords[middle].m_pKeyword);
        if (order < 0) {
            high = middle - 1;
        } else if (order > 0) {
            low = middle + 1;
        } else {
            token.SetType(m_pKeywords[middle].m_Type);
            return;
        }
    }
}

void CParseContext::LogTokenError(CParseToken const& token, CZVModule const& module, unsigned int id, ...)
{
    va_list args;
    va_start(args, id);
    LogVA(GetDowngradeErrorsToWarnings() ? COutputLog::LogTypeWarning : COutputLog::LogTypeError,
          token.Location(), module, id, args);
    va_end(args);
}

void CParseContext::LogUnexpectedTokenError(CParseToken const& token, char const* expected)
{
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_FOUND_EXPECTING, FoundText(token), expected);
}

void CParseContext::LogUnexpectedTokenError(CParseToken const& token, char const* a, char const* b)
{
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_FOUND_EXPECTING_2, FoundText(token), a, b);
}

void CParseContext::LogUnexpectedTokenError(CParseToken const& token, char const* a, char const* b, char const* c)
{
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_FOUND_EXPECTING_3, FoundText(token), a, b, c);
}

void CParseContext::LogMissingTokenBeforeError(CParseToken const& token, char const* missing)
{
    // The missing text precedes the found text here, unlike in the unexpected-token messages; the
    // order must fit the message's placeholders.
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_MISSING_BEFORE, missing, FoundText(token));
}

void CParseContext::LogMissingTokenAfterError(CParseToken const& token, char const* missing)
{
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_MISSING_AFTER, missing, FoundText(token));
}

void CParseContext::LogSyntaxError(CParseToken const& token)
{
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_SYNTAX_ERROR_NEAR, FoundText(token));
}

void CParseContext::LogUnexpectedExtraTokenError(CParseToken const& token)
{
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_EXTRA_TOKEN_IGNORED, token.Text().c_str());
}

void CParseContext::LogMissingKeywordBeforeError(CParseToken const& token, char const* keyword)
{
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_MISSING_KEYWORD_BEFORE, keyword, FoundText(token));
}

void CParseContext::LogExpectedOneOfError(CParseToken const& token, char const* list)
{
    LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_UNEXPECTED_TOKEN_EXPECTED, FoundText(token), list);
}
