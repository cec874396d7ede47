// The module's side of the editor queries: the unit at a line, the names
// visible there, and the auto-completion candidates after the tokens before
// the cursor.
#include <strings.h>

#include "CodeQueryNamedItems.h"
#include "LogicModule.h"
#include "LogicScopeStack.h"
#include "LogicToken.h"
#include "ModuleTypesAndVars.h"
#include "ProgramUnit.h"
#include "VariableDeclarations.h"

namespace {

// Kind masks: one bit per NamedItemType; bit 30 stands for the statement
// keywords and bit 31 for the module-level keywords.
constexpr int MaskNone = 0;
// The value doesn't fit a positive int, so it is written as unsigned and cast; bit 31 becomes the
// sign bit.
constexpr int MaskModuleKeywords = static_cast<int>(0x80000000u);
constexpr int MaskValues = 0x200011C4;
constexpr int MaskStatements = 0x40002AC0;
constexpr int MaskTypes = 0x1001F;
// Bits 6 and 7; MaskValues and MaskStatements contain both, so these kinds are offered in those
// places too.
constexpr int MaskVariables = 0xC0;

// True for a token that an operand follows, as in "a +" or "f(". Single-character tokens have
// their character as type.
bool IsValueOperator(int type)
{
    switch (type) {
    case ParseTokenRange:
    case ParseTokenGreaterEqual:
    case ParseTokenLessEqual:
    case ParseTokenNotEqual:
    case '(':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case '[':
    case LogicTokenAssign:
    case LogicKeyword_MOD:
    case LogicKeyword_AND:
    case LogicKeyword_OR:
    case LogicKeyword_XOR: return true;
    default: return false;
    }
}

// Tokens that come from an editor are plain parse tokens: keywords are
// known by their text.
int TypeOf(CParseToken const& token)
{
    // The keyword is translated in a copy; the caller's token keeps its type.
    CLogicToken logic(token);
    logic.TranslateKeywordToken();
    return logic.Type();
}

void AddKeywords(int mask, CCodeQueryNamedItems& items)
{
    // Tested as unsigned because bit 31 is the sign of an int. MaskStatements (0x40002AC0) has bit
    // 30 and brings the six statement keywords; MaskTypes (0x1001F) has neither bit and brings
    // none.
    if ((static_cast<unsigned>(mask) & 0x40000000u) != 0)
        for (char const* keyword : {"IF", "CASE", "WHILE", "REPEAT", "RETURN", "EXIT"})
            items.AddKeyword(keyword);
    if ((static_cast<unsigned>(mask) & 0x80000000u) != 0)
        for (char const* keyword : {"TYPE", "VAR_GLOBAL", "PROGRAM", "FUNCTION", "FUNCTION_BLOCK"})
            items.AddKeyword(keyword);
}

} // namespace

CProgramUnit* CLogicModule::FindProgramUnitByLine(int line) const
{
    for (CProgramUnit* unit : m_Units)
        if (unit->GetLocation().IsLineInLocation(line))
            return unit;
    return nullptr;
}

CNamedItem* CLogicModule::QueryNamedItemInScopeAtLine(CLogicScopeStack& scope, int line, std::string const& name) const
{
    PushModuleIntoScope(scope);
    CProgramUnit* unit = FindProgramUnitByLine(line);
    // The unit's variables go on top of the module's names and come off first; the caller's stack
    // ends up as it was.
    if (unit != nullptr)
        unit->GetVars()->AddToScopeStack(scope);
    CNamedItem* item = scope.FindNamedItem(name);
    if (unit != nullptr)
        unit->GetVars()->RemoveFromScopeStack(scope);
    PopModuleFromScope(scope);
    return item;
}

