#pragma once

// Which instructions belong to which source line of which module, recorded
// while the second code-generation pass runs: titled sections of code per
// line, the jumps that leave a line, the calls made from it and the variable
// scopes visible there. It is written into the debug image and drives the
// complete listing.
#include <list>
#include <map>
#include <string>
#include <vector>

#include "LogicCompilerExport.h"
#include "StringCompareNoCase.h"

class CBinaryOutput;
class CBuiltInFunctions;
class CTextOutput;
class CVariable;
class CVariableDeclarations;
class CVMInstructionList;
class SourceCodeLocator;

class LOGIC_COMPILER_API CVMDebugLineInfo {
public:
    struct CallTarget {
        unsigned m_CallOffset = 0;     // byte offset of the CALL instruction
        int m_Module = 0;              // the callee's module number
        unsigned m_TargetOffset = 0;   // the callee's entry
    };

    struct DebugCodeSection {
        std::string m_Title;
        unsigned m_FirstInstruction = 0;
        unsigned m_InstructionCount = 0;
        unsigned ByteOffset = 0;
        unsigned ByteCount = 0;
        std::vector<unsigned> m_ExitPoints;
        std::vector<CallTarget> m_CallTargets;
    };

    struct DebugLineInfo {
        std::vector<DebugCodeSection> m_Sections;   // in emission order
        unsigned ByteOffset = 0;
        unsigned ByteCount = 0;
        std::vector<int> m_Scopes;                  // stack, local, temporary (those not 0)
        std::vector<unsigned> m_ExitPoints;         // those outside the line's bytes
        std::vector<CallTarget> m_CallTargets;

        // The disassembly of the line's sections; false when an instruction
        // could not be disassembled.
        bool DisassembleCodeSections(CBuiltInFunctions const& functions, CVMInstructionList const* list,
                                     CTextOutput& out) const;
    };

    struct DebugModule {
        int m_Module = 0;
        std::map<int, DebugLineInfo> m_Lines;
    };

    CVMDebugLineInfo() = default;
    CVMDebugLineInfo(CVMDebugLineInfo const&) = delete;
    CVMDebugLineInfo& operator=(CVMDebugLineInfo const&) = delete;

    void StartOfSection(int module, std::string const& sourceName, int line, std::string title,
                        unsigned instruction, unsigned byteOffset);
    void EndOfSection(bool exitPoint, unsigned instruction, unsigned byteOffset);
    void AddExitPoint(unsigned byteOffset) { m_Current.m_ExitPoints.push_back(byteOffset); }
    void AddCallTarget(unsigned callOffset, unsigned targetOffset, int module);

    void AddStackVariablesIntoDebugScope(CVariableDeclarations const* vars);
    void AddLocalVariablesIntoDebugScope(CVariableDeclarations const* vars);
    void AddTemporaryVariablesIntoDebugScope(CVariableDeclarations const* vars);
    void RemoveVariablesFromDebugScope();

    // After the second pass: the byte range, exit points and call targets of every line.
    void GenerateLineByLineSummary();
    bool SaveLineInformation(unsigned short version, CBinaryOutput& out) const;
    void DumpDebugLineInfo(CTextOutput& out) const;
    bool GenerateSourceCodeAndDisassemblyListing(CBuiltInFunctions const& functions, CVMInstructionList const* list,
                                                 SourceCodeLocator const* locator, CTextOutput& out) const;

    std::map<std::string, DebugModule, CStringCompareNoCase> const& GetModules() const { return m_Modules; }

private:
    // A new scope of the variables of the given allocations, or 0 when there are none.
    int AddScope(CVariableDeclarations const* vars, int first, int second);
    // Files the open section under its line when it holds code (its title
    // moved along); an empty section is left as it is.
    void FileSection(bool exitPoint, unsigned instruction, unsigned byteOffset);

    int m_CurrentModule = 0;
    std::string m_CurrentSource;
    int m_CurrentLine = 0;
    DebugCodeSection m_Current;
    std::map<std::string, DebugModule, CStringCompareNoCase> m_Modules;
    // The entry of m_Modules that the last section went into, and its source.
    DebugModule* m_pLastModule = nullptr;
    std::string m_LastModuleSource;
    // The line of that entry that the last section went into.
    DebugLineInfo* m_pLastLine = nullptr;
    int m_LastLine = 0;
    int m_LastScope = 0;
    int m_StackScope = 0;
    int m_LocalScope = 0;
    int m_TempScope = 0;
    std::map<int, std::list<CVariable const*>> m_Scopes;
};
