/*
 * Carries a request from its creation to a single callback, collecting messages and a completion
 * code on the way. Handlers log errors and may set a code; completing then passes the code, the
 * message list and the request itself to the requester. The tag command adds argument checks that
 * log their own refusal and return false, so a handler can simply stop there. The alarm and
 * property requests mainly hold copies of their parameters for the tag to read later.
 */
#include "TaskQueueReq.h"

#include "DriverKitModule.h"
#include "ErrorLocation.h"
#include "IOItemValue.h"
#include "TagCompletionCodes.h"
#include "ValueType.h"

#include <strings.h>

#include <cstdarg>

// Copies the context into a shared one, so the request does not depend on the caller's object
// while it waits in a queue.
TaskQueueReq::TaskQueueReq(CClientAccessContext const& context, std::string const& fullName,
                           CTagRequestCallback* callback, TagRequestCallbackArg const& argument)
    : TaskQueueReq(std::make_shared<CClientAccessContext const>(context), fullName, callback, argument)
{
}

// m_Errors takes its locale through m_pContext, because the context parameter has already been
// moved from. This relies on m_pContext being declared before m_Errors, and on the context not
// being null.
TaskQueueReq::TaskQueueReq(std::shared_ptr<CClientAccessContext const> context, std::string const& fullName,
                           CTagRequestCallback* callback, TagRequestCallbackArg const& argument)
    : m_pContext(std::move(context)), m_FullName(fullName), m_pCallback(callback), m_Argument(argument),
      m_Errors(m_pContext->GetClientLocale())
{
}

TaskQueueReq::~TaskQueueReq() = default;

void TaskQueueReq::AddRef()
{
    m_References.fetch_add(1);
}

void TaskQueueReq::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // With one AddRef the count is 2: the first Release sees 2 and keeps the object, the second
    // sees 1 and deletes it. The caller must not touch the request afterwards.
    if (m_References.fetch_sub(1) == 1)
        delete this;
}

void TaskQueueReq::LogError(CZVModule const& module, unsigned id, ...)
{
    va_list args;
    va_start(args, id);
    m_Errors.LogErrorVA(module, id, args);
    va_end(args);
}

void TaskQueueReq::LogErrors(COutputLogToRawList const& messages)
{
    m_Errors.PropagateErrorsFromOutputLog(messages);
}

void TaskQueueReq::SetDisplaySummary(CZVModule const& module, unsigned id)
{
    // The text is copied into the string member, so the local buffer need not outlive this call.
    char text[256];
    m_DisplaySummary = m_Errors.GetResourceString(module, id, text, sizeof text);
}

uint8_t TaskQueueReq::GetCompletionCode() const
{
    // An explicit code wins over the error count: a request set to success stays successful even
    // with errors logged. Without a set code, one logged error is enough to give
    // TagCompletionFailed.
    if (m_bCodeSet)
        return m_CompletionCode;
    return m_Errors.GetErrorCount() > 0 ? TagCompletionFailed : TagCompletionSuccess;
}

bool TaskQueueReq::Complete(uint8_t code)
{
    // The atomic exchange lets exactly one caller through, even when two threads complete at the
    // same moment; the others see true and leave the code and the callback alone.
    if (m_bCompleted.exchange(true))
        return false;
    m_CompletionCode = code;
    m_bCodeSet = true;
    // The callback runs inside this call and receives the request's own message list by reference,
    // so errors must be logged before completing.
    if (m_pCallback != nullptr)
        m_pCallback->OnTagRequestComplete(m_Argument, m_FullName, code, m_Errors.GetOutputLogToRawList(), this);
    return true;
}

bool TaskQueueReq::CompleteWithError(uint8_t code, CZVModule const& module, unsigned id)
{
    // Tested before logging, so that a late failure does not add a message to a request whose
    // result was already delivered.
    if (IsCompleted())
        return false;
    LogError(module, id, m_FullName.c_str());
    return Complete(code);
}

void TaskQueueReq::ReportFailureAtOnce(CTagRequestCallback* callback, TagRequestCallbackArg const& argument,
                                       CClientAccessContext const& context, std::string const& tagName, uint8_t code,
                                       CZVModule const& module, unsigned id)
{
    // There is no request to log into, so a local list holds the message. It is gone when this
    // function returns, and the callback has to take what it needs during the call.
    CErrorLogToMessageList messages(context.GetClientLocale());
    messages.LogError(module, id, tagName.c_str());
    if (callback != nullptr)
        callback->OnTagRequestComplete(argument, tagName, code, messages.GetOutputLogToRawList(), nullptr);
}

TaskQueueReqTagCommand::TaskQueueReqTagCommand(CClientAccessContext const& context, std::string const& fullName,
                                               std::string const& command, unsigned argumentCount,
                                               CValue const* arguments, CTagRequestCallback* callback,
                                               TagRequestCallbackArg const& argument)
    : TaskQueueReq(context, fullName, callback, argument), m_Command(command),
      m_Arguments(arguments, arguments + (arguments != nullptr ? argumentCount : 0))
{
}

