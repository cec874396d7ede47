#pragma once

// A flat table of the global names of all modules (types, or variables),
// built at link time; it resolves VAR_EXTERNAL references. Holds pointers only.
#include <map>
#include <string>

#include "LogicCompilerExport.h"
#include "StringCompareNoCase.h"

class CBinaryOutput;
class CErrorLog;
class CNamedItem;

class LOGIC_COMPILER_API CGlobalNamespace {
public:
    // Adds the item; a duplicate keeps the first entry and logs 389 or 307/308.
    void AddNamedItem(CErrorLog& log, CNamedItem* item);
    // The global of the external's name, or error 350 and null.
    CNamedItem* ResolveExternalNamedItem(CErrorLog& log, CNamedItem const* external) const;
    CNamedItem* FindNamedItem(std::string const& name) const;
    void Clear() { m_Items.clear(); }
    unsigned GetCount() const { return static_cast<unsigned>(m_Items.size()); }
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const;

private:
    std::map<std::string, CNamedItem*, CStringCompareNoCase> m_Items;
};
