// Template folders and the folders linked to them: a linked folder holds a
// copy of its template's sub-tree (counterparts found by the same chain of
// child names), follows its values except where a tag overrides a property
// locally, and receives what is added to the template.
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"

#include "ErrorLog.h"
#include "FolderTag.h"
#include "LinkedTagChanges.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagFile.h"
#include "TagName.h"
#include "Value.h"
#include "ZVObjPropertyType.h"

#include <vector>

namespace {

// The tag reached from folder through the names, the last name first.
CDatabaseTag* Descend(CDatabaseTag* from, std::vector<std::string> const& namesUpwards)
{
    // An empty name list gives the starting tag itself. A missing name, or a non-folder in
    // mid-path, gives null and ends the loop.
    CDatabaseTag* tag = from;
    for (auto name = namesUpwards.rbegin(); name != namesUpwards.rend() && tag != nullptr; ++name)
        tag = tag->IsFolder() ? static_cast<CDatabaseTagFolder*>(tag)->FindTag(*name) : nullptr;
    return tag;
}

// The nearest template folder at or above start, with the names of the
// folders passed below it (nearest first).
CDatabaseTagFolder* TemplateAbove(CDatabaseTagFolder* start, std::vector<std::string>& namesUpwards)
{
    // The start folder counts too: if it is a template, no name is added. When the result is null
    // the list holds the names up to the root and is of no use to the caller.
    for (CDatabaseTagFolder* folder = start; folder != nullptr; folder = folder->GetParentFolder()) {
        if (folder->GetTemplateStatus())
            return folder;
        namesUpwards.push_back(folder->GetName());
    }
    return nullptr;
}

// Each folder at the names' path below every folder linked to the template.
template <typename Visit>
void ForEachLinkedCounterpart(CDatabaseTagFolder const& templateFolder, std::vector<std::string> const& namesUpwards,
                              Visit&& visit)
{
    for (CDatabaseTagFolder* linked : templateFolder.GetLinkedFolders()) {
        CDatabaseTag* target = Descend(linked, namesUpwards);
        // A linked folder may lack this path or hold a plain tag there; it is skipped and the
        // others are still visited.
        if (target != nullptr && target->IsFolder())
            visit(*static_cast<CDatabaseTagFolder*>(target));
    }
}

void ClearLocalPropertiesOfTree(CDatabaseTag& tag)
{
    // Besides the overrides this resets m_bLinkedToTemplate, so the tags of the tree no longer
    // count as linked.
    tag.ClearLocalProperties();
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder&>(tag).ForEachChild(ClearLocalPropertiesOfTree);
}

// A link whose copying could reach into the template itself (or the
// template into the folder) would never end.
bool MayLink(CDatabaseTagFolder const& folder, CDatabaseTagFolder const& templateFolder)
{
    // Copying template T into its own sub-folder T/A would add to the tree being iterated and copy
    // A into itself again and again. A folder marked as template is also refused as the linked
    // side.
    return &folder != &templateFolder && !folder.GetTemplateStatus() && !folder.IsChildOf(&templateFolder) &&
           !templateFolder.IsChildOf(&folder);
}

} // namespace

CDatabaseTag* CDatabaseTag::GetMatchingTemplateTag() const
{
    // The search starts at the parent, so a linked folder's own link does not count for the folder
    // itself. For L/A/x with L linked to T the names are {x, A}, and Descend goes from T to A to
    // x. The nearest linked folder decides: if its template lacks the path the result is null,
    // even when a folder further up is linked too.
    std::vector<std::string> namesUpwards{GetName()};
    for (CDatabaseTagFolder* folder = m_pParentFolder; folder != nullptr; folder = folder->GetParentFolder()) {
        if (CDatabaseTagFolder* templateFolder = folder->GetLinkedTemplateFolder())
            return Descend(templateFolder, namesUpwards);
        namesUpwards.push_back(folder->GetName());
    }
    return nullptr;
}

void CDatabaseTag::GetMatchingLinkedTags(std::list<CDatabaseTag*>& tags) const
{
    // The tag's own name goes in first and TemplateAbove appends the folders above it, which gives
    // the last-name-first order Descend needs.
    std::vector<std::string> namesUpwards{GetName()};
    CDatabaseTagFolder* templateFolder = TemplateAbove(m_pParentFolder, namesUpwards);
    if (templateFolder == nullptr)
        return;
    for (CDatabaseTagFolder* linked : templateFolder->GetLinkedFolders())
        if (CDatabaseTag* tag = Descend(linked, namesUpwards))
            tags.push_back(tag);
}

