/*
 * Parses a named action with a textual body and generates code that runs the body only in scans
 * where the control block's A is TRUE. Parsing supplies the name and the body, reference creation
 * then needs the allocated action variable, and code generation needs those references. The body
 * stays null after some parse errors, so the later steps test for it.
 */
#include "SFCActionCode.h"

#include "CodeBlock.h"
#include "CodeGenerateOptions.h"
#include "LogicParseContextEx.h"
#include "NamedItemRef.h"
#include "VMInstructionList.h"
#include "Variable.h"
#include "VMInstructionSet.h"

SFCActionCode::SFCActionCode(CodeBlockSFC* chart, CErrorLocationTextRange const& keyword)
    : SFCAction(chart, CLogicToken()), m_Keyword(keyword)
{
}

SFCActionCode::~SFCActionCode()
{
    delete m_pARef;
    delete m_pBody;
}

bool SFCActionCode::ParseSFCAction(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == ':' || token.Type() != ParseTokenIdentifier) {
        if (token.Type() == ':')
            context.LogMissingTokenBeforeError(token, "Action Name");
        else
            context.LogUnexpectedTokenError(token, "Action Name");
        // Stopping just before END_ACTION lets the common check below consume it. An action
        // without a proper name is therefore logged but still returns true, with an empty name and
        // no body.
        context.SkipToBeforeLogicToken(LogicKeyword_END_ACTION);
    } else {
        m_Name = token;
        context.GetToken(token);
        if (token.Type() != ':') {
            context.LogUnexpectedTokenError(token, ":");
            context.SkipToBeforeLogicToken(LogicKeyword_END_ACTION);
        } else {
            // A chart cannot nest: the body is Structured Text or Instruction List.
            m_pBody = CodeBlock::ParseNewCodeBlock(context, CodeBlock::AllowST | CodeBlock::AllowIL, nullptr);
        }
    }
    context.GetToken(token);
    if (token.Type() != LogicKeyword_END_ACTION) {
        context.LogUnexpectedTokenError(token, "END_ACTION");
        return false;
    }
    return true;
}

void SFCActionCode::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    if (m_pBody != nullptr)
        m_pBody->EnumerateDirectlyLocatedVariables(list);
}

bool SFCActionCode::CreateVariableReferences(CLogicSemanticContext& context)
{
    bool ok = SFCAction::CreateVariableReferences(context);
    delete m_pARef;
    m_pARef = CreateMemberReference(context, "A", m_pAType);
    return ok && m_pARef != nullptr;
}

bool SFCActionCode::SemanticCheckAction(CLogicSemanticContext& context)
{
    // An action without a body has nothing to check and passes.
    return m_pBody == nullptr || m_pBody->SemanticCheck(context);
}

void SFCActionCode::GenerateCodeActionOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                              VMInstructionMarker const* skip, CVMInstructionList& list) const
{
    GenerateACBOpCodes(module, m_pACBRef->GetLocation().GetStart(), options, list);
    list.StartOfDebugSection(module, m_pARef->GetLocation().GetStart(), "Test ACB for '%s'",
                             m_pACBVar->GetName().c_str());
    m_pARef->GenerateLoadOpCodes(options, false, list);
    // A FALSE A jumps to skip, past the whole body; a TRUE A falls through into it.
    list.AddJMPInstruction(OP_JMPZ, skip);
    list.EndOfDebugSection(false);
    if (m_pBody != nullptr) {
        list.StartOfDebugSection(module, m_pBody->GetLocation().GetStart(), "Run Action %s", m_Name.Text().c_str());
        list.EndOfDebugSection(false);
        CCodeGenerateOptions inAction = options;
        // A return inside the body lands on skip, the same place as a FALSE A, so it ends this
        // action and the scan goes on. The options are copied so that the caller's return target
        // stays unchanged.
        inAction.m_pReturnTarget = skip;
        m_pBody->GenerateOpCodes(module, inAction, list);
    }
}
