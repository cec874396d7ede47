/*
 * Builds, stores and prints a tag's menu entries. AddShowMenuEntry appends an entry, and the
 * setters then fill in the last one, so the add must come first; on an empty list the setters do
 * nothing. SaveShowMenuList and LoadShowMenuList handle two record layouts, chosen by link
 * version, and must agree on field order in both.
 */
#include "TagShowMenuList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "ZVModule.h"
#include "ZVString.h"
#include "InputBytesLeft.h"

#include <cstdarg>

namespace {

// Title, text and SQL (empty) and the auto-update flag of an old SQL view.
constexpr unsigned MinOldEntryBytes = 4;

} // namespace

void CTagShowMenuList::AddShowMenuEntry(MenuEntryType type)
{
    m_Entries.emplace_back().m_Type = type;
}

void CTagShowMenuList::SetMenuEntryText(CZVLocale const& locale, CZVModule const& module, unsigned id, ...)
{
    // Returning here, before va_start, leaves no argument list open that would need va_end.
    if (m_Entries.empty())
        return;
    char text[MaxTextBytes];
    va_list args;
    va_start(args, id);
    module.FormatResourceStringVA(locale, text, sizeof text, id, args);
    va_end(args);
    m_Entries.back().m_Text = text;
}

// Works as SetMenuEntryText does, but the title is saved and printed only for SQL views; on other
// entries it stays in memory.
void CTagShowMenuList::SetTitle(CZVLocale const& locale, CZVModule const& module, unsigned id, ...)
{
    if (m_Entries.empty())
        return;
    char text[MaxTextBytes];
    va_list args;
    va_start(args, id);
    module.FormatResourceStringVA(locale, text, sizeof text, id, args);
    va_end(args);
    m_Entries.back().m_Title = text;
}

void CTagShowMenuList::SetSql(char const* format, ...)
{
    if (m_Entries.empty())
        return;
    // The SQL buffer is a string of 4096 zero bytes, which keeps it off the stack.
    std::string text(MaxSqlBytes, '\0');
    va_list args;
    va_start(args, format);
    zv_vsprintf_with_elipsis(text.data(), MaxSqlBytes, format, args);
    va_end(args);
    // Cuts the string at its first zero byte; otherwise the unused rest of the 4096 bytes would be
    // kept and saved as part of the SQL.
    text.resize(std::char_traits<char>::length(text.c_str()));
    m_Entries.back().m_Sql = std::move(text);
}

// Takes over a finished text without the 4096 byte limit of the formatting overload. On an empty
// list the caller's string is left as it was.
void CTagShowMenuList::SetSql(std::string&& sql)
{
    if (!m_Entries.empty())
        m_Entries.back().m_Sql = std::move(sql);
}

void CTagShowMenuList::SetAlarmList(std::string const& name, bool isFolder)
{
    if (m_Entries.empty())
        return;
    m_Entries.back().m_AlarmListName = name;
    m_Entries.back().m_AlarmListIsFolder = isFolder;
}

void CTagShowMenuList::SetTagFileName(std::string const& first, std::string const& second)
{
    if (m_Entries.empty())
        return;
    m_Entries.back().m_TagFileFirst = first;
    m_Entries.back().m_TagFileSecond = second;
}

void CTagShowMenuList::SetAutoUpdate(bool autoUpdate)
{
    if (!m_Entries.empty())
        m_Entries.back().m_AutoUpdate = autoUpdate;
}

void CTagShowMenuList::SaveShowMenuList(unsigned short version, CBinaryOutput& out) const
{
    if (version < AllEntryTypesVersion) {
        // The count precedes the entries, so the views are counted in a pass of their own. With a
        // view, a tag file and another view, the count is 2 and the tag file is dropped.
        unsigned views = 0;
        for (MenuEntry const& entry : m_Entries)
            views += entry.m_Type == MenuEntrySqlView ? 1 : 0;
        out << views;
        // The old layout puts the title before the text and has no type byte; the newer one writes
        // type and text first.
        for (MenuEntry const& entry : m_Entries)
            if (entry.m_Type == MenuEntrySqlView)
                out << entry.m_Title << entry.m_Text << entry.m_Sql << entry.m_AutoUpdate;
        return;
    }
    for (MenuEntry const& entry : m_Entries) {
        out << static_cast<unsigned char>(entry.m_Type) << entry.m_Text;
        switch (entry.m_Type) {
        case MenuEntrySqlView:
            out << entry.m_Title << entry.m_Sql << entry.m_AutoUpdate;
            break;
        case MenuEntryTagFile:
            out << entry.m_TagFileFirst << entry.m_TagFileSecond;
            break;
        case MenuEntryAlarmList:
            out << entry.m_AlarmListName << entry.m_AlarmListIsFolder;
            break;
        // A type without a case of its own is saved as type byte and text only, which is also what
        // the loader's default case expects.
        default:
            break;
        }
    }
    out << EndOfList;
}

void CTagShowMenuList::LoadShowMenuList(unsigned short version, CBinaryInput& in)
{
    m_Entries.clear();
    if (version < AllEntryTypesVersion) {
        unsigned count = 0;
        in >> count;
        // The count is widened to 64 bits before multiplying: 1073741824 entries times 4 would
        // wrap to 0 in 32 bits. The check stands before reserve, so that an unchecked count does
        // not size the memory.
        RequireInputBytes(in, static_cast<uint64_t>(count) * MinOldEntryBytes);
        m_Entries.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            // The type keeps its default, the SQL view, the only kind this layout holds.
            MenuEntry& entry = m_Entries.emplace_back();
            in >> entry.m_Title >> entry.m_Text >> entry.m_Sql >> entry.m_AutoUpdate;
        }
        return;
    }
    for (;;) {
        unsigned char type = 0;
        in >> type;
        // For a single byte this is true only at 255, so that value can't serve as an entry type.
        if (type >= EndOfList)
            break;
        MenuEntry& entry = m_Entries.emplace_back();
        entry.m_Type = static_cast<MenuEntryType>(type);
        in >> entry.m_Text;
        switch (entry.m_Type) {
        case MenuEntrySqlView:
            in >> entry.m_Title >> entry.m_Sql >> entry.m_AutoUpdate;
            break;
        case MenuEntryTagFile:
            in >> entry.m_TagFileFirst >> entry.m_TagFileSecond;
            break;
        case MenuEntryAlarmList:
            in >> entry.m_AlarmListName >> entry.m_AlarmListIsFolder;
            break;
        default:
            break;
        }
    }
}

// An SQL view with text "Show", title "Log" and auto-update prints as: Show ( "Log", AutoUpdate ).
void CTagShowMenuList::PrintShowMenuList(CTextOutput& out) const
{
    for (MenuEntry const& entry : m_Entries) {
        out.Print("%s (", entry.m_Text.c_str());
        switch (entry.m_Type) {
        case MenuEntryTagFile:
            out.Print(" \"%s:%s\"", entry.m_TagFileFirst.c_str(), entry.m_TagFileSecond.c_str());
            break;
        case MenuEntryAlarmList:
            out.Print(" %s \"%s\"", entry.m_AlarmListIsFolder ? "Folder" : "Tag", entry.m_AlarmListName.c_str());
            break;
        case MenuEntrySqlView:
            out.Print(" \"%s\"", entry.m_Title.c_str());
            if (entry.m_AutoUpdate)
                out.Print(", AutoUpdate");
            break;
        default:
            break;
        }
        out.PrintLine(" )");
    }
}
