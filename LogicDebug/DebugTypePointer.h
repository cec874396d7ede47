#pragma once

// A pointer type: the 8-byte pointer value and the type it points to.
#include "DebugType.h"

class LOGIC_DEBUG_API CDebugTypePointer : public CDebugType {
public:
    explicit CDebugTypePointer(unsigned size) : CDebugType(ET_POINTER, size) {}
    ~CDebugTypePointer() override;

    CDebugType* Clone() const override;
    bool Load(CBinaryInput& in, unsigned short version) override;
    void ResolveTypeNames(CDebugTypeList const& types) override;
    bool IsExpandable() const override { return true; }
    // One entry "^" with the target's icon.
    void GetMemberNames(std::list<MemberInfo>& members) const override;
    unsigned GetIcon() const override { return IconPointer; }

    CDebugType const* GetPointerTargetType() const { return m_pTarget; }
    // The flag of the image (no operation here reads it).
    bool GetFlag() const { return m_Flag; }

private:
    CDebugTypePointer(CDebugTypePointer const& other);

    bool m_Flag = false;
    CDebugType* m_pTarget = nullptr;   // owned
};
