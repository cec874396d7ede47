#pragma once

// A type written by the name of a named item: a derived type over the item's
// type that is also a reference to the item, recorded through the scope
// stack of the parse or check that met the name (CLogicScopeStack::AddReference).
#include "LogicCompilerExport.h"
#include "NamedItemRef.h"
#include "TypeDerived.h"

class CLogicScopeStack;

class LOGIC_COMPILER_API CTypeDerivedFromNamedItem : public CTypeDerived, public CNamedItemRef {
public:
    // scope: where the reference is recorded; null only for an item that is
    // never shared (a program of the compilation).
    CTypeDerivedFromNamedItem(CNamedItem* item, CLogicToken const& name, bool flag, CLogicScopeStack* scope);

    void GetAbbreviatedTypeName(std::string& name) const override;
    // The named type's bytes, its own initial value included, so that a
    // variable of a named type starts at the value the TYPE declaration gave.
    void GetInitialData(unsigned char* data, unsigned int size) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;
};
