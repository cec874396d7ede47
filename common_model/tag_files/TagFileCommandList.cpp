/*
 * Holds the edit and view commands for one tag's files and moves them over the link. SaveCommands
 * and LoadCommands handle the tag name and count, and leave each command's fields to
 * TagFileCommand, whose save and load must keep the same field order and version test.
 */
#include "TagFileCommandList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

namespace {

// The smallest command on the wire: flag, empty type, empty text.
constexpr unsigned MinFileCommandBytes = 3;

} // namespace

CTagFileCommandList::~CTagFileCommandList() = default;

void CTagFileCommandList::TagFileCommand::SaveTagFileCommand(unsigned short version, CBinaryOutput& out) const
{
    out << m_Edit << m_FileType;
    if (version > CanonicalAfterVersion)
        out << m_Canonical;
    out << m_Text;
}

void CTagFileCommandList::TagFileCommand::LoadTagFileCommand(unsigned short version, CBinaryInput& in)
{
    in >> m_Edit >> m_FileType;
    // Version 13 has no flag and version 14 does. Without it m_Canonical keeps its value, which is
    // false for the fresh commands LoadCommands passes in.
    if (version > CanonicalAfterVersion)
        in >> m_Canonical;
    in >> m_Text;
}

void CTagFileCommandList::AddTagFileCommand(bool edit, std::string const& fileType, bool canonical,
                                            std::string const& text)
{
    m_Commands.push_back(TagFileCommand{edit, fileType, canonical, text});
}

bool CTagFileCommandList::LookupCommand(unsigned index, TagFileCommand& out) const
{
    if (index >= m_Commands.size())
        return false;
    out = m_Commands[index];
    return true;
}

void CTagFileCommandList::Clear()
{
    m_FullTagName.clear();
    m_Commands.clear();
}

void CTagFileCommandList::SaveCommands(unsigned short version, CBinaryOutput& out) const
{
    out << m_FullTagName << static_cast<unsigned>(m_Commands.size());
    for (TagFileCommand const& command : m_Commands)
        command.SaveTagFileCommand(version, out);
}

void CTagFileCommandList::LoadCommands(unsigned short version, CBinaryInput& in)
{
    Clear();
    unsigned count = 0;
    in >> m_FullTagName >> count;
    // Checked before reserve, so that memory is not set aside on the word of the count alone. The
    // product is 64-bit because 1431655766 commands times 3 would wrap to 2 in 32 bits. With the
    // canonical flag a command is longer, so 3 remains a lower bound.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinFileCommandBytes);
    m_Commands.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        TagFileCommand command;
        command.LoadTagFileCommand(version, in);
        m_Commands.push_back(std::move(command));
    }
}

void CTagFileCommandList::PrintCommands(CTextOutput& out) const
{
    if (m_FullTagName.empty())
        return;
    out.PrintLine("%s:", m_FullTagName.c_str());
    out.AdjustIndent(1);
    for (TagFileCommand const& command : m_Commands)
        out.PrintLine("%s: %s (%s)", command.m_Edit ? "EDIT" : "VIEW", command.m_FileType.c_str(),
                      command.m_Text.c_str());
    out.AdjustIndent(-1);
}
