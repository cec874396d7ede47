#pragma once

// The abstract type interface that every type family implements: size in
// virtual-machine memory, elementary type code, assignment compatibility,
// initial data, source text and debug record. Memory is packed: no alignment
// or padding anywhere.
#include <string>

#include "ElementaryType.h"
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CBinaryOutput;
class CLogicParseContextEx;
class CLogicScopeStack;
class CLogicSemanticContext;
class CTextOutput;
class CTypeInitialValueBase;

// Result of CanAssignFrom.
enum TypeCompatibility : int {
    TypeAssignable = 0,
    TypeAssignableWithLoss = 1,
    TypeNotAssignable = 2,
};

class LOGIC_COMPILER_API CTypeBase {
public:
    CTypeBase() = default;
    CTypeBase(CTypeBase const&) = delete;
    CTypeBase& operator=(CTypeBase const&) = delete;
    virtual ~CTypeBase();

    virtual bool SemanticCheckType(CLogicSemanticContext& context) = 0;
    virtual bool SemanticCheckInitialValue(CLogicSemanticContext& context);
    virtual CTypeBase const* GetTargetType() const;
    virtual int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const;
    virtual void GetDeclaration(CTextOutput& out, bool expand) const = 0;
    virtual void GetAbbreviatedTypeName(std::string& name) const = 0;
    virtual unsigned GetSize() const = 0;
    virtual CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const = 0;
    virtual ElementaryType GetElementaryType() const = 0;
    virtual NamedItemType GetNamedItemType() const = 0;
    virtual void GetAutoCompleteString(std::string& text) const;
    virtual void GetInitialData(unsigned char* data, unsigned int size) const;
    virtual int CanAssignFrom(CTypeBase const* source) const;
    virtual bool IsSameType(CTypeBase const* other) const = 0;
    virtual bool RequiresNonVolatileStorage() const;
    virtual void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const;
    virtual bool GetHelpPath(std::string& path) const;

    // The elementary code is the category or belongs to it.
    bool IsTypeOf(ElementaryType category) const;
    std::string GetAbbreviatedTypeName() const
    {
        std::string name;
        GetAbbreviatedTypeName(name);
        return name;
    }
};
