// The integrity checks and the diagnostic dump of the tag tree. Each fault
// is printed with the tag's address, object id and name; a check passes
// when it printed nothing.
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DatabaseTagVisitors.h"

#include "HistoricDataIndex.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeHistoric.h"
#include "OutputLog.h"
#include "TextOutput.h"

#include <string>
#include <vector>

namespace {

// Says whether a flag property of the tag is set. A property that yields no defined value counts
// as not set, so callers need no separate case for a tag that lacks it.
bool IsPropertyTrue(CDatabaseTag const& tag, std::string const& name)
{
    CValue value;
    // Only the value counts here: it starts out undefined, and stays a "no" unless the lookup
    // fills it with something other than zero.
    tag.GetPropertyValue(CDatabaseTag::kDatabaseVersion, name.c_str(), value);
    return value.IsDefined() && !value.IsZero();
}

} // namespace

// A tag without children adds just itself to the set. It is added before it is checked, so a
// faulty tag still counts as present in the tree when ValidateIntegrity compares the set with the
// id index.
bool CDatabaseTag::ValidateFolderAndChildren(SetOfDatabaseTag& tags, COutputLog& log) const
{
    tags.AddDatabaseTag(this);
    return ValidateTag(log);
}

// Runs through all the checks and collects the outcome in ok instead of returning at the first
// fault, so one run lists everything that is wrong with the tag.
bool CDatabaseTag::ValidateTag(COutputLog& log) const
{
    bool ok = true;
    void const* const self = this;
    int const id = GetHostObjectId();
    char const* const name = GetName().c_str();
    std::string const fullName = GetFullName();

    // The configuration block carries a full name of its own beside the one the tag reports. A
    // rename or move has to update both, or this check prints the two names.
    std::string const& configured = m_TagConfigurationAndData.GetFullName();
    if (configured != fullName) {
        log.PrintError("Tag %p (Id: %d, Name '%s'), tag configuration and data full name is '%s', but tag's full "
                       "name is '%s'",
                       self, id, name, configured.c_str(), fullName.c_str());
        ok = false;
    }
    // A tag without a parent folder has to report an empty parent folder name, which is why the
    // missing parent is compared as an empty string.
    std::string const parentName = m_pParentFolder != nullptr ? m_pParentFolder->GetFullName() : std::string();
    if (GetParentFolderName() != parentName) {
        log.PrintError("Tag %p (Id: %d, Name '%s'), ParentFolder '%s' does not match actual parent folder '%s'", self,
                       id, name, GetParentFolderName().c_str(), parentName.c_str());
        ok = false;
    }
    std::string const& configuredParent = m_TagConfigurationAndData.GetParentFullName();
    // The block's own validation runs when its parent name leads to no tag: the name is empty, the
    // tag has no database, or the lookup finds nothing. If the parent name is "Area" and the
    // database has a tag "Area", this step is passed over. The database pointer is tested before
    // the lookup that uses it.
    if (configuredParent.empty() || m_pDatabase == nullptr || m_pDatabase->FindTagByFullName(configuredParent) == nullptr) {
        std::vector<std::string> faults;
        if (!m_TagConfigurationAndData.ValidateTagConfigurationAndData(configuredParent, nullptr, faults))
            ok = false;
        for (std::string const& fault : faults)
            log.PrintError("%s", fault.c_str());
    }
    // The link flag and the lookup of the template's tag have to agree in both directions. Either
    // side alone is a fault, and the two branches exclude each other, so one message at most is
    // printed.
    bool const matching = GetMatchingTemplateTag() != nullptr;
    if (m_bLinkedToTemplate && !matching) {
        log.PrintError("Tag %p (Id: %d, Name '%s'), m_bLinkedToTemplate is true, but GetMatchingTemplateTag() returns "
                       "nullptr",
                       self, id, name);
        ok = false;
    } else if (!m_bLinkedToTemplate && matching) {
        log.PrintError("Tag %p (Id: %d, Name '%s'), m_bLinkedToTemplate is false, but GetMatchingTemplateTag() returns "
                       "a tag",
                       self, id, name);
        ok = false;
    }
    // Local properties belong to tags linked to a template; without the link the collection has to
    // be empty.
    if (!m_bLinkedToTemplate && !m_LocalProperties.empty()) {
        log.PrintError("Tag %p (Id: %d, Name '%s'), is not linked to a template, but has %d local properties", self, id,
                       name, static_cast<int>(m_LocalProperties.size()));
        ok = false;
    }
    MetadataTagType const* const type = GetMetadataTagType();
    // A user defined table may hang on a tag only when its type's name is exactly "DatabaseTable".
    if (m_pUserDefinedDataTable != nullptr && type->GetTypeName() != "DatabaseTable") {
        log.PrintError("Tag %p (Id: %d, Name '%s'), has user defined table %p, but the tag type is '%s' ", self, id,
                       name, static_cast<void const*>(m_pUserDefinedDataTable), type->GetTypeName().c_str());
        ok = false;
    }
    // The call stands to the left of && so that it runs, and prints its faults, even when ok is
    // already false. The other way round would skip it after the first fault.
    ok = ValidateUserDefinedDataTable(log) && ok;

    // This is null for a tag type without historic metadata, so both branches below test it before
    // they read the enable property.
    MetadataTagTypeHistoric const* historic = MetadataTagTypeHistoric::FindHistoric(*type);
    bool const inTemplate = IsTemplateTag();
    // A historic id of zero means the tag records no history, so neither the enable property nor a
    // history table may say otherwise. Template tags are exempt: they may have the property set,
    // while the branch for a nonzero id forbids them an id.
    if (m_nHistoricId == 0 && !inTemplate && historic != nullptr) {
        if (IsPropertyTrue(*this, historic->GetEnableProperty())) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), has zero historic id, but historic enable property '%s' is TRUE",
                           self, id, name, historic->GetEnableProperty().c_str());
            ok = false;
        }
        if (m_pHistoricDataTable != nullptr) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), has zero historic id, but m_pHistoricDataTable is %p", self, id,
                           name, static_cast<void const*>(m_pHistoricDataTable));
            ok = false;
        }
    } else if (m_nHistoricId != 0) {
        int const historicId = static_cast<int>(m_nHistoricId);
        if (inTemplate) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), has historic id %d, but is part of a template", self, id, name,
                           historicId);
            ok = false;
        }
        // A nonzero id needs all its partners: a table, historic metadata, an enable property that
        // is set and an entry in the historic index. They are tested one by one, so several can be
        // reported for the same tag.
        if (m_pHistoricDataTable == nullptr) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), has historic id %d, but m_pHistoricDataTable is nullptr", self,
                           id, name, historicId);
            ok = false;
        }
        if (historic == nullptr) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), has historic id %d, but does not have historic metadata", self,
                           id, name, historicId);
            ok = false;
        } else if (!IsPropertyTrue(*this, historic->GetEnableProperty())) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), has historic id %d, but historic enable property '%s' is FALSE",
                           self, id, name, historicId, historic->GetEnableProperty().c_str());
            ok = false;
        }
        // The index belongs to the database, so a tag outside a database skips this check.
        if (m_pDatabase != nullptr &&
            m_pDatabase->GetHistoricDataStore().GetIndex().FindHistoricTagAttributes(m_nHistoricId) == nullptr) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), has historic id %d, but the historic index entry does not exist",
                           self, id, name, historicId);
            ok = false;
        }
    }

    // Tag files are optional. When present they must carry the tag's present full name, so a
    // rename has to reach them too.
    if (m_pTagFiles != nullptr) {
        if (m_pTagFiles->GetFullName() != fullName) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), tag files host tag name is '%s', but tag full name is '%s'",
                           self, id, name, m_pTagFiles->GetFullName().c_str(), fullName.c_str());
            ok = false;
        }
        // The folder is compared as a pointer, not by path. For a tag without a database the
        // expected folder is null, so its files must not refer to one either.
        void const* const expected = m_pDatabase != nullptr ? m_pDatabase->GetTagFilesFolder() : nullptr;
        if (m_pTagFiles->GetTagFilesFolder() != expected) {
            log.PrintError("Tag %p (Id: %d, Name '%s'), tag files folder %p does not match database tag files folder %p",
                           self, id, name, static_cast<void const*>(m_pTagFiles->GetTagFilesFolder()), expected);
            ok = false;
        }
    }
    return ok;
}

