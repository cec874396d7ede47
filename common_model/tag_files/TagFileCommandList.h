#pragma once

// The commands a client offers on the files of one tag: edit or view each
// file type the tag's type declares.
#include "CommonModelExport.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagFileCommandList {
public:
    // Link versions above this one carry the canonical flag.
    static constexpr unsigned short CanonicalAfterVersion = 13;

    struct COMMON_MODEL_API TagFileCommand {
        bool m_Edit = false;       // "EDIT" when true, "VIEW" otherwise
        std::string m_FileType;    // the file type's name (its extension)
        bool m_Canonical = false;  // from the tag type's file metadata
        std::string m_Text;        // shown to the user

        void SaveTagFileCommand(unsigned short version, CBinaryOutput& out) const;
        void LoadTagFileCommand(unsigned short version, CBinaryInput& in);
    };

    CTagFileCommandList() = default;
    CTagFileCommandList(CTagFileCommandList const&) = default;
    CTagFileCommandList& operator=(CTagFileCommandList const&) = default;
    virtual ~CTagFileCommandList();

    void SetFullTagName(std::string const& name) { m_FullTagName = name; }
    std::string const& GetFullTagName() const { return m_FullTagName; }
    void AddTagFileCommand(bool edit, std::string const& fileType, bool canonical, std::string const& text);
    unsigned GetCount() const { return static_cast<unsigned>(m_Commands.size()); }
    // Copies the command at index; false past the end.
    bool LookupCommand(unsigned index, TagFileCommand& out) const;
    void Clear();

    // Full tag name, u32 count, the commands.
    void SaveCommands(unsigned short version, CBinaryOutput& out) const;
    // Clears the list first.
    void LoadCommands(unsigned short version, CBinaryInput& in);
    // Nothing without a tag name; else "<name>:" and one line per command.
    void PrintCommands(CTextOutput& out) const;

private:
    std::string m_FullTagName;
    std::vector<TagFileCommand> m_Commands;
};
