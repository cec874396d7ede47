/*
 * Divides a text report into whole comments, whole instructions and the runs of text between them.
 * GetNextReportToken joins base tokens into the delimiters and pushes back those that do not fit.
 * GetReportToken reads on to the matching end delimiter, or gathers text up to an opening
 * delimiter, which it pushes back for the next call.
 */
#include "TextReportParseContext.h"

#include <utility>

TextReportParseContext::TextReportParseContext(CTextInput* source, COutputLog* log) : CParseContext(source, log)
{
}

TextReportParseContext::~TextReportParseContext() = default;

int TextReportParseContext::GetNextReportToken(CParseToken& token)
{
    int const type = GetNextToken(token);
    switch (type) {
    case '<': {
        CParseToken second;
        int const secondType = GetNextToken(second);
        if (secondType == '?') {
            token.Append(second);
            token.SetType(ReportTokenInstructionStart);
            return ReportTokenInstructionStart;
        }
        if (secondType == '!') {
            CParseToken third;
            if (GetNextToken(third) == '-') {
                CParseToken fourth;
                if (GetNextToken(fourth) == '-') {
                    // Appended only once all four tokens match; until then token is still the
                    // plain "<" that a failed attempt returns.
                    token.Append(second);
                    token.Append(third);
                    token.Append(fourth);
                    token.SetType(ReportTokenCommentStart);
                    return ReportTokenCommentStart;
                }
                // The token read last goes back first, so that after a failed "<!-x" the tokens
                // are read again as "!", "-", "x".
                ReplaceToken(std::move(fourth));
            }
            ReplaceToken(std::move(third));
        }
        ReplaceToken(std::move(second));
        return type;
    }
    case '?': {
        CParseToken second;
        if (GetNextToken(second) == '>') {
            token.Append(second);
            token.SetType(ReportTokenInstructionEnd);
            return ReportTokenInstructionEnd;
        }
        ReplaceToken(std::move(second));
        return type;
    }
    case '-': {
        CParseToken second;
        if (GetNextToken(second) == '-') {
            CParseToken third;
            // For "--->" the third token is another "-", so a single "-" is returned and the next
            // call finds "-->".
            if (GetNextToken(third) == '>') {
                token.Append(second);
                token.Append(third);
                token.SetType(ReportTokenCommentEnd);
                return ReportTokenCommentEnd;
            }
            ReplaceToken(std::move(third));
        }
        ReplaceToken(std::move(second));
        return type;
    }
    default:
        // An opening delimiter pushed back by GetReportToken arrives here already joined and keeps
        // its type.
        return type;
    }
}

int TextReportParseContext::GetReportToken(CParseToken& token)
{
    int const type = GetNextReportToken(token);
    if (type == ParseTokenEOF)
        return ParseTokenEOF;

    if (type == ReportTokenCommentStart || type == ReportTokenInstructionStart) {
        // Each kind ends only at its own delimiter, so a "?>" or a second "<!--" inside a comment
        // is content.
        int const endType = type == ReportTokenCommentStart ? ReportTokenCommentEnd : ReportTokenInstructionEnd;
        int const resultType = type == ReportTokenCommentStart ? ReportTokenComment : ReportTokenInstruction;
        for (;;) {
            CParseToken next;
            int const nextType = GetNextReportToken(next);
            if (nextType == ParseTokenEOF) {
                token.SetNotTerminated();
                break;
            }
            token.Append(next);
            if (nextType == endType)
                break;
        }
        // Also reached when the end delimiter is missing, so a cut comment still has the comment
        // type.
        token.SetType(resultType);
        return resultType;
    }

    // A stray "-->" or "?>" outside its construct counts as text, whether it comes first or later.
    for (;;) {
        CParseToken next;
        int const nextType = GetNextReportToken(next);
        if (nextType == ParseTokenEOF)
            break;
        if (nextType == ReportTokenCommentStart || nextType == ReportTokenInstructionStart) {
            ReplaceToken(std::move(next));
            break;
        }
        token.Append(next);
    }
    token.SetType(ReportTokenText);
    return ReportTokenText;
}