// Walks the tree depth first. The folder itself goes through ValidateFolder rather than
// ValidateTag; each child is then checked as an entry of this folder, and after that for its own
// content and whatever lies below it.
bool CDatabaseTagFolder::ValidateFolderAndChildren(SetOfDatabaseTag& tags, COutputLog& log) const
{
    tags.AddDatabaseTag(this);
    bool ok = ValidateFolder(log);
    for (auto const& [key, child] : m_Children) {
        // Both calls come before "&& ok", so a fault in one child does not stop the checks of that
        // child's subtree or of its siblings.
        ok = ValidateChild(*child, key, log) && ok;
        ok = child->ValidateFolderAndChildren(tags, log) && ok;
    }
    return ok;
}

// A folder's link to its template is held twice, as the text of the LinkedFolder property and as a
// pointer, and the two must be both set or both empty. A folder may be a template or be linked to
// one, but not both.
bool CDatabaseTagFolder::ValidateFolder(COutputLog& log) const
{
    bool ok = true;
    void const* const self = this;
    int const id = GetHostObjectId();
    char const* const name = GetName().c_str();
    // The name stays empty when the property object is missing. A linked folder without that
    // object is therefore reported twice: for the null property and for the empty LinkedFolder.
    std::string linkedName;
    if (m_pLinkedFolderProperty == nullptr) {
        log.PrintError("Folder Tag %p, Id=%d, name '%s' pLinkedFolderProperty is nullptr", self, id, name);
        ok = false;
    } else {
        m_pLinkedFolderProperty->GetTextValue(linkedName);
    }
    if (m_pLinkedTemplateFolder == nullptr) {
        if (!linkedName.empty()) {
            log.PrintError("Folder Tag %p, Id=%d, name '%s' is not linked to a template, but LinkedFolder = '%s'", self,
                           id, name, linkedName.c_str());
            ok = false;
        }
    } else {
        void const* const linked = m_pLinkedTemplateFolder;
        if (m_bTemplate) {
            log.PrintError("Folder Tag %p, Id=%d, name '%s' is both marked as a template and linked to template folder "
                           "%p",
                           self, id, name, linked);
            ok = false;
        }
        if (linkedName.empty()) {
            log.PrintError("Folder Tag %p, Id=%d, name '%s' is linked to template %p, but LinkedFolder = ''", self, id,
                           name, linked);
            ok = false;
        }
    }
    // The checks after this block concern template folders, so other folders return here, once it
    // is certain that no folder is registered as linked to them.
    if (!m_bTemplate) {
        if (!m_LinkedFolders.empty()) {
            log.PrintError("Folder Tag %p, Id=%d, name '%s' is not a template folder, but has %d linked folders", self,
                           id, name, static_cast<int>(m_LinkedFolders.size()));
            ok = false;
        }
        return ok;
    }
    // Template folders do not nest: one lying below another is a fault.
    if (CDatabaseTagFolder const* above = GetParentTemplateFolder()) {
        log.PrintError("Folder Tag %p, Id=%d, name '%s' is a child of template folder %p, Id=%d, name '%s'", self, id,
                       name, static_cast<void const*>(above), above->GetHostObjectId(), above->GetName().c_str());
        ok = false;
    }
    // Links run both ways: each folder in the template's list must point back to this template.
    // The content is compared even when the back pointer is wrong.
    for (CDatabaseTagFolder const* linked : m_LinkedFolders) {
        if (linked->m_pLinkedTemplateFolder != this) {
            log.PrintError("Folder Tag %p, Id=%d, name '%s' linked folder %p does not refer back to this template folder",
                           self, id, name, static_cast<void const*>(linked));
            ok = false;
        }
        ok = ValidateLinkedFolder(linked, log) && ok;
    }
    // The search yields the first refused tag, so one message appears however many such tags the
    // folder holds.
    if (CDatabaseTag const* refused = GetFirstTagNotAllowedInTemplateFolder()) {
        log.PrintError("Folder Tag %p, Id=%d, name '%s' contains tag %p (%s) not allowed in a template folder", self, id,
                       name, static_cast<void const*>(refused), refused->GetFullName().c_str());
        ok = false;
    }
    return ok;
}

