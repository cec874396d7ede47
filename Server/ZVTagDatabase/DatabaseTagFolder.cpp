/*
 * Implements the folder node of the tag tree: it owns its child tags, finds them by name, and
 * answers questions about a subtree by recursing through the children. New tags are named and
 * measured against the full-name limit before AddChild sets their parent, places them and prepares
 * their files. Removal takes the ids of the subtree out of the database while the tags still
 * exist, then lets the children's container destroy them. That container pairs its main map with
 * an index of ASCII names, and the two must change together. Template and linked folders point at
 * each other, so a folder being destroyed clears both directions.
 */
#include "DatabaseTagFolder.h"

#include "Database.h"
#include "DriverManager.h"
#include "FolderTag.h"
#include "MetadataTagType.h"
#include "RootTag.h"

#include <strings.h>

#include <algorithm>

#include <utility>

namespace {

constexpr TagIcon kTemplateFolderIcon = static_cast<TagIcon>(28);
constexpr TagIcon kLinkedFolderIcon = static_cast<TagIcon>(29);

bool IsFolderType(MetadataTagType const* type)
{
    return type->IsTypeOf(g_Folder);
}

} // namespace

CDatabaseTagFolder::CDatabaseTagFolder(CDatabase* database, CDatabaseTagFolder* parent)
    : CDatabaseTag(&g_Folder, database, parent)
{
}

CDatabaseTagFolder::CDatabaseTagFolder(MetadataTagType const* type, CDatabase* database, CTagManager& manager,
                                       ModifiedState* configurationState)
    : CDatabaseTag(type, database, nullptr, manager, configurationState)
{
}

CDatabaseTagFolder::~CDatabaseTagFolder()
{
    // No folder keeps a pointer to this one.
    if (m_pLinkedTemplateFolder != nullptr)
        m_pLinkedTemplateFolder->m_LinkedFolders.erase(this);
    // The links are cut before the children go, so a child folder linked to this one finds a null
    // pointer in its own destructor and does not reach back into m_LinkedFolders.
    for (CDatabaseTagFolder* linked : m_LinkedFolders)
        linked->m_pLinkedTemplateFolder = nullptr;
    m_LinkedFolders.clear();
    m_Children.clear();
}

MetadataTagType const* CDatabaseTagFolder::GetMetadataTagType() const
{
    return &g_Folder;
}

unsigned int CDatabaseTagFolder::GetFeatureFlags() const
{
    unsigned int flags = FeatureFolder;
    if (m_bTemplate)
        flags |= FeatureTemplateFolder;
    // The root is the database object itself; a folder built apart from the tree also has no
    // parent, so that test alone would not do.
    if (GetParentFolder() == nullptr && GetDatabase() == this)
        flags |= FeatureRoot;
    return flags;
}

TagIcon CDatabaseTagFolder::GetTagIcon() const
{
    // Template status wins over a link when a folder has both.
    if (m_bTemplate)
        return kTemplateFolderIcon;
    if (m_pLinkedTemplateFolder != nullptr)
        return kLinkedFolderIcon;
    return TagIconBranch;
}

// Gives the longest path below this folder in code points, with a separator counted before each
// name. If it holds a folder "Pump" that holds an empty folder "Run", Pump returns 3 + 1 + 0 = 4
// and this folder 4 + 1 + 4 = 9, the length of ".Pump.Run". An empty folder gives 0.
unsigned int CDatabaseTagFolder::GetMaximumChildNameLength() const
{
    unsigned int longest = 0;
    for (auto const& [name, child] : m_Children)
        longest = std::max(longest, TagName::CountCodePoints(child->GetName()) + 1 + child->GetMaximumChildNameLength());
    return longest;
}

void CDatabaseTagFolder::PopulateDynamicFieldList(MetadataTagType const* type)
{
    CDatabaseTag::PopulateDynamicFieldList(type);
    m_pLinkedFolderProperty = FindProperty(kDatabaseVersion, "LinkedFolder");
}

bool CDatabaseTagFolder::IsTemplateTag() const
{
    // A folder counts as template when it is marked itself or lies somewhere under a marked one.
    return m_bTemplate || GetParentTemplateFolder() != nullptr;
}

CDatabaseTag const* CDatabaseTagFolder::GetFirstTagNotAllowedInTemplateFolder() const
{
    for (auto const& [name, child] : m_Children)
        if (CDatabaseTag const* found = child->GetFirstTagNotAllowedInTemplateFolder())
            return found;
    return nullptr;
}

// The folder itself does not count, only what lies below it. Any child folder satisfies a folder
// type; other children answer through their own ContainsTagOfType.
bool CDatabaseTagFolder::ContainsTagOfType(MetadataTagType const* type) const
{
    for (auto const& [name, child] : m_Children)
        if ((child->IsFolder() && IsFolderType(type)) || child->ContainsTagOfType(type))
            return true;
    return false;
}

