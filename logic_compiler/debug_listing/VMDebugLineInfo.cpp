/*
 * Records which bytes of the generated code belong to which source line, then saves or prints that
 * record. One section is open at a time: StartOfSection and EndOfSection close it, FileSection
 * chains it under its module and line, and OpenSection begins the next. Exit points and call
 * targets go into two shared vectors, where a section owns a run given by first index and count.
 * GenerateLineByLineSummary derives the ranges and lists of the lines, so it has to run before
 * SaveLineInformation or DumpDebugLineInfo.
 */
#include "VMDebugLineInfo.h"

#include <cstddef>
#include <ostream>

#include "BinaryOutput.h"
#include "TextOutput.h"
#include "Variable.h"
#include "VariableDeclarations.h"

std::string const& CVMDebugLineInfo::SectionTitle::str() const
{
    // A title without text needs a string that outlives the call, since a reference is returned.
    static std::string const empty;
    return m_pText != nullptr ? *m_pText : empty;
}

std::ostream& operator<<(std::ostream& out, CVMDebugLineInfo::SectionTitle const& title)
{
    return out << title.str();
}

CVMDebugLineInfo::SectionTitle CVMDebugLineInfo::Title(std::string_view text)
{
    // Equal texts share one stored string. A title keeps the address of the set's element, which
    // stays valid when the set rehashes.
    auto found = m_Titles.find(text);
    if (found == m_Titles.end())
        found = m_Titles.emplace(text).first;
    return SectionTitle(&*found);
}

void CVMDebugLineInfo::OpenSection(SectionTitle title, bool previousFiled, unsigned instruction,
                                   unsigned byteOffset)
{
    // If the unfiled section's run began at index 4 and two entries were added, both are dropped
    // and the new run starts at 4 again.
    if (!previousFiled) {
        m_SectionExitPoints.resize(m_Current.m_FirstExitPoint);
        m_SectionCallTargets.resize(m_Current.m_FirstCallTarget);
    }
    m_Current = DebugCodeSection();
    m_Current.m_Title = title;
    m_Current.m_FirstInstruction = instruction;
    m_Current.ByteOffset = byteOffset;
    m_Current.m_FirstExitPoint = static_cast<unsigned>(m_SectionExitPoints.size());
    m_Current.m_FirstCallTarget = static_cast<unsigned>(m_SectionCallTargets.size());
}

void CVMDebugLineInfo::StartOfSection(int module, std::string const& sourceName, int line, std::string_view title,
                                      unsigned instruction, unsigned byteOffset)
{
    bool const filed = FileSection(true, instruction, byteOffset);
    m_CurrentModule = module;
    if (m_CurrentSource != sourceName)
        m_CurrentSource = sourceName;
    m_CurrentLine = line;
    OpenSection(Title(title), filed, instruction, byteOffset);
}

void CVMDebugLineInfo::EndOfSection(bool exitPoint, unsigned instruction, unsigned byteOffset)
{
    // An empty section leaves no trace; the open section restarts here with
    // its title.
    bool const filed = m_Current.m_FirstInstruction != instruction && FileSection(exitPoint, instruction, byteOffset);
    // Source and line stay set, so code emitted before the next StartOfSection is still filed
    // under the line just ended.
    OpenSection(m_Current.m_Title, filed, instruction, byteOffset);
    m_CurrentModule = 0;
}

bool CVMDebugLineInfo::FileSection(bool exitPoint, unsigned instruction, unsigned byteOffset)
{
    if (m_Current.m_FirstInstruction == instruction)
        return false;
    m_Current.m_InstructionCount = instruction - m_Current.m_FirstInstruction;
    m_Current.ByteCount = byteOffset - m_Current.ByteOffset;
    // This must precede the copy into the store, which takes over the exit point count raised
    // here.
    if (exitPoint)
        AddExitPoint(byteOffset);
    if (m_pLastModule == nullptr || m_LastModuleSource != m_CurrentSource) {
        auto found = m_Modules.find(m_CurrentSource);
        if (found == m_Modules.end()) {
            found = m_Modules.emplace(m_CurrentSource, DebugModule()).first;
            found->second.m_Module = m_CurrentModule;
        }
        m_pLastModule = &found->second;
        m_LastModuleSource = m_CurrentSource;
        // The same line number in another module is a different entry, so the remembered line is
        // no longer valid.
        m_pLastLine = nullptr;
    }
    if (m_pLastLine == nullptr || m_LastLine != m_CurrentLine) {
        auto& lines = m_pLastModule->m_Lines;
        // Code mostly follows the source: a new line usually goes last.
        auto line = !lines.empty() && lines.rbegin()->first < m_CurrentLine ? lines.end()
                                                                          : lines.find(m_CurrentLine);
        if (line == lines.end()) {
            line = lines.emplace_hint(lines.end(), m_CurrentLine, DebugLineInfo());
            // Scopes are attached only when the line's entry is created; later sections do not
            // change them. At most three are pushed, which is the capacity of ScopeList.
            for (int scope : {m_StackScope, m_LocalScope, m_TempScope})
                if (scope != 0)
                    line->second.m_Scopes.push_back(scope);
        }
        m_pLastLine = &line->second;
        m_LastLine = m_CurrentLine;
    }
    DebugCodeSection& filed = m_SectionStore.emplace_back(m_Current);
    filed.m_pNextInLine = nullptr;
    m_pLastLine->m_Sections.Append(filed);
    return true;
}

