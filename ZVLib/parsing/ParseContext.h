#pragma once

// The tokenizer context of one parse over one text input: the token stream
// with a push-back stack for look-ahead, saved states for backtracking, the
// keyword table, and the error log of the parse with the standard parse
// errors 101 to 109 of the utility library.
//
// The context owns neither the text input nor the output log. It belongs to
// one thread.
#include "ErrorLog.h"
#include "ParseToken.h"
#include "TextInput.h"

#include <cstddef>
#include <list>

class CZVModule;

class ZVLIB_API CParseContext : public CErrorLog {
public:
    struct ParseState {
        CTextInput::Position m_Position;
        std::list<CParseToken> m_Tokens;
    };

    // Messages in the default error language. New lines count as whitespace;
    // both scanner modes 0; no keyword table.
    CParseContext(CTextInput* source, COutputLog* log);
    CParseContext(CParseContext const&) = delete;
    CParseContext& operator=(CParseContext const&) = delete;
    ~CParseContext() override;

    CTextInput* GetSource() const { return m_pSource; }
    // Whether GetNextTokenSkipWS skips end-of-line tokens too.
    void SetNewLineIsWhitespace(bool newLineIsWhitespace) { m_bNewLineIsWhitespace = newLineIsWhitespace; }
    bool GetNewLineIsWhitespace() const { return m_bNewLineIsWhitespace; }
    void SetIdentifierMode(ParseIdentifierMode mode) { m_IdentifierMode = mode; }
    void SetNumericMode(ParseNumericMode mode) { m_NumericMode = mode; }

    // The most recently pushed-back token, else the next token of the source.
    // Returns its type.
    int GetNextToken(CParseToken& token);
    // GetNextToken, skipping whitespace and (while new lines count as
    // whitespace) line ends. Returns the type of the token delivered.
    int GetNextTokenSkipWS(CParseToken& token);
    // Pushes a token back; an end-of-input token is dropped instead (reading
    // on reaches the end again).
    void ReplaceToken(CParseToken&& token);
    // How many tokens are pushed back.
    std::size_t GetPushedBackCount() const { return m_PushedBack.size(); }

    void SaveState(ParseState& state) const;
    void RestoreState(ParseState const& state);

    // Error recovery: reads tokens (whitespace included) up to one of the
    // given types or the end of input and pushes that last token back.
    void SkipToBeforeToken(int type);
    void SkipToBeforeToken(int type1, int type2);

    // Installs a keyword table sorted by strcasecmp order (not owned).
    void SetIdentifierTokens(TokenKeyword const* table, unsigned int count);
    // Gives the token the type of its keyword when its text is in the table
    // (ignoring case); otherwise leaves it unchanged.
    void TranslateIdentifierToken(CParseToken& token) const;

    // Message id of module at the token's range: an error, or a warning when
    // errors are downgraded.
    void LogTokenError(CParseToken const& token, CZVModule const& module, unsigned int id, ...);

    // The standard parse errors. The found text is "End of File" for an
    // end-of-input token, else the token's text.
    void LogUnexpectedTokenError(CParseToken const& token, char const* expected);
    void LogUnexpectedTokenError(CParseToken const& token, char const* a, char const* b);
    void LogUnexpectedTokenError(CParseToken const& token, char const* a, char const* b, char const* c);
    void LogMissingTokenBeforeError(CParseToken const& token, char const* missing);
    void LogMissingTokenAfterError(CParseToken const& token, char const* missing);
    void LogSyntaxError(CParseToken const& token);
    // Always the token's own text.
    void LogUnexpectedExtraTokenError(CParseToken const& token);
    void LogMissingKeywordBeforeError(CParseToken const& token, char const* keyword);
    void LogExpectedOneOfError(CParseToken const& token, char const* list);

private:
    CTextInput* m_pSource;
    bool m_bNewLineIsWhitespace;
    ParseIdentifierMode m_IdentifierMode;
    ParseNumericMode m_NumericMode;
    std::list<CParseToken> m_PushedBack;
    TokenKeyword const* m_pKeywords;
    unsigned int m_KeywordCount;
};