void CDatabaseTag::LinkFoldersToTemplates(bool link)
{
    // A tag that exists only in the linked folder has no counterpart, so it stays unmarked and
    // loses its overrides even when link is true.
    m_bLinkedToTemplate = link && GetMatchingTemplateTag() != nullptr;
    if (!m_bLinkedToTemplate)
        m_LocalProperties.clear();
}

// Returns true only if the property's value changed. Marking a property as local keeps its present
// value; removing the mark takes the template's value back.
bool CDatabaseTag::SetLocalProperty(unsigned int version, CZVProperty* property, bool local)
{
    std::string const& name = property->GetName();
    if (local) {
        m_LocalProperties.insert(name);
        m_LocalPropertiesModifiedState.SetModified();
        return false;
    }
    auto const found = m_LocalProperties.find(name);
    if (found == m_LocalProperties.end())
        return false;
    bool changed = false;
    if (CDatabaseTag* counterpart = GetMatchingTemplateTag()) {
        // Without a counterpart, or without this property on it, the value stays as it is, but the
        // override is still removed below.
        if (CZVProperty const* source = counterpart->FindProperty(version, name)) {
            CValue value;
            source->GetValue(value);
            COutputLogNull discard;
            CErrorLog errors(&discard);
            changed = property->SetPropertyValue(value, errors) == SetChanged;
        }
    }
    m_LocalProperties.erase(found);
    m_LocalPropertiesModifiedState.SetModified();
    return changed;
}

bool CDatabaseTag::IsLocalProperty(std::string const& name) const
{
    return m_LocalProperties.count(name) != 0;
}

void CDatabaseTag::ClearLocalProperties()
{
    m_LocalProperties.clear();
    m_bLinkedToTemplate = false;
}

int CDatabaseTag::GetPropertyLinkStatus(CZVProperty const* property) const
{
    // The null test must come before GetPropertyType. A property that cannot be edited reports
    // LinkNone even on a linked tag.
    if (!m_bLinkedToTemplate || property == nullptr || !property->GetPropertyType()->CanEdit())
        return LinkNone;
    return IsLocalProperty(property->GetName()) ? LinkLocal : LinkTemplate;
}

void CDatabaseTag::CopyTagFilesFrom(CDatabaseTag const* source)
{
    if (source == nullptr || source->m_pTagFiles == nullptr || m_pTagFiles == nullptr)
        return;
    // Only files this tag itself offers are considered, and a file the source does not have leaves
    // the content here as it was.
    for (CMetadataTagFile const* file : m_pTagFiles->GetOfferedFiles()) {
        if (!TagFileCollection::IsPersisted(*file))
            continue;
        TagFile const* from = source->m_pTagFiles->FindTagFile(file->GetName());
        if (from == nullptr)
            continue;
        if (TagFile* to = m_pTagFiles->FindCreateTagFile(file->GetName(), kDatabaseVersion))
            to->UpdateContentCopy(from->GetContent());
    }
}

void CDatabaseTagFolder::SetTemplateStatus(bool isTemplate)
{
    if (!isTemplate) {
        // DropLink leaves m_LinkedFolders alone, which keeps this loop's iterator valid.
        // UnLinkFromTemplateFolder would erase from the set while it is being iterated.
        for (CDatabaseTagFolder* linked : m_LinkedFolders)
            DropLink(*linked);
        m_LinkedFolders.clear();
    }
    m_bTemplate = isTemplate;
}

// Clears the linked folder's side only; the caller must take the folder out of the template's
// m_LinkedFolders. The copied tags are not removed.
void CDatabaseTagFolder::DropLink(CDatabaseTagFolder& linked)
{
    linked.m_pLinkedTemplateFolder = nullptr;
    if (linked.m_pLinkedFolderProperty != nullptr)
        linked.m_pLinkedFolderProperty->SetPropertyValueFromString(std::string());
    ClearLocalPropertiesOfTree(linked);
}

void CDatabaseTagFolder::UnLinkFromTemplateFolder()
{
    // This must come before DropLink, which nulls the pointer needed to reach the template.
    if (m_pLinkedTemplateFolder != nullptr)
        m_pLinkedTemplateFolder->m_LinkedFolders.erase(this);
    DropLink(*this);
}

