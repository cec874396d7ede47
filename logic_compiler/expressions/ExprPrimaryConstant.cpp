/*
 * Supplies a ready-made value as a leaf: it needs no parsing, and loading or folding it uses the
 * stored value directly.
 */
#include "ExprPrimaryConstant.h"

#include "BuiltInTypes.h"
#include "NamedItem.h"
#include "TextOutput.h"
#include "VMInstructionList.h"

bool CExprPrimaryConstant::SemanticCheck(CLogicSemanticContext&, ElementaryType, CTypeBase const*& type)
{
    // The constant's own type is reported and the expected type ignored, so any adaptation is left
    // to the caller.
    type = CBuiltInTypes::GetElementaryType(m_Value.GetType());
    return true;
}

void CExprPrimaryConstant::GetDeclaration(CTextOutput& out, bool) const { out.Print("Constant"); }

unsigned CExprPrimaryConstant::GetCodeGenerationCapabilities() const { return CapabilityGetValue; }

void CExprPrimaryConstant::GenerateOpCodes(CCodeGenerateOptions const&, bool, CVMInstructionList& list) const
{
    list.AddLoadImmediate(&m_Value);
}

bool CExprPrimaryConstant::GetConstantValue(CErrorLog&, CValue& value) const
{
    value = m_Value;
    return true;
}
