/*
 * Provides the wrapper that remembers how a type was written while behaving like the type it
 * stands for. Wrappers can be stacked: a forwarded call passes down one level at a time until it
 * reaches a type that answers for itself.
 */
#pragma once

// A type written by name, standing for another type (not owned). Every
// operation forwards to that type, except the check and the unexpanded text.
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "TypeBase.h"

class LOGIC_COMPILER_API CTypeDerived : public CTypeBase {
public:
    // The base is dereferenced by nearly every member without a test, so it must not be null and
    // has to outlive this object.
    CTypeDerived(CTypeBase const* base, CLogicToken const& name) : m_pBase(base), m_Name(name) {}

    // The check is not forwarded: it is a non-const operation and the base is held as const. Types
    // declared in a TYPE block are checked by that block.
    bool SemanticCheckType(CLogicSemanticContext&) override { return true; }
    bool SemanticCheckInitialValue(CLogicSemanticContext& context) override;
    // Follows the whole chain, which is why type comparisons ask for the target before casting.
    CTypeBase const* GetTargetType() const override { return m_pBase->GetTargetType(); }
    int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const override
    {
        return m_pBase->AddEnumeratedValuesToScopeStack(stack);
    }
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetAbbreviatedTypeName(std::string& name) const override { m_pBase->GetAbbreviatedTypeName(name); }
    unsigned GetSize() const override { return m_pBase->GetSize(); }
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override
    {
        return m_pBase->ParseInitialValue(context);
    }
    ElementaryType GetElementaryType() const override { return m_pBase->GetElementaryType(); }
    NamedItemType GetNamedItemType() const override { return m_pBase->GetNamedItemType(); }
    void GetAutoCompleteString(std::string& text) const override { m_pBase->GetAutoCompleteString(text); }
    void GetInitialData(unsigned char* data, unsigned int size) const override { m_pBase->GetInitialData(data, size); }
    int CanAssignFrom(CTypeBase const* source) const override { return m_pBase->CanAssignFrom(source); }
    bool IsSameType(CTypeBase const* other) const override { return m_pBase->IsSameType(other); }
    bool RequiresNonVolatileStorage() const override { return m_pBase->RequiresNonVolatileStorage(); }
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override
    {
        m_pBase->SaveDebugInformation(out, version);
    }
    bool GetHelpPath(std::string& path) const override { return m_pBase->GetHelpPath(path); }

    // Goes down a single level, unlike GetTargetType; measuring the length of a chain of names
    // depends on that.
    CTypeBase const* GetBaseType() const { return m_pBase; }
    CLogicToken const& GetNameToken() const { return m_Name; }

protected:
    CTypeBase const* m_pBase;
    CLogicToken m_Name;
};
