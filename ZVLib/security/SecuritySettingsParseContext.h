#pragma once

// The tokenizer of the text rights file: the default token rules plus
// comments. A "#" or ";" that is the first character of its line starts a
// comment running to the end of that line; a ";" anywhere else ends an entry.

#include "ParseContext.h"

class ZVLIB_API CSecuritySettingsParseContext : public CParseContext {
public:
    // Token type of a whole comment line.
    static constexpr int CommentToken = 200;

    // Neither the input nor the log is owned.
    CSecuritySettingsParseContext(CTextInput* source, COutputLog* log);
    ~CSecuritySettingsParseContext() override;

    // The next token that is not whitespace, a line end or a comment; returns
    // its type.
    int GetToken(CParseToken& token);
    // The next token skipping whitespace and line ends; a comment comes back
    // as one token of type CommentToken holding the whole line.
    int GetNextSecuritySettingsToken(CParseToken& token);
    // Error recovery: reads tokens up to and including the next entry end
    // ";" (comments are skipped as a whole); stops before the end of input.
    void SkipPastEntryEnd();
};
