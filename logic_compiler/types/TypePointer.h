#pragma once

// A pointer type: the 8-byte address value of the virtual machine
// {16-bit area, 16-bit frame, 32-bit offset}, with an optional target type
// and a constant flag (the target may not be written through the pointer).
// The compiler makes pointer types for the address operators; one shared
// pointer without target is the type of the NULL literal.
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "TypeBase.h"

class CTypeDerived;

class LOGIC_COMPILER_API CTypePointer : public CTypeBase {
public:
    // The untyped pointer.
    CTypePointer() = default;
    // A declared pointer, its target to be filled in.
    explicit CTypePointer(CLogicToken const& keyword) : m_Keyword(keyword) {}
    // A compiler-made pointer to target (taken over).
    CTypePointer(CLogicToken const& keyword, CTypeDerived* target, bool constant);
    ~CTypePointer() override;

    // After POINTER or REF_TO; null after an error (logged).
    static CTypePointer* Parse(CLogicParseContextEx& context, CLogicToken const& keyword);

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    bool SemanticCheckInitialValue(CLogicSemanticContext& context) override;
    int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    using CTypeBase::GetAbbreviatedTypeName;
    void GetAbbreviatedTypeName(std::string& name) const override;
    unsigned GetSize() const override { return 8; }
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override { return ET_POINTER; }
    NamedItemType GetNamedItemType() const override { return NamedItemPointerType; }
    void GetInitialData(unsigned char* data, unsigned int size) const override;
    int CanAssignFrom(CTypeBase const* source) const override;
    bool IsSameType(CTypeBase const* other) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;

    CTypeBase const* GetPointerTargetType() const { return m_pTarget; }
    CLogicToken const& GetTargetName() const { return m_TargetName; }
    bool IsConstant() const { return m_Constant; }
    bool IsReference() const { return m_Keyword.Type() == LogicKeyword_REF_TO; }

    // The shared untyped pointer, the type of NULL.
    static CTypePointer const* GetGenericPointer();

private:
    CLogicToken m_Keyword;
    CTypeBase* m_pTarget = nullptr;
    CLogicToken m_TargetName;
    bool m_Constant = false;
};
