/*
 * Reads the rights file as tokens and sorts comments out by position. GetToken loops over
 * GetNextSecuritySettingsToken, which folds a comment line into one token, so the parsers never
 * meet comments. Tokens read too far go back through ReplaceToken.
 */
#include "SecuritySettingsParseContext.h"

CSecuritySettingsParseContext::CSecuritySettingsParseContext(CTextInput* source, COutputLog* log)
    : CParseContext(source, log)
{
    SetNewLineIsWhitespace(true);
}

CSecuritySettingsParseContext::~CSecuritySettingsParseContext() = default;

int CSecuritySettingsParseContext::GetToken(CParseToken& token)
{
    int type;
    do {
        type = GetNextSecuritySettingsToken(token);
    } while (type == CommentToken);
    return type;
}

int CSecuritySettingsParseContext::GetNextSecuritySettingsToken(CParseToken& token)
{
    int const type = GetNextTokenSkipWS(token);
    // Only column 1 makes a comment: in "Bob: World=Write;" the ";" stands in column 17 and is
    // returned as the entry end.
    if ((type != '#' && type != ';') || token.Location().GetStart().GetColumn() != 1)
        return type;
    // A comment: every further token that starts on the same line.
    int const line = token.Location().GetStart().GetLine();
    token.SetType(CommentToken);
    CParseToken next;
    for (;;) {
        int const nextType = GetNextToken(next);
        if (nextType == ParseTokenEOF || next.Location().GetStart().GetLine() != line) {
            // This token belongs to the next read; dropping it would lose the start of the next
            // entry or the end of input.
            ReplaceToken(std::move(next));
            break;
        }
        token.Append(next);
    }
    return CommentToken;
}

void CSecuritySettingsParseContext::SkipPastEntryEnd()
{
    CParseToken token;
    for (;;) {
        int const type = GetToken(token);
        if (type == ';')
            return;
        if (type == ParseTokenEOF) {
            ReplaceToken(std::move(token));
            return;
        }
    }
}
