#pragma once

// A type written by the name of a named item: a derived type over the item's
// type that is also a reference to the item (registered with it).
#include "LogicCompilerExport.h"
#include "NamedItemRef.h"
#include "TypeDerived.h"

class LOGIC_COMPILER_API CTypeDerivedFromNamedItem : public CTypeDerived, public CNamedItemRef {
public:
    CTypeDerivedFromNamedItem(CNamedItem* item, CLogicToken const& name, bool flag);

    void GetAbbreviatedTypeName(std::string& name) const override;
    // The named type's bytes, its own initial value included, so that a
    // variable of a named type starts at the value the TYPE declaration gave.
    void GetInitialData(unsigned char* data, unsigned int size) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;
};
