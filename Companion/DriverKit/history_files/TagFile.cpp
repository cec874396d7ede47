#include "TagFile.h"

#include "MetadataTagType.h"
#include "TagFileCollection.h"

#include <utility>

TagFile::TagFile(TagFileCollection& owner, CMetadataTagFile const& metadata) : m_Owner(owner), m_Metadata(metadata) {}

std::string const& TagFile::GetExtension() const
{
    return m_Metadata.GetName();
}

void TagFile::UpdateContentMove(TagFileContent&& content)
{
    m_Content = std::move(content);
    OnContentChanged();
}

void TagFile::UpdateContentCopy(TagFileContent const& content)
{
    m_Content = content;
    OnContentChanged();
}

void TagFile::UpdateGeneratedTagFile(BinaryOutputBuffer const& buffer)
{
    m_Content.SetNewContent(false, &buffer);
    m_Messages.Clear();
    m_Owner.StoreInFolder(*this);
}

void TagFile::CopyPasswordProtection(TagFileContent const& from)
{
    m_Content.CopyPasswordProtection(from);
    m_Owner.StoreInFolder(*this);
}

void TagFile::OnContentChanged()
{
    m_LoadProblem.clear();
    m_Messages.Clear();
    m_Owner.NotifyTagFileChanged(*this);
}
