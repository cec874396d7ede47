// Tag commands of clients, logic, OPC UA writes and SQL updates: the command
// is checked against the access right its tag type asks for, then queued on
// the run-time tag's task, which completes it through the caller's callback.
// Also the name of the command that writes a tag's value.
#include "Database.h"

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DatabaseTagEditing.h"
#include "ErrorLog.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagCompletionCodes.h"
#include "TagDatabaseModule.h"
#include "TagRequestCallback.h"
#include "ZVModule.h"

#include <strings.h>

#include <climits>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

using namespace DatabaseTagEditing;

namespace {

constexpr unsigned kMsgTagCommand = 703;
constexpr unsigned kMsgCommandDenied = 704;

// A command that is not queued: one call of the callback at once, titled
// "Tag command '<command>'" in the client's language, with the failure.
void ReportCommandFailure(CTagRequestCallback* callback, TagRequestCallbackArg const& argument,
                          CClientAccessContext const& context, std::string const& command, uint8_t code,
                          unsigned messageId, ...)
{
    if (callback == nullptr)
        return;
    std::string title;
    g_TagDatabaseModule.FormatResourceString(context.GetClientLocale(), title, kMsgTagCommand, command.c_str());
    CErrorLogToMessageList messages(context.GetClientLocale());
    va_list arguments;
    va_start(arguments, messageId);
    messages.LogErrorVA(g_TagDatabaseModule, messageId, arguments);
    va_end(arguments);
    callback->OnTagRequestComplete(argument, title, code, messages.GetOutputLogToRawList(), nullptr);
}

// Whether the client may run the command on the tag. Every command of that
// name the tag's type registers counts (the run-time tag matches names
// without regard to case); a name the type does not register is the
// run-time tag's to judge.
bool MayRunCommand(CClientAccessContext const& context, CDatabaseTag const& tag, std::string const& command)
{
    MetadataTagType const* const type = tag.GetMetadataTagType();
    for (CMetadataTagCommand const* registered : type->GetTagCommands(CDatabaseTag::kDatabaseVersion))
        if (strcasecmp(registered->GetName().c_str(), command.c_str()) == 0 &&
            !tag.HoldsTagCommandRight(context, registered->GetAccessRight()))
            return false;
    return true;
}

} // namespace

void CDatabase::ExecuteTagCommand(CClientAccessContext const& context, std::string const& fullName,
                                  std::string const& command, int argumentCount, CValue const* arguments,
                                  CTagRequestCallback* callback, TagRequestCallbackArg const& argument)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    if (GetState() != StateRunning) {
        ReportCommandFailure(callback, argument, context, command, TagCompletionNotRunning, MsgNotRunning);
        return;
    }
    // A tag the tree does not hold has no run-time tag either: the tag
    // manager reports it through the callback.
    if (CDatabaseTag const* tag = FindTagByFullName(fullName)) {
        if (!MayRunCommand(context, *tag, command)) {
            ReportCommandFailure(callback, argument, context, command, TagCompletionAccessDenied, kMsgCommandDenied,
                                 tag->GetFullName().c_str(), command.c_str());
            return;
        }
    }
    unsigned const count = argumentCount > 0 ? static_cast<unsigned>(argumentCount) : 0;
    m_TagManager.PostTagCommandRequest(context, fullName, command, count, count > 0 ? arguments : nullptr, callback,
                                       argument);
}

void CDatabase::ExecuteTagCommands(std::shared_ptr<CClientAccessContext const> const& context,
                                   std::vector<TagCommandRequest> commands, CTagRequestCallback* callback)
{
    if (commands.empty() || context == nullptr)
        return;
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    bool const running = GetState() == StateRunning;
    std::vector<TagCommandRequest> allowed;
    allowed.reserve(commands.size());
    for (TagCommandRequest& command : commands) {
        if (!running) {
            ReportCommandFailure(callback, command.m_Argument, *context, command.m_Command, TagCompletionNotRunning,
                                 MsgNotRunning);
            continue;
        }
        // A command that names its tag's id (the run-time tag's as well) is
        // found by it, without a walk down the tree by name.
        CDatabaseTag const* const tag = command.m_TagId != 0 && command.m_TagId <= INT_MAX
                                            ? FindTagById(static_cast<int>(command.m_TagId))
                                            : FindTagByFullName(command.m_FullName);
        if (tag != nullptr) {
            if (!MayRunCommand(*context, *tag, command.m_Command)) {
                ReportCommandFailure(callback, command.m_Argument, *context, command.m_Command,
                                     TagCompletionAccessDenied, kMsgCommandDenied, tag->GetFullName().c_str(),
                                     command.m_Command.c_str());
                continue;
            }
        }
        allowed.push_back(std::move(command));
    }
    m_TagManager.PostTagCommandRequests(context, std::move(allowed), callback);
}

bool CDatabase::GetTagWriteCommand(std::string const& fullName, std::string& functionName, CErrorLog& errors)
{
    functionName.clear();
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    // Folders and the root make no run-time tag and write nothing.
    if (dynamic_cast<CDatabaseTagDriver*>(tag) != nullptr)
        if (CMetadataTagCommand const* write = tag->GetMetadataTagType()->GetWriteTagCommand(kDatabaseVersion))
            functionName = write->GetName();
    return errors.GetErrorCount() == 0;
}
