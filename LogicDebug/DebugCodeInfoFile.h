#pragma once

// The line table of one source module: its lines in image order, and the
// same lines by start PC and by end PC (start + byte count) for lookups.
#include <map>
#include <string>
#include <vector>

#include "DebugCodeInfoLine.h"
#include "LogicDebugExport.h"

class LOGIC_DEBUG_API DebugCodeInfoFile {
public:
    explicit DebugCodeInfoFile(std::string name) : m_Name(std::move(name)) {}
    DebugCodeInfoFile(DebugCodeInfoFile const&) = delete;
    DebugCodeInfoFile& operator=(DebugCodeInfoFile const&) = delete;

    // From version 8 the module id, then the lines. Before version 6 the byte
    // counts are derived from the next line's PC (the last line keeps 0).
    // Always true; a count the bytes left cannot hold throws.
    bool Load(unsigned short version, CBinaryInput& in);
    std::string const& GetModuleName() const { return m_Name; }
    int GetModuleId() const { return m_ModuleId; }
    std::vector<DebugCodeInfoLine> const& GetLines() const { return m_Lines; }
    // The line whose code holds pc, or null.
    DebugCodeInfoLine const* FindLineInfoFromPC(unsigned pc) const;
    // The first line (image order) with that number, or null.
    DebugCodeInfoLine const* FindLineInfo(int line) const;
    void ResolveLocalVariablesInScope(DebugCodeInfo const* info);
    // "<module>:" and one indented line per line record.
    void PrintDebugLineInfoFile(CTextOutput& out) const;

private:
    std::string m_Name;
    int m_ModuleId = 0;
    std::vector<DebugCodeInfoLine> m_Lines;
    std::map<unsigned, DebugCodeInfoLine*> m_LinesByStartPC;
    std::map<unsigned, DebugCodeInfoLine*> m_LinesByEndPC;
};
