// References between tags and the tree's side of renaming, moving and
// deleting a tag. A rename or a move rewrites every reference to the tag (or
// to a tag below it) in properties and in tag-file content, so that each
// names the same tag as before, and moves the tag's files to the new name.
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DatabaseTagVisitors.h"

#include "BinaryStringLength.h"
#include "DataStateFile.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "LogicTagReferenceScan.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagCrossReferenceList.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "TagFileNameIndex.h"
#include "TagFilesFolder.h"
#include "TagName.h"
#include "UtilityTagName.h"
#include "ZVLocale.h"
#include "ZVObjPropertyTypeRef.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A file a client or a program writes tag names into: a text file, or a
// UTF-8 file clients edit (a calculation).
bool IsTextNamingTags(CMetadataTagFile const& metadata)
{
    return TagFileCollection::IsText(metadata) || (metadata.GetStringLengthMode() == BinaryStringLengthUTF8 &&
                                                   (metadata.GetFlags() & TagFileFlags::Editable) != 0);
}

bool MayHoldTextNamingTags(TagFileCollection const& files)
{
    for (CMetadataTagFile const* metadata : files.GetOfferedFiles())
        if (IsTextNamingTags(*metadata))
            return true;
    return false;
}

std::string AsciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Each part of a reference text between dots (a '?' ends a part as well),
// in ASCII upper case: the way names are matched.
template <typename Visit>
void ForEachNamePart(std::string const& text, Visit&& visit)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(".?", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            visit(AsciiUpper(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
}

// The tags from the root down to the tag; empty when the tag is not in
// the tree of that root.
std::vector<CDatabaseTag const*> PathFromRoot(CDatabaseTag const* tag, CDatabaseTag const* root)
{
    std::vector<CDatabaseTag const*> path;
    for (; tag != nullptr; tag = tag->GetParentFolder())
        path.push_back(tag);
    if (path.empty() || path.back() != root)
        return {};
    std::reverse(path.begin(), path.end());
    return path;
}

// The relative tag references (%'.Name' or %".Name") of a text file: in
// logic source those the lexer reads (none in a comment or a string), each
// name read with its escapes (one that does not read whole names no tag and
// is not listed); in other text each such run of characters, as it stands.
std::vector<LogicTagReference> RelativeLogicReferences(CMetadataTagFile const& metadata, std::string const& text)
{
    std::vector<LogicTagReference> found;
    if (metadata.GetText() == TagFileText::LogicSource) {
        ForEachLogicTagReference(text, [&](LogicTagReference const& reference) {
            if (!reference.m_Name.empty() && reference.m_Name[0] == '.')
                found.push_back(reference);
        });
        return found;
    }
    for (size_t pos = text.find('%'); pos != std::string::npos; pos = text.find('%', pos + 1)) {
        size_t const start = pos + 2;
        if (start >= text.size() || (text[pos + 1] != '\'' && text[pos + 1] != '"') || text[start] != '.')
            continue;
        size_t const end = text.find(text[pos + 1], start);
        if (end == std::string::npos)
            break;
        LogicTagReference reference;
        reference.m_Start = start;
        reference.m_Length = end - start;
        reference.m_Quote = text[pos + 1];
        reference.m_Name = text.substr(start, end - start);
        found.push_back(std::move(reference));
        pos = end;
    }
    return found;
}

// Rewrites the relative tag references of logic source (%'.Name' or
// %".Name") in the source files of a holder once named oldHolder, now
// newHolder (the same name unless it moved): each names the same tag as
// before, under newName when that was oldName or a tag below it, and stays
// relative, now to newHolder. In logic source the reference is written
// whole again, in a form that holds the name (%"..K'1"); in other text
// only a name without a $ or a line break is rewritten, in place. The
// extensions of the files changed.
std::vector<std::string> RefactorRelativeLogicReferences(TagFileCollection& files, std::string const& oldHolder,
                                                         std::string const& newHolder, CTagName const& oldName,
                                                         std::string const& newName)
{
    std::vector<std::string> changed;
    for (CMetadataTagFile const* metadata : files.GetOfferedFiles()) {
        TagFile* file = files.FindTagFile(metadata->GetName());
        std::string text;
        if (file == nullptr || !IsTextNamingTags(*metadata) || file->GetContent().IsEmpty() ||
            !file->GetContent().GetFileContentAsTextString(text))
            continue;
        bool const logic = metadata->GetText() == TagFileText::LogicSource;
        bool rewritten = false;
        std::vector<LogicTagReference> const references = RelativeLogicReferences(*metadata, text);
        // From the last: a rewrite leaves the offsets before it as they were.
        for (auto at = references.rbegin(); at != references.rend(); ++at) {
            std::string const& name = at->m_Name;
            std::string absolute;
            TagName::RelativeNameToAbsolute(oldHolder, name, absolute);
            bool const renamed = oldName.IsOtherTagSameOrChildOfThisTag(absolute);
            std::string relative;
            if ((logic || name.find_first_of("$\n") == std::string::npos) && !absolute.empty() &&
                (renamed || oldHolder != newHolder))
                TagName::AbsoluteNameToRelative(
                    newHolder, renamed ? newName + absolute.substr(oldName.TagName().size()) : absolute, relative);
            if (relative.empty() || relative == name)
                continue;
            if (logic)
                text.replace(at->m_Start - 2, at->m_Length + 3, WriteLogicTagReference(relative, at->m_Quote));
            else
                text.replace(at->m_Start, at->m_Length, relative);
            rewritten = true;
        }
        if (!rewritten)
            continue;
        TagFileContent content;
        content.SetNewContent(text.c_str(), static_cast<unsigned int>(text.size()));
        file->UpdateContentMove(std::move(content));
        changed.push_back(metadata->GetName());
    }
    return changed;
}

// The tokens of the names a tag's text files may refer to tags by: in logic
// source the names of its tag references (absolute and relative, read with
// their escapes), in other text the whole text.
void AddFileNameTokens(TagFileCollection const& files, std::vector<TagFileNameIndex::Token>& tokens)
{
    for (TagFile const* file : files.GetTagFiles()) {
        std::string text;
        if (!IsTextNamingTags(file->GetMetadata()) || file->GetContent().IsEmpty() ||
            !file->GetContent().GetFileContentAsTextString(text))
            continue;
        if (file->GetMetadata().GetText() == TagFileText::LogicSource)
            ForEachLogicTagReference(text, [&tokens](LogicTagReference const& reference) {
                TagFileNameIndex::AddTokens(reference.m_Name, tokens);
            });
        else
            TagFileNameIndex::AddTokens(text, tokens);
    }
}

// The tag and the tags below it.
void CollectSubTree(CDatabaseTag& tag, std::vector<CDatabaseTag*>& tags)
{
    tags.push_back(&tag);
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder&>(tag).ForEachChild(
            [&tags](CDatabaseTag& child) { CollectSubTree(child, tags); });
}

// The tag and the tags below it that have tag files, each with its full name.
void CollectTagFileHolders(CDatabaseTag& tag, std::vector<std::pair<CDatabaseTag*, std::string>>& holders)
{
    if (tag.GetTagFiles() != nullptr)
        holders.emplace_back(&tag, tag.GetFullName());
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder&>(tag).ForEachChild(
            [&holders](CDatabaseTag& child) { CollectTagFileHolders(child, holders); });
}

void SetReferenceText(CZVProperty& property, std::string const& text)
{
    CErrorLogToNull ignored;
    property.SetPropertyValue(CValue(text.c_str(), static_cast<unsigned int>(text.size()), ET_WSTRING), ignored);
}

std::string ReferenceText(CZVProperty const& property)
{
    std::string text;
    property.GetTextValue(text);
    return text;
}

// Code points of the full name a tag of that name has in the folder.
unsigned int FullNameLength(CDatabaseTagFolder const* folder, std::string const& name)
{
    return (folder != nullptr ? folder->GetFullNameLengthOfThisFolder() : 0) + TagName::CountCodePoints(name);
}

} // namespace

void CDatabase::AddReferenceNames(CDatabaseTag& tag, IndexedReferences& entry, std::string const& text)
{
    ForEachNamePart(text, [&](std::string name) {
        ++m_ReferrersByName[name][&tag];
        entry.m_Names.push_back(std::move(name));
    });
}

void CDatabase::RemoveReferenceNames(CDatabaseTag& tag, IndexedReferences& entry, std::string const& text)
{
    ForEachNamePart(text, [&](std::string const& name) {
        auto const held = std::find(entry.m_Names.begin(), entry.m_Names.end(), name);
        if (held == entry.m_Names.end())
            return;
        entry.m_Names.erase(held);
        auto const holders = m_ReferrersByName.find(name);
        if (holders == m_ReferrersByName.end())
            return;
        auto const count = holders->second.find(&tag);
        if (count != holders->second.end() && --count->second == 0)
            holders->second.erase(count);
        if (holders->second.empty())
            m_ReferrersByName.erase(holders);
    });
}

void CDatabase::IndexReferencesOf(CDatabaseTag& tag)
{
    UnindexReferencesOf(&tag);
    auto const held = m_TagIds.find(tag.GetHostObjectId());
    if (held == m_TagIds.end() || held->second != &tag)
        return;
    IndexedReferences& entry = m_IndexedReferences[&tag];
    entry.m_Id = held->first;
    for (auto const& field : tag.GetDynamicFields())
        if (CDatabaseTag::IsReferenceProperty(*field))
            AddReferenceNames(tag, entry, ReferenceText(*field));
    if (TagFileCollection const* files = tag.GetTagFiles(); files != nullptr && MayHoldTextNamingTags(*files)) {
        entry.m_bTextFiles = true;
        m_TextFileHolders.insert(&tag);
        m_FileNames.Changed(&tag);
    }
}

void CDatabase::UnindexReferencesOf(CDatabaseTag const* tag)
{
    auto const found = m_IndexedReferences.find(tag);
    if (found == m_IndexedReferences.end())
        return;
    // The names as they were entered: the tag itself is not read.
    auto* const holder = const_cast<CDatabaseTag*>(tag);
    for (std::string const& name : found->second.m_Names) {
        auto const holders = m_ReferrersByName.find(name);
        if (holders == m_ReferrersByName.end())
            continue;
        holders->second.erase(holder);
        if (holders->second.empty())
            m_ReferrersByName.erase(holders);
    }
    m_TextFileHolders.erase(holder);
    m_FileNames.Remove(holder);
    m_IndexedReferences.erase(found);
}

void CDatabase::ClearReferenceIndex()
{
    m_IndexedReferences.clear();
    m_ReferrersByName.clear();
    m_TextFileHolders.clear();
    m_FileNames.Clear();
}

void CDatabase::TagFileContentChanged(CDatabaseTag& tag)
{
    // Whether the tag holds text files is the index's to check, under the
    // configuration write lock, when it reads the changed holders.
    m_FileNames.Changed(&tag);
}

std::vector<CDatabaseTag*> CDatabase::TextFileHoldersNaming(std::string const& oldName)
{
    m_FileNames.Refresh([this](CDatabaseTag* tag) { return m_TextFileHolders.count(tag) != 0; },
                        [](CDatabaseTag& tag, std::vector<TagFileNameIndex::Token>& tokens) {
                            AddFileNameTokens(*tag.GetTagFiles(), tokens);
                        });
    size_t const dot = oldName.rfind('.');
    std::vector<TagFileNameIndex::Token> tokens;
    TagFileNameIndex::AddTokens(std::string_view(oldName).substr(dot == std::string::npos ? 0 : dot + 1), tokens);
    if (tokens.empty())
        return std::vector<CDatabaseTag*>(m_TextFileHolders.begin(), m_TextFileHolders.end());
    // Every reference holds each token of the name: the rarest one will do.
    TagFileNameIndex::Token const rarest =
        *std::min_element(tokens.begin(), tokens.end(), [this](auto a, auto b) {
            return m_FileNames.CountOf(a) < m_FileNames.CountOf(b);
        });
    return m_FileNames.HoldersOf(rarest);
}

void CDatabase::ReferenceTextChanged(CDatabaseTag& tag, std::string const& oldText, std::string const& newText)
{
    auto const found = m_IndexedReferences.find(&tag);
    if (found == m_IndexedReferences.end())
        return;
    RemoveReferenceNames(tag, found->second, oldText);
    AddReferenceNames(tag, found->second, newText);
}

bool CDatabase::RefactorReferencesInTree(CTagName const& oldName, std::string const& newName,
                                         std::list<CDatabaseTag*>& changed, CTagFileList& files)
{
    std::string const& old = oldName.TagName();
    if (old.empty() || m_bTestFullReferenceScan)
        return RefactorReferences(oldName, newName, changed, files);
    size_t const dot = old.rfind('.');
    std::string const key = AsciiUpper(dot == std::string::npos ? old : old.substr(dot + 1));
    // Taken out first: rewriting a reference changes the index.
    std::vector<CDatabaseTag*> candidates = TextFileHoldersNaming(old);
    if (auto const holders = m_ReferrersByName.find(key); holders != m_ReferrersByName.end())
        for (auto const& [holder, count] : holders->second)
            candidates.push_back(holder);
    // A new name that differs only in case: a relative reference below the
    // tag now reads as one to the old name without spelling it.
    if (oldName.IsOtherTagSameOrChildOfThisTag(newName))
        if (CDatabaseTag* renamed = FindTagByFullName(newName); renamed != nullptr)
            CollectSubTree(*renamed, candidates);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    // Only tags still entered under their ids, in the tree, in its order
    // (parents before children, children by name).
    std::vector<std::pair<std::vector<CDatabaseTag const*>, CDatabaseTag*>> ordered;
    for (CDatabaseTag* candidate : candidates) {
        auto const entry = m_IndexedReferences.find(candidate);
        auto const held = entry != m_IndexedReferences.end() ? m_TagIds.find(entry->second.m_Id) : m_TagIds.end();
        if (held == m_TagIds.end() || held->second != candidate)
            continue;
        std::vector<CDatabaseTag const*> path = PathFromRoot(candidate, this);
        if (!path.empty())
            ordered.emplace_back(std::move(path), candidate);
    }
    TagName::CompareNoCase const less;
    std::sort(ordered.begin(), ordered.end(), [&less](auto const& a, auto const& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [&less](CDatabaseTag const* x, CDatabaseTag const* y) {
                                                return x != y && less(x->GetName(), y->GetName());
                                            });
    });
    bool rewritten = false;
    for (auto const& [path, tag] : ordered)
        rewritten = tag->CDatabaseTag::RefactorReferences(oldName, newName, changed, files) || rewritten;
    return rewritten;
}

