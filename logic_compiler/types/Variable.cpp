/*
 * Emits the VM instructions that address, read, write and call a variable, and answers constant
 * queries about it. m_Allocation steers the choice: a stack value sits directly in slot
 * m_ArgumentIndex, the slot of a stack reference holds an address, and other storage is found at
 * m_Offset in a memory area. Apart from stack values, reading and writing build on
 * GenerateReferenceOpCodes, which leaves the address in the accumulator. Allocation, offset and
 * argument index must therefore be final before code is generated.
 */
#include "Variable.h"


#include <vector>

#include "BinaryOutput.h"
#include "CodeGenerateOptions.h"
#include "NamedItemRef.h"
#include "NamedItemRefOp.h"
#include "NamedItemRefOpFunc.h"
#include "TypeFunctionBlock.h"
#include "PointerValue.h"
#include "TypeBoolEdge.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

namespace {

// Relies on the enum order: values 1 to 4, AllocGlobal to AllocDirectlyLocated, count as global,
// which includes AllocExternal (3). AllocNone (0) and everything from AllocLocal (5) up count as
// local.
NamedItemType KindOf(VariableAllocation allocation)
{
    return allocation >= AllocGlobal && allocation <= AllocDirectlyLocated ? NamedItemGlobalVariable
                                                                             : NamedItemLocalVariable;
}

} // namespace

CVariable::CVariable(CLogicToken const& name, std::string const& description, CVariableDeclaration* declaration,
                     VariableAllocation allocation, bool constant)
    : CNamedItem(name.Text(), 300, name.Location(), declaration->GetType(), KindOf(allocation)),
      m_Description(description), m_pDeclaration(declaration), m_Allocation(allocation), m_bConstant(constant)
{
}

// The stored name is not touched, so the token must carry the same one. Offset and argument index
// go back to zero and have to be assigned again before code is generated.
void CVariable::Reset(CLogicToken const& name, std::string const& description, CVariableDeclaration* declaration,
                      VariableAllocation allocation, bool constant)
{
    m_Location = name.Location();
    m_Kind = KindOf(allocation);
    m_Description = description;
    m_pDeclaration = declaration;
    m_pType = declaration->GetType();
    m_Allocation = allocation;
    m_bConstant = constant;
    m_Offset = 0;
    m_ArgumentIndex = 0;
}

void CVariable::SetDeclaration(CVariableDeclaration* declaration)
{
    m_pDeclaration = declaration;
    UpdateTypeAndInitialValue(declaration->GetType());
}

// The address is split over two fields: m_Offset keeps its offset and m_TagOffset its frame, which
// GetConstantAddress and GenerateReferenceOpCodes put back into m_Frame. With m_bConstant cleared,
// GetConstantValue refuses the variable, so a tag's value is not folded.
void CVariable::SetDirectlyLocated(CTypeAndInitialValue* tagType, PointerValue const& address, bool readOnly)
{
    UpdateTypeAndInitialValue(tagType);
    m_Allocation = AllocDirectlyLocated;
    m_Kind = NamedItemGlobalVariable;
    m_bConstant = false;
    m_Offset = address.m_Offset;
    m_TagOffset = address.m_Frame;
    m_bReadOnly = readOnly;
}

// AllocExternal has no case of its own in the address switches, so an external must be resolved
// here before its address is asked for.
void CVariable::ResolveTo(CVariable const& global)
{
    m_Allocation = global.m_Allocation;
    m_Offset = global.m_Offset;
    m_ArgumentIndex = global.m_ArgumentIndex;
}

bool CVariable::GetConstantValue(CErrorLog&, CNamedItemRef const* ref, CValue& value) const
{
    // Lying in constant memory is not enough: a CONSTANT VOLATILE global is allocated there too,
    // but is created with m_bConstant false, so its value is not folded.
    if (!m_bConstant || m_Allocation != AllocGlobalConstant || m_pType == nullptr)
        return false;
    unsigned offset = 0;
    if (ref != nullptr && !ref->GetConstantOffset(offset))
        return false;
    unsigned const size = m_pType->GetSize();
    if (size == 0)
        return false;
    // The value is read from a fresh image of the initial data. With a type of 8 bytes and a
    // constant offset of 4, the 4 bytes from offset 4 on are handed over for decoding; an offset
    // of 8 is refused.
    std::vector<unsigned char> data(size);
    m_pType->GetInitialData(data.data(), size);
    CTypeBase const* type = ref != nullptr && ref->GetRefType() != nullptr ? ref->GetRefType() : m_pType->GetType();
    if (offset >= size)
        return false;
    return value.SetFromDataBytes(type->GetElementaryType(), data.data() + offset, size - offset);
}

