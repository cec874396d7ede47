/*
 * Holds, copies, looks up, transfers and prints the command definitions of one tag. Saving writes
 * the tag name and count, then lets each command write its own record; loading reads in that same
 * order, sizes the vector through Initialise and has each element fill itself in place. The link
 * version is not interpreted here but handed on to the command records.
 */
#include "TagCommandSet.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

#include <strings.h>

namespace {

// The smallest command on the wire: two empty names and the argument count.
constexpr unsigned MinTagCommandBytes = 3;

} // namespace

CTagCommandSet::~CTagCommandSet() = default;

CTagCommandSet& CTagCommandSet::operator=(CTagCommandSet const& other)
{
    if (this != &other) {
        m_TagName = other.m_TagName;
        m_Commands = other.m_Commands;
    }
    return *this;
}

void CTagCommandSet::Initialise(std::string const& tagName, unsigned count)
{
    m_TagName = tagName;
    // With an equal count the old definitions survive, so the caller has to overwrite each one.
    // Clearing before the resize makes a changed count start from fresh commands instead of
    // keeping the leading old ones.
    if (count != m_Commands.size()) {
        m_Commands.clear();
        m_Commands.resize(count);
    }
}

// The pointer refers into the vector, so Clear, assignment or Initialise with another count
// invalidates it.
CTagCommand const* CTagCommandSet::FindTagCommand(std::string const& name) const
{
    for (CTagCommand const& command : m_Commands)
        if (::strcasecmp(command.GetCommandName().c_str(), name.c_str()) == 0)
            return &command;
    return nullptr;
}

void CTagCommandSet::SaveCommandSet(unsigned short version, CBinaryOutput& out) const
{
    out << m_TagName << static_cast<unsigned>(m_Commands.size());
    for (CTagCommand const& command : m_Commands)
        command.SaveCommand(version, out);
}

bool CTagCommandSet::LoadCommandSet(unsigned short version, CBinaryInput& in)
{
    std::string tagName;
    unsigned count = 0;
    in >> tagName >> count;
    // Must come before Initialise, which allocates by count: 1000 commands need at least 3000
    // bytes of input. The 64-bit product cannot wrap.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinTagCommandBytes);
    Initialise(tagName, count);
    // On failure the set keeps its new name and size, with the commands after the failing one
    // unread.
    for (CTagCommand& command : m_Commands)
        if (!command.LoadCommand(version, in))
            return false;
    return true;
}

void CTagCommandSet::PrintCommandSet(CTextOutput& out) const
{
    out.PrintLine("TagCommands: %s", m_TagName.c_str());
    out.AdjustIndent(1);
    std::string declaration;
    for (CTagCommand const& command : m_Commands) {
        command.GetTagCommandDeclaration(declaration);
        out.PrintLine("'%s': %s", command.GetDisplayText().c_str(), declaration.c_str());
    }
    out.AdjustIndent(-1);
}