bool CDatabaseTag::IsReferenceProperty(CZVProperty const& property)
{
    CZVObjPropertyType const* type = property.GetPropertyType();
    ElementaryType const elementary = type->GetElementaryType();
    return (elementary == ET_STRING || elementary == ET_WSTRING) &&
           dynamic_cast<CZVObjPropertyTypeRef const*>(type) != nullptr;
}

CDatabaseTag* CDatabaseTag::LookupReference(CValue const& value) const
{
    std::string text;
    if (value.IsTypeOf(ET_ANY_STRING))
        value.GetStringValue(text);
    std::string absolute;
    RelativeNameToAbsolute(text, absolute);
    if (absolute.empty() || m_pDatabase == nullptr)
        return nullptr;
    return m_pDatabase->FindTagByFullName(absolute);
}

void CDatabaseTag::GetReferencesToTag(std::string const& holderName, CTagName const& target,
                                      CTagCrossReferenceList& references) const
{
    std::string const fullName = GetFullName();
    for (auto const& field : m_DynamicFields) {
        if (!IsReferenceProperty(*field))
            continue;
        std::string absolute;
        TagName::RelativeNameToAbsolute(fullName, ReferenceText(*field), absolute);
        if (!absolute.empty() && target.IsOtherTagSameAsThisTag(absolute))
            references.AddFieldCrossReference(holderName, field->GetName());
    }
}

