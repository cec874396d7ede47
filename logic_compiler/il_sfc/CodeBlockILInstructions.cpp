// The instructions of an Instruction List body: their operands, checks and code.
#include <cassert>

#include "CodeBlockIL.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "NamedItemRef.h"
#include "Value.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

namespace {

// The store target of ST, STN, S and R: a named item reference; null after
// a syntax error (logged).
CNamedItemRef* ParseTarget(CLogicParseContextEx& context)
{
    // The name token is read here and handed to the reference, which then parses the rest of
    // itself from the context. Anything that is not an identifier, a literal such as 5 for
    // example, is refused before a reference is made.
    CLogicToken name;
    context.GetToken(name);
    if (!name.IsAnyIdentifier()) {
        context.LogUnexpectedTokenError(name, "Variable Reference");
        return nullptr;
    }
    // The reference belongs to this function until it is returned, so a failed parse has to delete
    // it. On success it passes to the instruction, whose destructor deletes it.
    auto* target = new CNamedItemRef(name);
    if (!target->ParseNamedItemRef(context)) {
        delete target;
        return nullptr;
    }
    return target;
}

// The check of a store target: it must be a variable that may be written,
// else the store would be dropped or would write a constant.
bool CheckTarget(CLogicSemanticContext& context, CNamedItemRef* target, CTypeBase const*& type)
{
    // The variable check comes first: it resolves the name and fills in the type, and a name that
    // fails it is not tested for being read-only.
    if (!target->SemanticCheckVariable(context, type))
        return false;
    if (target->IsReadonly()) {
        context.LogError(target->GetLocation(), g_LogicCompilerModule, LC_MSG_TARGET_READ_ONLY);
        return false;
    }
    return true;
}

} // namespace

// --- Label ---------------------------------------------------------------------

bool CodeBlockIL::ILInstructionLabel::IndexLabels(CLogicSemanticContext& context)
{
    // AddLabel refuses a name the block already holds, so the first label keeps the name and the
    // later one is reported. The labels have to be indexed before the jumps are checked, because a
    // jump may name a label further down.
    if (m_pBlock->AddLabel(this))
        return true;
    context.LogError(m_OperatorLocation, g_LogicCompilerModule, LC_MSG_IL_LABEL_DUPLICATE, m_LabelText.c_str());
    return false;
}

// A label emits no instruction of its own. It only fixes the position of its marker in the list,
// and jumps refer to that same marker through GetCodeMarker.
void CodeBlockIL::ILInstructionLabel::GenerateOpCodes(CLogicModule const*, CCodeGenerateOptions const&,
                                                      CVMInstructionList& list) const
{
    list.AddCodeMarker(&m_Marker);
}

// --- LD, LDN -------------------------------------------------------------------

CodeBlockIL::ILInstructionLD::ILInstructionLD(CodeBlockIL* block, CLogicToken const& op, bool negate)
    : ILInstruction(block, op), m_bNegate(negate)
{
}

CodeBlockIL::ILInstructionLD::~ILInstructionLD() { delete m_pOperand; }

// A null operand means that the expression did not parse. The instruction must then not be used
// further, because the methods below follow m_pOperand without testing it.
bool CodeBlockIL::ILInstructionLD::ParseInstruction(CLogicParseContextEx& context)
{
    m_pOperand = CExpr::ParseNewExpr(context);
    return m_pOperand != nullptr;
}

void CodeBlockIL::ILInstructionLD::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pOperand->EnumerateDirectlyLocatedVariables(list);
}

// An operand that is no value (a type name) would leave the current result as it was.
bool CodeBlockIL::ILInstructionLD::SemanticCheck(CLogicSemanticContext& context)
{
    // The order matters: RequireValue looks at an operand that has already passed its own check,
    // and the && leaves it out when that check failed.
    return m_pOperand->SemanticCheck(context, ET_UNDEFINED, m_pOperandType) &&
           context.RequireValue(m_pOperand);
}

void CodeBlockIL::ILInstructionLD::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                                   CVMInstructionList& list) const
{
    // The start and end calls must stay paired around the code. They tie it to the position of the
    // operator in the source, not to that of the operand.
    list.StartOfDebugSection(module, m_OperatorLocation.GetStart(), "LD Instruction");
    // There is no push before the operand, in contrast to the binary operators: a load replaces
    // the current result and has no need to keep the old one.
    m_pOperand->GenerateOpCodes(options, false, list);
    if (m_bNegate)
        list.AddOpCode(OP_UNARY, CValue::UNARY_NOT);
    list.EndOfDebugSection(false);
}

