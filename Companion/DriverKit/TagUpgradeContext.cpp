#include "TagUpgradeContext.h"

#include "MetadataTagType.h"

#include <utility>

CTagUpgradeContext::CTagUpgradeContext(std::string text, unsigned int oldVersion, unsigned int newVersion)
    : m_Text(std::move(text)), m_OldVersion(oldVersion), m_NewVersion(newVersion)
{
}

CTagUpgradeContext::~CTagUpgradeContext() = default;

void CTagUpgradeContext::SetObject(CZVObject* object, std::string const& fullName)
{
    m_pObject = object;
    m_FullName = fullName;
    m_FilePath.clear();
}

MetadataTagTypeVersionChange::MetadataTagTypeVersionChange(MetadataTagType& type, Callback callback)
    : m_Type(type), m_Callback(callback)
{
    type.m_pVersionChange = this;
}

MetadataTagTypeVersionChange::~MetadataTagTypeVersionChange()
{
    if (m_Type.m_pVersionChange == this)
        m_Type.m_pVersionChange = nullptr;
}

void MetadataTagType::ChangeTagVersion(CTagUpgradeContext& context) const
{
    if (m_pVersionChange != nullptr)
        m_pVersionChange->ChangeTagVersion(context);
}
