#pragma once

// The tokens of a variable expression: the logic lexer's tokens after
// whitespace, with comments skipped.
#include "LogicParseContext.h"
#include "LogicToken.h"

inline int NextExpressionToken(CLogicParseContext& context, CLogicToken& token)
{
    for (;;) {
        int const type = context.GetNextLogicTokenAfterWhitespace(token);
        if (type != LogicTokenComment && type != LogicTokenCppComment)
            return type;
    }
}
