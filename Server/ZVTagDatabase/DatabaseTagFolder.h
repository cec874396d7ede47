#pragma once

// The folder of the tag tree. It owns its children and keeps them in natural
// order without regard to case (the order of every listing, file and
// export), finds a child by name in any case, creates tags and folders under
// the full-name limit and carries tree-wide calls down to its children.
//
// Every path that puts a tag into a folder checks the name with the one
// validator (TagName::CheckName) and the full-name limit of the sub-tree.
#include "ZVTagDatabaseExport.h"

#include "DatabaseTag.h"
#include "TagName.h"

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class CZVLocale;
class ImportedTags;
class LinkedTagChanges;
class StandbyTagPlaces;

// The children of a folder: the map in the folder's order, and beside it an
// index by the key of each ASCII name (TagName::AsciiNameKey), so that a name
// is found with one hash look-up instead of a walk of comparisons down the
// map. Every change goes through this class, which keeps the two in step;
// the index holds the map's iterators, which no insert or move invalidates.
// A name outside ASCII, or any look-up while such a child is here, takes the
// map's own comparison.
class TAG_DATABASE_API CDatabaseTagChildren {
public:
    using Map = std::map<std::string, std::unique_ptr<CDatabaseTag>, TagName::CompareNoCase>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;
    using value_type = Map::value_type;

    iterator begin() { return m_Map.begin(); }
    iterator end() { return m_Map.end(); }
    const_iterator begin() const { return m_Map.begin(); }
    const_iterator end() const { return m_Map.end(); }
    size_t size() const { return m_Map.size(); }
    bool empty() const { return m_Map.empty(); }

    iterator find(std::string const& name);
    const_iterator find(std::string const& name) const;
    size_t count(std::string const& name) const { return find(name) != end() ? 1 : 0; }
    std::pair<iterator, bool> emplace(std::string const& name, std::unique_ptr<CDatabaseTag> tag);
    iterator erase(const_iterator position);
    void clear();

private:
    Map m_Map;
    std::unordered_map<std::string, iterator> m_ByKey;
    size_t m_OtherNames = 0; // children whose names have a byte outside ASCII
};

class TAG_DATABASE_API CDatabaseTagFolder : public CDatabaseTag {
public:
    CDatabaseTagFolder(CDatabase* database, CDatabaseTagFolder* parent);
    // Deletes the children first.
    ~CDatabaseTagFolder() override;

    MetadataTagType const* GetMetadataTagType() const override;
    // 0x2; 0x202 for a template folder; the root adds 0x80.
    unsigned int GetFeatureFlags() const override;
    // 28 template folder, 29 linked folder, else 2.
    TagIcon GetTagIcon() const override;
    unsigned int GetMaximumChildNameLength() const override;
    // Also finds the "LinkedFolder" field.
    void PopulateDynamicFieldList(MetadataTagType const* type) override;
    bool IsFolder() const override { return true; }
    bool IsTemplateTag() const override;
    CDatabaseTag const* GetFirstTagNotAllowedInTemplateFolder() const override;
    bool ContainsTagOfType(MetadataTagType const* type) const override;
    bool ContainsTagWithFeatures(unsigned int features) const override;
    // Own property, then each child with this folder's full name.
    void UpdateParentFolder(std::string const& parentFullName) override;
    // Own, then each child.
    void SetDatabase(CDatabase* database) override;
    void ClearDatabaseLinks() override;
    void LoadPersistedTagFileGroup(int group, COutputLog* log) override;

