#pragma once

// A parse context that can also assemble single-quoted strings,
// double-quoted strings (a doubled quote inside stands for one quote) and
// extended identifiers (identifier parts joined by "_" and digits).
#include "ParseContext.h"

// Token types of the assembled strings.
enum ParseTokenExType : int {
    ParseTokenSingleQuoteString = 130,
    ParseTokenDoubleQuoteString = 131,
};

class ZVLIB_API ParseContextEx : public CParseContext {
public:
    // Bits of the options.
    enum : int {
        OptionSingleQuoteStrings = 1,
        OptionDoubleQuoteStrings = 2,
        OptionExtendedIdentifiers = 4,
    };

    ParseContextEx(CTextInput* source, COutputLog* log, int options);

    int GetOptions() const { return m_Options; }

    // GetNextTokenSkipWS, then completes a string or extended identifier as
    // the options allow. A string's text is its exact source text, quotes
    // included; one cut by the end of input is marked not terminated.
    // Returns the final type.
    int GetNextTokenEx(CParseToken& token);

    // "SingleQuoteString", "DoubleQuoteString", else CParseToken's names.
    static char const* GetTokenExName(int type);
    // The content of a single-quoted string token: the quotes dropped and
    // each doubled quote made one.
    static void SingleQuoteStringContentFromToken(CParseToken const& token, std::string& out);

protected:
    // Gives token the type and appends raw tokens up to and with the closing
    // quote; with doubledQuotes, a quote followed directly by another stands
    // for one and the string goes on. Cut by the end of input, the token is
    // marked not terminated.
    void CompleteString(CParseToken& token, int quote, int type, bool doubledQuotes = true);
    // Appends the raw "_", identifier and number tokens that follow.
    void CompleteExtendedIdentifier(CParseToken& token);

private:
    int m_Options;
};