void CDatabaseTag::CheckReferenceFields(CZVLocale const& locale, CErrorLog& errors) const
{
    std::string const fullName = GetFullName();
    for (auto const& field : m_DynamicFields) {
        std::string const text = IsReferenceProperty(*field) ? ReferenceText(*field) : std::string();
        if (text.empty())
            continue;
        std::string absolute;
        TagName::RelativeNameToAbsolute(fullName, text, absolute);
        CDatabaseTag const* found = m_pDatabase != nullptr ? m_pDatabase->FindTagByFullName(absolute) : nullptr;
        if (found == nullptr) {
            errors.LogWarning(g_TagDatabaseModule, 890, fullName.c_str(), field->GetName().c_str(), text.c_str());
            continue;
        }
        auto const* type = static_cast<CZVObjPropertyTypeRef const*>(field->GetPropertyType());
        MetadataTagType const* expected =
            m_pDatabase->GetDriverManager().FindTagType(type->GetRefTagTypeName());
        if (expected != nullptr && !found->GetMetadataTagType()->IsTypeOf(*expected))
            errors.LogWarning(g_TagDatabaseModule, 891, fullName.c_str(), field->GetName().c_str(),
                              expected->GetDisplayName(locale).c_str(), text.c_str(),
                              found->GetMetadataTagType()->GetDisplayName(locale).c_str());
    }
}

