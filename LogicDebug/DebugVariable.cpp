/*
 * Holds where a variable is stored together with its type, which it owns, and dumps the current
 * value. Loading comes first, then name resolution, then dumping. For a dump, the allocation and
 * address become a pointer value, the context turns that into a memory reference, and the type
 * prints from there. Failures go to the same output as text, with false as the result.
 */
#include "DebugVariable.h"

#include "BinaryInput.h"
#include "DebugEvaluationContext.h"
#include "DebugType.h"
#include "ErrorLog.h"
#include "MemoryRef.h"
#include "PointerValue.h"
#include "TextOutput.h"

CDebugVariable::~CDebugVariable() { delete m_pType; }

bool CDebugVariable::Load(CBinaryInput& in, unsigned short version)
{
    unsigned char allocation = 0;
    in >> allocation >> m_Address >> m_StackIndex >> m_TagOffset;
    m_Allocation = allocation;
    // The comment exists from version 5 on and stands before the type record.
    if (version >= 5)
        in >> m_Comment;
    m_pType = CDebugType::LoadNewType(in, version);
    return m_pType != nullptr;
}

void CDebugVariable::ResolveTypeNames(CDebugTypeList const* types)
{
    // Without a list the named references stay unresolved and print as unknown types.
    if (types != nullptr && m_pType != nullptr)
        m_pType->ResolveTypeNames(*types);
}

bool CDebugVariable::GetAddr(PointerValue& pointer) const
{
    switch (m_Allocation) {
    case AllocGlobal:
        pointer = {PointerValue::Global, 0, m_Address};
        return true;
    case AllocGlobalConstant:
        pointer = {PointerValue::GlobalConstant, 0, m_Address};
        return true;
    case AllocTag:
        pointer = {PointerValue::Tag, static_cast<uint16_t>(m_TagOffset), m_Address};
        // Only a tag fills the second field, with its offset cut to 16 bits.
        return true;
    case AllocLocal:
    case AllocLocalOther:
        pointer = {PointerValue::Local, 0, m_Address};
        return true;
    case AllocTemporary:
        pointer = {PointerValue::Temp, 0, m_Address};
        return true;
    default:
        return false;
    }
}

bool CDebugVariable::DumpValues(CDebugEvaluationContext& context, std::string const& name, CTextOutput& out) const
{
    PointerValue pointer;
    if (!GetAddr(pointer)) {
        out.PrintLine("Variable '%s', allocation %u not supported", name.c_str(), m_Allocation);
        return false;
    }
    // Errors are collected first, so that they can follow the line that names the variable.
    CErrorLogToString errors;
    CMemoryRef memory;
    if (!context.GetMemoryRefFromPointer(pointer, 0, memory, errors)) {
        out.PrintLine("Variable '%s', could not translate address to a memory reference", name.c_str());
        std::string const& text = errors.GetErrorLog();
        // Prints the log line by line: "a\nb\n" gives a and b without an empty line at the end,
        // because start then equals the size.
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            out.PrintLine("%s", text.substr(start, end - start).c_str());
            start = end + 1;
        }
        return false;
    }
    // The type is not tested here, so a dump requires that Load succeeded.
    m_pType->DumpValues(name, memory, out);
    return true;
}

bool CDebugVariable::IsTypeExpandable() const { return m_pType != nullptr && m_pType->IsExpandable(); }
