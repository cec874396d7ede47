#pragma once

// The tags that one configuration operation created, deleted or renamed in
// linked folders, sent to the client with the operation's reply.
#include "CommonModelExport.h"
#include "TagPropertyEnumeration.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API LinkedTagChanges {
public:
    enum ChangeKind : uint32_t {
        ChangeNone = 0,
        ChangeCreate = 1,
        ChangeDelete = 2,
        ChangeRename = 3,
    };

    struct LinkedTagChange {
        uint32_t m_Kind = ChangeNone;
        std::string m_FirstName;    // create: parent folder; delete: the tag; rename: old name
        std::string m_SecondName;   // create: new tag; rename: new name
        std::string m_TypeName;     // create: the new tag's type
        TagIcon m_Icon = TagIconNone;
    };

    void AddLinkedTagCreate(std::string const& folder, std::string const& newName, std::string const& typeName,
                            TagIcon icon);
    void AddLinkedTagDelete(std::string const& name);
    void AddLinkedTagRename(std::string const& oldName, std::string const& newName);

    std::vector<LinkedTagChange> const& GetChanges() const { return m_Changes; }

    // u32 count; per change u8 kind, three strings, u8 icon.
    void SaveLinkedTagChanges(CBinaryOutput& out) const;
    // Appends what it reads.
    void LoadLinkedTagChanges(CBinaryInput& in);
    // One line per change of a known kind.
    void PrintLinkedTagChanges(CTextOutput& out) const;

private:
    std::vector<LinkedTagChange> m_Changes;
};
