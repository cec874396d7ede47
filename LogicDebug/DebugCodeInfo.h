#pragma once

// The line information of a debug image: the line table of every source
// module by name (byte-wise order) and by module id, and the local-variable
// lists of the scopes the lines name. Answers which module and line a
// program counter (a byte offset into the code image) belongs to.
#include <map>
#include <memory>
#include <string>

#include "DebugCodeInfoFile.h"
#include "LogicDebugExport.h"

class CBinaryInput;
class CDebugTypeList;
class CDebugVariableList;
class CTextOutput;
class DebugCodeStackWalk;

class LOGIC_DEBUG_API DebugCodeInfo {
public:
    // The module name of a PC that no line covers.
    static constexpr char const* UnknownModule = "* Unknown *";

    DebugCodeInfo();
    DebugCodeInfo(DebugCodeInfo const&) = delete;
    DebugCodeInfo& operator=(DebugCodeInfo const&) = delete;
    ~DebugCodeInfo();

    // Reads the line-information block of an image of the version. False
    // when a version-5-or-older block does not start with 1 or a scope's
    // variable list cannot be loaded; a short stream or a count the bytes
    // left cannot hold throws.
    bool LoadDebugCodeInfo(unsigned short version, CBinaryInput& in);
    // Resolves the types of every local-variable scope list.
    void ResolveTypeNames(CDebugTypeList const* types);

    DebugCodeInfoFile const* FindModuleById(int id) const;
    CDebugVariableList const* FindLocalVariables(int scope) const;
    // The line holding pc in the first module (by name) that has one, or null.
    DebugCodeInfoLine const* GetLineInfoFromPCLocation(unsigned pc) const;
    // True with the module and line of pc; else "* Unknown *", 0 and false.
    bool FindSourceFileAndLineFromPCLocation(unsigned pc, std::string& module, int& line) const;
    // The first line record of the module (exact name) with that number, or null.
    DebugCodeInfoLine const* FindSourceCodeLine(std::string const& module, int line) const;
    // Appends pc with its module and line.
    void AddPCLocationToStackWalk(unsigned pc, DebugCodeStackWalk& walk) const;
    // "Debug Line Information:", then every module's lines.
    void PrintDebugLineInfo(CTextOutput& out) const;

    std::map<std::string, std::unique_ptr<DebugCodeInfoFile>> const& GetFiles() const { return m_FilesByName; }

private:
    std::map<std::string, std::unique_ptr<DebugCodeInfoFile>> m_FilesByName;
    std::map<int, DebugCodeInfoFile*> m_FilesById;
    std::map<int, std::unique_ptr<CDebugVariableList>> m_Scopes;
};
