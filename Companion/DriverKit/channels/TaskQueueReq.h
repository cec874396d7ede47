#pragma once

// Requests queued on a driver task: a tag command, an alarm acknowledgement
// or a property enumeration. A request is reference-counted (it is created
// with one reference, which the creator gives up with Release once queued)
// and is completed exactly once: the first Complete calls the requester's
// CTagRequestCallback with the posted argument, the tag's full name, the
// completion code and the messages logged into the request; every later
// Complete does nothing.
//
// Messages and results are written by the tag on its task; the requester
// reads them in the callback. The callback usually runs on the task, with the
// configuration read lock and the task mutex held: it hands the result on
// and must neither take the write lock nor wait for the task.
#include "ClientAccessContext.h"
#include "DriverKitExport.h"
#include "ErrorLog.h"
#include "ElementaryType.h"
#include "TagCompletionCodes.h"
#include "TagPropertyEnumeration.h"
#include "TagRequestCallback.h"
#include "Value.h"
#include "ZVTimestamp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZVModule;

class DRIVERKIT_API TaskQueueReq {
public:
    TaskQueueReq(CClientAccessContext const& context, std::string const& fullName, CTagRequestCallback* callback,
                 TagRequestCallbackArg const& argument);
    // The same in a context shared with other requests (a batch's).
    TaskQueueReq(std::shared_ptr<CClientAccessContext const> context, std::string const& fullName,
                 CTagRequestCallback* callback, TagRequestCallbackArg const& argument);
    TaskQueueReq(TaskQueueReq const&) = delete;
    TaskQueueReq& operator=(TaskQueueReq const&) = delete;

    void AddRef();
    // Deletes the request with its last reference.
    void Release();

    // Message id of module, formatted in the client's language, as an error
    // of the request.
    void LogError(CZVModule const& module, unsigned id, ...);
    // Appends every entry of the list, counting its errors.
    void LogErrors(COutputLogToRawList const& messages);
    CErrorLog& GetErrorLog() { return m_Errors; }
    COutputLogToRawList const& GetMessages() const { return m_Errors.GetOutputLogToRawList(); }

    // The short text of what the request does ("Write Data Point Tag").
    void SetDisplaySummary(CZVModule const& module, unsigned id);
    std::string const& GetDisplaySummary() const { return m_DisplaySummary; }

    // The code the request ends with: the one set, else TagCompletionFailed
    // when an error was logged, else success.
    void SetCompletionCode(uint8_t code) { m_CompletionCode = code; m_bCodeSet = true; }
    // Sets the code unless one was set already (a refusal that knows why,
    // an off-line device's communication failure, keeps its own).
    void SetCompletionCodeUnlessSet(uint8_t code)
    {
        if (!m_bCodeSet)
            SetCompletionCode(code);
    }
    // For work that could not start, with its reason logged: keeps a
    // refusal's code already set (a read-only item's access denied), else
    // TagCompletionFailed. Never leaves success.
    void FailUnlessRefused()
    {
        if (!m_bCodeSet || m_CompletionCode == TagCompletionSuccess)
            SetCompletionCode(TagCompletionFailed);
    }
    uint8_t GetCompletionCode() const;

    // Something else (a transaction, another tag) completes the request
    // later; until then the task leaves it open.
    void SetAssociated(bool associated) { m_bAssociated = associated; }
    bool IsAssociated() const { return m_bAssociated; }

    // Completes the request with the code (the first call only); true when
    // this call completed it.
    bool Complete(uint8_t code);
    // Completes with the request's own code.
    bool Complete() { return Complete(GetCompletionCode()); }
    // Logs the message (the tag's full name is its first argument) and
    // completes with the code.
    bool CompleteWithError(uint8_t code, CZVModule const& module, unsigned id);
    bool IsCompleted() const { return m_bCompleted.load(); }

    // For a request that could not be queued (unknown tag, stopped
    // database): one call of the callback at once, with no request, the
    // code and message id of module formatted in the client's language
    // (tagName is its first argument when the text has one).
    static void ReportFailureAtOnce(CTagRequestCallback* callback, TagRequestCallbackArg const& argument,
                                    CClientAccessContext const& context, std::string const& tagName, uint8_t code,
                                    CZVModule const& module, unsigned id);

    std::string const& GetTagFullName() const { return m_FullName; }
    CClientAccessContext const& GetClientAccessContext() const { return *m_pContext; }
    TagRequestCallbackArg const& GetCallbackArgument() const { return m_Argument; }

protected:
    virtual ~TaskQueueReq();

private:
    std::shared_ptr<CClientAccessContext const> m_pContext;
    std::string m_FullName;
    CTagRequestCallback* m_pCallback;
    TagRequestCallbackArg m_Argument;
    CErrorLogToMessageList m_Errors;
    std::string m_DisplaySummary;
    uint8_t m_CompletionCode = TagCompletionSuccess;
    bool m_bCodeSet = false;
    bool m_bAssociated = false;
    std::atomic<bool> m_bCompleted{false};
    std::atomic<int32_t> m_References{1};
};

