/*
 * Carries a batch of tag commands to the side that runs them and brings their results back. The
 * request holds names and arguments; the reply holds only a result and a message per command, with
 * no count or names. Replies are thus matched by position, and the list that loads a reply must
 * still hold the commands of its request in the same order.
 */
#include "TagCommandList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

#include <stdexcept>

namespace {

// The smallest command of a request: two empty names and the argument count.
constexpr unsigned MinRequestCommandBytes = 3;

} // namespace

void CTagCommandList::TagCommand::GetAsText(CTextOutput& out) const
{
    out.Print("%s.%s( ", m_TagName.c_str(), m_CommandName.c_str());
    for (unsigned i = 0; i < m_ArgumentCount && i < MaxArguments; ++i) {
        if (i > 0)
            out.Print(", ");
        m_Arguments[i].GetDeclaration(out);
    }
    out.Print(" )");
}

// Adds a command with exactly one argument; value is dereferenced, so it must not be null.
void CTagCommandList::AddTagCommand(std::string const& tagName, char const* commandName, CValue const* value)
{
    TagCommand& command = m_Commands.emplace_back();
    command.m_TagName = tagName;
    command.m_CommandName = commandName;
    command.m_ArgumentCount = 1;
    command.m_Arguments[0] = *value;
}

void CTagCommandList::SaveTagCommandListRequest(unsigned short version, CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_Commands.size());
    for (TagCommand const& command : m_Commands) {
        out << command.m_TagName << command.m_CommandName << command.m_ArgumentCount;
        for (unsigned i = 0; i < command.m_ArgumentCount && i < MaxArguments; ++i)
            command.m_Arguments[i].SaveValue(version, out);
    }
}

bool CTagCommandList::LoadTagCommandListRequest(unsigned short version, CBinaryInput& in)
{
    unsigned count = 0;
    in >> count;
    // Formed in 64 bits, since 3 bytes times a count above 1,431,655,765 would wrap in 32.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinRequestCommandBytes);
    m_Commands.reserve(m_Commands.size() + count);
    for (unsigned n = 0; n < count; ++n) {
        // The command joins the list before it is decoded, so a false return or an exception
        // leaves it there partly filled, after those already loaded.
        TagCommand& command = m_Commands.emplace_back();
        in.ReadWString(MaxTagNameLength, command.m_TagName);
        in.ReadWString(MaxCommandNameLength, command.m_CommandName);
        unsigned char arguments = 0;
        in >> arguments;
        // Checked before any value is read, because the loop below writes straight into the fixed
        // argument slots.
        if (arguments > MaxArguments)
            throw std::length_error("too many arguments");
        command.m_ArgumentCount = arguments;
        for (unsigned i = 0; i < arguments; ++i)
            if (!command.m_Arguments[i].LoadValue(version, in))
                return false;
    }
    return true;
}

void CTagCommandList::SaveTagCommandListReply(CBinaryOutput& out) const
{
    for (TagCommand const& command : m_Commands)
        out << command.m_Result << command.m_Message;
}

void CTagCommandList::LoadTagCommandListReply(CBinaryInput& in)
{
    // The number of pairs read comes from the list itself, so an empty list reads nothing.
    for (TagCommand& command : m_Commands)
        in >> command.m_Result >> command.m_Message;
}
