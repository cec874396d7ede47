#pragma once

// The tokenizer of serial mode strings: the default token rules, the mode
// keywords (matched ignoring case) as token types 300 to 309, and
// identifiers joined across "_" ("EVEN_P" is one token).
#include "ParseContext.h"

// Token types of the mode keywords.
enum SerialModeTokenType : int {
    SerialModeTokenBaud = 300,
    SerialModeTokenData = 301,
    SerialModeTokenParity = 302,
    SerialModeTokenStop = 303,
    SerialModeTokenRts = 304,
    SerialModeTokenDtr = 305,
    SerialModeTokenXon = 306,
    SerialModeTokenOcts = 307,
    SerialModeTokenOdsr = 308,
    SerialModeTokenIdsr = 309,
};

class ZVLIB_API CSerialModeStringParser : public CParseContext {
public:
    // Neither the input nor the log is owned.
    CSerialModeStringParser(CTextInput* input, COutputLog* log);
    ~CSerialModeStringParser() override;

    // The next token after whitespace; identifiers take in the identifiers
    // and "_" that directly follow, and a keyword gets its token type.
    // Returns the token's type.
    int GetSerialModeToken(CParseToken& token);
};
