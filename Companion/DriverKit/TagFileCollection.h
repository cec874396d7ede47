#pragma once

// The files of one tag in memory, one per file the tag type offers, made
// when first asked for. Whoever holds the tag listens to changes of the
// files' content through TagFileCollectionChangeEvent. Where the files live
// on disk is the tag-files folder's business.
#include "DriverKitExport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CMetadataTagFile;
class MetadataTagType;
class TagFile;
class TagFilesFolder;

// Told each time the content of one of a tag's files changes.
class DRIVERKIT_API TagFileCollectionChangeEvent {
public:
    virtual void OnTagFileChanged(CMetadataTagFile const* file) = 0;

protected:
    ~TagFileCollectionChangeEvent() = default;
};

class DRIVERKIT_API TagFileCollection {
public:
    // folder and listener may be null and are not owned; the type outlives
    // the collection.
    TagFileCollection(TagFilesFolder* folder, std::string fullName, MetadataTagType const& type,
                      TagFileCollectionChangeEvent* listener);
    TagFileCollection(TagFileCollection const&) = delete;
    TagFileCollection& operator=(TagFileCollection const&) = delete;
    ~TagFileCollection();

    TagFilesFolder* GetTagFilesFolder() const { return m_pFolder; }
    MetadataTagType const& GetTagType() const { return m_Type; }
    std::string const& GetFullName() const { return m_FullName; }
    void SetNewFullName(std::string const& fullName) { m_FullName = fullName; }

    // The file of that extension, made (empty) when the tag type offers it
    // at version; null when the type does not offer it.
    TagFile* FindCreateTagFile(std::string const& extension, unsigned int version);
    // The file of that extension when it was made, else null.
    TagFile* FindTagFile(std::string const& extension) const;
    // The files made so far, ordered by extension.
    std::vector<TagFile*> GetTagFiles() const;
    // Drops the file of that extension; false when there was none.
    bool DeleteTagFile(std::string const& extension);
    void DeleteAllTagFiles();

    // Called by a file whose content changed: tells the listener.
    void NotifyTagFileChanged(TagFile const& file);

private:
    TagFilesFolder* m_pFolder;
    std::string m_FullName;
    MetadataTagType const& m_Type;
    TagFileCollectionChangeEvent* m_pListener;
    std::map<std::string, std::unique_ptr<TagFile>> m_Files;
};
