#pragma once

// The tag references (%'tag') collected from the modules and expressions of a
// compilation, resolved in one pass through the host's tag interface.
#include <list>
#include <string>

#include "LogicCompilerExport.h"

class CDirectlyLocatedReference;
class CDirectlyLocatedVariables;
class CErrorLog;

class LOGIC_COMPILER_API CDirectlyLocatedReferenceList {
public:
    void AddReference(CDirectlyLocatedReference* reference) { m_References.push_back(reference); }
    unsigned GetCount() const { return static_cast<unsigned>(m_References.size()); }
    // Resolves every reference against the host tag; true when all were found.
    bool LookupDirectlyLocatedVariables(std::string const& hostTagName, CDirectlyLocatedVariables* host, CErrorLog& log);

private:
    std::list<CDirectlyLocatedReference*> m_References;   // not owned
};
