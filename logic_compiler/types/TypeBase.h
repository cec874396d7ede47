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

class LOGIC_COMPILER_API CTypeBase : public CCompileArenaNode {
public:
    CTypeBase() = default;
    CTypeBase(CTypeBase const&) = delete;
    CTypeBase& operator=(CTypeBase const&) = delete;
    virtual ~CTypeBase();

    // Declared in slot order. The check comes first: once per semantic pass,
    // before any size or data is asked. Resolves what the declaration left
    // open (names, bounds, member types) and logs what is wrong; false when
    // the type cannot be used.
    virtual bool SemanticCheckType(CLogicSemanticContext& context) = 0;
    // Checks and folds the initial values the type carries itself (structure
    // members, array elements); true when it carries none.
    virtual bool SemanticCheckInitialValue(CLogicSemanticContext& context);
    // The type this one stands for: a type written by name returns the named
    // type's target, every other type itself.
    virtual CTypeBase const* GetTargetType() const;
    // Pushes the values of an enumerated type as a scope; the number of scopes pushed.
    virtual int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const;
    // The type as source text; expand prints a type written by name as the
    // type it stands for instead of the name.
    virtual void GetDeclaration(CTextOutput& out, bool expand) const = 0;
    // The short name used in messages ("DINT", a declared type's own name).
    virtual void GetAbbreviatedTypeName(std::string& name) const = 0;
    // Bytes a value takes in virtual-machine memory; packed, no padding anywhere.
    virtual unsigned GetSize() const = 0;
    // Reads the initial value written after ':=' in this type's syntax; a new
    // value owned by the caller, or null after a logged error.
    virtual CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const = 0;
    // The elementary type code: the value's code, ET_COMPOSITE for
    // structures, arrays and blocks, ET_POINTER for pointers, a category for
    // generic types.
    virtual ElementaryType GetElementaryType() const = 0;
    // The kind of named item a declaration of this type makes.
    virtual NamedItemType GetNamedItemType() const = 0;
    // Appends the text an editor shows beside a name of this type; nothing by default.
    virtual void GetAutoCompleteString(std::string& text) const;
    // Writes the type's default bytes (its own initial values included) into
    // data, which holds size bytes; writes nothing by default (all zero).
    virtual void GetInitialData(unsigned char* data, unsigned int size) const;
    // Whether a value of source can be stored in this type: TypeAssignable,
    // TypeAssignableWithLoss (callers warn) or TypeNotAssignable (callers
    // log an error). By default only the same type is assignable.
    virtual int CanAssignFrom(CTypeBase const* source) const;
    // The same type, looking through types written by name (each family
    // compares with the other's GetTargetType()).
    virtual bool IsSameType(CTypeBase const* other) const = 0;
    // Whether a variable of the type must keep its value between runs (block
    // instances, edge types): not in temporary, stack or tag storage; false by default.
    virtual bool RequiresNonVolatileStorage() const;
    // The type's record in the debug image of that version; by default the
    // record of a type the debugger does not read (composite, size, 'U').
    virtual void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const;
    // The help page of the type, when it has one.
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