// --- ST, STN -------------------------------------------------------------------

CodeBlockIL::ILInstructionST::ILInstructionST(CodeBlockIL* block, CLogicToken const& op, bool negate)
    : ILInstruction(block, op), m_bNegate(negate)
{
}

CodeBlockIL::ILInstructionST::~ILInstructionST() { delete m_pTarget; }

// Only the form of the target is settled here. Whether the name exists and may be written is left
// to SemanticCheck.
bool CodeBlockIL::ILInstructionST::ParseInstruction(CLogicParseContextEx& context)
{
    m_pTarget = ParseTarget(context);
    return m_pTarget != nullptr;
}

void CodeBlockIL::ILInstructionST::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pTarget->EnumerateDirectlyLocatedVariables(list);
}

bool CodeBlockIL::ILInstructionST::SemanticCheck(CLogicSemanticContext& context)
{
    // The shared check also records the type of the target in m_pTargetType. S and R go through
    // the same function, so a change to its rules affects all four store operators.
    return CheckTarget(context, m_pTarget, m_pTargetType);
}

void CodeBlockIL::ILInstructionST::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                                   CVMInstructionList& list) const
{
    list.StartOfDebugSection(module, m_OperatorLocation.GetStart(), "ST Instruction");
    if (m_bNegate)
        list.AddOpCode(OP_UNARY, CValue::UNARY_NOT);
    m_pTarget->GenerateStoreOpCodes(options, list);
    list.EndOfDebugSection(false);
}

// --- S, R ----------------------------------------------------------------------

CodeBlockIL::ILInstructionSetReset::ILInstructionSetReset(CodeBlockIL* block, CLogicToken const& op, bool set)
    : ILInstruction(block, op), m_bSet(set)
{
}

CodeBlockIL::ILInstructionSetReset::~ILInstructionSetReset() { delete m_pTarget; }

bool CodeBlockIL::ILInstructionSetReset::ParseInstruction(CLogicParseContextEx& context)
{
    m_pTarget = ParseTarget(context);
    return m_pTarget != nullptr;
}

void CodeBlockIL::ILInstructionSetReset::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pTarget->EnumerateDirectlyLocatedVariables(list);
}

bool CodeBlockIL::ILInstructionSetReset::SemanticCheck(CLogicSemanticContext& context)
{
    return CheckTarget(context, m_pTarget, m_pTargetType);
}

void CodeBlockIL::ILInstructionSetReset::GenerateOpCodes(CLogicModule const* module,
                                                         CCodeGenerateOptions const& options,
                                                         CVMInstructionList& list) const
{
    list.StartOfDebugSection(module, m_OperatorLocation.GetStart(), "S/R Operation");
    // The jump comes before the push because it skips the pop as well. With a current result of
    // FALSE nothing is stored and the target keeps its value. With TRUE, R x saves the TRUE, loads
    // FALSE, stores it in x and pops, so the next instruction sees TRUE again.
    list.AddJMPInstruction(OP_JMPZ, &m_SkipMarker);
    // The store leaves TRUE or FALSE on top; the POP gives the current result back.
    list.AddPush();
    // The stored constant is the operator itself: TRUE for S, FALSE for R. The current result
    // decides only whether the store happens, not what is stored.
    list.AddLoadImmediate(m_bSet);
    m_pTarget->GenerateStoreOpCodes(options, list);
    list.AddPop();
    // The marker has to stand after the pop. If it stood before, the path that jumped would pop a
    // value it had never pushed.
    list.AddCodeMarker(&m_SkipMarker);
    list.EndOfDebugSection(false);
}

// --- Binary operators ----------------------------------------------------------

CodeBlockIL::ILInstructionBinaryOp::ILInstructionBinaryOp(CodeBlockIL* block, CLogicToken const& op,
                                                          unsigned char code, bool negateOperand)
    : ILInstruction(block, op), m_Code(code), m_bNegateOperand(negateOperand)
{
}

