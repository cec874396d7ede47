/*
 * Converts a menu's request and reply to and from the stream layouts of several link versions. One
 * options byte steers everything: it selects the sections that are written, read and printed. From
 * version 25 the reply carries that byte itself; below it, the writer and the reader must already
 * hold matching options, because nothing in the reply says which sections follow. Each save method
 * and its load method therefore have to keep the same order and the same version conditions.
 */
#include "TagMenuData.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

namespace {

// The bits an options byte may carry before version 48.
constexpr uint8_t OldOptionsMask = 31;

} // namespace

void CTagMenuData::Clear()
{
    m_MayConfigure = false;
    m_Commands.Clear();
    m_FileCommands.Clear();
    m_ShowOptions.Clear();
    m_HelpLinks.Clear();
    m_TemplateTag.clear();
}

void CTagMenuData::SaveTagMenuRequest(unsigned short version, CBinaryOutput& out) const
{
    if (version >= AllOptionsVersion) {
        out << m_Options;
        return;
    }
    if (version >= OptionsByteVersion) {
        // Drops the template bit, the only defined option above the mask: options 35 (32 + 2 + 1)
        // go out as 3.
        out << static_cast<uint8_t>(m_Options & OldOptionsMask);
        return;
    }
    // The old layout sends one flag per section. Commands has no flag because the loader sets that
    // bit itself, and help links and template cannot be requested this way.
    out << ((m_Options & OptionFileCommands) != 0);
    if (version >= ShowOptionsVersion)
        out << ((m_Options & OptionShowOptions) != 0);
    if (version >= ConfigSummaryVersion)
        out << ((m_Options & OptionConfigSummary) != 0);
}

void CTagMenuData::LoadTagMenuRequest(unsigned short version, CBinaryInput& in)
{
    if (version >= OptionsByteVersion) {
        in >> m_Options;
        return;
    }
    // Commands are always wanted by an old client.
    m_Options = OptionCommands;
    // Reused for each flag; every use is preceded by a read, so an earlier answer does not carry
    // over.
    bool wanted = false;
    in >> wanted;
    if (wanted)
        m_Options |= OptionFileCommands;
    if (version >= ShowOptionsVersion) {
        in >> wanted;
        if (wanted)
            m_Options |= OptionShowOptions;
    }
    if (version >= ConfigSummaryVersion) {
        in >> wanted;
        if (wanted)
            m_Options |= OptionConfigSummary;
    }
}

void CTagMenuData::SaveTagMenuReply(unsigned short version, CBinaryOutput& out) const
{
    if (version >= OptionsByteVersion) {
        // The byte is written unmasked, even for versions 25 to 47, so that it matches the
        // sections written below it.
        out << m_Options << m_MayConfigure;
        if (m_Options & OptionCommands)
            m_Commands.SaveCommandSet(version, out);
        if (m_Options & OptionFileCommands)
            m_FileCommands.SaveCommands(version, out);
        if (m_Options & OptionShowOptions)
            m_ShowOptions.SaveShowMenuList(version, out);
        if (m_Options & OptionConfigSummary)
            m_ConfigSummary.SaveConfigSummary(version, out);
        if (m_Options & OptionHelpLinks)
            m_HelpLinks.SaveHelpLinks(out);
        if (m_Options & OptionTemplate)
            out << m_TemplateTag;
        return;
    }
    // In the old layout the command set goes out whatever the options say, since the reader
    // expects it unconditionally.
    m_Commands.SaveCommandSet(version, out);
    if (m_Options & OptionFileCommands)
        m_FileCommands.SaveCommands(version, out);
    if ((m_Options & OptionShowOptions) && version >= ShowOptionsVersion)
        m_ShowOptions.SaveShowMenuList(version, out);
    // Here the flag sits between the show options and the summary, whereas the newer layout has it
    // directly behind the options byte. Moving it would shift everything an old reader takes after
    // it.
    out << m_MayConfigure;
    if ((m_Options & OptionConfigSummary) && version >= ConfigSummaryVersion)
        m_ConfigSummary.SaveConfigSummary(version, out);
}

bool CTagMenuData::LoadTagMenuReply(unsigned short version, CBinaryInput& in)
{
    if (version >= OptionsByteVersion) {
        in >> m_Options >> m_MayConfigure;
        // A failed decode stops the load at once, leaving the later sections unread while the
        // options already hold the received byte. After false, the options do not tell which
        // sections were filled.
        if ((m_Options & OptionCommands) && !m_Commands.LoadCommandSet(version, in))
            return false;
        if (m_Options & OptionFileCommands)
            m_FileCommands.LoadCommands(version, in);
        if (m_Options & OptionShowOptions)
            m_ShowOptions.LoadShowMenuList(version, in);
        if (m_Options & OptionConfigSummary)
            m_ConfigSummary.LoadConfigSummary(version, in);
        if (m_Options & OptionHelpLinks)
            m_HelpLinks.LoadHelpLinks(in);
        if (m_Options & OptionTemplate)
            in >> m_TemplateTag;
        return true;
    }
    // The request must be copied before the options are rebuilt from the sections read. With
    // request 15 at version 10, commands, file commands and show options are read and the summary
    // is skipped, so the options end as 1 + 2 + 4 = 7.
    uint8_t const requested = m_Options;
    m_Options = OptionCommands;
    if (!m_Commands.LoadCommandSet(version, in))
        return false;
    if (requested & OptionFileCommands) {
        m_FileCommands.LoadCommands(version, in);
        m_Options |= OptionFileCommands;
    }
    if ((requested & OptionShowOptions) && version >= ShowOptionsVersion) {
        m_ShowOptions.LoadShowMenuList(version, in);
        m_Options |= OptionShowOptions;
    }
    in >> m_MayConfigure;
    if ((requested & OptionConfigSummary) && version >= ConfigSummaryVersion) {
        m_ConfigSummary.LoadConfigSummary(version, in);
        m_Options |= OptionConfigSummary;
    }
    return true;
}

std::string CTagMenuData::GetOptionsText(unsigned options)
{
    // The position of a name is its bit number, so the order must follow the option constants.
    // Options 5 has bits 0 and 2 set and gives "Commands ShowOptions"; bits without a name are
    // ignored.
    static char const* const names[] = {"Commands", "FileCommands", "ShowOptions",
                                        "ConfigSummary", "HelpLinks", "Template"};
    std::string text;
    for (unsigned bit = 0; bit < sizeof names / sizeof names[0]; ++bit) {
        if ((options & (1u << bit)) == 0)
            continue;
        if (!text.empty())
            text += ' ';
        text += names[bit];
    }
    // All six names joined take 61 letters and 5 blanks, 66 characters, which is within the limit.
    if (text.size() > MaxOptionsTextLength)
        text.resize(MaxOptionsTextLength);
    return text;
}

void CTagMenuData::PrintTagMenuData(CTextOutput& out) const
{
    out.PrintLine("TagMenuData: Options %d (%s)", m_Options, GetOptionsText(m_Options).c_str());
    // Balanced by the -1 at the end; a return added in between would leave later output indented.
    out.AdjustIndent(1);
    if (m_Options & OptionCommands)
        m_Commands.PrintCommandSet(out);
    if (m_Options & OptionFileCommands)
        m_FileCommands.PrintCommands(out);
    if (m_Options & OptionShowOptions)
        m_ShowOptions.PrintShowMenuList(out);
    if (m_Options & OptionTemplate)
        out.PrintLine("TemplateTag: %s", m_TemplateTag.c_str());
    out.AdjustIndent(-1);
}