bool CVariable::GetConstantAddress(CNamedItemRef const* ref, PointerValue& address) const
{
    address.SetNull();
    switch (m_Allocation) {
    case AllocGlobalConstant: address.m_Area = PointerValue::GlobalConstant; break;
    case AllocDirectlyLocated: address.m_Area = PointerValue::Tag; address.m_Frame = static_cast<uint16_t>(m_TagOffset); break;
    case AllocGlobal: address.m_Area = PointerValue::Global; break;
    default: return false;
    }
    address.m_Offset = m_Offset;
    if (ref != nullptr) {
        unsigned offset = 0;
        if (!ref->GetConstantOffset(offset))
            return false;
        address.AddOffset(offset);
    }
    return true;
}

bool CVariable::IsReadonly() const
{
    if (m_pDeclaration == nullptr)
        return m_bReadOnly;
    // A function's structured input is the caller's own variable, passed by
    // its address: writing it would change the caller's data (or constant memory).
    bool const inputByAddress =
        m_Allocation == AllocStackReference && m_pDeclaration->GetKind() == LogicKeyword_VAR_INPUT;
    return m_pDeclaration->IsDeclaredConstant() || inputByAddress || m_bReadOnly;
}

unsigned CVariable::GetCodeGenerationCapabilities() const
{
    return m_Allocation == AllocStackValue ? 14u : 15u;
}

void CVariable::GenerateReferenceOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                         CNamedItemRef const* ref) const
{
    CNamedItemRef::PostfixList const empty;
    CNamedItemRef::PostfixList const& ops = ref != nullptr ? ref->GetPostfixOperators() : empty;
    auto first = ops.begin();
    // The slot already holds an address, so no offset is folded here and the operators are all
    // left to GenerateOffsetOpCodes.
    if (m_Allocation == AllocStackReference) {
        list.AddLoadStack(m_ArgumentIndex);
    } else {
        PointerValue address;
        address.SetNull();
        switch (m_Allocation) {
        case AllocGlobal: address.m_Area = PointerValue::Global; break;
        case AllocGlobalConstant: address.m_Area = PointerValue::GlobalConstant; break;
        case AllocDirectlyLocated: address.m_Area = PointerValue::Tag; address.m_Frame = static_cast<uint16_t>(m_TagOffset); break;
        case AllocLocal: case AllocLocalArgument: address.m_Area = PointerValue::Local; break;
        case AllocTemporary: address.m_Area = PointerValue::Temp; break;
        default: break;
        }
        address.m_Offset = m_Offset;
        // Leading operators with constant offsets go straight into the address: base 100 with
        // offsets 8 and 4 loads 112. The first operator without a constant offset stops this, and
        // it and those after it, even constant ones, are passed on through first.
        if (options.m_FoldConstantOffsets) {
            for (; first != ops.end(); ++first) {
                unsigned offset = 0;
                if (!(*first)->GetConstantOffset(offset))
                    break;
                address.AddOffset(offset);
            }
        }
        list.AddLoadAddress(address);
    }
    if (ref != nullptr)
        ref->GenerateOffsetOpCodes(options, list, first);
}

void CVariable::GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                        CVMInstructionList& list, CNamedItemRef const* ref) const
{
    if (m_Allocation == AllocStackValue) {
        list.AddLoadStack(m_ArgumentIndex);
        // For a pointer followed by operators the loaded slot value is itself the address. That
        // load stands for the first operator, so the offsets start at the second, and the final
        // step reads what the pointer refers to.
        if (ref != nullptr && !ref->GetPostfixOperators().empty() && m_pType->GetType()->GetElementaryType() == ET_POINTER) {
            ref->GenerateOffsetOpCodes(options, list, std::next(ref->GetPostfixOperators().begin()));
            ref->GenerateGetValueFromReferenceOpCodes(options, builtInArgument, list);
        }
        return;
    }
    GenerateReferenceOpCodes(options, list, ref);
    if (ref != nullptr)
        ref->GenerateGetValueFromReferenceOpCodes(options, builtInArgument, list);
}