// A command of a tag ("WriteValue", "Run") with its input arguments and one
// output argument.
class DRIVERKIT_API TaskQueueReqTagCommand : public TaskQueueReq {
public:
    TaskQueueReqTagCommand(CClientAccessContext const& context, std::string const& fullName,
                           std::string const& command, unsigned argumentCount, CValue const* arguments,
                           CTagRequestCallback* callback, TagRequestCallbackArg const& argument);
    // The same in a shared context, taking the command's name and arguments.
    TaskQueueReqTagCommand(std::shared_ptr<CClientAccessContext const> context, std::string const& fullName,
                           std::string&& command,
                           std::vector<CValue>&& arguments, CTagRequestCallback* callback,
                           TagRequestCallbackArg const& argument);

    std::string const& GetCommandName() const { return m_Command; }
    // The command's name compared without regard to ASCII case.
    bool IsFunction(char const* name) const;

    unsigned GetInputArgCount() const { return static_cast<unsigned>(m_Arguments.size()); }
    // Argument i; null beyond the last.
    CValue* GetInputArg(unsigned i);
    // Argument i converted to BOOL / its text. False after logging into the
    // request (missing argument, refused conversion; for BOOL a number other
    // than 0 and 1, message 889).
    bool GetInputArgAsBool(unsigned i, bool& out);
    bool GetInputArgAsString(unsigned i, std::string& out);
    // Converts argument i in place, exactly (IOItemValue::Convert): a text
    // is read whole, a number the type cannot hold is refused (889). False
    // after logging into the request.
    bool ChangeInputArgType(unsigned i, ElementaryType type);

    // The zone whose rights CheckUserRight reads: the tag's, set before the
    // command runs.
    void SetUserRightsZone(uint8_t zone) { m_Zone = zone; }
    // True when the client holds the right (mask) in the tag's zone; else
    // logs the refusal into the request, sets code 3 and is false.
    bool CheckUserRight(uint32_t right);

    void SetOutputArg(CValue value) { m_Output = std::move(value); }
    // Moves the output argument out (the request keeps an undefined value).
    void MoveOutputArg(CValue& out);

private:
    // Logs "argument missing" when i is out of range.
    CValue* RequireArg(unsigned i);

    std::string m_Command;
    std::vector<CValue> m_Arguments;
    CValue m_Output;
    uint8_t m_Zone = 0;
};

// Acknowledgement of one alarm condition of a tag.
class DRIVERKIT_API TaskQueueReqAckAlarm : public TaskQueueReq {
public:
    TaskQueueReqAckAlarm(CClientAccessContext const& context, std::string const& fullName, uint32_t tagId,
                         std::string const& conditionName, CZVTimestamp const& activeTime,
                         std::string const& cookie, std::string const& comment, std::string const& actorName,
                         CTagRequestCallback* callback, TagRequestCallbackArg const& argument);

    uint32_t GetTagId() const { return m_TagId; }
    std::string const& GetConditionName() const { return m_ConditionName; }
    CZVTimestamp const& GetActiveTime() const { return m_ActiveTime; }
    std::string const& GetCookie() const { return m_Cookie; }
    std::string const& GetComment() const { return m_Comment; }
    std::string const& GetActorName() const { return m_ActorName; }
    // The acknowledgement changed the alarm's state (it was not already
    // acknowledged): only then is it work a client had confirmed.
    void SetAlarmChanged() { m_bAlarmChanged = true; }
    bool ChangedAlarm() const { return m_bAlarmChanged; }

private:
    bool m_bAlarmChanged = false;
    uint32_t m_TagId;
    std::string m_ConditionName;
    CZVTimestamp m_ActiveTime;
    std::string m_Cookie;
    std::string m_Comment;
    std::string m_ActorName;
};

// The values a client may choose for one property of a tag, answered by the
// tag on its task.
class DRIVERKIT_API TaskQueueReqTagGetPropertyEnum : public TaskQueueReq {
public:
    TaskQueueReqTagGetPropertyEnum(CClientAccessContext const& context, std::string const& fullName, uint32_t tagId,
                                   std::string const& propertyName, CValue const& currentValue, int mode,
                                   CTagRequestCallback* callback, TagRequestCallbackArg const& argument);

    uint32_t GetTagId() const { return m_TagId; }
    std::string const& GetPropertyName() const { return m_PropertyName; }
    CValue const& GetCurrentValue() const { return m_CurrentValue; }
    int GetMode() const { return m_Mode; }

    void SetValidationType(int type) { m_ValidationType = type; }
    int GetValidationType() const { return m_ValidationType; }
    void SetAddressSchemeType(int type) { m_AddressSchemeType = type; }
    int GetAddressSchemeType() const { return m_AddressSchemeType; }
    CTagPropertyEnumeration& GetEnumeration() { return m_Enumeration; }

private:
    uint32_t m_TagId;
    std::string m_PropertyName;
    CValue m_CurrentValue;
    int m_Mode;
    int m_ValidationType = 0;
    int m_AddressSchemeType = 0;
    CTagPropertyEnumeration m_Enumeration;
};
