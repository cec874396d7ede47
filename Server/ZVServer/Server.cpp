/*
 * Carries what links and request handlers call on the running server: it hands out the logon check
 * threads, counts link memory and prepared statements against limits, routes finished tag requests
 * back to their links, and queues server events. A completion finds its TCP server by looking up a
 * handle in a locked map, so a server must have been added before its requests end. The two
 * counters are atomics, while the logon queue, the handle map and the last link error each have
 * their own lock. Work that needs the database, the driver manager or the log checks the pointer
 * first, as each may be null.
 */
#include "Server.h"

#include <cstring>

#include "ClientLinkMessages.h"
#include "Database.h"
#include "EventLogStore.h"
#include "EventThread.h"
#include "ErrorLog.h"
#include "TagCompletionCodes.h"
#include "TagDatabaseModule.h"
#include "OutputLogToFile.h"
#include "TcpServer.h"
#include "DriverManager.h"
#include "OutputLog.h"
#include "ServerStateManager.h"
#include "ZVModule.h"
#include "ZVScopedLock.h"
#include "ZVTcpServer.h"

namespace {

constexpr char g_LogPrefix[] = "Server";
constexpr char g_CommentFrame[] = "**********************************************************************";
static_assert(sizeof g_CommentFrame - 1 == 70);

} // namespace

CServer::CServer(CDriverManager* driverManager)
    : m_EventSourceName("Velmarck SCADA"), m_pStateManager(std::make_unique<ServerStateManager>(this)),
      m_pDriverManager(driverManager), m_WorkQueue(this), m_LogonQueue("Logon")
{
}

// The stop flag and the start share one lock, so a caller arriving after StopLogonQueue has set
// the flag cannot start the threads again. It still gets the queue back, stopped.
CLogonCheckPool& CServer::GetLogonQueue()
{
    CZVScopedLock lock(m_LogonQueueLock);
    if (!m_bLogonQueueStopped && !m_LogonQueue.IsRunning() && !m_LogonQueue.Start(m_pLogFile))
        PrintLog("*** The logon threads could not be started");
    // As many side by side as the PAM helpers take: again all of them once a
    // helper starts after the checks ran in this process.
    if (m_bLogonChecksFollowHelpers) {
        unsigned const atOnce = m_UserAuthentication.ChecksSideBySide();
        if (atOnce != m_LogonQueue.ChecksAtOnce())
            m_LogonQueue.SetChecksAtOnce(atOnce);
    }
    return m_LogonQueue;
}

// Takes the bytes only if they fit under the limit as a whole; a refusal leaves the counter
// unchanged. Each success needs a ReleaseLinkMemory of the same size.
bool CServer::ReserveLinkMemory(uint64_t bytes)
{
    uint64_t held = m_LinkMemoryHeld.load();
    do {
        // Compares with limit - bytes because held + bytes could overflow. With a limit of 100 and
        // 70 held, a request for 30 passes (70 > 70 is false) and one for 40 is refused (70 > 60).
        // A failed exchange reloads held, so the test runs again on the current value.
        if (bytes > m_LinkMemoryLimit.load() || held > m_LinkMemoryLimit.load() - bytes)
            return false;
    } while (!m_LinkMemoryHeld.compare_exchange_weak(held, held + bytes));
    return true;
}

void CServer::ReleaseLinkMemory(uint64_t bytes)
{
    // The counter is unsigned: releasing more than was reserved would wrap it to a huge value, and
    // later reservations would be refused.
    m_LinkMemoryHeld -= bytes;
}

bool CServer::ReservePreparedStatement()
{
    uint32_t held = m_PreparedStatementsHeld.load();
    do {
        // The test is >= because the limit can be lowered below the number held; nothing is then
        // granted until enough statements are released.
        if (held >= m_PreparedStatementsAll.load())
            return false;
    } while (!m_PreparedStatementsHeld.compare_exchange_weak(held, held + 1));
    return true;
}

