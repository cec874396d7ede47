#pragma once

// A menu described as data (commands, separators, sub-menus): built on the
// server side and turned into a real menu by a client through
// MenuLayoutBuilderInterface.

#include "MenuLayoutBuilderInterface.h"
#include "ZVLibExport.h"

#include <list>
#include <string>

class CTextOutput;

class ZVLIB_API MenuLayout {
public:
    enum EntryKind : int {
        EntrySeparator = 0,
        EntryCommand = 1,
        EntrySubMenu = 2,
    };

    struct MenuEntry {
        int m_Kind;                            // EntryKind
        std::string m_Text;
        unsigned int m_CommandId;
        MenuLayoutStringEntryType m_Type;
        MenuLayout* m_pSubMenu;                // owned by the layout; null unless EntrySubMenu
    };

    MenuLayout() = default;
    ~MenuLayout();
    // Sub-menus are owned through raw pointers: a layout is not copied.
    MenuLayout(MenuLayout const&) = delete;
    MenuLayout& operator=(MenuLayout const&) = delete;

    // Deletes every sub-menu, then empties the menu.
    void ClearMenuLayout();

    // A plain command.
    void AddMenuEntry(char const* text, unsigned int commandId);
    void AddMenuEntry(std::string const& text, unsigned int commandId, MenuLayoutStringEntryType type);
    void AddMenuEntry(std::string&& text, unsigned int commandId, MenuLayoutStringEntryType type);
    // The first `length` bytes of text.
    void AddMenuEntry(char const* text, unsigned int length, unsigned int commandId, MenuLayoutStringEntryType type);
    // Appends a separator unless the menu is empty or already ends in one.
    void AddSeparator();
    // Takes ownership of subMenu (deleted with this layout). A null sub-menu
    // is kept as an empty one.
    void AddSubMenu(std::string const& text, MenuLayout* subMenu);
    void AddSubMenu(std::string&& text, MenuLayout* subMenu);

    bool IsEmptyLayout() const { return m_Entries.empty(); }
    std::list<MenuEntry> const& GetMenuEntries() const { return m_Entries; }

    // A command "text (id)" with " checked" / " disabled"; a sub-menu
    // "text submenu:" followed by its layout one level deeper; a separator
    // "Separator". One line each.
    void PrintMenuLayout(CTextOutput& out) const;
    // Calls the builder for every entry in order, recursing into sub-menus
    // between BeginSubMenu and EndSubMenu.
    void BuildMenu(MenuLayoutBuilderInterface& builder) const;

private:
    std::list<MenuEntry> m_Entries;
};
