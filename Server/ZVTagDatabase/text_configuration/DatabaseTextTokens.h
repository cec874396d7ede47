#pragma once

// Token helpers shared by the readers of the text form of tags and of the
// text configuration.
#include "LogicParseContext.h"
#include "LogicToken.h"

namespace DatabaseTextTokens {

// Names in the text are identifiers; a name that is also a keyword of the
// logic language ("Program") arrives as that keyword.
inline bool IsName(CLogicToken const& token)
{
    return token.Type() == ParseTokenIdentifier ||
           (token.Type() >= LogicKeyword_CONFIGURATION && token.Type() <= LogicKeyword_REF_TO);
}

// The next token that is not white space or a comment.
inline int NextToken(CLogicParseContext& context, CLogicToken& token)
{
    for (;;) {
        int const type = context.GetNextLogicTokenAfterWhitespace(token);
        if (type != LogicTokenComment && type != LogicTokenCppComment && type != LogicTokenPragma)
            return type;
    }
}

inline bool ExpectAssign(CLogicParseContext& context)
{
    CLogicToken token;
    if (NextToken(context, token) == LogicTokenAssign)
        return true;
    context.LogUnexpectedTokenError(token, ":=");
    return false;
}

} // namespace DatabaseTextTokens