// One single tag must carry all the requested bits: with features 3, a child having bit 1 and
// another having bit 2 do not match together. Zero asks for nothing and holds even for an empty
// folder.
bool CDatabaseTagFolder::ContainsTagWithFeatures(unsigned int features) const
{
    if (features == 0)
        return true;
    for (auto const& [name, child] : m_Children)
        if ((child->GetFeatureFlags() & features) == features || child->ContainsTagWithFeatures(features))
            return true;
    return false;
}

void CDatabaseTagFolder::UpdateParentFolder(std::string const& parentFullName)
{
    CDatabaseTag::UpdateParentFolder(parentFullName);
    // An empty parent name means no prefix and no dot. With parent "Area" and own name "Pump", the
    // children receive "Area.Pump".
    std::string const own = parentFullName.empty() ? GetName() : parentFullName + "." + GetName();
    for (auto const& [name, child] : m_Children)
        child->UpdateParentFolder(own);
}

void CDatabaseTagFolder::SetDatabase(CDatabase* database)
{
    CDatabaseTag::SetDatabase(database);
    for (auto const& [name, child] : m_Children)
        child->SetDatabase(database);
}

void CDatabaseTagFolder::ClearDatabaseLinks()
{
    CDatabaseTag::ClearDatabaseLinks();
    if (m_pLinkedTemplateFolder != nullptr)
        UnLinkFromTemplateFolder();
    SetTemplateStatus(false);
    for (auto const& [name, child] : m_Children)
        child->ClearDatabaseLinks();
}

void CDatabaseTagFolder::LoadPersistedTagFileGroup(int group, COutputLog* log)
{
    CDatabaseTag::LoadPersistedTagFileGroup(group, log);
    for (auto const& [name, child] : m_Children)
        child->LoadPersistedTagFileGroup(group, log);
}

// Looks in the ASCII index first and falls back to the main map only where the index cannot
// decide: the name has no ASCII key, or it missed while names without a key are stored.
CDatabaseTagChildren::const_iterator CDatabaseTagChildren::find(std::string const& name) const
{
    std::string key;
    if (!TagName::AsciiNameKey(name, key))
        return m_Map.find(name);
    auto const found = m_ByKey.find(key);
    if (found != m_ByKey.end())
        return found->second;
    // A name outside ASCII may still equal this one (Unicode upper case).
    return m_OtherNames == 0 ? m_Map.end() : m_Map.find(name);
}

CDatabaseTagChildren::iterator CDatabaseTagChildren::find(std::string const& name)
{
    const_iterator const found = std::as_const(*this).find(name);
    // Erasing the empty range [found, found) removes nothing; it only turns the const_iterator
    // into an iterator.
    return found == m_Map.cend() ? m_Map.end() : m_Map.erase(found, found);
}

std::pair<CDatabaseTagChildren::iterator, bool> CDatabaseTagChildren::emplace(std::string const& name,
                                                                              std::unique_ptr<CDatabaseTag> tag)
{
    auto const placed = m_Map.emplace(name, std::move(tag));
    // Only a real insertion is indexed. For a duplicate, the index and the counter stay as they
    // were and the returned iterator points at the entry already there.
    if (placed.second) {
        std::string key;
        if (TagName::AsciiNameKey(name, key))
            m_ByKey.emplace(std::move(key), placed.first);
        else
            ++m_OtherNames;
    }
    return placed;
}

// The key is read through position, so the index entry or the counter must be dealt with before
// the map entry is destroyed.
CDatabaseTagChildren::iterator CDatabaseTagChildren::erase(const_iterator position)
{
    std::string key;
    if (TagName::AsciiNameKey(position->first, key))
        m_ByKey.erase(key);
    else
        --m_OtherNames;
    return m_Map.erase(position);
}

void CDatabaseTagChildren::clear()
{
    // The index holds iterators into m_Map, so it is emptied first.
    m_ByKey.clear();
    m_OtherNames = 0;
    m_Map.clear();
}

CDatabaseTag* CDatabaseTagFolder::FindTag(std::string const& name)
{
    auto const found = m_Children.find(name);
    return found != m_Children.end() ? found->second.get() : nullptr;
}

CDatabaseTag const* CDatabaseTagFolder::FindTag(std::string const& name) const
{
    return const_cast<CDatabaseTagFolder*>(this)->FindTag(name);
}

CDatabaseTagFolder* CDatabaseTagFolder::FindFolderTag(std::string const& name)
{
    CDatabaseTag* tag = FindTag(name);
    return tag != nullptr && tag->IsFolder() ? static_cast<CDatabaseTagFolder*>(tag) : nullptr;
}

