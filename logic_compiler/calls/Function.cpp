#include "Function.h"

#include "NamedItemRef.h"
#include "NamedItemRefOp.h"
#include "NamedItemRefOpFunc.h"
#include "TypeFunction.h"
#include "VMInstructionList.h"

CFunction::CFunction(std::string const& name, CErrorLocationTextRange const& location, CTypeAndInitialValue* type,
                     NamedItemType kind, CProgramUnit* unit)
    : CNamedItem(name, 300, location, type, kind), m_pUnit(unit)
{
}

bool CFunction::GetConstantValue(CErrorLog&, CNamedItemRef const*, CValue&) const { return false; }

unsigned CFunction::GetCodeGenerationCapabilities() const { return CapabilityGetValue | CapabilityCall; }

namespace {

// The pushed arguments, PUSH and CALL to the unit. A function with a result
// finds it in the slot below its arguments (the caller's accumulator, or the
// address of the temporary that receives a COMPOSITE result), so the call
// counts that slot too; one without a result starts its slots at EN.
void GenerateUserCall(CCodeGenerateOptions const& options, CVMInstructionList& list, CNamedItemRefOpFunc const* call,
                      CProgramUnit* unit)
{
    bool const hasResult = call->GetTypeFunction()->GetReturnArgument() != nullptr;
    if (call->GetResultTemporary() != nullptr)
        call->GetResultTemporary()->GenerateReferenceOpCodes(options, list);
    unsigned const pushed = call->GeneratePushArgumentOpCodes(options, list, LayoutUserFunction);
    list.AddPush();
    list.AddCALLInstruction(pushed + (hasResult ? 2 : 1), unit);
    call->GenerateOutputStoreOpCodes(options, list, LayoutUserFunction);
}

} // namespace

void CFunction::GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                        CVMInstructionList& list, CNamedItemRef const* ref) const
{
    CNamedItemRefOpFunc const* call = CNamedItemRefOpFunc::LeadingCall(ref);
    if (call == nullptr || call->GetTypeFunction() == nullptr)
        return;
    GenerateUserCall(options, list, call, m_pUnit);
    call->GenerateResultOperationsOpCodes(options, builtInArgument, list, ref);
}

void CFunction::GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                    CNamedItemRef const* ref) const
{
    CNamedItemRefOpFunc const* call = CNamedItemRefOpFunc::LeadingCall(ref);
    if (call == nullptr || call->GetTypeFunction() == nullptr)
        return;
    GenerateUserCall(options, list, call, m_pUnit);
}
