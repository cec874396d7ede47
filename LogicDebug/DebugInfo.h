#pragma once

// The debug image of a linked logic program, as the compiler writes it
// beside the code image: the line table of every source module, the debug
// types, the global variables and the sizes of the two global areas. It
// answers which source module and line a program counter belongs to, which
// locations a running machine's call stack passes through, and which global
// variables exist for the variable expressions evaluated over the program.
//
// An object is empty after construction, filled by Load and emptied by Clear.
// A failed Load leaves what it read so far. One thread at a time.
#include <memory>
#include <string>

#include "LogicDebugExport.h"
#include "ZVTimestamp.h"

class CBinaryInput;
class CDebugEvaluationContext;
class CDebugExpr;
class CDebugTypeList;
class CDebugVariable;
class CDebugVariableList;
class COutputLog;
class CTextInput;
class CTextOutput;
class CVirtualMachineExec;
class DebugCodeInfo;
class DebugCodeStackWalk;

class LOGIC_DEBUG_API CDebugInfo {
public:
    // The marks an image starts with: a build identity follows the first.
    static constexpr unsigned short MarkBuildIdentity = 0x4942;
    static constexpr unsigned short MarkDebugImage = 0x4944;
    // The layout versions read (the compiler writes 4, 5, 6 and 8).
    static constexpr unsigned short FirstVersion = 1;
    static constexpr unsigned short LastVersion = 8;

    CDebugInfo();
    CDebugInfo(CDebugInfo const&) = delete;
    CDebugInfo& operator=(CDebugInfo const&) = delete;
    ~CDebugInfo();

    // Clears, then reads one image; true on success. False, logging nothing,
    // for an unknown mark or build identity, a version outside 1-8, a
    // line-information block that does not start with 1 (versions 1-5), a
    // type or variable list at the end of the input, or records that cannot
    // be loaded (unknown kinds, nesting too deep). A short stream, or a
    // count the bytes left cannot hold, throws from the stream reader.
    bool Load(CBinaryInput& in);
    void Clear();

    // The global variable of that name (any case), or null.
    CDebugVariable const* FindVariable(std::string const& name) const;
    // Null before a successful read of the variable list.
    CDebugVariableList const* GetGlobalVariables() const { return m_pGlobalVariables.get(); }
    CDebugTypeList const* GetTypeList() const { return m_pTypes.get(); }
    DebugCodeInfo const* GetDebugCodeInfo() const { return m_pCodeInfo.get(); }
    unsigned GetGlobalDataSize() const { return m_GlobalDataSize; }
    unsigned GetGlobalConstantsSize() const { return m_GlobalConstantsSize; }
    CZVTimestamp const& GetLoadTime() const { return m_LoadTime; }

    // Parses a variable expression from the text; null after logging a
    // syntax error into log. The caller holds the one reference.
    CDebugExpr* ParseExpression(CTextInput* text, COutputLog* log) const;

    // True with the module and line of pc; otherwise (also without line
    // information) "* Unknown *", 0 and false.
    bool FindSourceFileAndLineFromPCLocation(unsigned pc, std::string& module, int& line) const;
    // The machine's current PC, then the return PC of every call level from
    // the innermost out.
    void WalkCodeStack(CVirtualMachineExec const* machine, DebugCodeStackWalk& walk) const;
    // Dumps every global variable.
    void PrintAllGlobalVariables(CDebugEvaluationContext& context, CTextOutput& out) const;

private:
    bool LoadParts(CBinaryInput& in);
    void AddPCLocationToStackWalk(unsigned pc, DebugCodeStackWalk& walk) const;

    std::unique_ptr<DebugCodeInfo> m_pCodeInfo;
    std::unique_ptr<CDebugTypeList> m_pTypes;
    std::unique_ptr<CDebugVariableList> m_pGlobalVariables;
    unsigned m_GlobalDataSize = 0;
    unsigned m_GlobalConstantsSize = 0;
    CZVTimestamp m_LoadTime;
};