// Checks the ties between a folder and one child: the map key, the child's pointers back to its
// parent and database, and the database's index by id. The child's own content is left to
// ValidateTag or ValidateFolder.
bool CDatabaseTagFolder::ValidateChild(CDatabaseTag const& child, std::string const& key, COutputLog& log) const
{
    bool ok = true;
    void const* const tag = &child;
    int const id = child.GetHostObjectId();
    char const* const name = child.GetName().c_str();
    // The key in the children map has to equal the child's name, so renaming a child also means
    // storing it under the new key.
    if (child.GetName() != key) {
        log.PrintError("Tag %p, Id=%d, name '%s' does not match folder index name '%s'", tag, id, name, key.c_str());
        ok = false;
    }
    if (child.GetParentFolder() != this) {
        log.PrintError("Tag %p, Id=%d, (%s) parent %p does not match actual parent %p (%s)", tag, id, name,
                       static_cast<void const*>(child.GetParentFolder()), static_cast<void const*>(this),
                       GetName().c_str());
        ok = false;
    }
    if (child.GetDatabase() != GetDatabase()) {
        log.PrintError("Tag %p, Id=%d, (%s) database %p does not parent's database %p (%s)", tag, id, name,
                       static_cast<void const*>(child.GetDatabase()), static_cast<void const*>(GetDatabase()),
                       GetName().c_str());
        ok = false;
    }
    // The id must lead back to this very object. If two tags both had id 7 and the index gave the
    // first, the second would be reported here as not matching it.
    if (CDatabase const* database = GetDatabase()) {
        CDatabaseTag const* indexed = database->FindTagById(id);
        if (indexed == nullptr) {
            log.PrintError("Tag %p, Id=%d, (%s) is not in database %p index", tag, id, name,
                           static_cast<void const*>(database));
            ok = false;
        } else if (indexed != &child) {
            log.PrintError("Tag %p, Id=%d, (%s) does not match child tag %p in index", tag, id, name,
                           static_cast<void const*>(indexed));
            ok = false;
        }
    }
    return ok;
}