void CVMDebugLineInfo::SectionChain::Append(DebugCodeSection& section)
{
    if (m_pLast != nullptr)
        m_pLast->m_pNextInLine = &section;
    else
        m_pFirst = &section;
    m_pLast = &section;
}

void CVMDebugLineInfo::AddCallTarget(unsigned callOffset, unsigned targetOffset, int module)
{
    CallTarget target;
    target.m_CallOffset = callOffset;
    target.m_TargetOffset = targetOffset;
    target.m_Module = module;
    // The target joins the open section's run, so a call must be recorded before its section is
    // closed.
    m_SectionCallTargets.push_back(target);
    ++m_Current.m_CallTargetCount;
}

// Gathers the variables with either allocation under the next scope number. Numbers start at 1 and
// run through stack, local and temporary scopes alike, leaving 0 for "none". Only pointers are
// kept, so the variables must still exist when SaveLineInformation reads them.
int CVMDebugLineInfo::AddScope(CVariableDeclarations const* vars, int first, int second)
{
    if (vars == nullptr)
        return 0;
    std::list<CVariable const*> variables;
    for (CNamedItem const* item : vars->GetItems()) {
        auto const* variable = dynamic_cast<CVariable const*>(item);
        if (variable != nullptr && (variable->GetAllocation() == first || variable->GetAllocation() == second))
            variables.push_back(variable);
    }
    if (variables.empty())
        return 0;
    m_Scopes[++m_LastScope] = std::move(variables);
    return m_LastScope;
}

void CVMDebugLineInfo::AddStackVariablesIntoDebugScope(CVariableDeclarations const* vars)
{
    // Without matching variables the earlier scope number stays in force until it is replaced or
    // removed.
    if (int scope = AddScope(vars, AllocStackValue, AllocStackReference))
        m_StackScope = scope;
}

void CVMDebugLineInfo::AddLocalVariablesIntoDebugScope(CVariableDeclarations const* vars)
{
    if (int scope = AddScope(vars, AllocLocal, AllocLocalArgument))
        m_LocalScope = scope;
}

void CVMDebugLineInfo::AddTemporaryVariablesIntoDebugScope(CVariableDeclarations const* vars)
{
    if (int scope = AddScope(vars, AllocTemporary, AllocTemporary))
        m_TempScope = scope;
}

void CVMDebugLineInfo::RemoveVariablesFromDebugScope()
{
    // Only the current numbers are reset; m_Scopes and the lines already created keep theirs for
    // saving.
    m_StackScope = 0;
    m_LocalScope = 0;
    m_TempScope = 0;
}

void CVMDebugLineInfo::GenerateLineByLineSummary()
{
    for (auto& module : m_Modules) {
        for (auto& entry : module.second.m_Lines) {
            DebugLineInfo& line = entry.second;
            line.m_ExitPoints.clear();
            line.m_CallTargets.clear();
            line.ByteOffset = line.m_Sections.empty() ? 0 : line.m_Sections.front().ByteOffset;
            line.ByteCount = 0;
            // The line's range is the run of sections that follow its first one
            // without a gap. Code of the same line number can also come later
            // (standalone expressions of one source name compiled after each
            // other); spanning those too would cover other lines' code and make
            // look-ups of a code offset ambiguous, so the range stops at the
            // first gap while the later sections stay listed under the line.
            bool contiguous = true;
            for (DebugCodeSection const& section : line.m_Sections) {
                // Sections at 0, 8 and 20 with lengths 8, 4 and 6 give offset 0 and length 12.
                // Once the flag is false, no later section can extend the range.
                contiguous = contiguous && section.ByteOffset == line.ByteOffset + line.ByteCount;
                if (contiguous)
                    line.ByteCount += section.ByteCount;
            }
            // Tells whether an offset is still code of this line. In the example above, 22 is
            // inside through the section at 20, while 12 is outside. Without a gap the range
            // covers every section and the walk is skipped.
            auto insideLine = [&line, contiguous](unsigned offset) {
                if (offset >= line.ByteOffset && offset - line.ByteOffset < line.ByteCount)
                    return true;
                if (contiguous)
                    return false;
                for (DebugCodeSection const& section : line.m_Sections)
                    if (offset >= section.ByteOffset && offset - section.ByteOffset < section.ByteCount)
                        return true;
                return false;
            };
            // Counted first, so that each list takes one allocation of its
            // final size (none when it stays empty).
            std::size_t exitCount = 0, callCount = 0;
            for (DebugCodeSection const& section : line.m_Sections) {
                auto const exits = m_SectionExitPoints.begin() + section.m_FirstExitPoint;
                for (auto exit = exits; exit != exits + section.m_ExitPointCount; ++exit)
                    exitCount += insideLine(*exit) ? 0 : 1;
                callCount += section.m_CallTargetCount;
            }
            line.m_ExitPoints.reserve(exitCount);
            line.m_CallTargets.reserve(callCount);
            for (DebugCodeSection const& section : line.m_Sections) {
                auto const exits = m_SectionExitPoints.begin() + section.m_FirstExitPoint;
                // An exit that lands on the same line does not leave it and is omitted. The test
                // has to match the counting loop, or the reserved size would be wrong.
                for (auto exit = exits; exit != exits + section.m_ExitPointCount; ++exit)
                    if (!insideLine(*exit))
                        line.m_ExitPoints.push_back(*exit);
                auto const calls = m_SectionCallTargets.begin() + section.m_FirstCallTarget;
                line.m_CallTargets.insert(line.m_CallTargets.end(), calls, calls + section.m_CallTargetCount);
            }
        }
    }
}

