/*
 * Adapts a named item reference to the primary interface by forwarding nearly everything to m_Ref.
 * What it adds is the rule that an expression must yield a value: names that stand only for a
 * type, and references without a result type, are rejected in SemanticCheck.
 */
#include "ExprPrimaryNamedItemRef.h"

#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "NamedItemRef.h"
#include "Type.h"

CExprPrimaryNamedItemRef::CExprPrimaryNamedItemRef(CLogicToken const& name) : m_Ref(name) {}

CExprPrimaryNamedItemRef::CExprPrimaryNamedItemRef(CLogicToken&& name) : m_Ref(std::move(name)) {}

CExprPrimaryNamedItemRef::~CExprPrimaryNamedItemRef() = default;

bool CExprPrimaryNamedItemRef::ParseVarRef(CLogicParseContextEx& context) { return m_Ref.ParseNamedItemRef(context); }

void CExprPrimaryNamedItemRef::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_Ref.EnumerateDirectlyLocatedVariables(list);
}

bool CExprPrimaryNamedItemRef::SemanticCheck(CLogicSemanticContext& context, ElementaryType, CTypeBase const*& type)
{
    if (!m_Ref.SemanticCheck(context, type))
        return false;
    // Tested before the null type below, so that a bare type name gets its own message.
    if (NamesTypeOnly()) {
        // A type name passes as a type but loads nothing: as an operand or a
        // value it would leave the previous value in place.
        context.LogError(m_Ref.GetLocation(), g_LogicCompilerModule, LC_MSG_NOT_A_VALUE);
        return false;
    }
    // The reference itself was resolved, but it has no result type, as with a call that returns
    // nothing.
    if (type == nullptr) {
        context.LogError(m_Ref.GetLocation(), g_LogicCompilerModule, LC_MSG_NO_RETURN_VALUE,
                         m_Ref.GetRefTarget()->GetName().c_str());
        return false;
    }
    return true;
}

void CExprPrimaryNamedItemRef::GetDeclaration(CTextOutput& out, bool canonical) const
{
    m_Ref.GetDeclaration(out, canonical);
}

unsigned CExprPrimaryNamedItemRef::GetComplexity() const { return m_Ref.GetComplexity(); }

unsigned CExprPrimaryNamedItemRef::GetCodeGenerationCapabilities() const
{
    unsigned capabilities = m_Ref.GetTargetCodeGenerationCapabilities();
    // Removes just the load bit and keeps the target's other capabilities, in line with the
    // refusal in SemanticCheck.
    if (NamesTypeOnly())
        capabilities &= ~static_cast<unsigned>(CapabilityGetValue);
    return capabilities;
}

bool CExprPrimaryNamedItemRef::NamesTypeOnly() const
{
    // An enumerated type's name gives a value only with "#Value" after it;
    // alone, like any other type name, it generates no code at all.
    auto const* type = dynamic_cast<CType const*>(m_Ref.GetRefTarget());
    // The cast also gives null when there is no target, so an unresolved reference does not count
    // as a type name.
    return type != nullptr && type->GetTypeOperator(&m_Ref) == nullptr;
}

void CExprPrimaryNamedItemRef::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                               CVMInstructionList& list) const
{
    m_Ref.GenerateLoadOpCodes(options, builtInArgument, list);
}

bool CExprPrimaryNamedItemRef::GetConstantValue(CErrorLog& log, CValue& value) const
{
    return m_Ref.GetConstantValue(log, value);
}

CErrorLocationTextRange CExprPrimaryNamedItemRef::GetLocation() const { return m_Ref.GetLocation(); }

bool CExprPrimaryNamedItemRef::GetReference(CNamedItemRef const*& ref, int&, bool&) const
{
    // The end of the chain of GetReference calls: notCount and isAddress stay as the outer levels
    // left them. The pointer refers into this node and is valid only as long as the node lives.
    ref = &m_Ref;
    return true;
}
