/*
 * Folds calls to functions that the virtual machine runs itself, and emits the code for calls that
 * stay in the program. Folding gathers the constant EN and inputs from the call, then runs the
 * function in a shared table, picked by the same group and id that the emitted call instruction
 * carries. The value and call entry points both lead to GenerateFunctionCallOpCodes, which lays
 * down the EN test, the arguments, the call and the ENO store. A call switched off by EN yields
 * its first input on either path.
 */
#include "BuiltInFunction.h"

#include <vector>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "Expr.h"
#include "NamedItemRef.h"
#include "NamedItemRefOpFunc.h"
#include "Value.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

namespace {

// The machine's function table used for folding, built on first use and
// kept until the process ends.
CBuiltInFunctions& FoldingTable()
{
    static CBuiltInFunctions table;
    return table;
}

} // namespace

// A null helpPath is stored as an empty string, which GetHelpPath reports as having no help page.
CBuiltInFunction::CBuiltInFunction(std::string const& name, unsigned int minimumBuild,
                                   CErrorLocationTextRange const& location, CTypeAndInitialValue* type,
                                   NamedItemType kind, unsigned char group, unsigned char id, char const* helpPath)
    : CNamedItem(name, minimumBuild, location, type, kind), m_Group(group), m_Id(id),
      m_HelpPath(helpPath != nullptr ? helpPath : "")
{
}

// Returns false when the call has to be left for run time. The machine's result goes to a local
// first, so value is written only on success.
bool CBuiltInFunction::GetConstantValue(CErrorLog& log, CNamedItemRef const* ref, CValue& value) const
{
    // Exactly one postfix operator means that the reference is the call and nothing more; a
    // further operator applied to its result is not folded here.
    if (ref == nullptr || ref->GetPostfixOperators().size() != 1)
        return false;
    CNamedItemRefOpFunc const* call = CNamedItemRefOpFunc::LeadingCall(ref);
    // A call that writes variables through its outputs must run.
    if (call == nullptr || call->GetTypeFunction() == nullptr || call->HasReferenceArguments())
        return false;
    bool enabled = true;
    if (CExpr const* en = call->GetEN()) {
        CValue flag;
        if (!en->GetConstantValue(log, flag))
            return false;
        enabled = !flag.IsZero();
    }
    std::vector<CValue> values;
    // The inputs have to be constant even when EN is false, because they are gathered before
    // enabled is looked at.
    if (!call->GetConstantInputArguments(log, values))
        return false;
    if (!enabled) {
        // A disabled call yields its first input; without one there is no value.
        if (values.empty())
            return false;
        value = values.front();
        return true;
    }
    CBuiltInFunctions& table = FoldingTable();
    CBuiltInFunctionContext context(nullptr, nullptr, table);
    // IsInvariant and Execute learn from the context which function is meant, so the group and id
    // are set before either is called.
    context.SetCurrentFunction(0, false, m_Group, m_Id);
    if (!table.IsInvariant(context))
        return false;
    CValue result;
    // Without inputs the count is 0 and the pointer null. A nonzero status means that there is no
    // value to fold.
    unsigned const status = table.Execute(log, context, static_cast<unsigned char>(values.size()),
                                          values.empty() ? nullptr : values.data(), result);
    if (status != 0)
        return false;
    value = result;
    return true;
}

// The two ids must stay in step with AddSelectionFunctions. MAX, MIN and LIMIT share group 5 under
// ids 2 to 4 and get no reference capability.
unsigned CBuiltInFunction::GetCodeGenerationCapabilities() const
{
    // SEL and MUX may give the address of a composite argument.
    bool const selection = m_Group == 5 && (m_Id == 1 || m_Id == 5);
    return selection ? CapabilityReference | CapabilityGetValue | CapabilityCall : CapabilityGetValue | CapabilityCall;
}

void CBuiltInFunction::GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                               CVMInstructionList& list, CNamedItemRef const* ref) const
{
    CNamedItemRefOpFunc const* call = CNamedItemRefOpFunc::LeadingCall(ref);
    if (call == nullptr)
        return;
    GenerateFunctionCallOpCodes(options, list, call);
    call->GenerateResultOperationsOpCodes(options, builtInArgument, list, ref);
}

void CBuiltInFunction::GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                           CNamedItemRef const* ref) const
{
    GenerateGetValueOpCodes(options, false, list, ref);
}

void CBuiltInFunction::GenerateFunctionCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                                   CNamedItemRefOpFunc const* call) const
{
    bool invert = false;
    CNamedItemRef const* eno = call->GetENO(invert);
    auto const callSequence = [&] {
        unsigned const pushed = call->GeneratePushArgumentOpCodes(options, list, LayoutBuiltInFunction);
        list.AddCallBuiltinFunction(m_Group, m_Id, static_cast<unsigned char>(pushed + 1), eno != nullptr);
        // Storing ENO loads a value of its own, so the push and pop around it keep the function's
        // result for the code that follows.
        if (eno != nullptr) {
            list.AddPush();
            list.AddLoadVMStatus(VM_STATUS_SELECT_ENO);
            if (invert)
                list.AddOpCode(OP_UNARY, CValue::UNARY_NOT);
            eno->GenerateStoreOpCodes(options, list);
            list.AddPop();
        }
        call->GenerateOutputStoreOpCodes(options, list, LayoutBuiltInFunction);
    };
    if (CExpr const* en = call->GetEN()) {
        en->GenerateOpCodes(options, false, list);
        list.AddJMPInstruction(OP_JMPZ, &call->GetENFalseMarker());
        callSequence();
        list.AddJMPInstruction(OP_JMP, &call->GetEndMarker());
        list.AddCodeMarker(&call->GetENFalseMarker());
        // The skipped call stores FALSE in ENO, or TRUE when ENO is inverted. That is the value of
        // invert itself, so no NOT instruction is needed.
        if (eno != nullptr) {
            list.AddPush();
            list.AddLoadImmediate(invert);
            eno->GenerateStoreOpCodes(options, list);
            list.AddPop();
        }
        // Leaves the first input as the result, in agreement with what GetConstantValue folds for
        // a disabled call.
        if (CExpr const* first = call->GetFirstInputArgumentThatIsNotEN())
            first->GenerateOpCodes(options, false, list);
    } else {
        callSequence();
    }
    list.AddCodeMarker(&call->GetEndMarker());
}

bool CBuiltInFunction::GetHelpPath(std::string& path) const
{
    if (m_HelpPath.empty())
        return false;
    path = m_HelpPath;
    return true;
}
