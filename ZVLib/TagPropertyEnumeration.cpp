/*
 * Keeps an ordered list of choices for a property and carries it between processes in a binary
 * form that depends on the protocol version. Saving and loading must agree field by field, in
 * order and width, because the stream holds no field tags. Sorting and reversing change the list
 * itself, and so the order that is saved and printed.
 */
#include "TagPropertyEnumeration.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

#include "TextOutput.h"

void CTagPropertyEnumeration::AddEnumValue(bool branch, TagIcon icon, std::string const& displayText,
                                           std::string const& valueText)
{
    m_EnumValues.push_back(EnumValue{branch, icon, displayText, valueText});
}

void CTagPropertyEnumeration::AddEnumValue(bool branch, std::string const& displayText, std::string const& valueText)
{
    AddEnumValue(branch, TagIconNone, displayText, valueText);
}

void CTagPropertyEnumeration::SortValues(bool (*less)(EnumValue const&, EnumValue const&))
{
    // The list relinks its nodes rather than copying entries; `less` must be a strict weak
    // ordering, so it returns false for equal entries.
    m_EnumValues.sort(less);
}

void CTagPropertyEnumeration::ReverseEnumValues() { m_EnumValues.reverse(); }

void CTagPropertyEnumeration::SaveEnumeration(unsigned short protocolVersion, CBinaryOutput& out) const
{
    // For version 62 the stream begins with the count, for 63 with the flag; reading with another
    // version than was written can shift all that follows.
    if (protocolVersion >= FirstVersionWithBranchSelection)
        out << m_bBranchOrFolderSelection;
    out << static_cast<unsigned int>(m_EnumValues.size());
    for (EnumValue const& value : m_EnumValues) {
        out << value.m_bBranch << static_cast<unsigned int>(value.m_Icon);
        // The value text goes before the display text, the reverse of their order in EnumValue.
        out << value.m_ValueText << value.m_DisplayText;
    }
}

void CTagPropertyEnumeration::LoadEnumeration(unsigned short protocolVersion, CBinaryInput& in)
{
    m_bBranchOrFolderSelection = false;
    m_EnumValues.clear();

    // Read into locals so that a stream that ends early leaves the
    // enumeration empty rather than half loaded. Entries are allocated only
    // as they are read, so a forged count cannot reserve memory up front.
    bool branchSelection = false;
    if (protocolVersion >= FirstVersionWithBranchSelection)
        in >> branchSelection;
    unsigned int count = 0;
    in >> count;
    std::list<EnumValue> values;
    for (unsigned int i = 0; i < count; ++i) {
        EnumValue value{false, TagIconNone, std::string(), std::string()};
        unsigned int icon = 0;
        in >> value.m_bBranch >> icon;
        // The number is taken over unchecked, so icons without a name in TagIcon survive a load
        // and save.
        value.m_Icon = static_cast<TagIcon>(icon);
        in >> value.m_ValueText >> value.m_DisplayText;
        values.push_back(std::move(value));
    }
    // Reached only when every read succeeded; an exception before this leaves the cleared state
    // from the top.
    m_bBranchOrFolderSelection = branchSelection;
    m_EnumValues = std::move(values);
}

void CTagPropertyEnumeration::PrintEnumeration(CTextOutput& out) const
{
    for (EnumValue const& value : m_EnumValues) {
        out.Print("%c", value.m_bBranch ? '+' : ' ');
        // 255 prints as "NoIcon", while TagIconBranch prints as "Icon=02".
        if (value.m_Icon == TagIconNone)
            out.Print(" NoIcon");
        else
            out.Print(" Icon=%02u", static_cast<unsigned int>(value.m_Icon));
        out.Print(" %s (%s)", value.m_DisplayText.c_str(), value.m_ValueText.c_str());
        out.PrintLine();
    }
}