bool CDatabaseTag::RefactorProperties(CTagName const& oldName, std::string const& newName)
{
    std::string const fullName = GetFullName();
    bool rewritten = false;
    for (auto const& field : m_DynamicFields) {
        std::string const text = IsReferenceProperty(*field) ? ReferenceText(*field) : std::string();
        if (text.empty())
            continue;
        std::string absolute;
        TagName::RelativeNameToAbsolute(fullName, text, absolute);
        if (!oldName.IsOtherTagSameOrChildOfThisTag(absolute))
            continue;
        std::string result = newName + absolute.substr(oldName.TagName().size());
        if (text[0] == '.') {
            std::string relative;
            TagName::AbsoluteNameToRelative(fullName, result, relative);
            result = relative;
        }
        SetReferenceText(*field, result);
        rewritten = true;
    }
    return rewritten;
}

bool CDatabaseTag::RefactorReferences(CTagName const& oldName, std::string const& newName,
                                      std::list<CDatabaseTag*>& changed, CTagFileList& files)
{
    bool const rewritten = RefactorProperties(oldName, newName);
    if (rewritten)
        changed.push_back(this);
    if (m_pTagFiles != nullptr) {
        std::vector<std::string> changedFiles;
        m_pTagFiles->RefactorTagFileReferences(oldName.TagName(), newName, changedFiles);
        std::string const fullName = GetFullName();
        // Logic's relative references (%'..Pump') stay relative, as the
        // properties' do, and name the tag at its new place.
        for (std::string const& file :
             RefactorRelativeLogicReferences(*m_pTagFiles, fullName, fullName, oldName, newName))
            if (std::find(changedFiles.begin(), changedFiles.end(), file) == changedFiles.end())
                changedFiles.push_back(file);
        for (std::string const& file : changedFiles)
            files.AddTagFile(fullName, file);
    }
    return rewritten;
}

