#pragma once

// The files of one tag in memory, one per file the tag type offers, made
// when first asked for. Whoever holds the tag listens to changes of the
// files' content through TagFileCollectionChangeEvent. Where the files live
// on disk is the tag-files folder's business.
//
// A persisted file (flag Persisted of its CMetadataTagFile) is kept on disk
// in the tag-files folder: each change of its content replaces the file there
// atomically (a write failure is logged into the file's messages), and the
// tag's files are loaded back from there by load group (0-3 from the file's
// flags; the groups load 3 first), each load telling the listener like any
// other change. On disk a file holds its content's envelope
// (TagFileContent::SaveFileContent) and a check value (StoredFileCheck), so
// that a damaged file is never taken as the tag's content. Files of older
// builds (an envelope without the check value, or a text file's plain text)
// still load.
#include "DriverKitExport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CMetadataTagFile;
class COutputLog;
class CTextOutput;
class MetadataTagType;
class TagFile;
class TagFilesFolder;
class TagFileContent;

// The bits of a CMetadataTagFile's flags the kit reads.
namespace TagFileFlags {
// Clients may view the file, and edit it.
constexpr unsigned int Viewable = 0x2;
constexpr unsigned int Editable = 0x4;
constexpr unsigned int Persisted = 0x10;
// The tag type's canonical file (a program's source, a graphic's page): a
// client's change of it is a tracked configuration change.
constexpr unsigned int Canonical = 0x20;
constexpr unsigned int LoadGroupShift = 16;
constexpr unsigned int LoadGroupMask = 0x3;
constexpr unsigned int LoadGroups = 4;
} // namespace TagFileFlags

// Told each time the content of one of a tag's files changes.
class DRIVERKIT_API TagFileCollectionChangeEvent {
public:
    virtual void OnTagFileChanged(CMetadataTagFile const* file) = 0;
    // Content the tag generated itself replaced the file's (of which
    // OnTagFileChanged is not told); may come on the tag's own thread.
    virtual void OnTagFileGenerated(CMetadataTagFile const*) {}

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
    // The tag's new name, once its files were moved with it (a folder above
    // it renamed or moved): a file that did not load is said at its new path.
    void SetNewFullName(std::string const& fullName);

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

    // Called by a file whose content changed: a persisted file is written to
    // the folder (unless stored, written there already), then the listener
    // is told.
    void NotifyTagFileChanged(TagFile& file, bool stored = false);
    // Called by a file whose content the tag generated: the listener hears
    // of it through OnTagFileGenerated alone.
    void NotifyTagFileGenerated(TagFile const& file);
    // A persisted file's content replaces the one in the folder (a write
    // failure is logged into the file's messages and kept as the file's
    // store failure, for the next save to write it again). False when it
    // could not be written.
    bool StoreInFolder(TagFile& file);
    // Writes content as the file's stored file (removes it for empty
    // content) without changing the file; true when the file is not kept in
    // a folder. False with the reason in failure.
    bool StoreContent(TagFile const& file, TagFileContent const& content, std::string& failure);
    // Writes again each file whose last write to the folder failed; the
    // path and the reason of each that still fails go into failed.
    void StoreUnstoredFiles(std::vector<std::pair<std::string, std::string>>& failed);

    // The bytes of content's stored file: its envelope and the check value.
    static void StoredFileBytes(TagFileContent const& content, std::vector<unsigned char>& bytes);
    // Appends the check value to the bytes of an envelope.
    static void AppendStoredFileCheck(std::vector<unsigned char>& envelope);

    static bool IsPersisted(CMetadataTagFile const& file);
    static unsigned int GetLoadGroup(CMetadataTagFile const& file);
    // A file of string-length mode 0 holds text (references in it can be
    // found and rewritten); the others are binary.
    static bool IsText(CMetadataTagFile const& file);
    // The files the type offers, its own first, then its bases'.
    std::vector<CMetadataTagFile const*> GetOfferedFiles() const;

    // Loads the tag's persisted files of the group (or of every group) from
    // the folder; a file missing there is left as it is. False when a file
    // could not be read, does not decode or is refused by the tag (logged
    // with its path and kept in the file's messages and load problem; the
    // file stays in the folder as it is, and the listener is told of a file
    // that could not be read or does not decode, as of a change); the others
    // still load.
    bool LoadPersistedTagFileGroup(unsigned int group, COutputLog& log);
    bool LoadPersistedTagFiles(COutputLog& log);
    // The one persisted file of that extension, loaded from the folder as
    // a group's files are (false when the type offers no such persisted
    // file, or it did not load).
    bool LoadPersistedTagFile(std::string const& extension, COutputLog& log);
    // Removes the tag's files from the folder and drops them in memory.
    // With a reason, each file the tag held or stored is logged as removed
    // ("Tag '<name>': its file '<file>' is removed, <reason>").
    bool DeletePersistedTagFiles(COutputLog& log, char const* reason = nullptr);
    // The tag's new full name: its files and those of the tags below it move
    // in the folder. False (logged, the name unchanged) when they cannot.
    bool RenameAllFiles(std::string const& newFullName, COutputLog& log);

    // The persisted files with content in a stream: u32 count, then each
    // file's name and content envelope.
    void SavePersistedTagFiles(CBinaryOutput& out) const;
    // Reads that form, updating each file the type offers (the listener is
    // told); a file the type does not offer is read past. The form lists
    // every file its sender holds: each persisted file it does not list is
    // emptied and removed from the folder, also one never loaded here
    // (logged into log when given). Throws as the binary input does.
    void LoadPersistedTagFiles(CBinaryInput& in, COutputLog* log = nullptr);
    static void SkipPersistedTagFiles(CBinaryInput& in);
    // The persisted files with content in a tag's text form: for each, one
    // blank, its name, ":=" and its content as bracketed Base64.
    void ExportPersistedTagFiles(unsigned int version, CTextOutput& out) const;

    // Rewrites every reference to oldName in the text files (the name
    // itself, a name below it, or it followed by "?", without regard to
    // case) to newName; the names of the files changed are added to changed.
    // In logic source only the absolute tag references (%'…') are
    // references; relative ones are the holder's to rewrite.
    void RefactorTagFileReferences(std::string const& oldName, std::string const& newName,
                                   std::vector<std::string>& changed);
    // The names of the text files that refer to the target.
    void GetReferencesToTag(std::string const& target, std::vector<std::string>& files) const;

private:
    // A group load's step for one offered persisted file.
    bool LoadFromFolder(CMetadataTagFile const& metadata, COutputLog& log);
    // Logs that the stored file of the tag was not loaded, and why, and
    // leaves the same in the file's messages, where the tag's users see it.
    void NoteFileNotLoaded(TagFile& file, std::string const& why, COutputLog& log);
    // Tells the listener of a file that was not loaded, so that the tag
    // reports it in its status (a tag that builds the file puts its load
    // problem first); the folder is not written meanwhile.
    void TellTagFileNotLoaded(TagFile& file);
    // After the files moved from oldFullName's place to the tag's: the load
    // problems name the files where they are now.
    void MoveLoadProblems(std::string const& oldFullName);

    TagFilesFolder* m_pFolder;
    std::string m_FullName;
    MetadataTagType const& m_Type;
    TagFileCollectionChangeEvent* m_pListener;
    std::map<std::string, std::unique_ptr<TagFile>> m_Files;
    // Set while files are loaded from the folder: they are not written back.
    bool m_bLoadingFromFolder = false;
};
