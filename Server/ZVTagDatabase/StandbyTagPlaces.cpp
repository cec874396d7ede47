/*
 * Carries a tag's files, table paths and history names along while a merge takes a tag tree apart
 * and rebuilds it. TakeMoved finds a tag by id, pulls it out of the set-aside map or its current
 * folder and reports where its files are; once the caller has named and inserted the tag, Placed
 * moves the rest to the new full name. SetAside parks a displaced tag, and DropSetAside disposes
 * of those nobody took. The map of set-aside tags also decides what PlaceOf answers, and m_Placed
 * keeps a tag from being taken twice.
 */
#include "StandbyTagPlaces.h"

#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagEditing.h"
#include "DatabaseTagFolder.h"
#include "HistoricDataIndex.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagFileCollection.h"
#include "TagFilesFolder.h"
#include "UserDefinedDataTable.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace {

// The tag and every tag below it, each with its name below the tag
// ("" for the tag itself, ".Pump" for a child).
struct TagBelow {
    CDatabaseTag* m_pTag;
    std::string m_Suffix;
};

// Walks depth first, so a tag comes before its children. The pointers are borrowed: the list is
// good only while the sub-tree stays alive and in shape.
std::vector<TagBelow> TagsAtAndBelow(CDatabaseTag& tag)
{
    std::vector<TagBelow> tags;
    // A std::function rather than a plain lambda because it calls itself by name for each child
    // folder.
    std::function<void(CDatabaseTag&, std::string const&)> collect = [&](CDatabaseTag& at, std::string const& suffix) {
        tags.push_back({&at, suffix});
        if (at.IsFolder())
            static_cast<CDatabaseTagFolder&>(at).ForEachChild(
                [&](CDatabaseTag& child) { collect(child, suffix + "." + child.GetName()); });
    };
    collect(tag, std::string());
    return tags;
}

} // namespace

StandbyTagPlaces::StandbyTagPlaces(CDatabase& database, std::map<int, CDatabaseTag*> ids)
    : m_Database(database), m_Ids(std::move(ids))
{
}

StandbyTagPlaces::~StandbyTagPlaces()
{
    DropSetAside();
}

// Each name is the place plus the tag's suffix: moving "A.Pump" to "B.Pump" takes a child with
// suffix ".Speed" from "A.Pump.Speed" to "B.Pump.Speed".
void StandbyTagPlaces::MovePlace(CDatabase& database, CDatabaseTag& tag, std::string const& from,
                                 std::string const& to)
{
    if (from == to)
        return;
    std::vector<TagBelow> const tags = TagsAtAndBelow(tag);
    // RenameTagFiles takes a log by reference, so a database without one gets this null log.
    COutputLogNull quiet;
    COutputLog& log = database.GetOutputLog() != nullptr ? *database.GetOutputLog() : quiet;
    bool const onDisk = !database.GetParameters().m_WorkingFolder.empty();
    // The tables are held while their files move and they take the new
    // paths, so that no flush writes between.
    std::vector<UserDefinedDataTable*> held;
    for (TagBelow const& below : tags)
        if (UserDefinedDataTable* table = below.m_pTag->GetUserDefinedDataTable()) {
            table->LockUserDefinedTable();
            held.push_back(table);
        }
    // Files that cannot move stay where they are, and so do the names that
    // lead to them (the log says why).
    if (!onDisk || database.GetTagFilesFolder()->RenameTagFiles(from, to, log))
        for (TagBelow const& below : tags) {
            std::string const fullName = to + below.m_Suffix;
            if (TagFileCollection* files = below.m_pTag->GetTagFiles())
                files->SetNewFullName(fullName);
            UserDefinedDataTable* table = below.m_pTag->GetUserDefinedDataTable();
            CZVFilePath path;
            // Without a table, a working folder or a path for the new name there is no table file
            // to redirect, and the loop goes on to the next tag.
            if (table == nullptr || !onDisk ||
                !database.GetTagFilesFolder()->GetTagFilePath(fullName, UserDefinedDataTable::FileExtension, true,
                                                              path))
                continue;
            path.SetExtensionIfNotSpecified(UserDefinedDataTable::FileExtension);
            table->SetTableNameForDiagnosticLog(fullName);
            if (path.GetPath() != table->GetFilePath().GetPath())
                table->FileMovedTo(path);
        }
    for (UserDefinedDataTable* table : held)
        table->UnLockUserDefinedTable();
    // The index is keyed by name, apart from the files, so this step does not depend on the result
    // of RenameTagFiles. Tags without history are skipped; id only receives the lookup's result.
    CHistoricDataIndex& index = database.GetHistoricDataStore().GetIndex();
    for (TagBelow const& below : tags) {
        uint32_t id = 0;
        if (index.FindHistoricId(from + below.m_Suffix, id))
            index.RenameHistoricTag(from + below.m_Suffix, to + below.m_Suffix);
    }
}

