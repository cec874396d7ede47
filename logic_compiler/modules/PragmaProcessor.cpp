#include "PragmaProcessor.h"

#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "ParseContext.h"
#include "TextInputFromParseTokens.h"

namespace {

char const* TokenText(CParseToken const& token)
{
    return token.Type() == ParseTokenEOF ? "End of File" : token.Text().c_str();
}

} // namespace

void CPragmaProcessor::ProcessToken(CParseToken const& pragma, CErrorLog& log)
{
    TextInputFromParseTokens input;
    input.AddToken(pragma);
    CParseContext context(&input, nullptr);
    CParseToken token;
    context.GetNextTokenSkipWS(token);   // the opening brace
    for (;;) {
        ProcessPragmaDirective(context, log);
        context.GetNextTokenSkipWS(token);
        // For {USE "A", USE "B"} the comma after "A" starts a second round and the closing brace
        // after "B" ends the loop. Any other token ends it too, without a message.
        if (token.Type() != ',')
            break;
    }
}

void CPragmaProcessor::ProcessPragmaDirective(CParseContext& context, CErrorLog& log)
{
    CParseToken token;
    context.GetNextTokenSkipWS(token);
    if (token.Type() == ParseTokenIdentifier && token.EqualIdentifier("USE")) {
        ProcessPragmaDirectiveUse(context, log);
        return;
    }
    if (token.Type() == ParseTokenIdentifier)
        log.LogWarning(token.Location(), g_LogicCompilerModule, LC_MSG_PRAGMA_NOT_SUPPORTED, token.Text().c_str());
    else
        log.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_PRAGMA_UNEXPECTED_TOKEN, TokenText(token));
    SkipBadPragmaTokens(context, token);
}

void CPragmaProcessor::ProcessPragmaDirectiveUse(CParseContext& context, CErrorLog& log)
{
    CParseToken token;
    context.GetNextTokenSkipWS(token);
    if (token.Type() == ',' || token.Type() == '}') {
        log.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_PRAGMA_MISSING_ARGUMENT, "USE");
        // With {USE , USE "B"} the comma goes back, so the loop still reaches the second
        // directive.
        context.ReplaceToken(std::move(token));
        return;
    }
    if (token.Type() != '"') {
        log.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_PRAGMA_UNEXPECTED_TOKEN, TokenText(token));
        SkipBadPragmaTokens(context, token);
        return;
    }
    CErrorLocationTextRange where = token.Location();
    std::string name;
    for (;;) {
        CParseToken part;
        // Whitespace is not skipped here, so blanks between the quotes stay part of the name.
        context.GetNextToken(part);
        if (part.Type() == ParseTokenEOF) {
            log.LogError(part.Location(), g_LogicCompilerModule, LC_MSG_PRAGMA_UNEXPECTED_TOKEN, "End of File");
            return;
        }
        where.SetEnd(part.Location().GetEnd());
        if (part.Type() == '"')
            break;
        name += part.Text();
    }
    OnPragmaUSE(name, where);
}

void CPragmaProcessor::SkipBadPragmaTokens(CParseContext& context, CParseToken& token)
{
    for (;;) {
        context.GetNextTokenSkipWS(token);
        if (token.Type() == ParseTokenEOF || token.Type() == ',' || token.Type() == '}')
            break;
    }
    // The delimiter is only peeked at; ProcessToken has to read it again.
    context.ReplaceToken(std::move(token));
}
