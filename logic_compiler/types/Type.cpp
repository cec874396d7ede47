/*
 * Turns a reference made of an enumerated type and a single "#Value" operation into its constant.
 * GetTypeOperator filters the reference, and both GetConstantValue and GenerateGetValueOpCodes go
 * through it, so the two accept the same references. Types of other kinds report no capability and
 * produce no instructions.
 */
#include "Type.h"

#include "NamedItemRef.h"
#include "NamedItemRefOpType.h"
#include "VMInstructionList.h"
#include "Value.h"

CType::CType(std::string const& name, CErrorLocationTextRange const& location, CTypeAndInitialValue* type,
             NamedItemType kind, unsigned minimumBuild)
    : CNamedItem(name, minimumBuild, location, type, kind)
{
}

CNamedItemRefOpType const* CType::GetTypeOperator(CNamedItemRef const* ref) const
{
    // front() may be called only on a non-empty container, so the size test has to come first. A
    // reference with two or more operators is turned down as well.
    if (m_Kind != NamedItemEnumeratedType || ref == nullptr || ref->GetPostfixOperators().size() != 1)
        return nullptr;
    return dynamic_cast<CNamedItemRefOpType const*>(ref->GetPostfixOperators().front());
}

bool CType::GetConstantValue(CErrorLog&, CNamedItemRef const* ref, CValue& value) const
{
    CNamedItemRefOpType const* op = GetTypeOperator(ref);
    return op != nullptr && op->GetConstantValue(value);
}

unsigned CType::GetCodeGenerationCapabilities() const
{
    return m_Kind == NamedItemEnumeratedType ? static_cast<unsigned>(CapabilityGetValue) : 0u;
}

void CType::GenerateGetValueOpCodes(CCodeGenerateOptions const&, bool, CVMInstructionList& list,
                                    CNamedItemRef const* ref) const
{
    CValue value;
    CNamedItemRefOpType const* op = GetTypeOperator(ref);
    if (op != nullptr && op->GetConstantValue(value))
        list.AddLoadImmediate(&value);
}
