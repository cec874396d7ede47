#pragma once

// The choices offered for a tag property (for example the tags or folders a
// reference property may point to), as sent to clients.

#include "ZVLibExport.h"

#include <cstdint>
#include <list>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

// The icon shown with an entry. Values other than these two are defined by
// the tag types that use them.
enum TagIcon : uint32_t {
    TagIconBranch = 2,   // used with branch (folder) entries
    TagIconNone = 255,
};

class ZVLIB_API CTagPropertyEnumeration {
public:
    struct EnumValue {
        bool m_bBranch;            // a branch or folder that can be opened
        TagIcon m_Icon;
        std::string m_DisplayText;
        std::string m_ValueText;   // written into the property when chosen
    };

    // The first link protocol version that carries the branch-selection flag.
    static constexpr unsigned short FirstVersionWithBranchSelection = 63;

    CTagPropertyEnumeration() = default;
    CTagPropertyEnumeration(CTagPropertyEnumeration const&) = default;
    CTagPropertyEnumeration& operator=(CTagPropertyEnumeration const&) = default;

    void AddEnumValue(bool branch, TagIcon icon, std::string const& displayText, std::string const& valueText);
    // Without an icon (TagIconNone).
    void AddEnumValue(bool branch, std::string const& displayText, std::string const& valueText);

    // Stable sort by `less`.
    void SortValues(bool (*less)(EnumValue const&, EnumValue const&));
    void ReverseEnumValues();
    std::list<EnumValue> const& GetEnumValues() const { return m_EnumValues; }

    // Branches (folders) may themselves be chosen.
    void EnableBranchOrFolderSelection() { m_bBranchOrFolderSelection = true; }
    bool IsBranchOrFolderSelectionEnabled() const { return m_bBranchOrFolderSelection; }

    // From version 63 on the branch-selection flag (bool); then the entry
    // count (uint32) and per entry the branch flag (bool), the icon (uint32),
    // the value text and the display text.
    void SaveEnumeration(unsigned short protocolVersion, CBinaryOutput& out) const;
    // Clears the enumeration, then reads what SaveEnumeration wrote for the
    // same version. Throws what the input throws (CBinaryInput::EOFException,
    // std::length_error); the enumeration is then left empty.
    void LoadEnumeration(unsigned short protocolVersion, CBinaryInput& in);

    // One line per entry: "+" (branch) or " ", " Icon=NN" or " NoIcon", then
    // " display (value)".
    void PrintEnumeration(CTextOutput& out) const;

private:
    bool m_bBranchOrFolderSelection = false;
    std::list<EnumValue> m_EnumValues;
};
