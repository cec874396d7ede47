#include "BaseTag.h"

#include "DependantTagNotification.h"
#include "DriverInstance.h"
#include "DriverInstanceCollection.h"
#include "DriverKitModule.h"
#include "TagCompletionCodes.h"
#include "TaskQueueReq.h"
#include "TimerEntry.h"
#include "TagConfiguration.h"
#include "TagStatusReport.h"

#include <cstdio>
#include <utility>

TagCreationContext::TagCreationContext(CDriverInstanceCollection& collection, MetadataTagType const& type,
                                       std::string fullName)
    : m_Collection(collection), m_Type(type), m_FullName(std::move(fullName))
{
}

CBaseTag::CBaseTag(TagCreationContext& context)
    : m_Collection(context.m_Collection),
      m_pTask(context.m_pDriverInstance != nullptr ? &context.m_pDriverInstance->GetTask() : nullptr),
      m_FullName(context.m_FullName), m_Identification(context.m_Identification)
{
}

bool CBaseTag::ExecuteTaskRequest(TaskQueueReq& request)
{
    if (auto* command = dynamic_cast<TaskQueueReqTagCommand*>(&request)) {
        command->SetUserRightsZone(m_UserRightsZone);
        return ExecuteTagCommand(command);
    }
    if (auto* ack = dynamic_cast<TaskQueueReqAckAlarm*>(&request))
        return AckAlarm(ack);
    if (auto* enumeration = dynamic_cast<TaskQueueReqTagGetPropertyEnum*>(&request))
        return GetPropertyEnum(enumeration);
    if (dynamic_cast<TaskQueueReqParentChangedState*>(&request) != nullptr) {
        DependantParentHasChangedState();
        return true;
    }
    request.SetCompletionCode(TagCompletionFailed);
    return true;
}

void CBaseTag::OnTaskCallbackComplete()
{
    SyncTagDatabaseFromLocalCache();
}

bool CBaseTag::AddTagTimer(CTimerEntry& entry)
{
    if (m_pTask == nullptr)
        return false;
    m_pTask->AddTimer(&entry);
    return true;
}

CBaseTag::~CBaseTag() = default;

void CBaseTag::ChangeConfiguration(TagConfigChangeReason, TagConfiguration const& configuration)
{
    m_UserRightsZone = configuration.GetUserRightsZone();
}

bool CBaseTag::ChangeTagFile(char const*)
{
    return false;
}

bool CBaseTag::AttachToParent(std::string const&, CBaseTag*)
{
    return false;
}

void CBaseTag::RemoveFromParent(TagConfigChangeReason) {}

bool CBaseTag::IsInService() const
{
    return true;
}

void CBaseTag::OnChangeInServiceState(bool) {}

void CBaseTag::OnParentChange(TagConfigChangeReason) {}

void CBaseTag::OnPostConfigurationChange() {}

void CBaseTag::OnTagRename(std::string const& newFullName)
{
    m_FullName = newFullName;
}

void CBaseTag::OnTagDelete() {}

void CBaseTag::GetTagStatusReport(CTagStatusReport& report) const
{
    report.SetTagName(m_FullName);
}

bool CBaseTag::TagDataLogGetSummary(std::string&, uint32_t&)
{
    return false;
}

bool CBaseTag::TagDataLogGetUpdates(uint32_t, CTagDataLog&)
{
    return false;
}

bool CBaseTag::TagDataLogRetrieveAll(TagLogFiles&)
{
    return false;
}

bool CBaseTag::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    request->LogError(g_DriverKitModule, DK_MSG_COMMAND_NOT_SUPPORTED, GetFullName().c_str(),
                      request->GetCommandName().c_str());
    request->SetCompletionCode(TagCompletionFailed);
    return true;
}

void CBaseTag::OnTagCommandOnOtherTagComplete(TaskQueueReq*) {}

bool CBaseTag::AckAlarm(TaskQueueReqAckAlarm*)
{
    return true;
}

bool CBaseTag::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum*)
{
    return true;
}

void CBaseTag::OnTransactionComplete(CChannelTrans*) {}

void CBaseTag::OnRxRoutedData(uint8_t const*, unsigned int) {}

void CBaseTag::OnAsyncUrlRequestComplete(TagAsyncUrlRequest*) {}

void CBaseTag::DependantParentHasChangedState() {}

void CBaseTag::DependantTagChangedInServiceState(CBaseTag*, bool) {}

void CBaseTag::SaveTagState(uint16_t, CBinaryOutput&) {}

void CBaseTag::LoadTagState(uint16_t, CBinaryInput&) {}

void CBaseTag::InitialiseTagsAfterLoadState() {}

void CBaseTag::SyncTagDatabaseFromLocalCache() {}

void CBaseTag::OnTagTaskExit() {}

IODataSource* CBaseTag::GetIODataSource()
{
    return nullptr;
}

CVirtualMachineExec* CBaseTag::GetTagVirtualMachineExec()
{
    return nullptr;
}

bool CBaseTag::ValidateTag(COutputLog&) const
{
    return true;
}

void CBaseTag::PrintLog(int level, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintLogVA(level, format, args);
    va_end(args);
}

void CBaseTag::PrintLogVA(int level, char const* format, va_list args)
{
    PrefixPrintLogVA(level, m_FullName.c_str(), format, args);
}

void CBaseTag::PrefixPrintLogVA(int level, char const* prefix, char const* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::string const line = std::string(prefix) + ": " + text;
    // A tag of a driver instance logs into its instance's driver log files
    // when they exist; otherwise into the collection's log.
    CDriverInstance* const instance = m_pLogInstance.load(std::memory_order_acquire);
    COutputLog* const driverLog = instance != nullptr ? instance->GetDriverLog() : nullptr;
    if (driverLog == nullptr)
        m_Collection.PrintTagLog(level, line);
    else if (level <= m_Collection.GetDriverLogLevel())
        driverLog->PrintString(line);
}

std::string CBaseTag::GetCurlAuthString(std::string const& user, std::string const& password)
{
    if (user.find(':') != std::string::npos)
        return {};
    std::string text;
    text.reserve(user.size() + 1 + password.size());
    text += user;
    text += ':';
    text += password;
    return text;
}
