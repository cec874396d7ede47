/*
 * Implements the pointer and reference types of the logic language as a node around a target type
 * that it owns. Checks, enumerated values, type names and debug records are passed on to the
 * target, so a pointer to a pointer is worked through one level per call. The target may be null,
 * and the methods that forward to it test for that first. Assignment and identity weigh the
 * constant flags before they descend to the targets.
 */
#include "TypePointer.h"

#include <cstring>

#include "BinaryOutput.h"
#include "TextOutput.h"
#include "TypeDerived.h"

namespace {

// Lives as long as the library is loaded.
CTypePointer const g_GenericPointer;

// The cast gives null both for another kind of type and for a null argument, so the callers need a
// single test.
CTypePointer const* AsPointer(CTypeBase const* type)
{
    return dynamic_cast<CTypePointer const*>(type);
}

} // namespace

CTypePointer const* CTypePointer::GetGenericPointer() { return &g_GenericPointer; }

// Takes ownership of target, which the destructor deletes, so the caller must not free it or give
// it to a second pointer type.
CTypePointer::CTypePointer(CLogicToken const& keyword, CTypeDerived* target, bool constant)
    : m_Keyword(keyword), m_pTarget(target), m_Constant(constant)
{
}

CTypePointer::~CTypePointer() { delete m_pTarget; }

bool CTypePointer::SemanticCheckType(CLogicSemanticContext& context)
{
    return m_pTarget == nullptr || m_pTarget->SemanticCheckType(context);
}

bool CTypePointer::SemanticCheckInitialValue(CLogicSemanticContext& context)
{
    return m_pTarget == nullptr || m_pTarget->SemanticCheckInitialValue(context);
}

int CTypePointer::AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const
{
    return m_pTarget == nullptr ? 0 : m_pTarget->AddEnumeratedValuesToScopeStack(stack);
}

void CTypePointer::GetDeclaration(CTextOutput& out, bool expand) const
{
    if (IsReference())
        out.Print("Ref_To ");
    else
        out.Print(m_Constant ? "Pointer To Constant " : "Pointer To ");
    if (m_pTarget != nullptr)
        m_pTarget->GetDeclaration(out, expand);
    else
        out.Print("<undefined type>");
}

void CTypePointer::GetAbbreviatedTypeName(std::string& name) const
{
    if (IsReference())
        name += "REF_TO ";
    else
        name += m_Constant ? "POINTER TO CONSTANT " : "POINTER TO ";
    if (m_pTarget != nullptr)
        m_pTarget->GetAbbreviatedTypeName(name);
    else
        name += "<undefined type>";
}

// Declared pointer initial values are read with the pointer declarations.
CTypeInitialValueBase* CTypePointer::ParseInitialValue(CLogicParseContextEx&) const { return nullptr; }

void CTypePointer::GetInitialData(unsigned char* data, unsigned int size) const
{
    // The smaller size bounds the write: for a 4-byte pointer, a size of 2 clears 2 bytes, and a
    // size of 16 leaves the last 12 untouched.
    std::memset(data, 0, size < GetSize() ? size : GetSize());
}

int CTypePointer::CanAssignFrom(CTypeBase const* source) const
{
    CTypePointer const* from = AsPointer(source);
    if (from == nullptr)
        return TypeNotAssignable;
    if (from == this)
        return TypeAssignable;
    // Dropping the constant flag would allow writes through the copy; adding it is fine, so a
    // plain pointer can still go into a pointer to constant.
    if (from->m_Constant && !m_Constant)
        return TypeNotAssignable;
    // A source without a target fits whatever this pointer points to, but the test above has
    // already refused a constant source for a non-constant pointer.
    if (from->m_pTarget == nullptr)
        return TypeAssignable;
    if (m_pTarget == nullptr)
        return TypeNotAssignable;
    return m_pTarget->CanAssignFrom(from->m_pTarget);
}

bool CTypePointer::IsSameType(CTypeBase const* other) const
{
    CTypePointer const* from = AsPointer(other);
    if (from == nullptr)
        return false;
    if (from == this)
        return true;
    if (from->m_Constant && !m_Constant)
        return false;
    if (from->m_pTarget == nullptr)
        return true;
    if (m_pTarget == nullptr)
        return false;
    // Asks for the same target type, where CanAssignFrom is content with an assignable one.
    return m_pTarget->IsSameType(from->m_pTarget);
}

void CTypePointer::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    out << static_cast<unsigned char>(ET_POINTER) << GetSize() << static_cast<unsigned char>('P')
        << static_cast<unsigned char>(m_Constant ? 1 : 0);
    // Without a target the record ends after the constant flag, with nothing written in the
    // target's place.
    if (m_pTarget != nullptr)
        m_pTarget->SaveDebugInformation(out, version);
}