// The caller receives a new array and must release it with delete[], even when count is 0. The
// tags in it still belong to the folder.
void CDatabaseTagFolder::GetChildren(unsigned int& count, CDatabaseTag**& array) const
{
    count = static_cast<unsigned int>(m_Children.size());
    array = new CDatabaseTag*[count];
    unsigned int i = 0;
    for (auto const& [name, child] : m_Children)
        array[i++] = child.get();
}

// Counts the prefix that a child's full name gets here, including the trailing dot. The loop stops
// at the tag without a parent, whose name is left out: "Area" directly under the root gives 5, the
// root itself 0.
unsigned int CDatabaseTagFolder::GetFullNameLengthOfThisFolder() const
{
    unsigned int length = 0;
    for (CDatabaseTag const* tag = this; tag->GetParentFolder() != nullptr; tag = tag->GetParentFolder())
        length += TagName::CountCodePoints(tag->GetName()) + 1;
    return length;
}

void CDatabaseTagFolder::GenerateNewTagName(std::string const& base, std::string& name,
                                            std::string const& fallback) const
{
    // Only the direct children of this folder are asked whether a candidate name is taken.
    name = TagName::GenerateName(base, fallback, [this](std::string const& n) { return FindTag(n) != nullptr; });
}

// Checks the name and the longest full name that placing the tag would create. A folder "Pump"
// holding an empty folder "Run", put into "Area", needs 5 + 4 + 4 = 13 code points, exactly
// "Area.Pump.Run".
bool CDatabaseTagFolder::Fits(CDatabaseTag const& tag) const
{
    return TagName::CheckName(tag.GetName()) == 0 &&
           GetFullNameLengthOfThisFolder() + TagName::CountCodePoints(tag.GetName()) +
                   tag.GetMaximumChildNameLength() <=
               TagName::kMaximumFullNameLength;
}

// Takes ownership of the tag. Its name must be valid and free in this folder, which callers settle
// beforehand, since emplace would otherwise hand back the existing child.
void CDatabaseTagFolder::AddChild(std::unique_ptr<CDatabaseTag> tag, bool nameFiles)
{
    tag->SetParentFolder(this);
    // Copied before the call below, which moves the tag away.
    std::string const name = tag->GetName();
    CDatabaseTag& added = *m_Children.emplace(name, std::move(tag)).first->second;
    // This has to follow the placing: both walks work from full names, which depend on the parent.
    if (nameFiles) {
        NameTagFilesOfSubTree(added);
        SetupDataTablesOfSubTree(added);
    }
}

void CDatabaseTagFolder::SetupDataTablesOfSubTree(CDatabaseTag& tag)
{
    // A data table is made on the file of the tag's full name, which a tag
    // made apart from the tree has only once it is placed.
    tag.SetupUserDefinedDataTable(tag.GetMetadataTagType());
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder&>(tag).ForEachChild(SetupDataTablesOfSubTree);
}

void CDatabaseTagFolder::NameTagFilesOfSubTree(CDatabaseTag& tag)
{
    if (TagFileCollection* files = tag.GetTagFiles())
        files->SetNewFullName(tag.GetFullName());
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder&>(tag).ForEachChild(NameTagFilesOfSubTree);
}

void CDatabaseTagFolder::AddNewChild(std::unique_ptr<CDatabaseTag> tag, std::list<CDatabaseTag*>& newTags)
{
    // The raw pointer is kept because ownership moves into AddChild, while the list and the update
    // below still need the tag.
    CDatabaseTag* const added = tag.get();
    GetDatabase()->AllocateObjectId(added);
    AddChild(std::move(tag));
    newTags.push_back(added);
    added->UpdateParentFolder(GetFullName());
}

CDatabaseTag* CDatabaseTagFolder::DefineNewTag(CZVLocale const& locale, MetadataTagType const* type,
                                               std::string& name, std::list<CDatabaseTag*>& newTags,
                                               LinkedTagChanges&)
{
    GenerateNewTagName(type->GetDisplayName(locale), name, type->GetTypeName());
    auto tag = std::make_unique<CDatabaseTagDriver>(type, GetDatabase(), this);
    tag->SetName(name);
    // On refusal nothing has been added and the new tag is destroyed here, but name already holds
    // the generated name.
    if (!Fits(*tag))
        return nullptr;
    tag->SetObjectType(type);
    CDatabaseTagDriver* const added = tag.get();
    AddNewChild(std::move(tag), newTags);
    return added;
}

CDatabaseTagFolder* CDatabaseTagFolder::DefineNewFolder(std::string const& name, std::string& newName,
                                                        std::list<CDatabaseTag*>& newTags, LinkedTagChanges&)
{
    GenerateNewTagName(name.empty() ? std::string("Folder") : name, newName);
    auto folder = std::make_unique<CDatabaseTagFolder>(GetDatabase(), this);
    folder->SetName(newName);
    if (!Fits(*folder))
        return nullptr;
    folder->PopulateDynamicFieldList(&g_Folder);
    CDatabaseTagFolder* const added = folder.get();
    AddNewChild(std::move(folder), newTags);
    return added;
}