bool CLogicModule::QueryReferencesTo(CLogicScopeStack& scope, int line, std::string const& name, COutputLog& log) const
{
    CNamedItem* item = QueryNamedItemInScopeAtLine(scope, line, name);
    if (item == nullptr)
        return false;
    scope.GetReferencesTo(item, log);
    // In a FUNCTION its own name is the return value; the calls of the
    // function are references to the same name.
    CProgramUnit* unit = FindProgramUnitByLine(line);
    // For a FUNCTION Foo, a query for "foo" inside it finds the return variable, whose references
    // are logged above; this adds those made to the function itself.
    if (unit != nullptr && unit->GetType() == LogicKeyword_FUNCTION && item->IsVariable() &&
        strcasecmp(unit->GetName().c_str(), name.c_str()) == 0 && unit->GetNamedItem() != nullptr)
        unit->GetNamedItem()->GetReferencesTo(log);
    return true;
}

void CLogicModule::QueryNamedItems(int kindMask, unsigned int build, CCodeQueryNamedItems& items) const
{
    // Covers the module's TYPE and VAR blocks; variables declared inside units and names from used
    // modules are not included.
    for (ModuleTypesAndVars const* block : m_Declarations)
        block->QueryNamedItems(kindMask, build, items);
}

void CLogicModule::QueryNamesForAutoComplete(unsigned int build, CLogicScopeStack& scope, int line,
                                             std::list<CParseToken> const& tokens, bool,
                                             CCodeQueryNamedItems& items) const
{
    PushModuleIntoScope(scope);
    CProgramUnit* unit = FindProgramUnitByLine(line);
    bool betweenVarsAndCode = false, inCode = false;
    if (unit != nullptr) {
        betweenVarsAndCode = unit->IsLineBetweeenVariablesAndCode(line);
        inCode = unit->IsLineWithinCode(line);
        unit->GetVars()->AddToScopeStack(scope);
    }

    CParseToken const* deciding = nullptr;
    if (!tokens.empty()) {
        deciding = &tokens.back();
        // A trailing identifier may be the name being typed, so the token before it decides. For
        // "x := co" that is the assignment, which gives MaskValues; an identifier standing alone
        // decides itself and matches no case below.
        if (tokens.back().Type() == ParseTokenIdentifier && tokens.size() > 1)
            deciding = &*std::prev(tokens.end(), 2);
    }
    bool const code = inCode || betweenVarsAndCode;
    int mask = MaskNone;
    int const type = deciding != nullptr ? TypeOf(*deciding) : ParseTokenEOF;
    // At the start, or after a finished declaration, only a new module-level declaration can
    // follow.
    if (deciding == nullptr || type == LogicKeyword_END_TYPE || type == LogicKeyword_END_PROGRAM ||
        type == LogicKeyword_END_FUNCTION || type == LogicKeyword_END_FUNCTION_BLOCK) {
        mask = MaskModuleKeywords;
    } else if (IsValueOperator(type)) {
        mask = MaskValues;
    } else if (type == ':') {
        // In code a colon ends a label, as in CASE, and a statement follows; in a declaration it
        // comes before the type.
        if (code) {
            mask = MaskStatements;
        } else {
            mask = MaskTypes;
            items.AddKeyword("STRUCT");
            items.AddKeyword("ARRAY");
        }
    } else if (type == ';') {
        // After a semicolon among declarations the user makes up a new name, so there is nothing
        // to offer.
        mask = code ? MaskStatements : MaskNone;
    } else if (type == '@' || type == LogicTokenOutputAssign) {
        mask = MaskVariables;
    } else if (type == LogicKeyword_END_VAR && unit != nullptr) {
        // Inside a unit either another VAR block or the first statement may come next, so both are
        // offered. After an END_VAR outside a unit the mask stays empty.
        mask = MaskStatements;
        for (char const* keyword : {"VAR_INPUT", "VAR_OUTPUT", "VAR_TEMP", "VAR"})
            items.AddKeyword(keyword);
    }
    // Must run before the scope is unwound below, since the candidates come from what is pushed
    // now.
    scope.QueryNamesForAutoComplete(mask, build, items);
    AddKeywords(mask, items);

    if (unit != nullptr)
        unit->GetVars()->RemoveFromScopeStack(scope);
    PopModuleFromScope(scope);
}