void CVariable::GenerateSetValueOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                        CNamedItemRef const* ref) const
{
    CTypeBase const* target = ref != nullptr && ref->GetRefType() != nullptr ? ref->GetRefType() : m_pType->GetType();
    bool const pointerWithOps = m_pType->GetType()->GetElementaryType() == ET_POINTER && ref != nullptr &&
                                !ref->GetPostfixOperators().empty();
    if (m_Allocation == AllocStackValue && !pointerWithOps) {
        list.AddOpCode(OP_CONVERT, static_cast<unsigned char>(m_pType->GetType()->GetElementaryType()));
        if (IsStackValueCutToDeclaredLength())
            GenerateCutToDeclaredLengthOpCodes(list);
        list.AddStoreStack(m_ArgumentIndex);
        return;
    }
    // The accumulator holds the value on entry but is needed for the target address, so the value
    // waits on the stack until the store. A pointer with operators also comes this way, because
    // the write goes to what it points at and not to its slot.
    list.AddPush();
    if (m_Allocation == AllocStackValue) {
        list.AddLoadStack(m_ArgumentIndex);
        ref->GenerateOffsetOpCodes(options, list, std::next(ref->GetPostfixOperators().begin()));
    } else {
        GenerateReferenceOpCodes(options, list, ref);
    }
    // The type of the referenced element decides, not that of the whole variable: an edge type
    // gets the edge operation in place of the plain store.
    if (auto const* edge = CTypeBoolEdge::Of(target->GetTargetType()))
        list.AddEdgeOperation(edge->IsRisingEdge());
    else
        list.AddPointerOperation(OP_PTR_ST, target->GetElementaryType(), target->GetSize());
}

bool CVariable::IsStackValueCutToDeclaredLength() const
{
    if (m_Allocation != AllocStackValue || m_pType == nullptr)
        return false;
    ElementaryType const code = m_pType->GetType()->GetElementaryType();
    return code == ET_STRING || code == ET_WSTRING;
}

void CVariable::GenerateCutToDeclaredLengthOpCodes(CVMInstructionList& list) const
{
    CTypeBase const* type = m_pType->GetType();
    // The value is pushed, written to temporary storage with the declared size and read back into
    // the accumulator. For such a variable m_Offset therefore means temporary storage, while
    // m_ArgumentIndex names the slot.
    list.AddPush();
    list.AddLoadAddress(PointerValue::Temp, m_Offset);
    list.AddPointerOperation(OP_PTR_ST, type->GetElementaryType(), type->GetSize());
    list.AddLoadAddress(PointerValue::Temp, m_Offset);
    list.AddPointerOperation(OP_PTR_LD, type->GetElementaryType(), type->GetSize());
}

void CVariable::GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                    CNamedItemRef const* ref) const
{
    // A function-block instance: the arguments, PUSH, the instance address
    // and the block type's call; anything else has nothing to call.
    CNamedItemRefOpFunc const* call = CNamedItemRefOpFunc::FirstCall(ref);
    auto const* block = call != nullptr ? dynamic_cast<CTypeFunctionBlock const*>(call->GetTypeFunction()) : nullptr;
    if (block == nullptr)
        return;
    unsigned const pushed = call->GeneratePushArgumentOpCodes(options, list, LayoutFunctionBlock);
    list.AddPush();
    GenerateReferenceOpCodes(options, list, ref);
    // The call gets one more than the returned argument count, so 3 becomes 4. Outputs are stored
    // afterwards because the block sets them during the call.
    block->GenerateCallInstruction(list, GetLocation(), pushed + 1);
    call->GenerateOutputStoreOpCodes(options, list, LayoutFunctionBlock);
}

void CVariable::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    // The order and widths of these fields form the output format. The allocation is written as
    // one byte, so renumbering VariableAllocation changes the output; the description is present
    // from version 5 on.
    out << static_cast<unsigned char>(m_Allocation) << m_Offset << m_ArgumentIndex << m_TagOffset;
    if (version > 4)
        out << m_Description;
    if (m_pType != nullptr)
        m_pType->GetType()->SaveDebugInformation(out, version);
}