    // "Folder" or "Template_Folder", name, properties, then the children.
    void SaveTag(unsigned int version, CBinaryOutput& out) const override;
    void SaveTagHierarchy(unsigned short linkVersion, CBinaryOutput& out) const override;
    // The child count and each child's record.
    void SaveContents(unsigned int version, CBinaryOutput& out) const;
    // Reads a child count and the tag records into this folder, with object
    // ids. Tags of a type not installed are read past. Throws on malformed
    // data (a bad or duplicate name, a full name over the limit, a count
    // larger than the data); what was read stays in the tree.
    void LoadContents(unsigned int version, CBinaryInput& in);
    // Standby: makes the children the main server's (kept where name and
    // type agree, and the id too once the ids are the main's, else
    // replaced), with its object ids; tags the main server no longer has are
    // destroyed with their data tables' files. With places (the ids are the
    // main's), a tag the main renamed or moved is found by its id and kept
    // whole at its new place, and those it no longer has go once the whole
    // tree is merged. Links are left for LinkFoldersToTemplates.
    void MergeTagHierarchy(unsigned short linkVersion, CBinaryInput& in, StandbyTagPlaces* places = nullptr);

    // Templates and linked folders.
    void LinkFoldersToTemplates(bool link) override;
    // Rebuilds the link from the "LinkedFolder" value; a value that names no
    // template folder is emptied.
    void LookupLinkedFolder();
    void LinkToTemplateFolder(CDatabaseTagFolder* templateFolder, std::list<CDatabaseTag*>& newTags,
                              LinkedTagChanges& changes);
    void UnLinkFromTemplateFolder();
    // This folder or an ancestor is linked to a template.
    bool IsLinkedFolder() const;
    bool ContainsFolderMarkedAsTemplate() const;
    // A tag just added below a template goes into the matching folder of
    // every folder linked to it.
    void AddNewTagToLinkedFolders(CDatabaseTag* tag, std::list<CDatabaseTag*>& newTags, LinkedTagChanges& changes);
    void CopyFolderHierarchyFromTemplate(CDatabaseTagFolder* templateFolder, std::list<CDatabaseTag*>& newTags,
                                         LinkedTagChanges& changes);
    void PropagateTagFromTemplate(CDatabaseTag* templateTag, std::list<CDatabaseTag*>& newTags,
                                  LinkedTagChanges& changes);
    void CaptureTagByTemplate(CDatabaseTag* existing, CDatabaseTag* templateTag, std::list<CDatabaseTag*>& newTags,
                              LinkedTagChanges& changes);
    void CopyTagFromTemplate(CDatabaseTag* templateTag, std::list<CDatabaseTag*>& newTags,
                             LinkedTagChanges& changes);
    // The folders at this folder's path below every folder linked to the
    // template at or above it (for a template folder: its linked folders).
    std::vector<CDatabaseTagFolder*> GetLinkedCounterparts() const;
    // The name is free in every linked counterpart of this folder.
    bool CanRenameTagInTemplate(std::string const& newName) const;

    // The child whose name compares equal (natural order, any case), or null.
    CDatabaseTag* FindTag(std::string const& name);
    CDatabaseTag const* FindTag(std::string const& name) const;
    // That child when it is a folder, else null.
    CDatabaseTagFolder* FindFolderTag(std::string const& name);
    // A new array of the children in order; the caller frees it (delete[]),
    // also when count is 0.
    void GetChildren(unsigned int& count, CDatabaseTag**& array) const;
    // Each child in order.
    template <typename Visit> void ForEachChild(Visit&& visit) const
    {
        for (auto const& [name, child] : m_Children)
            visit(*child);
    }
    bool GetTemplateStatus() const { return m_bTemplate; }
    // Clearing the mark unlinks every folder linked to this one.
    void SetTemplateStatus(bool isTemplate);
    CDatabaseTagFolder* GetLinkedTemplateFolder() const { return m_pLinkedTemplateFolder; }
    std::set<CDatabaseTagFolder*> const& GetLinkedFolders() const { return m_LinkedFolders; }
    CZVProperty* GetLinkedFolderProperty() const { return m_pLinkedFolderProperty; }
    // Code points this folder adds to the full name of a child: its name
    // plus a dot for itself and each ancestor below the root; 0 for the root.
    unsigned int GetFullNameLengthOfThisFolder() const;