void CServer::ReleasePreparedStatement()
{
    --m_PreparedStatementsHeld;
}

void CServer::StopLogonQueue()
{
    {
        CZVScopedLock lock(m_LogonQueueLock);
        m_bLogonQueueStopped = true;
    }
    // Waits outside the lock, so GetLogonQueue callers are not held up while the checks end. The
    // flag set above already prevents a new start.
    m_LogonQueue.StopAndWait();
}

CServer::~CServer()
{
    // A host that did not stop the server still gets every thread stopped.
    if (m_pEventThread != nullptr || m_pNativeServer != nullptr || m_pOwnedDatabase != nullptr ||
        m_pEventLogStore != nullptr)
        StopAndDeleteServer();
    // The queues may log: stopped while the log is open.
    m_WorkQueue.StopThreadAndWait();
    StopLogonQueue();
    CloseServerLogFile();
}

// Without a database the callback runs on the caller's thread before this returns, so the caller
// must be ready for it by then. The title and message are in the client's language.
void CServer::DoAckCondition(CClientAccessContext const& context, std::string const& tagName,
                             std::string const& conditionName, CZVTimestamp const& activeTime, uint32_t cookie,
                             std::string const& comment, std::string const& userName, CTagRequestCallback* callback,
                             TagRequestCallbackArg const& argument)
{
    if (m_pDatabase != nullptr) {
        m_pDatabase->AcknowledgeAlarmCondition(context, tagName, conditionName, activeTime, std::to_string(cookie),
                                               comment, userName, callback, argument);
        return;
    }
    // No database yet: the same answer a database that does not run gives.
    if (callback == nullptr)
        return;
    std::string title;
    g_TagDatabaseModule.FormatResourceString(context.GetClientLocale(), title, AckTitleMessage);
    CErrorLogToMessageList messages(context.GetClientLocale());
    messages.LogError(g_TagDatabaseModule, DatabaseNotRunningMessage);
    callback->OnTagRequestComplete(argument, title, TagCompletionNotRunning, messages.GetOutputLogToRawList(), nullptr);
}

// The context pointer serves only as a map key and is not dereferenced, since the server it names
// may already be destroyed.
void CServer::OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                                   COutputLogToRawList const& messages, TaskQueueReq* request)
{
    std::string errors;
    messages.GetConsolidatedOutputLogText(errors);
    std::shared_ptr<CZVTcpServerHandle> server;
    {
        // The lock covers just the lookup. The copied shared pointer keeps the handle alive for
        // the post, even if RemoveLinkServer runs in between.
        std::lock_guard<std::mutex> lock(m_LinkServersLock);
        auto const found = m_LinkServers.find(argument.m_pContext);
        if (found != m_LinkServers.end())
            server = found->second;
    }
    auto* message =
        new CClientLinkMessageTagComplete(argument.m_Id, argument.m_Extra, tagName, code, errors, request);
    // A failed post has deleted the message: the link or its server is gone.
    if (server == nullptr) {
        // Without a handle nothing took over the message, so it is deleted here; once passed to
        // PostLinkMessage it must not be touched again.
        delete message;
        PrintLog("*** PostLinkMessage for link %u failed", static_cast<unsigned>(argument.m_Id));
    } else if (!server->PostLinkMessage(message)) {
        PrintLog("*** PostLinkMessage for link %u failed", static_cast<unsigned>(argument.m_Id));
    }
}

void CServer::AddLinkServer(CZVTcpServer* server)
{
    if (server == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_LinkServersLock);
    // Adding the same server again replaces its entry, so the map holds one handle per server
    // address.
    m_LinkServers[server] = server->GetHandle();
}

void CServer::RemoveLinkServer(CZVTcpServer const* server)
{
    std::lock_guard<std::mutex> lock(m_LinkServersLock);
    m_LinkServers.erase(server);
}

