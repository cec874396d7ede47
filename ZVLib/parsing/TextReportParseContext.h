#pragma once

// Splits a report template into text runs, comments ("<!--" to "-->") and
// processing instructions ("<?" to "?>") for the report generator. Every
// token's text is the exact source text, markers included.
#include "ParseContext.h"
#include "ZVLibExport.h"

class ZVLIB_API TextReportParseContext : public CParseContext {
public:
    // Token types delivered by GetReportToken.
    enum : int {
        ReportTokenText = 200,
        ReportTokenComment = 201,
        ReportTokenInstruction = 202,
    };
    // Marker token types of GetNextReportToken.
    enum : int {
        ReportTokenCommentStart = 210,     // "<!--"
        ReportTokenCommentEnd = 211,       // "-->"
        ReportTokenInstructionStart = 212, // "<?"
        ReportTokenInstructionEnd = 213,   // "?>"
    };

    // Neither the input nor the log is owned.
    TextReportParseContext(CTextInput* source, COutputLog* log);
    ~TextReportParseContext() override;

    // The next template token: a text run (200), a comment (201) or a
    // processing instruction (202), or the end of input (1). A comment or
    // instruction that the input ends inside is marked not terminated.
    // Returns the type.
    int GetReportToken(CParseToken& token);
    // The next raw token (whitespace and line ends included) with the four
    // markers joined into single tokens. Returns the type.
    int GetNextReportToken(CParseToken& token);
};
