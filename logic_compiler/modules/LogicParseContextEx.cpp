#include "LogicParseContextEx.h"

#include <cstdarg>

#include "CodeCommentList.h"
#include "LogicModule.h"
#include "LogicModuleMap.h"
#include "UseModuleList.h"
#include "VariableDeclarations.h"

// With a null map the arena that is already current is passed on, so such a context selects none
// of its own. The comment and use lists may be null too; entries meant for them are then dropped.
CLogicParseContextEx::CLogicParseContextEx(CLogicModuleMap* map, CodeCommentList* comments, CUseModuleList* uses,
                                           CTextInput* source, COutputLog* log)
    : CLogicParseContext(source, log), m_pModuleMap(map),
      m_ArenaScope(map != nullptr ? map->GetCompileArena() : CCompileArena::Current()), m_pComments(comments),
      m_pUses(uses)
{
}

CLogicParseContextEx::CLogicParseContextEx(CTextInput* source, COutputLog* log)
    : CLogicParseContextEx(nullptr, nullptr, nullptr, source, log)
{
}

CLogicParseContextEx::~CLogicParseContextEx() = default;

int CLogicParseContextEx::GetToken(CLogicToken& token)
{
    for (;;) {
        int const type = NextLexerToken(token);
        if (type == LogicTokenComment || type == LogicTokenCppComment)
            ProcessComment(token);
        else if (type == LogicTokenPragma)
            ProcessToken(token, *this);
        else
            return type;
    }
}

void CLogicParseContextEx::SkipToAfterToken(int type)
{
    CLogicToken token;
    while (GetToken(token) != ParseTokenEOF && token.Type() != type) {
    }
}

// The variable arguments must be ints, count of them. Types after the tenth are ignored, and with
// a count of 0 the text is read to its end. The caller has to check the returned type, since the
// end of input comes back the same way as a match.
CLogicToken CLogicParseContextEx::SkipToToken(int count, ...)
{
    int types[10];
    if (count > 10)
        count = 10;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        types[i] = va_arg(args, int);
    va_end(args);
    CLogicToken token;
    for (;;) {
        int const type = GetToken(token);
        if (type == ParseTokenEOF)
            return token;
        for (int i = 0; i < count; ++i)
            if (types[i] == type)
                return token;
    }
}

void CLogicParseContextEx::SkipToBeforeLogicToken(int type)
{
    CLogicToken token;
    while (GetToken(token) != ParseTokenEOF && token.Type() != type) {
    }
    // At the end of input ReplaceToken drops the token, and the next read meets the end again.
    ReplaceToken(std::move(token));
}

void CLogicParseContextEx::SkipToBeforeLogicToken(int type1, int type2)
{
    CLogicToken token;
    while (GetToken(token) != ParseTokenEOF && token.Type() != type1 && token.Type() != type2) {
    }
    ReplaceToken(std::move(token));
}

void CLogicParseContextEx::GetCurrentComment(std::string& comment)
{
    comment = std::move(m_CurrentComment);
    // A moved-from string has no specified content, so the clear makes sure that one comment
    // describes only one declaration.
    m_CurrentComment.clear();
}

void CLogicParseContextEx::AddCommentToCommentList(CErrorLocationTextRange const& where, std::string const& text)
{
    if (m_pComments != nullptr)
        m_pComments->AddComment(where, text);
}

namespace {

// Direct comparisons accept negative char values, which std::isspace does not, and do not depend
// on the locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string Trim(std::string const& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The earliest task tag at or after from, or npos.
std::size_t FindTaskTag(std::string const& text, std::size_t from)
{
    // npos is the largest size_t, so the one test below also discards tags that were not found.
    std::size_t best = std::string::npos;
    for (char const* tag : {"TODO:", "HACK:", "BUG:"}) {
        std::size_t const at = text.find(tag, from);
        if (at < best)
            best = at;
    }
    return best;
}

} // namespace

void CLogicParseContextEx::ProcessComment(CLogicToken const& token)
{
    std::string const& text = token.Text();
    // The opening goes first, so the star of "(*)" is not counted again as part of a closing. A
    // comment cut off by the end of the text has no closing to remove.
    std::string body = text.size() >= 2 ? text.substr(2) : std::string();
    if (token.Type() == LogicTokenComment && body.size() >= 2 && body.compare(body.size() - 2, 2, "*)") == 0)
        body.erase(body.size() - 2);
    // Each comment replaces the one before, so the last one ahead of a declaration is kept.
    m_CurrentComment = Trim(body);

    std::size_t at = FindTaskTag(text, 0);
    while (at != std::string::npos) {
        std::size_t const next = FindTaskTag(text, at + 1);
        std::size_t const end = next == std::string::npos ? text.size() : next;
        AddCommentToCommentList(token.Location(), text.substr(at, end - at));
        at = next;
    }
}

void CLogicParseContextEx::OnPragmaUSE(std::string const& name, CErrorLocationTextRange const& where)
{
    if (m_pModuleMap == nullptr)
        return;
    CLogicModule* module = m_pModuleMap->UseModule(name, where, *this);
    if (module == nullptr)
        return;
    if (m_pUses != nullptr)
        m_pUses->AddUseModule(name, where, module);
    module->PushModuleIntoScope(m_ScopeStack);
}

// Walks back from the last token and pushes to the front, so the chain keeps reading order while
// subscripts are left out: a := b[i].c gives b . c and true. A single name is put in the chain,
// but the result is false without a '.' or '#'. A ']' with no matching '[' returns false with the
// chain partly filled.
bool CLogicParseContextEx::ExtractIdentifierChain(std::list<CParseToken> const& tokens, std::list<CParseToken>& chain)
{
    bool result = false;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        int const type = it->Type();
        if (type == ']') {
            int depth = 1;
            while (depth > 0) {
                ++it;
                if (it == tokens.rend())
                    return false;
                if (it->Type() == ']')
                    ++depth;
                else if (it->Type() == '[')
                    --depth;
            }
        } else if (type == ParseTokenIdentifier) {
            chain.push_front(*it);
        } else if (type == '.' || type == '#') {
            chain.push_front(*it);
            result = true;
        } else {
            break;
        }
    }
    return result;
}

// A refusal leaves depth unchanged, so it must not be followed by a Leave call.
bool CLogicParseContextEx::Enter(int& depth, CLogicToken const& at)
{
    if (depth >= MaxNestingDepth) {
        LogSyntaxError(at);
        return false;
    }
    ++depth;
    return true;
}

bool CLogicParseContextEx::IsVariableInParse(std::string const& name) const
{
    for (CVariableDeclarations const* vars : m_VariablesInParse)
        if (vars->FindVariableDeclaration(name) != nullptr)
            return true;
    return false;
}