// Climbs the parent folders until it meets a set-aside tag or the root. With a folder parked at
// "<set aside 1>", its child Pump answers "<set aside 1>.Pump", which is where MovePlace put the
// child's files. The root answers the empty text, so a top-level name gets no leading dot.
std::string StandbyTagPlaces::PlaceOf(CDatabaseTag const& tag) const
{
    auto const aside = m_SetAside.find(&tag);
    if (aside != m_SetAside.end())
        return aside->second.m_Place;
    CDatabaseTagFolder const* parent = tag.GetParentFolder();
    if (parent == nullptr)
        return std::string();
    std::string const above = PlaceOf(*parent);
    return above.empty() ? tag.GetName() : above + "." + tag.GetName();
}

// On a null answer `from` is left as it was. The database itself, being the root of the tree, is
// never handed out.
std::unique_ptr<CDatabaseTag> StandbyTagPlaces::TakeMoved(int id, std::string const& type, bool isFolder,
                                                          std::string& from)
{
    auto const found = m_Ids.find(id);
    if (found == m_Ids.end() || found->second == &m_Database || m_Placed.count(found->second) != 0)
        return nullptr;
    CDatabaseTag* const tag = found->second;
    // For a folder only the kind is compared and type is ignored; any other tag must have a
    // metadata type of exactly that name, since its configuration and values would not fit another
    // type.
    bool const same = isFolder ? tag->IsFolder()
                               : !tag->IsFolder() && tag->GetMetadataTagType() != nullptr &&
                                     tag->GetMetadataTagType()->GetTypeName() == type;
    if (!same)
        return nullptr;
    std::unique_ptr<CDatabaseTag> taken;
    auto const aside = m_SetAside.find(tag);
    if (aside != m_SetAside.end()) {
        // Tag and place are both read out before the erase, which destroys the map entry.
        taken = std::move(aside->second.m_Tag);
        from = aside->second.m_Place;
        m_SetAside.erase(aside);
    } else {
        // Still in its folder, which the merge has not reached (or will
        // not): taken out of it.
        CDatabaseTagFolder* const parent = tag->GetParentFolder();
        if (parent == nullptr)
            return nullptr;
        // The name alone is not enough: the entry must hold this very object, or a different tag
        // would be taken out.
        auto const child = parent->m_Children.find(tag->GetName());
        if (child == parent->m_Children.end() || child->second.get() != tag)
            return nullptr;
        // Read while the tag is still in its folder, since PlaceOf climbs through the parent link.
        from = PlaceOf(*tag);
        taken = std::move(child->second);
        parent->m_Children.erase(child);
        // Its run-time tags write into the blocks that go with it.
        DatabaseTagEditing::RemoveRunTimeTags(m_Database, *taken);
    }
    // Marked only once the tag is really taken, so a second request for the same id answers null.
    m_Placed.insert(tag);
    return taken;
}

// Call it only after the tag has its new name and folder, because GetFullName supplies the
// destination. If that equals `from`, nothing moves.
void StandbyTagPlaces::Placed(CDatabaseTag& tag, std::string const& from)
{
    MovePlace(m_Database, tag, from, tag.GetFullName());
}

void StandbyTagPlaces::SetAside(std::unique_ptr<CDatabaseTag> tag)
{
    if (tag == nullptr)
        return;
    // Stays usable after the unique_ptr is moved into the map, where it is also the key.
    CDatabaseTag* const held = tag.get();
    // PlaceOf needs the parent link, so the tag must still point to its former folder here;
    // without a parent it would answer the empty text.
    std::string const fullName = PlaceOf(*held);
    DatabaseTagEditing::RemoveRunTimeTags(m_Database, *held);
    // The counter goes up before use, so the places run "<set aside 1>", "<set aside 2>" and so
    // on.
    std::string const place = "<set aside " + std::to_string(++m_Count) + ">";
    MovePlace(m_Database, *held, fullName, place);
    m_SetAside.emplace(held, SetAsideTag {std::move(tag), place, fullName});
}

void StandbyTagPlaces::DropSetAside()
{
    CHistoricDataIndex& index = m_Database.GetHistoricDataStore().GetIndex();
    for (auto& [key, aside] : m_SetAside) {
        // A deleted tag's history stays under its name, as on the main
        // (aside, when another tag has the name now).
        for (TagBelow const& below : TagsAtAndBelow(*aside.m_Tag)) {
            // For a tag parked at "<set aside 2>" from "Plant.Pump", the child ".Speed" has its
            // history under "<set aside 2>.Speed" and gets "Plant.Pump.Speed" back if that name is
            // free.
            std::string const name = aside.m_Place + below.m_Suffix;
            std::string const before = aside.m_FullName + below.m_Suffix;
            uint32_t id = 0;
            uint32_t other = 0;
            if (!index.FindHistoricId(name, id))
                continue;
            index.RenameHistoricTag(name, index.FindHistoricId(before, other)
                                              ? CHistoricDataIndex::KeptAsideName(before, id)
                                              : before);
        }
        // Runs while the tag objects still exist; clear() below destroys them.
        CDatabaseTagFolder::DropDataTablesOfSubTree(m_Database, *aside.m_Tag);
    }
    // With the map empty a second call does nothing, so the destructor may follow an explicit
    // call.
    m_SetAside.clear();
}
