/*
 * Builds a tree of menu entries and walks it in insertion order, either as indented text or as
 * calls on a builder. The adding methods append to one list, and a sub-menu entry holds a pointer
 * to another layout that this one owns. Clearing, printing and building all descend through those
 * pointers, so a layout must never contain itself or be added twice.
 */
#include "MenuLayout.h"

#include "TextOutput.h"

#include <utility>

MenuLayout::~MenuLayout() { ClearMenuLayout(); }

void MenuLayout::ClearMenuLayout()
{
    for (MenuEntry& entry : m_Entries) {
        // Deleting a sub-menu runs its destructor, which clears its own entries in turn, so the
        // whole tree below goes. For commands and separators the pointer is null and delete does
        // nothing.
        delete entry.m_pSubMenu;
        entry.m_pSubMenu = nullptr;
    }
    m_Entries.clear();
}

void MenuLayout::AddMenuEntry(char const* text, unsigned int commandId)
{
    // The temporary string selects the rvalue overload, so the text is copied once and then moved
    // into the entry.
    AddMenuEntry(std::string(text), commandId, MenuLayoutStringEntryPlain);
}

void MenuLayout::AddMenuEntry(std::string const& text, unsigned int commandId, MenuLayoutStringEntryType type)
{
    m_Entries.push_back(MenuEntry{EntryCommand, text, commandId, type, nullptr});
}

void MenuLayout::AddMenuEntry(std::string&& text, unsigned int commandId, MenuLayoutStringEntryType type)
{
    m_Entries.push_back(MenuEntry{EntryCommand, std::move(text), commandId, type, nullptr});
}

void MenuLayout::AddMenuEntry(char const* text, unsigned int length, unsigned int commandId,
                              MenuLayoutStringEntryType type)
{
    AddMenuEntry(std::string(text, length), commandId, type);
}

void MenuLayout::AddSeparator()
{
    // Drops leading and doubled separators, so callers can add one after each group even if the
    // group turned out empty. A separator added last does stay at the end.
    if (m_Entries.empty() || m_Entries.back().m_Kind == EntrySeparator)
        return;
    m_Entries.push_back(MenuEntry{EntrySeparator, std::string(), 0, MenuLayoutStringEntryPlain, nullptr});
}

void MenuLayout::AddSubMenu(std::string const& text, MenuLayout* subMenu)
{
    AddSubMenu(std::string(text), subMenu);
}

void MenuLayout::AddSubMenu(std::string&& text, MenuLayout* subMenu)
{
    // Printing and building dereference the pointer of a sub-menu entry without a test, so a null
    // must be replaced here.
    if (subMenu == nullptr)
        subMenu = new MenuLayout;
    m_Entries.push_back(MenuEntry{EntrySubMenu, std::move(text), 0, MenuLayoutStringEntryPlain, subMenu});
}

void MenuLayout::PrintMenuLayout(CTextOutput& out) const
{
    for (MenuEntry const& entry : m_Entries) {
        switch (entry.m_Kind) {
        case EntryCommand:
            out.Print("%s (%u)", entry.m_Text.c_str(), entry.m_CommandId);
            if (entry.m_Type == MenuLayoutStringEntryChecked)
                out.Print(" checked");
            else if (entry.m_Type == MenuLayoutStringEntryDisabled)
                out.Print(" disabled");
            out.PrintLine();
            break;
        case EntrySubMenu:
            out.Print("%s submenu:", entry.m_Text.c_str());
            out.PrintLine();
            out.AdjustIndent(1);
            entry.m_pSubMenu->PrintMenuLayout(out);
            // Undoes the step above, so that entries after the sub-menu return to this level's
            // indent.
            out.AdjustIndent(-1);
            break;
        default:
            out.Print("Separator");
            out.PrintLine();
            break;
        }
    }
}

void MenuLayout::BuildMenu(MenuLayoutBuilderInterface& builder) const
{
    for (MenuEntry const& entry : m_Entries) {
        switch (entry.m_Kind) {
        case EntryCommand:
            builder.AddMenuItem(entry.m_Text, entry.m_CommandId, entry.m_Type);
            break;
        case EntrySubMenu:
            builder.BeginSubMenu(entry.m_Text);
            entry.m_pSubMenu->BuildMenu(builder);
            builder.EndSubMenu(entry.m_Text);
            break;
        default:
            builder.AddMenuSeparator();
            break;
        }
    }
}
