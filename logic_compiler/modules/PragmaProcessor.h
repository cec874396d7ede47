#pragma once

// Executes the directives of a pragma token ({ ... }): one or more directives
// separated by commas. The only directive is USE "module".
#include <string>

#include "LogicCompilerExport.h"

class CErrorLocationTextRange;
class CErrorLog;
class CParseContext;
class CParseToken;

class LOGIC_COMPILER_API CPragmaProcessor {
public:
    virtual ~CPragmaProcessor() = default;

    virtual void OnPragmaUSE(std::string const& name, CErrorLocationTextRange const& where) = 0;

    void ProcessToken(CParseToken const& pragma, CErrorLog& log);
    void ProcessPragmaDirective(CParseContext& context, CErrorLog& log);
    void ProcessPragmaDirectiveUse(CParseContext& context, CErrorLog& log);
    void SkipBadPragmaTokens(CParseContext& context, CParseToken& token);
};
