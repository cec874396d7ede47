#pragma once

// Where an evaluated expression's value lies: a memory reference with the
// debug type of the value and the comment of the variable or member last
// reached. A by-reference stack entry that holds no pointer sets the null
// stack flag instead of referring to memory.
#include <string>

#include "LogicDebugExport.h"
#include "MemoryRef.h"

class CDebugType;

class LOGIC_DEBUG_API CDebugMemoryRef : public CMemoryRef {
public:
    CDebugMemoryRef() = default;
    ~CDebugMemoryRef() override = default;

    std::string const& GetComment() const { return m_Comment; }
    void SetComment(std::string const& comment) { m_Comment = comment; }
    CDebugType const* GetDebugType() const { return m_pDebugType; }
    void SetDebugType(CDebugType const* type) { m_pDebugType = type; }
    bool IsNullStackReference() const { return m_NullStackReference; }
    void SetNullStackReference(bool null) { m_NullStackReference = null; }

private:
    std::string m_Comment;
    CDebugType const* m_pDebugType = nullptr;
    bool m_NullStackReference = false;
};
