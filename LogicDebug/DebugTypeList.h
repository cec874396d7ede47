#pragma once

// The named types of a debug image (case-sensitive names), each owned.
#include <map>
#include <string>

#include "LogicDebugExport.h"

class CBinaryInput;
class CDebugType;

class LOGIC_DEBUG_API CDebugTypeList {
public:
    CDebugTypeList() = default;
    CDebugTypeList(CDebugTypeList const&) = delete;
    CDebugTypeList& operator=(CDebugTypeList const&) = delete;
    ~CDebugTypeList();

    // False when the input is already at its end. Otherwise u32 count and per
    // entry a name and a type record, then the named references resolve. An
    // entry whose kind letter is unknown is skipped (the compiler writes one
    // for a function, which has no value); a deeper record that cannot be
    // loaded fails the list. A count the bytes left cannot hold throws.
    bool Load(CBinaryInput& in, unsigned short version);
    void ResolveTypeNames();
    CDebugType const* FindType(std::string const& name) const;
    std::map<std::string, CDebugType*> const& GetTypes() const { return m_Types; }

private:
    std::map<std::string, CDebugType*> m_Types;
};
