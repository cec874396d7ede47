#pragma once

// The source locations a running program passes through: entries of PC,
// module and line in the order they were added.
#include <string>
#include <vector>

#include "LogicDebugExport.h"

class CTextOutput;

class LOGIC_DEBUG_API DebugCodeStackWalk {
public:
    struct Entry {
        unsigned m_PC = 0;
        std::string m_Module;
        int m_Line = 0;
    };

    void AddEntry(unsigned pc, std::string const& module, int line) { m_Entries.push_back({pc, module, line}); }
    // One line per entry: "PC %05X: %s(%d)".
    void PrintStackWalk(CTextOutput& out) const;
    std::vector<Entry> const& GetEntries() const { return m_Entries; }

private:
    std::vector<Entry> m_Entries;
};
