/*
 * Decides from the first one or two tokens which language a body is written in, then creates the
 * matching block and lets it parse. The tokens are only looked at: the parse state saved before
 * them is restored, so the block's Parse starts at the body's first token. A block whose Parse
 * fails is deleted here, so the caller receives either a parsed block or null.
 */
#include "CodeBlock.h"

#include <strings.h>

#include "CodeBlockIL.h"
#include "CodeBlockSFC.h"
#include "CodeBlockST.h"
#include "LogicParseContextEx.h"

bool CodeBlock::IsSFCToken(CLogicToken const& token)
{
    int const type = token.Type();
    return type == LogicKeyword_INITIAL_STEP || type == LogicKeyword_STEP || type == LogicKeyword_ACTION ||
           type == LogicKeyword_TRANSITION;
}

// Tells an instruction from a Structured Text statement by the second token: "LD x" and "LD 5" are
// instructions, "LD := 5" is not.
bool CodeBlock::IsILTokens(CLogicToken const& first, CLogicToken const& second)
{
    if (!first.IsAnyIdentifier())
        return false;
    int const type = second.Type();
    // A name followed by ':' is taken as a label, whatever the name.
    if (type == ':')
        return true;
    // These continue an assignment, a call or an indexed element, so even an operator name such as
    // ADD in "ADD(" starts Structured Text here.
    if (type == LogicTokenAssign || type == '(' || type == '[')
        return false;
    char const* text = first.Text().c_str();
    bool const operand = second.IsAnyIdentifier() || type == LogicTokenTagReference;
    // These three accept only a name or a tag reference as operand, so "ST 5" is not an
    // instruction while "ST x" is.
    for (char const* name : {"R", "S", "ST"})
        if (strcasecmp(text, name) == 0)
            return operand;
    for (char const* name : {"LD", "ADD", "SUB", "MUL", "DIV", "MOD", "AND", "OR", "XOR"})
        if (strcasecmp(text, name) == 0)
            return operand || second.IsLiteral();
    return false;
}

namespace {

// Charts and Instruction List bodies are compiled by blocks of their own.
CodeBlock* NewChartBlock(CProgramUnit* unit) { return new CodeBlockSFC(unit); }
CodeBlock* NewInstructionListBlock() { return new CodeBlockIL; }

} // namespace

CodeBlock* CodeBlock::ParseNewCodeBlock(CLogicParseContextEx& context, int flags, CProgramUnit* unit)
{
    CParseContext::ParseState state;
    context.SaveState(state);
    CLogicToken first;
    context.GetToken(first);
    CodeBlock* block = nullptr;
    if (IsSFCToken(first)) {
        // A chart where none may be: no block and no message; the caller
        // goes on after the keyword.
        if ((flags & AllowSFC) == 0)
            return nullptr;
        block = NewChartBlock(unit);
    } else {
        // The second token is read only when the first is no chart keyword.
        CLogicToken second;
        context.GetToken(second);
        if (IsILTokens(first, second)) {
            if ((flags & AllowIL) == 0)
                return nullptr;
            block = NewInstructionListBlock();
        } else {
            block = new CodeBlockST;
        }
    }
    context.RestoreState(state);
    if (block == nullptr)
        return nullptr;
    if (!block->Parse(context)) {
        delete block;
        return nullptr;
    }
    return block;
}