// Compares this template folder with one folder linked to it, child by child and by name. The walk
// goes over the template's children, so additional tags in the linked folder are not reported.
bool CDatabaseTagFolder::ValidateLinkedFolder(CDatabaseTagFolder const* linked, COutputLog& log) const
{
    bool ok = true;
    for (auto const& [key, child] : m_Children) {
        void const* const tag = child.get();
        CDatabaseTag const* counterpart = linked->FindTag(child->GetName());
        if (counterpart == nullptr) {
            log.PrintError("Template Folder Tag %p, Id=%d, name '%s' no matching tag in linked folder %p", tag,
                           child->GetHostObjectId(), child->GetName().c_str(), static_cast<void const*>(linked));
            // Types are compared by address: two tags have the same type when they share one
            // metadata object.
            ok = false;
        } else if (counterpart->GetMetadataTagType() != child->GetMetadataTagType()) {
            log.PrintError("Template Folder Tag %p, Id=%d, name '%s' matching linked tag %p is a different type", tag,
                           child->GetHostObjectId(), child->GetName().c_str(), static_cast<void const*>(counterpart));
            ok = false;
        } else if (child->IsFolder()) {
            // Reached when both tags share a type, which is what the cast of the counterpart to a
            // folder rests on. The recursion compares the subfolders in the same way, one level
            // down.
            ok = static_cast<CDatabaseTagFolder const&>(*child).ValidateLinkedFolder(
                     static_cast<CDatabaseTagFolder const*>(counterpart), log) &&
                 ok;
        }
    }
    return ok;
}

void CDatabaseTag::DumpHierarchy(CTextOutput& out) const
{
    out.PrintLine("%s '%s' Id %d", GetMetadataTagType()->GetTypeName().c_str(), GetName().c_str(),
                  GetHostObjectId());
}

// A template folder "Motor" with id 5 prints as "TagFolder (Template) 'Motor' Id 5", and a folder
// "M1" with id 9 linked to it as "TagFolder 'M1' Id 9 -> 'Motor'" when the template's full name is
// "Motor".
void CDatabaseTagFolder::DumpHierarchy(CTextOutput& out) const
{
    out.Print("TagFolder");
    if (m_bTemplate)
        out.Print(" (Template)");
    out.Print(" '%s' Id %d", GetName().c_str(), GetHostObjectId());
    if (m_pLinkedTemplateFolder != nullptr)
        out.Print(" -> '%s'", m_pLinkedTemplateFolder->GetFullName().c_str());
    // Ends the line that the Print calls above put together piece by piece.
    out.PrintLine();
    // The indent goes up for the children and down by the same amount after them. An exit between
    // the two would shift everything printed afterwards.
    out.AdjustIndent(1);
    for (auto const& [name, child] : m_Children)
        child->DumpHierarchy(out);
    out.AdjustIndent(-1);
}