    // A new tag of type named after the type's display name in locale (made
    // legal and free, returned in name); null when its full name would be
    // too long.
    CDatabaseTag* DefineNewTag(CZVLocale const& locale, MetadataTagType const* type, std::string& name,
                               std::list<CDatabaseTag*>& newTags, LinkedTagChanges& changes);
    // A new folder named name ("Folder" when empty), made legal and free and
    // returned in newName; null when its full name would be too long.
    CDatabaseTagFolder* DefineNewFolder(std::string const& name, std::string& newName,
                                        std::list<CDatabaseTag*>& newTags, LinkedTagChanges& changes);
    // A legal name no child holds: base without the characters below 32
    // and . " * : < > ? / \ | (fallback when nothing is left), counted on
    // while taken.
    void GenerateNewTagName(std::string const& base, std::string& name,
                            std::string const& fallback = "Folder") const;
    // Adds a detached tag (with its sub-tree) and gives it this folder's
    // database and object ids. False, tag not taken, when its name is not
    // legal, compares equal to a child's or would make a full name too long.
    bool InsertTag(CDatabaseTag* tag);
    // Detached new tags for the standby's merge; null for an illegal name or
    // an unknown or not creatable type.
    std::unique_ptr<CDatabaseTagFolder> CreateNewDatabaseTagFolder(std::string const& name);
    std::unique_ptr<CDatabaseTagDriver> CreateNewDatabaseTagDriver(std::string const& typeName,
                                                                   std::string const& name);
    // Destroys every child (their object ids leave the database's index).
    void DeleteAllChildren();
    // Removes the child (its object ids and those of its sub-tree leave the
    // database's index) and destroys it; a tag that is not a child is left.
    void DeleteTag(CDatabaseTag* tag);
    using CDatabaseTag::DeleteTag;
    // Takes the child out (nothing else changes); null when it is not one.
    std::unique_ptr<CDatabaseTag> RemoveChild(CDatabaseTag* tag);

    // Renames the child (the caller checked the name): its configuration
    // and that of its sub-tree are rebuilt, parent-folder properties, files
    // and every reference in the database follow. In a template the
    // counterpart of every linked folder is renamed the same way and listed
    // in changes. File errors go to errors.
    void RenameTag(CDatabaseTag* tag, std::string const& newName, std::list<CDatabaseTag*>& changed,
                   CTagFileList& files, LinkedTagChanges& changes, CErrorLog& errors);
    // Whether moving tag into this folder would make a full name too long:
    // 0 no, 1 the tag's, 2 a tag's below it, 3 one in a linked counterpart
    // of this folder.
    unsigned int MoveTagCausesAnyTagToExceedMaximumFullNameLength(CDatabaseTag const* tag) const;
    bool RefactorReferences(CTagName const& oldName, std::string const& newName, std::list<CDatabaseTag*>& changed,
                            CTagFileList& files) override;
    void GetRelativeReferencesFrom(std::list<RelativeTagReference>& references) override;
    void FullNameChangeBegin() override;
    void FullNameChangeCommit(COutputLog& errors) override;

    void ForEachDriverTag(DatabaseTagOperation& op, bool inTemplate) override;
    bool ValidateFolderAndChildren(SetOfDatabaseTag& tags, COutputLog& log) const override;
    // Every child of this template folder has a counterpart of the same name
    // and type in linked (folders one level down likewise).
    bool ValidateLinkedFolder(CDatabaseTagFolder const* linked, COutputLog& log) const;
    void DumpHierarchy(CTextOutput& out) const override;

