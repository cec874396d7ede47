#pragma once

// The compiler's token reader: the logic lexer with comments and pragmas taken
// out of the token stream. Comments become the current comment (a description
// for the next declaration) and task-comment entries; pragmas run through the
// pragma processor (USE). It also holds the scope stack of the parse and
// bounds how deeply the recursive parsers nest.
#include <list>
#include <string>
#include <string_view>

#include "CompileArena.h"
#include "LogicCompilerExport.h"
#include "LogicParseContext.h"
#include "LogicScopeStack.h"
#include "LogicToken.h"
#include "PragmaProcessor.h"

class CLogicModuleMap;
class CodeCommentList;
class CVariableDeclarations;
class CUseModuleList;

class LOGIC_COMPILER_API CLogicParseContextEx : public CLogicParseContext, public CPragmaProcessor {
public:
    // How deeply parentheses, and compound statements, may nest in one another.
    static constexpr int MaxNestingDepth = 256;

    CLogicParseContextEx(CLogicModuleMap* map, CodeCommentList* comments, CUseModuleList* uses, CTextInput* source,
                         COutputLog* log);
    CLogicParseContextEx(CTextInput* source, COutputLog* log);
    ~CLogicParseContextEx() override;

    // The next token that is neither a comment nor a pragma; returns its type.
    int GetToken(CLogicToken& token);
    // Gives a token back, as the lexer's ReplaceToken: it is read again next.
    // The reader keeps one given-back token itself while the lexer holds
    // none; a saved state holds it as the lexer would. Read the compiler's
    // tokens through GetToken and the Skip functions only: the lexer's own
    // readers do not see a kept token.
    void ReplaceToken(CLogicToken&& token);
    // The type of the token GetToken reads next, which stays unread: the same
    // as reading it and giving it back.
    int PeekTokenType();
    void SaveState(ParseState& state);
    void RestoreState(ParseState const& state);
    void SkipToAfterToken(int type);
    // Reads until end of input or a token of one of the count types (at most
    // 10); returns that token, consumed.
    CLogicToken SkipToToken(int count, ...);
    void SkipToBeforeLogicToken(int type);
    void SkipToBeforeLogicToken(int type1, int type2);

    void GetCurrentComment(std::string& comment);
    void ClearCurrentComment() { m_CurrentComment.clear(); }
    void AddCommentToCommentList(CErrorLocationTextRange const& where, std::string const& text);
    void OnPragmaUSE(std::string const& name, CErrorLocationTextRange const& where) override;
    static bool ExtractIdentifierChain(std::list<CParseToken> const& tokens, std::list<CParseToken>& chain);

    CLogicScopeStack& ScopeStack() { return m_ScopeStack; }
    // Variable sections whose names are visible to the rest of the parse:
    // their variables become named items only in the semantic check, but a
    // variable's name written as a type is reported as such at once.
    void AddVariablesInParse(CVariableDeclarations const* vars) { m_VariablesInParse.push_back(vars); }
    // The blocks leave in the reverse order they came, so the search starts
    // from the last: a unit's own block does not walk the module's.
    void RemoveVariablesInParse(CVariableDeclarations const* vars)
    {
        for (auto it = m_VariablesInParse.end(); it != m_VariablesInParse.begin();) {
            if (*--it == vars) {
                m_VariablesInParse.erase(it);
                return;
            }
        }
    }
    bool IsVariableInParse(std::string const& name) const;
    CLogicModuleMap* GetModuleMap() const { return m_pModuleMap; }

    // Nesting bounds: Enter... logs syntax error 106 at the token and returns
    // false when the construct would nest deeper than MaxNestingDepth; a true
    // answer must be matched by the Leave... call.
    bool EnterParenthesis(CLogicToken const& at) { return Enter(m_ParenthesisDepth, at); }
    void LeaveParenthesis() { --m_ParenthesisDepth; }
    bool EnterStatement(CLogicToken const& at) { return Enter(m_StatementDepth, at); }
    void LeaveStatement() { --m_StatementDepth; }

private:
    // The lexer's next token after whitespace (comments and pragmas
    // included): scanned straight from the bytes of a text held in memory
    // where the token allows (LogicParseContextExScan.cpp), otherwise by the
    // lexer; both give the same token.
    int NextLexerToken(CLogicToken& token);
    int ScanDirect(CLogicToken& token, std::string_view text, long long position);
    int ReadPushedBack(CLogicToken& token, std::string_view text, long long position);
    bool ReadHeldToken(CLogicToken& token, std::string_view text, long long position);
    bool RereadHeldToken(std::string_view text, long long position);
    void PassHeldTokenToLexer();
    int ReadByLexer(CLogicToken& token, std::string_view text, long long position, CZVTextLocation const& where,
                    int last);
    // Makes token the scanned one, from where to where plus its length
    // (where is moved to its end).
    void SetScannedToken(CLogicToken& token, int type, std::string_view text, CZVTextLocation& where);

    void ProcessComment(CLogicToken const& token);
    bool Enter(int& depth, CLogicToken const& at);

    CLogicModuleMap* m_pModuleMap;
    // While a context of a map exists, the nodes parsed are cut from the
    // map's arena (CompileArena.h).
    CCompileArenaScope m_ArenaScope;
    CodeCommentList* m_pComments;
    CUseModuleList* m_pUses;
    std::string m_CurrentComment;
    CLogicScopeStack m_ScopeStack;
    std::list<CVariableDeclarations const*> m_VariablesInParse;
    int m_ParenthesisDepth = 0;
    int m_StatementDepth = 0;
    // The given-back token kept by the reader (see ReplaceToken).
    CLogicToken m_HeldToken;
    bool m_bHeldToken = false;
    // The held token has been read again in place (RereadHeldToken): while
    // it is held, nothing moves the text input, so that stays true.
    bool m_bHeldTokenReread = false;
    // Reused by SetScannedToken.
    std::string m_ScannedText;
    CErrorLocationTextRange m_ScannedRange;
};