void CDatabaseTagFolder::LookupLinkedFolder()
{
    // The old registration goes first, so that the former template does not keep a pointer to a
    // folder whose property now names another template or none.
    if (m_pLinkedTemplateFolder != nullptr) {
        m_pLinkedTemplateFolder->m_LinkedFolders.erase(this);
        m_pLinkedTemplateFolder = nullptr;
    }
    std::string value;
    if (m_pLinkedFolderProperty != nullptr)
        m_pLinkedFolderProperty->GetTextValue(value);
    if (value.empty()) {
        SetLinkedToTemplate(false);
        return;
    }
    std::string absolute;
    RelativeNameToAbsolute(value, absolute);
    CDatabaseTag* found = GetDatabase() != nullptr ? GetDatabase()->FindTagByFullName(absolute) : nullptr;
    auto* templateFolder = found != nullptr && found->IsFolder() ? static_cast<CDatabaseTagFolder*>(found) : nullptr;
    // The target and its template mark must already be in place when this runs: a name that does
    // not resolve to a marked folder falls through, and the link text is erased below.
    if (templateFolder != nullptr && templateFolder->m_bTemplate && MayLink(*this, *templateFolder)) {
        m_pLinkedTemplateFolder = templateFolder;
        templateFolder->m_LinkedFolders.insert(this);
        SetLinkedToTemplate(true);
        return;
    }
    // The property pointer cannot be null here, because a non-empty value was read through it.
    m_pLinkedFolderProperty->SetPropertyValueFromString(std::string());
    SetLinkedToTemplate(false);
}

void CDatabaseTagFolder::LinkFoldersToTemplates(bool link)
{
    LookupLinkedFolder();
    // Taken before the base call, which works out m_bLinkedToTemplate afresh from the folders
    // above. For a linked folder with no linked folder above it that gives false, yet its children
    // must still be matched.
    bool const below = link || IsLinkedToTemplate();
    CDatabaseTag::LinkFoldersToTemplates(below);
    for (auto const& [name, child] : m_Children)
        child->LinkFoldersToTemplates(below);
}

void CDatabaseTagFolder::LinkToTemplateFolder(CDatabaseTagFolder* templateFolder, std::list<CDatabaseTag*>& newTags,
                                              LinkedTagChanges& changes)
{
    // MayLink does not test the template mark, so the caller must have set it on templateFolder:
    // LookupLinkedFolder and TemplateAbove depend on it.
    if (templateFolder == nullptr || !MayLink(*this, *templateFolder))
        return;
    if (m_pLinkedTemplateFolder != nullptr)
        m_pLinkedTemplateFolder->m_LinkedFolders.erase(this);
    m_pLinkedTemplateFolder = templateFolder;
    templateFolder->m_LinkedFolders.insert(this);
    if (m_pLinkedFolderProperty != nullptr)
        m_pLinkedFolderProperty->SetPropertyValueFromString(templateFolder->GetFullName());
    CopyFolderHierarchyFromTemplate(templateFolder, newTags, changes);
}

bool CDatabaseTagFolder::IsLinkedFolder() const
{
    // The folder itself and those above it are tested by their link pointers, not by
    // m_bLinkedToTemplate.
    for (CDatabaseTagFolder const* folder = this; folder != nullptr; folder = folder->GetParentFolder())
        if (folder->m_pLinkedTemplateFolder != nullptr)
            return true;
    return false;
}

bool CDatabaseTagFolder::ContainsFolderMarkedAsTemplate() const
{
    // Searches to any depth, but this folder's own mark is not considered.
    for (auto const& [name, child] : m_Children)
        if (child->IsFolder() && (static_cast<CDatabaseTagFolder const&>(*child).m_bTemplate ||
                                  static_cast<CDatabaseTagFolder const&>(*child).ContainsFolderMarkedAsTemplate()))
            return true;
    return false;
}

void CDatabaseTagFolder::CopyFolderHierarchyFromTemplate(CDatabaseTagFolder* templateFolder,
                                                         std::list<CDatabaseTag*>& newTags, LinkedTagChanges& changes)
{
    // Tags that exist only in this folder are left alone, since just the template's children are
    // visited.
    for (auto const& [name, templateChild] : templateFolder->m_Children)
        PropagateTagFromTemplate(templateChild.get(), newTags, changes);
}

void CDatabaseTagFolder::PropagateTagFromTemplate(CDatabaseTag* templateTag, std::list<CDatabaseTag*>& newTags,
                                                  LinkedTagChanges& changes)
{
    if (CDatabaseTag* existing = FindTag(templateTag->GetName()))
        CaptureTagByTemplate(existing, templateTag, newTags, changes);
    else
        CopyTagFromTemplate(templateTag, newTags, changes);
}

void CDatabaseTagFolder::CaptureTagByTemplate(CDatabaseTag* existing, CDatabaseTag* templateTag,
                                              std::list<CDatabaseTag*>& newTags, LinkedTagChanges& changes)
{
    // With equal types the existing tag is kept and brought into line, so pointers to it stay
    // valid. It is not added to newTags, though tags created below it are.
    if (existing->GetMetadataTagType() == templateTag->GetMetadataTagType()) {
        existing->SetLinkedToTemplate(true);
        existing->CopyPropertiesFrom(templateTag);
        existing->CopyTagFilesFrom(templateTag);
        if (existing->IsFolder())
            static_cast<CDatabaseTagFolder*>(existing)->CopyFolderHierarchyFromTemplate(
                static_cast<CDatabaseTagFolder*>(templateTag), newTags, changes);
        return;
    }
    // The full name must be recorded before DeleteTag, after which existing may not be used. If
    // the template has a folder where a plain tag stood, the changes list a delete and then a
    // create of the same name.
    changes.AddLinkedTagDelete(existing->GetFullName());
    DeleteTag(existing);
    CopyTagFromTemplate(templateTag, newTags, changes);
}

