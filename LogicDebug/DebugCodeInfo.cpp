/*
 * Reads the line-information block into owned modules and variable scopes, then answers lookups
 * over them. Loading fills the name map first, lets the id map borrow pointers from it, and reads
 * the scopes last, so that lines can be linked to their variable lists. PC queries go through one
 * search over the modules, and the stack walk builds on its result. Queries and type resolution
 * work on what these maps hold, so loading comes first.
 */
#include "DebugCodeInfo.h"

#include "BinaryInput.h"
#include "DebugCodeStackWalk.h"
#include "DebugVariableList.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

// Defined here, where CDebugVariableList is complete: the header only forward-declares it, and
// m_Scopes must be able to delete it.
DebugCodeInfo::DebugCodeInfo() = default;
DebugCodeInfo::~DebugCodeInfo() = default;

bool DebugCodeInfo::LoadDebugCodeInfo(unsigned short version, CBinaryInput& in)
{
    if (version < 6) {
        unsigned short mark = 0;
        in >> mark;
        if (mark != 1)
            return false;
    }
    unsigned count = 0;
    in >> count;
    // A module takes at least a name byte and its line count.
    RequireInputBytes(in, uint64_t{count} * 5);
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        in >> name;
        auto file = std::make_unique<DebugCodeInfoFile>(name);
        file->Load(version, in);
        // For a repeated name the first module stays and this one is dropped, after its bytes have
        // been consumed from the stream.
        auto const entered = m_FilesByName.emplace(name, std::move(file));
        // Id 0 means no id; modules keep it before version 8, so the id map stays empty for them.
        if (entered.second && entered.first->second->GetModuleId() != 0)
            m_FilesById.emplace(entered.first->second->GetModuleId(), entered.first->second.get());
    }
    if (version < 7)
        return true;
    in >> count;
    // A scope takes at least its id and a variable count.
    RequireInputBytes(in, uint64_t{count} * 8);
    for (unsigned i = 0; i < count; ++i) {
        int id = 0;
        in >> id;
        auto variables = std::make_unique<CDebugVariableList>();
        if (!variables->Load(in, version))
            return false;
        m_Scopes.emplace(id, std::move(variables));
    }
    // Has to wait for both tables, since the block stores scopes after the modules whose lines
    // name them.
    for (auto& file : m_FilesByName)
        file.second->ResolveLocalVariablesInScope(this);
    return true;
}

void DebugCodeInfo::ResolveTypeNames(CDebugTypeList const* types)
{
    for (auto& scope : m_Scopes)
        scope.second->ResolveTypeNames(types);
}

DebugCodeInfoFile const* DebugCodeInfo::FindModuleById(int id) const
{
    auto found = m_FilesById.find(id);
    return found == m_FilesById.end() ? nullptr : found->second;
}

CDebugVariableList const* DebugCodeInfo::FindLocalVariables(int scope) const
{
    auto found = m_Scopes.find(scope);
    return found == m_Scopes.end() ? nullptr : found->second.get();
}

DebugCodeInfoLine const* DebugCodeInfo::GetLineInfoFromPCLocation(unsigned pc) const
{
    for (auto const& file : m_FilesByName)
        if (DebugCodeInfoLine const* line = file.second->FindLineInfoFromPC(pc))
            return line;
    return nullptr;
}

bool DebugCodeInfo::FindSourceFileAndLineFromPCLocation(unsigned pc, std::string& module, int& line) const
{
    DebugCodeInfoLine const* found = GetLineInfoFromPCLocation(pc);
    if (found == nullptr) {
        module = UnknownModule;
        line = 0;
        return false;
    }
    module = found->GetFile()->GetModuleName();
    line = found->GetLineNumber();
    return true;
}

DebugCodeInfoLine const* DebugCodeInfo::FindSourceCodeLine(std::string const& module, int line) const
{
    auto found = m_FilesByName.find(module);
    return found == m_FilesByName.end() ? nullptr : found->second->FindLineInfo(line);
}

void DebugCodeInfo::AddPCLocationToStackWalk(unsigned pc, DebugCodeStackWalk& walk) const
{
    std::string module;
    int line = 0;
    FindSourceFileAndLineFromPCLocation(pc, module, line);
    walk.AddEntry(pc, module, line);
}

void DebugCodeInfo::PrintDebugLineInfo(CTextOutput& out) const
{
    out.PrintLine("Debug Line Information:");
    for (auto const& file : m_FilesByName)
        file.second->PrintDebugLineInfoFile(out);
}
