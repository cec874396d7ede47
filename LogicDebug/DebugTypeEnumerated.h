#pragma once

// An enumerated type: one byte in memory, its value the index of a name.
#include <string>
#include <vector>

#include "DebugType.h"

class LOGIC_DEBUG_API CDebugTypeEnumerated : public CDebugType {
public:
    explicit CDebugTypeEnumerated(unsigned size) : CDebugType(ET_USINT, size) {}

    CDebugType* Clone() const override { return new CDebugTypeEnumerated(*this); }
    bool Load(CBinaryInput& in, unsigned short version) override;
    // The value's name, or its number beyond the names.
    void PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                    CTextOutput& out) const override;
    void DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const override;

    std::vector<std::string> const& GetValueNames() const { return m_ValueNames; }

private:
    CDebugTypeEnumerated(CDebugTypeEnumerated const&) = default;

    std::vector<std::string> m_ValueNames;
};