CodeBlockIL::ILInstructionBinaryOp::~ILInstructionBinaryOp() { delete m_pOperand; }

bool CodeBlockIL::ILInstructionBinaryOp::ParseInstruction(CLogicParseContextEx& context)
{
    m_pOperand = CExpr::ParseNewExpr(context);
    return m_pOperand != nullptr;
}

void CodeBlockIL::ILInstructionBinaryOp::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pOperand->EnumerateDirectlyLocatedVariables(list);
}

// The operand of a binary operator follows the same rule as that of LD: it must be a value, since
// the operation needs something to combine with the current result.
bool CodeBlockIL::ILInstructionBinaryOp::SemanticCheck(CLogicSemanticContext& context)
{
    return m_pOperand->SemanticCheck(context, ET_UNDEFINED, m_pOperandType) &&
           context.RequireValue(m_pOperand);
}

void CodeBlockIL::ILInstructionBinaryOp::GenerateOpCodes(CLogicModule const* module,
                                                         CCodeGenerateOptions const& options,
                                                         CVMInstructionList& list) const
{
    list.StartOfDebugSection(module, m_OperatorLocation.GetStart(), "Binary Operation");
    // The push saves the current result, which evaluating the operand would otherwise overwrite.
    // With a current result of 10 and an operand of 3, the 10 is saved, the 3 is loaded, and
    // OP_BINARY combines the two into the new current result.
    list.AddPush();
    m_pOperand->GenerateOpCodes(options, false, list);
    // The negation touches the operand alone, so it must come before OP_BINARY. For an AND with a
    // negated operand, a current result of TRUE and an operand of FALSE give TRUE AND TRUE, which
    // is TRUE.
    if (m_bNegateOperand)
        list.AddOpCode(OP_UNARY, CValue::UNARY_NOT);
    list.AddOpCode(OP_BINARY, m_Code);
    list.EndOfDebugSection(false);
}

// --- NOT -----------------------------------------------------------------------

void CodeBlockIL::ILInstructionUnaryOp::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const&,
                                                        CVMInstructionList& list) const
{
    list.StartOfDebugSection(module, m_OperatorLocation.GetStart(), "Unary Operation");
    // The operator works on the current result in place, so there is neither an operand to load
    // nor anything to push.
    list.AddOpCode(OP_UNARY, m_Code);
    list.EndOfDebugSection(false);
}

// --- JMP, JMPC, JMPNC ----------------------------------------------------------

bool CodeBlockIL::ILInstructionJMP::ParseInstruction(CLogicParseContextEx& context)
{
    // Only the text and place of the label are kept here. It cannot be looked up yet, because it
    // may be defined later in the body.
    CLogicToken label;
    context.GetToken(label);
    if (!label.IsAnyIdentifier()) {
        context.LogUnexpectedTokenError(label, "Label");
        // The token goes back to the context so that the caller can read it again, for example
        // when the label is missing and this is already the next operator. It is moved only after
        // the error message has used it.
        context.ReplaceToken(std::move(label));
        return false;
    }
    m_LabelText = label.Text();
    m_LabelLocation = label.Location();
    return true;
}

bool CodeBlockIL::ILInstructionJMP::SemanticCheck(CLogicSemanticContext& context)
{
    // This look-up needs the labels of the whole block to be indexed already, or a forward jump
    // would be reported as having no target.
    m_pTargetLabel = m_pBlock->FindLabel(m_LabelText);
    if (m_pTargetLabel != nullptr)
        return true;
    context.LogError(m_LabelLocation, g_LogicCompilerModule, LC_MSG_IL_LABEL_NOT_FOUND, m_LabelText.c_str());
    return false;
}

void CodeBlockIL::ILInstructionJMP::GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const&,
                                                    CVMInstructionList& list) const
{
    // The target is set only by a successful SemanticCheck, so code must not be generated for a
    // body that failed it.
    assert(m_pTargetLabel != nullptr);
    list.StartOfDebugSection(module, m_OperatorLocation.GetStart(), "Branch Operation");
    // The jump names a marker and not an address, so forward and backward jumps are written the
    // same way. Whether it is conditional depends on m_Opcode alone.
    list.AddJMPInstruction(m_Opcode, m_pTargetLabel->GetCodeMarker());
    list.EndOfDebugSection(false);
}