bool CVMDebugLineInfo::SaveLineInformation(unsigned short version, CBinaryOutput& out) const
{
    // Versions below 6 begin with this fixed 1 and store only an offset per line. Version 6 adds
    // lengths, exit points and call targets; version 8 adds module numbers and scopes.
    if (version < 6)
        out << static_cast<unsigned short>(1);
    out << static_cast<unsigned>(m_Modules.size());
    for (auto const& module : m_Modules) {
        out << module.first;
        if (version >= 8)
            out << module.second.m_Module;
        out << static_cast<unsigned>(module.second.m_Lines.size());
        for (auto const& entry : module.second.m_Lines) {
            DebugLineInfo const& line = entry.second;
            out << static_cast<unsigned>(entry.first) << line.ByteOffset;
            if (version >= 6) {
                out << line.ByteCount;
                out << static_cast<unsigned>(line.m_ExitPoints.size());
                for (unsigned exit : line.m_ExitPoints)
                    out << exit;
                out << static_cast<unsigned>(line.m_CallTargets.size());
                for (CallTarget const& target : line.m_CallTargets) {
                    out << target.m_CallOffset << target.m_TargetOffset;
                    if (version >= 8)
                        out << target.m_Module;
                }
            }
            if (version >= 8) {
                out << static_cast<unsigned char>(line.m_Scopes.size());
                for (int scope : line.m_Scopes)
                    out << scope;
            }
        }
    }
    if (version >= 8) {
        // Lines refer to scopes by number, so each number is written ahead of its variables.
        out << static_cast<unsigned>(m_Scopes.size());
        for (auto const& scope : m_Scopes) {
            out << scope.first << static_cast<unsigned>(scope.second.size());
            for (CVariable const* variable : scope.second) {
                out << variable->GetName();
                variable->SaveDebugInformation(out, version);
            }
        }
    }
    return true;
}

void CVMDebugLineInfo::DumpDebugLineInfo(CTextOutput& out) const
{
    out.PrintLine("DebugLineInfo:");
    for (auto const& module : m_Modules) {
        out.PrintLine("Module: %s (%d)", module.first.c_str(), module.second.m_Module);
        out.AdjustIndent(1);
        for (auto const& entry : module.second.m_Lines) {
            DebugLineInfo const& line = entry.second;
            // Offsets are hexadecimal and lengths decimal: offset 28 with 8 bytes prints as
            // "Offset 0001C, Length 8".
            out.Print("Line %u, Offset %05X, Length %u", static_cast<unsigned>(entry.first), line.ByteOffset,
                      line.ByteCount);
            if (!line.m_Scopes.empty()) {
                out.Print(", LocalVars:");
                for (int scope : line.m_Scopes)
                    out.Print(" %d", scope);
            }
            out.PrintLine();
            out.AdjustIndent(1);
            // Sections beyond a gap appear here although the line's length leaves them out.
            for (DebugCodeSection const& section : line.m_Sections)
                out.PrintLine("%05X, Length %u: %s", section.ByteOffset, section.ByteCount, section.m_Title.c_str());
            if (!line.m_ExitPoints.empty()) {
                out.Print("Exit Points:");
                for (unsigned exit : line.m_ExitPoints)
                    out.Print(" %05X", exit);
                out.PrintLine();
            }
            if (!line.m_CallTargets.empty()) {
                out.Print("Call Targets:");
                for (CallTarget const& target : line.m_CallTargets)
                    out.Print(" %05X->%05X (%d)", target.m_CallOffset, target.m_TargetOffset, target.m_Module);
                out.PrintLine();
            }
            out.AdjustIndent(-1);
        }
        out.AdjustIndent(-1);
    }
}