TaskQueueReqTagCommand::TaskQueueReqTagCommand(std::shared_ptr<CClientAccessContext const> context,
                                               std::string const& fullName, std::string&& command, std::vector<CValue>&& arguments,
                                               CTagRequestCallback* callback, TagRequestCallbackArg const& argument)
    : TaskQueueReq(std::move(context), fullName, callback, argument), m_Command(std::move(command)),
      m_Arguments(std::move(arguments))
{
}

bool TaskQueueReqTagCommand::IsFunction(char const* name) const
{
    return name != nullptr && strcasecmp(m_Command.c_str(), name) == 0;
}

CValue* TaskQueueReqTagCommand::GetInputArg(unsigned i)
{
    return i < m_Arguments.size() ? &m_Arguments[i] : nullptr;
}

CValue* TaskQueueReqTagCommand::RequireArg(unsigned i)
{
    CValue* value = GetInputArg(i);
    // The message counts arguments from 1: a missing index 0 is reported as argument 1.
    if (value == nullptr)
        LogError(g_DriverKitModule, DK_MSG_ARGUMENT_MISSING, GetTagFullName().c_str(), m_Command.c_str(), i + 1);
    return value;
}

bool TaskQueueReqTagCommand::GetInputArgAsBool(unsigned i, bool& out)
{
    CValue* value = RequireArg(i);
    if (value == nullptr)
        return false;
    // Only what means true or false: a 2, 0.5 or NaN is refused, not TRUE.
    if (!IOItemValue::FitsWritten(*value, ET_BOOL))
        return IOItemValue::Refuse(this, IOItemValue::ValueText(*value), CValueType::GetTypeName(ET_BOOL, false));
    ErrorLocationNull where;
    return value->GetBoolValue(GetErrorLog(), where, out);
}

bool TaskQueueReqTagCommand::GetInputArgAsString(unsigned i, std::string& out)
{
    CValue* value = RequireArg(i);
    if (value == nullptr)
        return false;
    // Converts a copy, so the argument keeps its type and value for later readers, unlike
    // ChangeInputArgType, which changes it in place.
    CValue text(*value);
    ErrorLocationNull where;
    text.ChangeTypeToDisplayWString(nullptr, GetErrorLog(), where);
    out.clear();
    text.GetStringValue(out);
    return true;
}

bool TaskQueueReqTagCommand::ChangeInputArgType(unsigned i, ElementaryType type)
{
    CValue* value = RequireArg(i);
    if (value == nullptr)
        return false;
    // Taken before Convert changes the value in place, so that a refusal quotes what the client
    // sent.
    std::string const given = IOItemValue::ValueText(*value);
    // A tag command's argument is a written value: a Boolean one takes
    // only what means true or false.
    if (!IOItemValue::FitsWritten(*value, type))
        return IOItemValue::Refuse(this, given, CValueType::GetTypeName(type, false));
    // NotHeld is logged here through Refuse with the original text; other failures end with the
    // type mismatch code, Convert having been given the request's error log.
    switch (IOItemValue::Convert(*value, type, GetErrorLog())) {
    case IOItemValue::Conversion::Done:
        return true;
    case IOItemValue::Conversion::NotHeld:
        return IOItemValue::Refuse(this, given, CValueType::GetTypeName(type, false));
    default:
        SetCompletionCode(TagCompletionTypeMismatch);
        return false;
    }
}

bool TaskQueueReqTagCommand::CheckUserRight(uint32_t right)
{
    // Depends on SetUserRightsZone having run first; until then the check is made against zone 0.
    if (GetClientAccessContext().m_Rights.HasPrivilege(m_Zone, right))
        return true;
    LogError(g_DriverKitModule, DK_MSG_COMMAND_ACCESS_DENIED, GetTagFullName().c_str(), m_Command.c_str());
    SetCompletionCode(TagCompletionAccessDenied);
    return false;
}

void TaskQueueReqTagCommand::MoveOutputArg(CValue& out)
{
    out = std::move(m_Output);
    // A moved-from value has no guaranteed content, so the member is reset and a second call hands
    // out a fresh CValue.
    m_Output = CValue();
}

// The texts and the time are copied, so the caller's may go away while the request is queued.
TaskQueueReqAckAlarm::TaskQueueReqAckAlarm(CClientAccessContext const& context, std::string const& fullName,
                                           uint32_t tagId, std::string const& conditionName,
                                           CZVTimestamp const& activeTime, std::string const& cookie,
                                           std::string const& comment, std::string const& actorName,
                                           CTagRequestCallback* callback, TagRequestCallbackArg const& argument)
    : TaskQueueReq(context, fullName, callback, argument), m_TagId(tagId), m_ConditionName(conditionName),
      m_ActiveTime(activeTime), m_Cookie(cookie), m_Comment(comment), m_ActorName(actorName)
{
}

// The current value is copied too; the validation and address scheme types stay 0 until the tag's
// answer sets them.
TaskQueueReqTagGetPropertyEnum::TaskQueueReqTagGetPropertyEnum(CClientAccessContext const& context,
                                                               std::string const& fullName, uint32_t tagId,
                                                               std::string const& propertyName,
                                                               CValue const& currentValue, int mode,
                                                               CTagRequestCallback* callback,
                                                               TagRequestCallbackArg const& argument)
    : TaskQueueReq(context, fullName, callback, argument), m_TagId(tagId), m_PropertyName(propertyName),
      m_CurrentValue(currentValue), m_Mode(mode)
{
}