void CDatabaseTag::GetRelativeReferencesFrom(std::list<RelativeTagReference>& references)
{
    std::string const fullName = GetFullName();
    for (auto const& field : m_DynamicFields) {
        std::string const text = IsReferenceProperty(*field) ? ReferenceText(*field) : std::string();
        if (text.empty() || text[0] != '.')
            continue;
        references.push_back(RelativeTagReference{this, field.get()});
        std::string absolute;
        TagName::RelativeNameToAbsolute(fullName, text, absolute);
        SetReferenceText(*field, absolute);
    }
}

unsigned int CDatabaseTag::NewTagNameCausesAnyTagToExceedMaximumFullTagNameLength(std::string const& newName) const
{
    // Code points, not bytes: a name of fewer bytes may hold more of them.
    if (TagName::CountCodePoints(newName) <= TagName::CountCodePoints(GetName()))
        return 0;
    unsigned int const total = FullNameLength(m_pParentFolder, newName);
    if (total > TagName::kMaximumFullNameLength)
        return 1;
    if (total + GetMaximumChildNameLength() > TagName::kMaximumFullNameLength)
        return 2;
    std::list<CDatabaseTag*> counterparts;
    GetMatchingLinkedTags(counterparts);
    for (CDatabaseTag const* counterpart : counterparts)
        if (counterpart->NewTagNameCausesAnyTagToExceedMaximumFullTagNameLength(newName) != 0)
            return 3;
    return 0;
}

unsigned int CDatabaseTagFolder::MoveTagCausesAnyTagToExceedMaximumFullNameLength(CDatabaseTag const* tag) const
{
    unsigned int const total = FullNameLength(this, tag->GetName());
    if (total > TagName::kMaximumFullNameLength)
        return 1;
    if (total + tag->GetMaximumChildNameLength() > TagName::kMaximumFullNameLength)
        return 2;
    for (CDatabaseTagFolder const* counterpart : GetLinkedCounterparts())
        if (counterpart->MoveTagCausesAnyTagToExceedMaximumFullNameLength(tag) != 0)
            return 3;
    return 0;
}

