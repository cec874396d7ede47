// The choices a configuration client is offered for a property: tags a
// reference may name, the path of a folder, or what the run-time tag knows.
#include "Database.h"

#include "BaseTag.h"
#include "ConfigurationLock.h"
#include "DatabaseTagEditing.h"
#include "DriverTask.h"
#include "ErrorLog.h"
#include "MetadataTagType.h"
#include "TagDatabaseModule.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVProperty.h"
#include "ZVTagReferenceFilter.h"

using namespace DatabaseTagEditing;

namespace {

constexpr unsigned kMsgTaskNotRunning = 860;
constexpr unsigned kMsgNoTaskQueue = 874;
constexpr unsigned kMsgTemplateBrowse = 923;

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