    // --- Text form: export and import ----------------------------------------
    // "FOLDER " or "TEMPLATE_FOLDER", the name, the properties and ";", the
    // children one level deeper, "END_FOLDER".
    void ExportTag(unsigned int version, bool files, bool dataState, CTextOutput& out) const override;
    void ExportContents(unsigned int version, bool files, bool dataState, CTextOutput& out) const;
    // Tag records and folder blocks into this folder up to the identifier
    // endKeyword or the end of the input. Unknown types (warning 850) are
    // skipped to their ";"; any other failure is logged and ends the import
    // with false, leaving what was read in the tree.
    bool ImportContents(CZVLocale const& locale, CLogicParseContext& context, unsigned int version,
                        char const* endKeyword, ImportedTags& imported, TagDataStateList& states,
                        std::list<CDatabaseTag*>& newTags, LinkedTagChanges& changes);
    bool ImportFolder(CZVLocale const& locale, CLogicParseContext& context, unsigned int version, bool isTemplate,
                      ImportedTags& imported, TagDataStateList& states, std::list<CDatabaseTag*>& newTags,
                      LinkedTagChanges& changes);
    // Inserts the detached tag under its name or, while that is taken, the
    // next of its series; records it with the name it had in the text.
    // False (the tag not taken) when its full name would be too long.
    bool InsertTagWithRenameToAvoidNameClash(CDatabaseTag* tag, ImportedTags& imported, CErrorLog& errors);
    // 0 inserted under name, 1 too long (warning 918 with nameInText), 2 the
    // name is taken.
    unsigned int InsertTagCheckingFullTagNameLength(CDatabaseTag* tag, std::string const& nameInText,
                                                    std::string const& name, CErrorLog& errors);
    // --- end of text form -----------------------------------------------------
    // Whether tag may take newName in this folder: no other child holds it
    // (a change of case of its own name is allowed).
    bool CanRenameTagInFolder(CDatabaseTag const* tag, std::string const& newName) const;
    // Choices for a reference property to tags of type with all the feature
    // bits: first the child folders that hold such tags, then the children
    // that are such tags, each named relative to relativeTo.
    void EnumerateTagsOfType(MetadataTagType const* type, unsigned int features, CDatabaseTag const* relativeTo,
                             CTagPropertyEnumeration& enumeration) const;

protected:
    // The root's (see CDatabaseTag).
    CDatabaseTagFolder(MetadataTagType const* type, CDatabase* database, CTagManager& manager,
                       ModifiedState* configurationState);

private:
    friend class CDatabaseTag;
    friend class DatabaseTagSearch;
    friend class StandbyTagPlaces;
    using Children = CDatabaseTagChildren;

    // Whether the tag's name is legal and its sub-tree's full names fit
    // under this folder.
    bool Fits(CDatabaseTag const& tag) const;
    // A tag that joins the folder keeps its files (and its data table's)
    // under its full name here; a rename or a move (nameFiles false) moves
    // them itself.
    void AddChild(std::unique_ptr<CDatabaseTag> tag, bool nameFiles = true);
    static void NameTagFilesOfSubTree(CDatabaseTag& tag);
    static void SetupDataTablesOfSubTree(CDatabaseTag& tag);
    // A tag made here: its object id, its place, the list of new tags and
    // its parent-folder property.
    void AddNewChild(std::unique_ptr<CDatabaseTag> tag, std::list<CDatabaseTag*>& newTags);
    static void RemoveIdsOfSubTree(CDatabase& database, CDatabaseTag& tag);
    // The data tables of the tag and the tags below it leave the SQL source,
    // their files erased.
    static void DropDataTablesOfSubTree(CDatabase& database, CDatabaseTag& tag);
    // The tag's data table leaves the SQL source under the tag's id.
    static void ForgetDataTableId(CDatabase& database, CDatabaseTag& tag);
    // Drops the link of a folder linked to this template: no pointer, an
    // empty "LinkedFolder" value, no overrides in its sub-tree. The caller
    // takes it out of m_LinkedFolders.
    static void DropLink(CDatabaseTagFolder& linked);
    // A record's child: checked name that fits and is free here.
    void CheckLoadedName(std::string const& name) const;
    // The folder's own checks, then each child's.
    bool ValidateFolder(COutputLog& log) const;
    bool ValidateChild(CDatabaseTag const& child, std::string const& key, COutputLog& log) const;

    CZVProperty* m_pLinkedFolderProperty = nullptr;
    bool m_bTemplate = false;
    CDatabaseTagFolder* m_pLinkedTemplateFolder = nullptr;
    std::set<CDatabaseTagFolder*> m_LinkedFolders;
    Children m_Children;
};