void CDatabaseTag::MoveToFolder(CDatabaseTagFolder* destination, std::list<CDatabaseTag*>& changed,
                                CTagFileList& files, CErrorLog* errors)
{
    std::list<RelativeTagReference> relative;
    GetRelativeReferencesFrom(relative);
    std::vector<std::pair<CDatabaseTag*, std::string>> fileHolders;
    CollectTagFileHolders(*this, fileHolders);
    std::string const oldFullName = GetFullName();
    std::unique_ptr<CDatabaseTag> owned = m_pParentFolder->RemoveChild(this);
    if (owned == nullptr)
        return;
    destination->AddChild(std::move(owned), false);
    UpdateParentFolder(destination->GetFullName());
    FullNameChangeBegin();
    std::string const newFullName = GetFullName();
    // The relative names in the moved tags' source files are written from
    // their new place first, so that they name the same tags as before; the
    // refactoring over the database then finds none of them naming the old
    // place.
    for (auto const& [holder, oldHolderName] : fileHolders) {
        std::string const holderName = holder->GetFullName();
        for (std::string const& file : RefactorRelativeLogicReferences(*holder->GetTagFiles(), oldHolderName,
                                                                       holderName, CTagName(oldFullName), newFullName))
            files.AddTagFile(holderName, file);
    }
    m_pDatabase->RefactorReferencesInTree(CTagName(oldFullName), newFullName, changed, files);
    COutputLogToRawList fileErrors;
    FullNameChangeCommit(fileErrors);
    CErrorLog databaseLog(m_pDatabase->GetOutputLog());
    (errors != nullptr ? *errors : databaseLog).PropagateErrorsFromOutputLog(fileErrors);
    for (RelativeTagReference const& reference : relative) {
        std::string name;
        reference.m_pTag->AbsoluteNameToRelative(ReferenceText(*reference.m_pProperty), name);
        SetReferenceText(*reference.m_pProperty, name);
    }
}

void CDatabaseTagFolder::RenameTag(CDatabaseTag* tag, std::string const& newName, std::list<CDatabaseTag*>& changed,
                                   CTagFileList& files, LinkedTagChanges& changes, CErrorLog& errors)
{
    std::string const oldName = tag->GetName();
    std::string const oldFullName = tag->GetFullName();
    std::unique_ptr<CDatabaseTag> owned = RemoveChild(tag);
    if (owned == nullptr)
        return;
    tag->SetName(newName);
    AddChild(std::move(owned), false);
    CDatabase* const database = GetDatabase();
    std::string const newFullName = tag->GetFullName();
    database->RenameTagInTagManager(oldFullName, newFullName);
    // The parent-folder properties first: each block below the tag takes
    // its parent's full name from them.
    tag->UpdateParentFolder(GetFullName());
    DatabaseTagOperationCreateTagConfigurationAndData build(database, errors);
    tag->ForEachDriverTag(build, tag->IsTemplateTag());
    tag->FullNameChangeBegin();
    database->RefactorReferencesInTree(CTagName(oldFullName), newFullName, changed, files);
    COutputLogToRawList fileErrors;
    tag->FullNameChangeCommit(fileErrors);
    errors.PropagateErrorsFromOutputLog(fileErrors);

    if (GetTemplateStatus() || GetParentTemplateFolder() != nullptr)
        for (CDatabaseTagFolder* counterpart : GetLinkedCounterparts())
            if (CDatabaseTag* linked = counterpart->FindTag(oldName)) {
                changes.AddLinkedTagRename(linked->GetFullName(), newName);
                counterpart->RenameTag(linked, newName, changed, files, changes, errors);
            }
}

void CDatabaseTag::FullNameChangeBegin()
{
    if (m_pTagFiles == nullptr)
        return;
    // Begun twice before a commit, the files are still under the first name.
    if (m_FilesFullNameOnDisk.empty())
        m_FilesFullNameOnDisk = m_pTagFiles->GetFullName();
    m_pTagFiles->SetNewFullName(GetFullName());
}

