#pragma once

// A reference by name to a type of the image's type list, resolved once the
// list is read. Everything that needs the real shape goes through the
// target; while unresolved, values print as "Unknown type '<name>'".
#include <string>

#include "DebugType.h"

class LOGIC_DEBUG_API CDebugTypeNamedReference : public CDebugType {
public:
    explicit CDebugTypeNamedReference(unsigned size) : CDebugType(ET_COMPOSITE, size) {}

    CDebugType* Clone() const override { return new CDebugTypeNamedReference(*this); }
    bool Load(CBinaryInput& in, unsigned short version) override;
    // Looks the name up in the list. A chain of references that never ends
    // in another kind (one refers back to itself) stays unresolved.
    void ResolveTypeNames(CDebugTypeList const& types) override;
    bool IsExpandable() const override;
    void GetMemberNames(std::list<MemberInfo>& members) const override;
    unsigned GetIcon() const override;
    void PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                    CTextOutput& out) const override;
    void DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const override;
    CDebugType const* GetTargetType() const override { return m_pTarget != nullptr ? m_pTarget : this; }

    std::string const& GetTypeName() const { return m_TypeName; }

private:
    CDebugTypeNamedReference(CDebugTypeNamedReference const&) = default;

    std::string m_TypeName;
    CDebugType const* m_pTarget = nullptr;   // in the type list, not owned
};
