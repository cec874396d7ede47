#pragma once

// One file of a tag, named by its extension: its content and the messages
// that the last update of the content produced (a program's build errors,
// say). It belongs to the tag's file collection, which tells the tag's
// listener whenever the content changes.
#include "DriverKitExport.h"
#include "OutputLog.h"
#include "TagFileContent.h"

#include <string>

class BinaryOutputBuffer;
class CMetadataTagFile;
class TagFileCollection;

class DRIVERKIT_API TagFile {
public:
    TagFile(TagFileCollection& owner, CMetadataTagFile const& metadata);
    TagFile(TagFile const&) = delete;
    TagFile& operator=(TagFile const&) = delete;

    TagFileCollection& GetCollection() const { return m_Owner; }
    CMetadataTagFile const& GetMetadata() const { return m_Metadata; }
    // The extension the file is named by.
    std::string const& GetExtension() const;

    TagFileContent const& GetContent() const { return m_Content; }
    // The messages of the last content update, replaced by each update.
    COutputLogToRawList const& GetMessages() const { return m_Messages; }
    COutputLogToRawList& GetMessages() { return m_Messages; }

    // Why the stored file was not loaded (damaged, or unreadable), with its
    // path; empty once content is set. Unlike the messages, which the tag's
    // next build replaces, it stays as long as the tag goes without its file.
    std::string const& GetLoadProblem() const { return m_LoadProblem; }
    void SetLoadProblem(std::string problem) { m_LoadProblem = std::move(problem); }

    // Replace the content (moved from, or copied) and tell the collection's
    // listener. The messages are cleared: the tag that takes up the new
    // content reports into them.
    void UpdateContentMove(TagFileContent&& content);
    void UpdateContentCopy(TagFileContent const& content);
    // The same for a client's write that must be refused when it cannot be
    // stored: a persisted file is written to the folder first and only then
    // replaces the content. False, with the reason in failure and content
    // left as it was (not moved from), when the folder's file could not be
    // written; the tag is then not told and keeps its file as it was.
    bool UpdateContentStored(TagFileContent&& content, std::string& failure);
    // Content the tag generated itself (a debug image, a device's object
    // list): replaces the content and, for a persisted file, the file in the
    // folder. The listener is not told of a change (only through
    // OnTagFileGenerated): the tag that made it knows, and a change it heard
    // of would make it generate again.
    void UpdateGeneratedTagFile(BinaryOutputBuffer const& buffer);
    // Protects the content with the password of another content (a listing
    // with its source's); stored and told like generated content.
    void CopyPasswordProtection(TagFileContent const& from);

    // Why the last write of the content to the tag-files folder failed;
    // empty when the folder holds the content (or the file is not kept
    // there). A file whose write failed is written again at the next save
    // (TagFileCollection::StoreInFolder) and named at the stop until then.
    std::string const& GetStoreFailure() const { return m_StoreFailure; }
    void SetStoreFailure(std::string failure);

    ~TagFile();

private:
    void OnContentChanged(bool stored);

    TagFileCollection& m_Owner;
    CMetadataTagFile const& m_Metadata;
    TagFileContent m_Content;
    COutputLogToRawList m_Messages;
    std::string m_LoadProblem;
    std::string m_StoreFailure;
};