void CDatabaseTag::FullNameChangeCommit(COutputLog& errors)
{
    RenameUserDefinedDataTable(errors);
    if (m_pTagFiles == nullptr || m_FilesFullNameOnDisk.empty())
        return;
    std::string const oldFullName = std::move(m_FilesFullNameOnDisk);
    m_FilesFullNameOnDisk.clear();
    TagFilesFolder const* folder = m_pTagFiles->GetTagFilesFolder();
    std::string const& newFullName = m_pTagFiles->GetFullName();
    if (folder == nullptr || oldFullName == newFullName)
        return;
    // A rename or a move of a client moved the files already, and every
    // change of them since went to the new name.
    if (m_pDatabase != nullptr && m_pDatabase->AreTagFilesMovedAhead())
        return;
    COutputLogNull moveErrors;
    bool const moved = folder->RenameTagFiles(oldFullName, newFullName, moveErrors);
    // The content in memory is the tag's: it may have changed under the new
    // name while references were rewritten (the move then put the older
    // file over it), or the move failed. Each file is written again.
    for (TagFile* file : m_pTagFiles->GetTagFiles()) {
        if (!TagFileCollection::IsPersisted(file->GetMetadata()) || file->GetContent().IsEmpty())
            continue;
        std::vector<unsigned char> bytes;
        TagFileCollection::StoredFileBytes(file->GetContent(), bytes);
        if (folder->WriteTagFile(newFullName, file->GetExtension(), bytes.data(), bytes.size(), errors) && !moved)
            folder->RemoveTagFile(oldFullName, file->GetExtension(), moveErrors);
    }
}

void CDatabaseTagFolder::FullNameChangeBegin()
{
    CDatabaseTag::FullNameChangeBegin();
    for (auto const& [name, child] : m_Children)
        child->FullNameChangeBegin();
}

void CDatabaseTagFolder::FullNameChangeCommit(COutputLog& errors)
{
    CDatabaseTag::FullNameChangeCommit(errors);
    for (auto const& [name, child] : m_Children)
        child->FullNameChangeCommit(errors);
}

bool CDatabaseTagFolder::RefactorReferences(CTagName const& oldName, std::string const& newName,
                                            std::list<CDatabaseTag*>& changed, CTagFileList& files)
{
    bool rewritten = CDatabaseTag::RefactorReferences(oldName, newName, changed, files);
    for (auto const& [name, child] : m_Children)
        rewritten = child->RefactorReferences(oldName, newName, changed, files) || rewritten;
    return rewritten;
}

void CDatabaseTagFolder::GetRelativeReferencesFrom(std::list<RelativeTagReference>& references)
{
    for (auto const& [name, child] : m_Children)
        child->GetRelativeReferencesFrom(references);
}

void CDatabaseTag::DeleteOwnFiles(COutputLog& errors)
{
    // A client's delete took the files aside already (into the journal's
    // folder): only what the tag holds in memory goes.
    bool const aside = m_pDatabase != nullptr && m_pDatabase->AreTagFilesMovedAhead();
    if (m_pTagFiles != nullptr) {
        if (aside)
            m_pTagFiles->DeleteAllTagFiles();
        else
            m_pTagFiles->DeletePersistedTagFiles(errors);
    }
    DeleteUserDefinedDataTable(errors);
}

namespace {

void DeleteFilesOfSubTree(CDatabaseTag& tag, COutputLog& errors)
{
    tag.DeleteOwnFiles(errors);
    if (tag.IsFolder())
        static_cast<CDatabaseTagFolder&>(tag).ForEachChild(
            [&errors](CDatabaseTag& child) { DeleteFilesOfSubTree(child, errors); });
}

} // namespace

std::unique_ptr<CDatabaseTag> CDatabaseTag::DeleteTag(CErrorLog& errors)
{
    // A folder's files go with the files of every tag below it: a tag of the
    // same name made later must start without them.
    COutputLogToRawList fileErrors;
    DeleteFilesOfSubTree(*this, fileErrors);
    errors.PropagateErrorsFromOutputLog(fileErrors);
    CDatabaseTagFolder* const parent = m_pParentFolder;
    ClearDatabaseLinks();
    std::unique_ptr<CDatabaseTag> owned = parent != nullptr ? parent->RemoveChild(this) : nullptr;
    if (owned != nullptr)
        m_pParentFolder = nullptr;
    return owned;
}

std::unique_ptr<CDatabaseTag> CDatabaseTagFolder::RemoveChild(CDatabaseTag* tag)
{
    auto const found = tag != nullptr ? m_Children.find(tag->GetName()) : m_Children.end();
    if (found == m_Children.end() || found->second.get() != tag)
        return nullptr;
    std::unique_ptr<CDatabaseTag> owned = std::move(found->second);
    m_Children.erase(found);
    return owned;
}
