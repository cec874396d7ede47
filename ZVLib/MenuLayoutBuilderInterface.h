#pragma once

// Implemented by a client to turn a MenuLayout into a real menu
// (MenuLayout::BuildMenu calls these in entry order).

#include <string>

enum MenuLayoutStringEntryType : int {
    MenuLayoutStringEntryPlain = 0,
    MenuLayoutStringEntryChecked = 1,
    MenuLayoutStringEntryDisabled = 2,
};

class MenuLayoutBuilderInterface {
public:
    virtual void AddMenuItem(std::string const& text, unsigned int commandId, MenuLayoutStringEntryType type) = 0;
    virtual void AddMenuSeparator() = 0;
    // The entries of the sub-menu follow, then EndSubMenu with the same text.
    virtual void BeginSubMenu(std::string const& text) = 0;
    virtual void EndSubMenu(std::string const& text) = 0;

protected:
    // Not deleted through this interface.
    ~MenuLayoutBuilderInterface() = default;
};