void CDatabaseTagFolder::CopyTagFromTemplate(CDatabaseTag* templateTag, std::list<CDatabaseTag*>& newTags,
                                             LinkedTagChanges& changes)
{
    // A copy whose full name would pass the limit could never be loaded
    // again: it is not made.
    std::string const& name = templateTag->GetName();
    if (!TagName::FullNameFits(GetFullNameLengthOfThisFolder(), name))
        return;
    CDatabase* const database = GetDatabase();
    std::string const folderName = GetFullName();
    std::unique_ptr<CDatabaseTag> made;
    if (templateTag->IsFolder()) {
        auto folder = std::make_unique<CDatabaseTagFolder>(database, this);
        folder->PopulateDynamicFieldList(&g_Folder);
        folder->SetName(name);
        made = std::move(folder);
    } else {
        MetadataTagType const* type = templateTag->GetMetadataTagType();
        auto tag = std::make_unique<CDatabaseTagDriver>(type, database, this);
        tag->SetName(name);
        tag->SetObjectType(type);
        made = std::move(tag);
    }
    CDatabaseTag* const copy = made.get();
    database->AllocateObjectId(copy);
    copy->SetLinkedToTemplate(true);
    copy->CopyPropertiesFrom(templateTag);
    // Moving the unique_ptr hands over ownership but does not move the tag, so copy stays usable
    // after this.
    AddChild(std::move(made));
    copy->UpdateParentFolder(folderName);
    if (copy->IsFolder()) {
        // The client learns of the folder only; its contents come with it.
        LinkedTagChanges inside;
        // The nested creations go to newTags as usual, while their entries in inside are dropped.
        static_cast<CDatabaseTagFolder*>(copy)->CopyFolderHierarchyFromTemplate(
            static_cast<CDatabaseTagFolder*>(templateTag), newTags, inside);
    } else {
        copy->CopyTagFilesFrom(templateTag);
    }
    // Contents are added before their folder: for a template folder A holding x, newTags receives
    // x and then A, while changes receives A alone.
    newTags.push_back(copy);
    changes.AddLinkedTagCreate(folderName, name, copy->GetMetadataTagType()->GetTypeName(), copy->GetTagIcon());
}

void CDatabaseTagFolder::AddNewTagToLinkedFolders(CDatabaseTag* tag, std::list<CDatabaseTag*>& newTags,
                                                  LinkedTagChanges& changes)
{
    std::vector<std::string> namesUpwards;
    // The search starts at the tag's parent, so the names lead to the folder that is to receive
    // the copy. If x is added to T/A and L is linked to T, the names are {A} and x goes into L/A.
    CDatabaseTagFolder* templateFolder = TemplateAbove(tag->GetParentFolder(), namesUpwards);
    if (templateFolder == nullptr)
        return;
    ForEachLinkedCounterpart(*templateFolder, namesUpwards, [&](CDatabaseTagFolder& target) {
        target.PropagateTagFromTemplate(tag, newTags, changes);
    });
}

std::vector<CDatabaseTagFolder*> CDatabaseTagFolder::GetLinkedCounterparts() const
{
    std::vector<CDatabaseTagFolder*> counterparts;
    std::vector<std::string> namesUpwards;
    // If this folder is itself the template the names stay empty, and the counterparts are the
    // linked folders themselves. TemplateAbove changes no folder, which is why the const_cast does
    // no harm.
    CDatabaseTagFolder* templateFolder = TemplateAbove(const_cast<CDatabaseTagFolder*>(this), namesUpwards);
    if (templateFolder != nullptr)
        ForEachLinkedCounterpart(*templateFolder, namesUpwards,
                                 [&](CDatabaseTagFolder& target) { counterparts.push_back(&target); });
    return counterparts;
}

bool CDatabaseTagFolder::CanRenameTagInTemplate(std::string const& newName) const
{
    // Called on the folder that holds the tag to be renamed. A tag found only in a linked folder
    // can already have the new name, and one such clash refuses the rename. Names within the
    // template itself are not checked here, and with no counterparts the answer is true.
    for (CDatabaseTagFolder const* target : GetLinkedCounterparts())
        if (target->FindTag(newName) != nullptr)
            return false;
    return true;
}
