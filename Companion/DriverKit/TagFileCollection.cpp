/*
 * Keeps a tag's files by extension and creates each on first request from the description its tag
 * type has for the version. The collection owns the files, so the raw pointers it hands out end
 * when the entry is deleted or the collection goes. Changes are passed on to an optional listener.
 */
#include "TagFileCollection.h"

#include "MetadataTagType.h"
#include "TagFile.h"

#include <utility>

TagFileCollection::TagFileCollection(TagFilesFolder* folder, std::string fullName, MetadataTagType const& type,
                                     TagFileCollectionChangeEvent* listener)
    : m_pFolder(folder), m_FullName(std::move(fullName)), m_Type(type), m_pListener(listener)
{
}

TagFileCollection::~TagFileCollection() = default;

TagFile* TagFileCollection::FindCreateTagFile(std::string const& extension, unsigned int version)
{
    // A file that already exists is returned whatever version is asked for; the version counts
    // only at creation.
    if (TagFile* file = FindTagFile(extension))
        return file;
    CMetadataTagFile const* metadata = m_Type.FindTagFile(extension, version);
    // Tested before the map is touched, so an unknown extension leaves no empty slot for
    // GetTagFiles to trip over.
    if (metadata == nullptr)
        return nullptr;
    auto& slot = m_Files[extension];
    slot = std::make_unique<TagFile>(*this, *metadata);
    return slot.get();
}

TagFile* TagFileCollection::FindTagFile(std::string const& extension) const
{
    auto const found = m_Files.find(extension);
    return found != m_Files.end() ? found->second.get() : nullptr;
}

std::vector<TagFile*> TagFileCollection::GetTagFiles() const
{
    std::vector<TagFile*> files;
    for (auto const& [extension, file] : m_Files)
        files.push_back(file.get());
    return files;
}

bool TagFileCollection::DeleteTagFile(std::string const& extension)
{
    return m_Files.erase(extension) != 0;
}

void TagFileCollection::DeleteAllTagFiles()
{
    m_Files.clear();
}

void TagFileCollection::NotifyTagFileChanged(TagFile const& file)
{
    if (m_pListener != nullptr)
        m_pListener->OnTagFileChanged(&file.GetMetadata());
}
