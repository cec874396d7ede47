#pragma once

// Every command definition of one tag, as the tag menu sends it to a client.
// The tag database sizes the set with Initialise and then writes each
// definition in place.
#include "CommonModelExport.h"
#include "TagCommand.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagCommandSet {
public:
    CTagCommandSet() = default;
    CTagCommandSet(CTagCommandSet const&) = default;
    CTagCommandSet& operator=(CTagCommandSet const& other);
    virtual ~CTagCommandSet();

    void Clear() { m_Commands.clear(); }
    // Sets the tag name; a different count replaces the commands by count new
    // ones, the same count keeps them unchanged.
    void Initialise(std::string const& tagName, unsigned count);

    std::string const& GetTagName() const { return m_TagName; }
    unsigned GetCount() const { return static_cast<unsigned>(m_Commands.size()); }
    // The command at index (the caller checks the index).
    CTagCommand& GetTagCommand(unsigned index) { return m_Commands[index]; }
    CTagCommand const& GetTagCommand(unsigned index) const { return m_Commands[index]; }
    // The first command whose name equals name ignoring case; null when none.
    CTagCommand const* FindTagCommand(std::string const& name) const;

    // Tag name, u32 count, the command records.
    void SaveCommandSet(unsigned short version, CBinaryOutput& out) const;
    // Initialise with the name and count read, then each command in place;
    // false when an argument value cannot be decoded.
    bool LoadCommandSet(unsigned short version, CBinaryInput& in);
    // "TagCommands: <tag>", then one indented line "'<text>': <declaration>"
    // per command.
    void PrintCommandSet(CTextOutput& out) const;

private:
    std::string m_TagName;
    std::vector<CTagCommand> m_Commands;
};
