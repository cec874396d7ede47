// The choices a configuration client is offered for a property: tags a
// reference may name, the path of a folder, or what the run-time tag knows.
#include "Database.h"

#include "BaseTag.h"
#include "ConfigurationLock.h"
#include "DatabaseTagEditing.h"
#include "DriverTask.h"
#include "ErrorLog.h"
#include "IODataSource.h"
#include "MetadataTagType.h"
#include "TagDatabaseModule.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVProperty.h"
#include "ZVTagReferenceFilter.h"
#include "detail/TagDatabaseDetail.h"

using namespace DatabaseTagEditing;

namespace {

using TagDatabaseDetail::kMsgTaskNotRunning;
constexpr unsigned kMsgNoTaskQueue = 874;
constexpr unsigned kMsgTemplateBrowse = 923;

// An item-name address of the data-table kind (4) on a tag with the table
// icon (7) is shown to the editor as kind 6.
constexpr TagIcon kTableTagIcon = static_cast<TagIcon>(7);
constexpr uint8_t kTableAddressKind = 4;
constexpr uint8_t kTableTagAddressKind = 6;

// The type a browse lists: the filter's when it names one, else the one the
// tag's reference property refers to.
MetadataTagType const* ReferenceType(CDatabaseTag const& tag, std::string const& propertyName,
                                     CZVTagReferenceFilter const& filter)
{
    if (!filter.GetTagTypeName().empty())
        if (MetadataTagType const* type = MetadataTagType::FindTagType(filter.GetTagTypeName()))
            return type;
    CZVProperty const* property = tag.FindProperty(CDatabaseTag::kDatabaseVersion, propertyName);
    if (property == nullptr || !CDatabaseTag::IsReferenceProperty(*property))
        return nullptr;
    auto const* reference = static_cast<CZVObjPropertyTypeRef const*>(property->GetPropertyType());
    return MetadataTagType::FindTagType(reference->GetRefTagTypeName());
}

// The address kind and flags of the tag's I/O data source, read from the
// source's configuration; false when the tag names no existing source or the
// source's type does not say.
bool SourceAddressMetadata(CDatabase& database, CDatabaseTag const& tag, uint8_t& addressKind, uint8_t& addressFlags)
{
    std::string sourceName;
    tag.GetPropertyValue(CDatabaseTag::kDatabaseVersion, "IODataSource", sourceName);
    if (sourceName.empty())
        return false;
    std::string absolute;
    tag.RelativeNameToAbsolute(sourceName, absolute);
    CDatabaseTag const* source = database.FindTagByFullName(absolute);
    if (source == nullptr || source->GetMetadataTagType() == nullptr)
        return false;
    if (!IODataSource::GetIODataSourceAddressMetadata(*source->GetMetadataTagType(),
                                                      source->GetTagConfigurationAndData(), addressKind, addressFlags))
        return false;
    if (tag.GetTagIcon() == kTableTagIcon && addressKind == kTableAddressKind)
        addressKind = kTableTagAddressKind;
    return true;
}

} // namespace

uint8_t CDatabase::PropertyEnumGetPath(MetadataTagType const*, std::string const& name, CDatabaseTag const* tag,
                                       CTagPropertyEnumeration& enumeration, CErrorLog& errors)
{
    CDatabaseTag const* named = FindTagOrLog(*this, name, errors);
    if (named == nullptr)
        return EnumFailed;
    named->GetPathEnum(tag, enumeration);
    return EnumAnswered;
}

uint8_t CDatabase::PropertyEnumBrowseReferences(MetadataTagType const* type, uint16_t flags,
                                                std::string const& folderName, CDatabaseTag const* tag,
                                                CTagPropertyEnumeration& enumeration, CErrorLog& errors)
{
    CDatabaseTagFolder const* folder = FindFolder(folderName, errors);
    if (folder == nullptr)
        return EnumFailed;
    folder->EnumerateTagsOfType(type, flags, tag, enumeration);
    return EnumAnswered;
}

bool CDatabase::GetTagConfigPropEnum(CClientAccessContext const& context, std::string const& fullName,
                                     std::string const& propertyName, CZVTagReferenceFilter const& filter,
                                     std::string const& currentValue, uint8_t mode, uint8_t& addressKind,
                                     uint8_t& addressFlags, CTagPropertyEnumeration& enumeration, uint8_t& result,
                                     CErrorLog& errors, CTagRequestCallback* callback,
                                     TagRequestCallbackArg const& argument)
{
    addressKind = 0;
    addressFlags = 0;
    result = EnumPending;
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    if (!CheckRunning(*this, errors)) {
        result = EnumFailed;
        return true;
    }
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr) {
        result = EnumTagNotFound;
        return true;
    }
    if (MetadataTagType const* type = ReferenceType(*tag, propertyName, filter)) {
        std::string absolute;
        tag->RelativeNameToAbsolute(currentValue, absolute);
        if (mode == 1)
            result = PropertyEnumGetPath(type, absolute, tag, enumeration, errors);
        else if (mode == 0)
            result = PropertyEnumBrowseReferences(type, static_cast<uint16_t>(filter.GetFeatureFlags()), absolute, tag,
                                                  enumeration, errors);
    }
    if (result != EnumPending)
        return true;
    // The address an item name stands for is known from the source's
    // configuration alone.
    if (mode == 2 && propertyName == "IOItemName" && SourceAddressMetadata(*this, *tag, addressKind, addressFlags)) {
        result = EnumAnswered;
        return true;
    }

    // Only the run-time tag knows the rest: it answers on its task, through
    // the callback, once the read lock is gone.
    CBaseTag* const runTime = m_TagManager.FindDriverTag(tag->GetFullName());
    result = EnumFailed;
    if (runTime == nullptr) {
        errors.LogError(g_TagDatabaseModule, kMsgTemplateBrowse, propertyName.c_str());
    } else if (runTime->GetTask() == nullptr) {
        errors.LogError(g_TagDatabaseModule, kMsgNoTaskQueue, tag->GetFullName().c_str());
    } else if (!runTime->GetTask()->IsRunning()) {
        errors.LogError(g_TagDatabaseModule, kMsgTaskNotRunning, tag->GetFullName().c_str());
    } else {
        auto* const request = new TaskQueueReqTagGetPropertyEnum(
            context, runTime->GetFullName(), runTime->GetIdentification().m_TagId, propertyName,
            CValue(currentValue.c_str(), ET_STRING), mode, callback, argument);
        // A task that stopped meanwhile completes the request itself (860).
        runTime->GetTask()->PostRequest(runTime, request);
        request->Release();
        result = EnumPending;
    }
    return true;
}