// Takes ownership only when it returns true; after false the tag still belongs to the caller.
bool CDatabaseTagFolder::InsertTag(CDatabaseTag* tag)
{
    if (tag == nullptr || !Fits(*tag) || FindTag(tag->GetName()) != nullptr)
        return false;
    AddChild(std::unique_ptr<CDatabaseTag>(tag));
    tag->SetDatabase(GetDatabase());
    return true;
}

// The folder comes back without a parent and is owned by the caller until it is placed; an invalid
// name gives null.
std::unique_ptr<CDatabaseTagFolder> CDatabaseTagFolder::CreateNewDatabaseTagFolder(std::string const& name)
{
    if (TagName::CheckName(name) != 0)
        return nullptr;
    auto folder = std::make_unique<CDatabaseTagFolder>(GetDatabase(), nullptr);
    folder->SetName(name);
    folder->PopulateDynamicFieldList(&g_Folder);
    return folder;
}

std::unique_ptr<CDatabaseTagDriver> CDatabaseTagFolder::CreateNewDatabaseTagDriver(std::string const& typeName,
                                                                                 std::string const& name)
{
    MetadataTagType const* type = GetDatabase()->GetDriverManager().FindCreatableTagType(typeName);
    // Folders and the root are folder objects, never tags of a driver.
    if (type == nullptr || type->IsTypeOf(g_Folder) || TagName::CheckName(name) != 0)
        return nullptr;
    auto tag = std::make_unique<CDatabaseTagDriver>(type, GetDatabase(), nullptr);
    tag->SetName(name);
    tag->SetObjectType(type);
    return tag;
}

void CDatabaseTagFolder::RemoveIdsOfSubTree(CDatabase& database, CDatabaseTag& tag)
{
    database.RemoveTagId(tag.GetHostObjectId());
    if (!tag.IsFolder())
        return;
    auto& folder = static_cast<CDatabaseTagFolder&>(tag);
    for (auto const& [name, child] : folder.m_Children)
        RemoveIdsOfSubTree(database, *child);
}

void CDatabaseTagFolder::DeleteAllChildren()
{
    // The ids are read from the children, so they must go before the children are destroyed.
    // Without a database there are no ids to take out.
    if (GetDatabase() != nullptr)
        for (auto const& [name, child] : m_Children)
            RemoveIdsOfSubTree(*GetDatabase(), *child);
    m_Children.clear();
}

void CDatabaseTagFolder::DeleteTag(CDatabaseTag* tag)
{
    if (tag == nullptr)
        return;
    auto const found = m_Children.find(tag->GetName());
    // The name may lead to a different tag than the one passed in, so the object itself is
    // compared too. After a successful removal the caller's pointer is dangling.
    if (found == m_Children.end() || found->second.get() != tag)
        return;
    if (GetDatabase() != nullptr)
        RemoveIdsOfSubTree(*GetDatabase(), *tag);
    m_Children.erase(found);
}

bool CDatabaseTagFolder::CanRenameTagInFolder(CDatabaseTag const* tag, std::string const& newName) const
{
    // A change of letter case only, such as "pump" to "Pump", finds the tag itself and is allowed.
    return FindTag(newName) == nullptr || strcasecmp(tag->GetName().c_str(), newName.c_str()) == 0;
}

void CDatabaseTagFolder::EnumerateTagsOfType(MetadataTagType const* type, unsigned int features,
                                             CDatabaseTag const* relativeTo, CTagPropertyEnumeration& enumeration) const
{
    auto relativeName = [relativeTo](CDatabaseTag const& tag) {
        // The full name stands when there is no tag to be relative to.
        std::string name = tag.GetFullName();
        if (relativeTo != nullptr)
            relativeTo->AbsoluteNameToRelative(tag.GetFullName(), name);
        return name;
    };
    // First pass: child folders offered as branches to open, listed ahead of the tags that can be
    // chosen.
    for (auto const& [name, child] : m_Children)
        if (child->IsFolder() && child->ContainsTagOfType(type) && child->ContainsTagWithFeatures(features))
            enumeration.AddEnumValue(true, TagIconBranch, child->GetName(), relativeName(*child));
    // Second pass: the matches themselves. Folders appear here only when a folder type is asked
    // for, so one folder can then be listed in both passes.
    for (auto const& [name, child] : m_Children)
        if (child->IsFolder() == IsFolderType(type) && child->IsTypeOfTagWithFeatures(type, features))
            enumeration.AddEnumValue(false, child->GetTagIcon(), child->GetName(), relativeName(*child));
}
