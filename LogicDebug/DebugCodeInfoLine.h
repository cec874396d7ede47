#pragma once

// One source line of a module in the line table of a debug image: where its
// code starts and how many bytes it takes, the local-variable scopes visible
// there, the jumps that leave it and the calls it makes.
#include <vector>

#include "LogicDebugExport.h"

class CBinaryInput;
class CDebugVariableList;
class CTextOutput;
class DebugCodeInfo;
class DebugCodeInfoFile;

class LOGIC_DEBUG_API DebugCodeInfoLine {
public:
    struct LocalScope {
        int m_ScopeId = 0;
        CDebugVariableList const* m_pVariables = nullptr;   // null until resolved, or unknown
    };
    struct CallTarget {
        unsigned m_CallPC = 0;
        unsigned m_TargetPC = 0;
        int m_ModuleId = 0;   // of the called unit (version 8), else 0
    };

    // i32 line, u32 PC; from version 6 the byte count, exit points and call
    // targets; from version 7 the scope ids. Counts the bytes left cannot
    // hold throw.
    void LoadLineInfo(unsigned short version, CBinaryInput& in);
    void SetFile(DebugCodeInfoFile const* file) { m_pFile = file; }
    DebugCodeInfoFile const* GetFile() const { return m_pFile; }
    int GetLineNumber() const { return m_LineNumber; }
    unsigned GetByteOffset() const { return m_PC; }
    unsigned GetByteCount() const { return m_ByteCount; }
    void SetByteCount(unsigned count) { m_ByteCount = count; }
    std::vector<LocalScope> const& GetLocalScopes() const { return m_Scopes; }
    std::vector<unsigned> const& GetExitPoints() const { return m_ExitPoints; }
    std::vector<CallTarget> const& GetCallTargets() const { return m_CallTargets; }
    // Finds the variable list of every scope id (null for an unknown id).
    void ResolveLocalVariablesInScope(DebugCodeInfo const* info);
    // "PC %05X, Length %d -> Line %d" and ", LocalVars %d ..." when it has scopes.
    void PrintLineInfo(CTextOutput& out) const;

private:
    DebugCodeInfoFile const* m_pFile = nullptr;
    int m_LineNumber = 0;
    unsigned m_PC = 0;
    unsigned m_ByteCount = 0;
    std::vector<LocalScope> m_Scopes;
    std::vector<unsigned> m_ExitPoints;
    std::vector<CallTarget> m_CallTargets;
};
