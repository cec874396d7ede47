/*
 * Keeps tag creations, deletions and renames as records in one vector, in the order they were
 * added, and writes, reads or prints that list. The three kinds share one record layout: strings a
 * kind does not use stay empty and are still written, so loading needs no branch on the kind.
 * Saving and loading must therefore keep the same field order.
 */
#include "LinkedTagChanges.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

namespace {

// Kind, three empty strings and the icon.
constexpr unsigned MinChangeBytes = 5;

} // namespace

void LinkedTagChanges::AddLinkedTagCreate(std::string const& folder, std::string const& newName,
                                          std::string const& typeName, TagIcon icon)
{
    // The values are matched to the members by position, so reordering the strings in
    // LinkedTagChange would silently swap them here.
    m_Changes.push_back(LinkedTagChange{ChangeCreate, folder, newName, typeName, icon});
}

void LinkedTagChanges::AddLinkedTagDelete(std::string const& name)
{
    LinkedTagChange change;
    change.m_Kind = ChangeDelete;
    change.m_FirstName = name;
    m_Changes.push_back(std::move(change));
}

void LinkedTagChanges::AddLinkedTagRename(std::string const& oldName, std::string const& newName)
{
    LinkedTagChange change;
    change.m_Kind = ChangeRename;
    change.m_FirstName = oldName;
    change.m_SecondName = newName;
    m_Changes.push_back(std::move(change));
}

void LinkedTagChanges::SaveLinkedTagChanges(CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_Changes.size());
    for (LinkedTagChange const& change : m_Changes)
        out << static_cast<unsigned char>(change.m_Kind) << change.m_FirstName << change.m_SecondName
            << change.m_TypeName << static_cast<unsigned char>(change.m_Icon);
}

void LinkedTagChanges::LoadLinkedTagChanges(CBinaryInput& in)
{
    unsigned count = 0;
    in >> count;
    // The cast makes the product 64-bit: with 5 bytes per change, a count above 858,993,459 would
    // wrap in 32 bits and understate the need. It must come before the reserve, which trusts the
    // count.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinChangeBytes);
    m_Changes.reserve(m_Changes.size() + count);
    for (unsigned i = 0; i < count; ++i) {
        LinkedTagChange change;
        unsigned char kind = 0, icon = 0;
        in >> kind >> change.m_FirstName >> change.m_SecondName >> change.m_TypeName >> icon;
        // A kind outside 1 to 3 is kept as read; printing then skips that record.
        change.m_Kind = kind;
        change.m_Icon = static_cast<TagIcon>(icon);
        m_Changes.push_back(std::move(change));
    }
}

void LinkedTagChanges::PrintLinkedTagChanges(CTextOutput& out) const
{
    for (LinkedTagChange const& change : m_Changes) {
        switch (change.m_Kind) {
        case ChangeCreate:
            out.PrintLine("Add: Folder '%s', NewName '%s', Type %s:%d", change.m_FirstName.c_str(),
                          change.m_SecondName.c_str(), change.m_TypeName.c_str(), static_cast<int>(change.m_Icon));
            break;
        case ChangeDelete:
            out.PrintLine("Delete: TagName '%s'", change.m_FirstName.c_str());
            break;
        case ChangeRename:
            out.PrintLine("Rename: TagName '%s', NewName '%s'", change.m_FirstName.c_str(),
                          change.m_SecondName.c_str());
            break;
        default:
            break;
        }
    }
}
