#pragma once

// Which instructions belong to which source line of which module, recorded
// while the second code-generation pass runs: titled sections of code per
// line, the jumps that leave a line, the calls made from it and the variable
// scopes visible there. It is written into the debug image and drives the
// complete listing.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CompileArena.h"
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

    // A section's title, kept once per distinct text by the line information.
    class SectionTitle {
    public:
        SectionTitle() = default;
        explicit SectionTitle(std::string const* text) : m_pText(text) {}
        std::string const& str() const;
        char const* c_str() const { return str().c_str(); }
        friend bool operator==(SectionTitle const& title, char const* text) { return title.str() == text; }
        friend std::ostream& operator<<(std::ostream& out, SectionTitle const& title);

    private:
        std::string const* m_pText = nullptr;
    };

    struct DebugCodeSection {
        SectionTitle m_Title;
        unsigned m_FirstInstruction = 0;
        unsigned m_InstructionCount = 0;
        unsigned ByteOffset = 0;
        unsigned ByteCount = 0;
        // The section's exit points and call targets: runs of the line
        // information's lists of all sections (one allocation for all).
        unsigned m_FirstExitPoint = 0;
        unsigned m_ExitPointCount = 0;
        unsigned m_FirstCallTarget = 0;
        unsigned m_CallTargetCount = 0;
        // The next section of the same line, null for its last one.
        DebugCodeSection const* m_pNextInLine = nullptr;
    };

    // The sections of one line in emission order: a chain through the line
    // information's store of all sections, so that a line allocates nothing
    // of its own for them.
    class SectionChain {
    public:
        class const_iterator {
        public:
            explicit const_iterator(DebugCodeSection const* section) : m_pSection(section) {}
            DebugCodeSection const& operator*() const { return *m_pSection; }
            DebugCodeSection const* operator->() const { return m_pSection; }
            const_iterator& operator++()
            {
                m_pSection = m_pSection->m_pNextInLine;
                return *this;
            }
            friend bool operator==(const_iterator a, const_iterator b) { return a.m_pSection == b.m_pSection; }

        private:
            DebugCodeSection const* m_pSection;
        };

        bool empty() const { return m_pFirst == nullptr; }
        DebugCodeSection const& front() const { return *m_pFirst; }
        const_iterator begin() const { return const_iterator(m_pFirst); }
        const_iterator end() const { return const_iterator(nullptr); }
        // Appends a section of the store (its next link is null).
        void Append(DebugCodeSection& section);

    private:
        DebugCodeSection* m_pFirst = nullptr;
        DebugCodeSection* m_pLast = nullptr;
    };

    // The scopes of one line: at most the stack, local and temporary ones.
    class ScopeList {
    public:
        bool empty() const { return m_Count == 0; }
        std::size_t size() const { return m_Count; }
        int const* begin() const { return m_Scopes; }
        int const* end() const { return m_Scopes + m_Count; }
        void push_back(int scope) { m_Scopes[m_Count++] = scope; }

    private:
        int m_Scopes[3] = {};
        uint8_t m_Count = 0;
    };

    struct DebugLineInfo {
        SectionChain m_Sections;                    // in emission order
        unsigned ByteOffset = 0;
        unsigned ByteCount = 0;
        ScopeList m_Scopes;                         // stack, local, temporary (those not 0)
        std::vector<unsigned> m_ExitPoints;         // those outside the line's bytes
        std::vector<CallTarget> m_CallTargets;

        // The disassembly of the line's sections; false when an instruction
        // could not be disassembled.
        bool DisassembleCodeSections(CBuiltInFunctions const& functions, CVMInstructionList const* list,
                                     CTextOutput& out) const;
    };

    struct DebugModule {
        int m_Module = 0;
        // On the map's arena while linking (CompileArena.h).
        std::map<int, DebugLineInfo, std::less<int>, CompileArenaAllocator<std::pair<int const, DebugLineInfo>>> m_Lines;
    };

    CVMDebugLineInfo() = default;
    CVMDebugLineInfo(CVMDebugLineInfo const&) = delete;
    CVMDebugLineInfo& operator=(CVMDebugLineInfo const&) = delete;

    void StartOfSection(int module, std::string const& sourceName, int line, std::string_view title,
                        unsigned instruction, unsigned byteOffset);
    void EndOfSection(bool exitPoint, unsigned instruction, unsigned byteOffset);
    void AddExitPoint(unsigned byteOffset)
    {
        m_SectionExitPoints.push_back(byteOffset);
        ++m_Current.m_ExitPointCount;
    }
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
    // Files the open section under its line when it holds code; an empty
    // section is left as it is. True when filed.
    bool FileSection(bool exitPoint, unsigned instruction, unsigned byteOffset);
    // Makes the open section a new, empty one with title; the exit points and
    // call targets of a previous one that was not filed are dropped.
    void OpenSection(SectionTitle title, bool previousFiled, unsigned instruction, unsigned byteOffset);
    SectionTitle Title(std::string_view text);

    struct TitleHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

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
    // Every filed section; a deque keeps them in place as it grows.
    std::deque<DebugCodeSection, CompileArenaAllocator<DebugCodeSection>> m_SectionStore;
    std::vector<unsigned> m_SectionExitPoints;
    std::vector<CallTarget> m_SectionCallTargets;
    std::unordered_set<std::string, TitleHash, std::equal_to<>> m_Titles;
};
