/*
 * Swaps a tag file's content and hands the change to the owning collection, which does the folder
 * write and tells the listener. Move, copy and generated updates change memory before the write,
 * while a stored update writes first. Failed writes are tallied in the folder.
 */
#include "TagFile.h"

#include "MetadataTagType.h"
#include "TagFileCollection.h"
#include "TagFilesFolder.h"

#include <utility>

TagFile::TagFile(TagFileCollection& owner, CMetadataTagFile const& metadata) : m_Owner(owner), m_Metadata(metadata) {}

std::string const& TagFile::GetExtension() const
{
    return m_Metadata.GetName();
}

TagFile::~TagFile()
{
    // Takes a file dropped while its write is still failing out of the folder's count.
    SetStoreFailure(std::string());
}

void TagFile::UpdateContentMove(TagFileContent&& content)
{
    m_Content = std::move(content);
    OnContentChanged(false);
}

void TagFile::UpdateContentCopy(TagFileContent const& content)
{
    m_Content = content;
    OnContentChanged(false);
}

bool TagFile::UpdateContentStored(TagFileContent&& content, std::string& failure)
{
    if (!m_Owner.StoreContent(*this, content, failure))
        return false;
    m_Content = std::move(content);
    // StoreContent leaves an earlier failure in place, so it is cleared here.
    SetStoreFailure(std::string());
    OnContentChanged(true);
    return true;
}

void TagFile::SetStoreFailure(std::string failure)
{
    // The folder counts the files it lacks, so that a save looks for them
    // only when there are some.
    TagFilesFolder const* folder = m_Owner.GetTagFilesFolder();
    // Only a switch between failing and stored counts; a second failure in a row just replaces the
    // text.
    if (folder != nullptr && failure.empty() != m_StoreFailure.empty())
        folder->CountUnstoredFile(!failure.empty());
    m_StoreFailure = std::move(failure);
}

void TagFile::UpdateGeneratedTagFile(BinaryOutputBuffer const& buffer)
{
    m_Content.SetNewContent(false, &buffer);
    // Cleared before storing, since a failed write reports into these messages.
    m_Messages.Clear();
    m_Owner.StoreInFolder(*this);
    m_Owner.NotifyTagFileGenerated(*this);
}

void TagFile::CopyPasswordProtection(TagFileContent const& from)
{
    m_Content.CopyPasswordProtection(from);
    m_Owner.StoreInFolder(*this);
    m_Owner.NotifyTagFileGenerated(*this);
}

void TagFile::OnContentChanged(bool stored)
{
    m_LoadProblem.clear();
    m_Messages.Clear();
    m_Owner.NotifyTagFileChanged(*this, stored);
}
