/*
 * Compiles a standalone text of variable sections and one code block into opcodes that end in
 * OP_RET. Parsing fills m_pVars and m_pCode, SemanticCheck checks the code with those variables in
 * scope and then gives them storage, and GenerateOpCodes reads the resulting sizes and initial
 * data. The calls must come in that order, and the last two need a parse that produced a code
 * block.
 */
#include "VariablesAndCodeBlock.h"

#include <vector>

#include "CodeBlock.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "VariableDeclarations.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

CVariablesAndCodeBlock::CVariablesAndCodeBlock() : m_pVars(new CVariableDeclarations(ScopeCodeBlock)) {}

CVariablesAndCodeBlock::~CVariablesAndCodeBlock()
{
    delete m_pCode;
    delete m_pVars;
}

bool CVariablesAndCodeBlock::ParseNewVariablesAndCodeBlock(CLogicParseContextEx& context, CVariablesAndCodeBlock*& out)
{
    out = nullptr;
    CLogicToken token;
    if (context.GetToken(token) == ParseTokenEOF)
        return true;
    // The token read to detect an empty text goes back, so that the parse below starts at the
    // first token.
    context.ReplaceToken(std::move(token));
    auto* block = new CVariablesAndCodeBlock;
    // The error count belongs to the context, so an error logged there before this call also
    // discards the block.
    if (block->ParseVariablesAndCodeBlock(context) && context.GetErrorCount() < 1) {
        out = block;
        return true;
    }
    delete block;
    return false;
}

bool CVariablesAndCodeBlock::ParseVariablesAndCodeBlock(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    m_Location = token.Location();
    while (token.IsVarDeclarationToken()) {
        m_pVars->ParseVariableDeclaration(context, token);
        context.GetToken(token);
    }
    // The loop stops on the first token that opens no variable section. It belongs to the code, so
    // it is put back.
    context.ReplaceToken(std::move(token));
    m_pCode = CodeBlock::ParseNewCodeBlock(context, CodeBlock::AllowST | CodeBlock::AllowIL, nullptr);
    if (m_pCode == nullptr)
        return false;
    context.GetToken(token);
    if (token.Type() != ParseTokenEOF) {
        context.LogSyntaxError(token);
        return false;
    }
    m_Location.SetEnd(token.Location().GetEnd());
    return context.GetErrorCount() == 0;
}

void CVariablesAndCodeBlock::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pVars->EnumerateDirectlyLocatedVariables(list);
    if (m_pCode != nullptr)
        m_pCode->EnumerateDirectlyLocatedVariables(list);
}

bool CVariablesAndCodeBlock::SemanticCheck(CLogicSemanticContext& context)
{
    // Declarations generated by an earlier check are dropped first, so that a repeated check does
    // not add them twice.
    m_pVars->RemoveSemanticallyGeneratedVariableDeclarations();
    bool ok = m_pVars->SemanticCheck(context);
    context.PushScope(m_pVars);
    // The code is checked even if the declarations failed, so one pass can log the errors of both.
    if (!m_pCode->SemanticCheck(context))
        ok = false;
    context.PopScope();
    // Storage is given after the code is checked, so that the temporaries
    // the code adds (a CASE selector's) get their place too.
    unsigned global = 0, constant = 0;
    m_pVars->AllocateStorage(global, constant);
    return ok;
}

void CVariablesAndCodeBlock::GenerateOpCodes(CCodeGenerateOptions const& options, unsigned int, std::string const&,
                                             CVMInstructionList& list) const
{
    unsigned const tempSize = m_pVars->GetTempMemorySize();
    if (tempSize != 0) {
        list.StartOfDebugSection(nullptr, m_Location.GetStart(), "Initialize temporary data");
        // The vector starts zeroed, so bytes that GetInitialData leaves alone are 0.
        std::vector<unsigned char> initial(tempSize);
        m_pVars->GetInitialData(initial.data(), AllocTemporary);
        list.AddInitTempData(tempSize, initial.data());
        list.EndOfDebugSection(false);
        list.AddTemporaryVariablesIntoDebugScope(m_pVars);
    }
    m_pCode->GenerateOpCodes(nullptr, options, list);
    list.StartOfDebugSection(nullptr, m_Location.GetEnd(), "Final Return");
    list.AddOpCode(OP_RET);
    list.EndOfDebugSection(false);
    list.RemoveVariablesFromDebugScope();
}