void CServer::SetTcpServer(CZVTcpServer* server)
{
    m_pTcpServer = server;
    // A server set earlier keeps its entry in the map until RemoveLinkServer is called for it.
    // Null clears the pointer and adds nothing.
    AddLinkServer(server);
}

void CServer::SetServerLog(COutputLog* log)
{
    m_pLogFile = log;
    m_pStateManager->SetOutputLog(log);
}

void CServer::LogSimpleEvent(uint16_t severity, uint8_t category, CZVModule const& module, uint32_t id, ...)
{
    va_list args;
    va_start(args, id);
    QueueEvent(false, severity, category, nullptr, module, id, args);
    va_end(args);
}

void CServer::LogTrackingEvent(uint16_t severity, uint8_t category, CClientAccessContext const& client,
                               CZVModule const& module, uint32_t id, ...)
{
    va_list args;
    va_start(args, id);
    QueueEvent(true, severity, category, &client, module, id, args);
    va_end(args);
}

// Shared end of both event calls. The client is dereferenced only for tracking events, so it may
// be null for simple ones. Without a driver manager the event is dropped before any formatting.
void CServer::QueueEvent(bool tracking, uint16_t severity, uint8_t category, CClientAccessContext const* client,
                         CZVModule const& module, uint32_t id, va_list args)
{
    if (m_pDriverManager == nullptr)
        return;
    char text[EventTextSize];
    unsigned const length =
        module.FormatResourceStringVA(m_ServerDataFormatSettings.GetLocale(), text, sizeof text, id, args);
    if (tracking)
        m_pDriverManager->LogTrackingEvent(severity, category, *client, m_EventSourceName.c_str(), text, length);
    else
        m_pDriverManager->LogSimpleEvent(severity, category, m_EventSourceName.c_str(), text, length);
}

void CServer::SetLastLinkError(int, char const* text, uint32_t length)
{
    // Leaves room for the terminator: a length of 300 keeps 255 bytes and puts the zero at index
    // 255, a length of 10 puts it at index 10. The text itself needs no terminator.
    uint32_t const kept = length < LastLinkErrorSize - 1 ? length : LastLinkErrorSize - 1;
    CZVScopedLock lock(m_LastLinkErrorLock);
    std::memcpy(m_szLastLinkError, text, kept);
    m_szLastLinkError[kept] = 0;
}

void CServer::ClearLastLinkError()
{
    CZVScopedLock lock(m_LastLinkErrorLock);
    m_szLastLinkError[0] = 0;
}

std::string CServer::GetLastLinkError() const
{
    CZVScopedLock lock(m_LastLinkErrorLock);
    // The returned string is built before the lock is released, so the caller gets a copy that
    // later errors do not change.
    return m_szLastLinkError;
}

void CServer::RecordTestCommentInLogFiles(char const* comment)
{
    if (m_pDatabase != nullptr)
        m_pDatabase->SendTestCommentToLogFiles(comment);
    if (m_pLogFile == nullptr)
        return;
    m_pLogFile->Print("%s", g_CommentFrame);
    m_pLogFile->Print("*");
    // The comment is an argument and not the format, so a percent sign in it is written as it
    // stands.
    m_pLogFile->Print("* %s", comment);
    m_pLogFile->Print("*");
    m_pLogFile->Print("%s", g_CommentFrame);
    // The comment marks the files for whoever reads them next: written now.
    if (auto* file = dynamic_cast<COutputLogToFile*>(m_pLogFile))
        file->Flush();
}

void CServer::PrintLog(char const* format, ...)
{
    if (m_pLogFile == nullptr)
        return;
    va_list args;
    va_start(args, format);
    // The prefix length leaves out the terminator: 6 for "Server".
    m_pLogFile->PrefixedPrintInfoVA(g_LogPrefix, sizeof g_LogPrefix - 1, format, args);
    va_end(args);
}
