/*
 * Runs a server's tag database from one worker thread, which starts it, saves it on a fixed time
 * grid and stops it. StartServerStateManager blocks its caller until that thread has the database
 * running; after that the thread's overrides answer timeouts and events, and both lead to
 * SaveDatabase. The state, the started flag and the save deadline are shared with calling threads
 * under m_Lock, which is released during database work. The lock is a plain std::mutex, so
 * SetState, GetState and GetNextDatabaseSave must not be called while holding it.
 */
#include "ServerStateManager.h"

#include <cstdarg>
#include <cstdio>

#include "Database.h"
#include "OutputLog.h"
#include "Server.h"
#include "ServerArguments.h"
#include "ZVTimeInterval.h"

namespace {

constexpr long long kSaveInterval = ServerStateManager::SaveIntervalSeconds * CZVTimeInterval::Second;

}  // namespace

ServerStateManager::ServerStateManager(CServer* server) : m_pServer(server), m_State(ServerState::Start)
{
    SetThreadName("SvrStateMgr");
}

// The thread has to end here, not in the base class: once a base destructor runs, the mutex and
// the overrides the thread uses are gone.
ServerStateManager::~ServerStateManager() { StopThreadAndWait(); }

void ServerStateManager::ApplyServerConfiguration(CServerArguments const& arguments, COutputLog&)
{
    arguments.GetServerArgumentValue(ServerArgument::PartnerServer, m_FailOverServerName, "");
    // Cleared first because the port is read only when a partner is named; a port from an earlier
    // configuration would otherwise remain.
    m_FailOverServerPort.clear();
    if (!m_FailOverServerName.empty())
        arguments.GetServerArgumentValue(ServerArgument::PartnerPort, m_FailOverServerPort, "20295");
    arguments.GetServerArgumentValue(ServerArgument::PassPhrase, m_PassPhrase, CZVSecureWString());
    m_LinkLogLevel = arguments.GetServerLogLevel();
}

CZVTimestamp ServerStateManager::RoundUpToSaveInterval(CZVTimestamp const& time)
{
    long long const value = time.GetValue();
    // At 61 s the rest is 1 s, giving 61 - 1 + 30 = 90 s; at 60 s the rest is 0 and the time
    // stays.
    long long const rest = value % kSaveInterval;
    return CZVTimestamp(rest == 0 ? value : value - rest + kSaveInterval);
}

CZVTimestamp ServerStateManager::GetNextDatabaseSave() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_NextDatabaseSave;
}

ServerState ServerStateManager::GetState() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_State;
}

void ServerStateManager::SetState(ServerState::ServerStateValues state)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_State.SetState(state);
}

bool ServerStateManager::StartServerStateManager()
{
    if (IsThreadRunning())
        return false;
    {
        // Set before the thread exists, so it finds a valid deadline and a restart does not take
        // the previous run's flag for its own.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bStarted = false;
        m_NextDatabaseSave = RoundUpToSaveInterval(CZVTimestamp::UTCNow());
    }
    if (!StartThread(m_pOutputLog))
        return false;
    PrintLog("Wait for thread to start...");
    std::unique_lock<std::mutex> lock(m_Lock);
    // The predicate covers a thread that has notified before this wait begins, as well as spurious
    // wake-ups.
    m_Started.wait(lock, [this] { return m_bStarted; });
    lock.unlock();
    PrintLog("... thread start confirmed");
    return true;
}

void ServerStateManager::StopServerStateManager()
{
    PrintLog("Stop the server management thread...");
    if (IsThreadRunning()) {
        DoThreadEvent(ShutdownEvent);
        WaitThread();
        PrintLog("... server management thread stopped");
    } else {
        PrintLog("... server management thread was not running");
    }
}

void ServerStateManager::TriggerDatabaseSave()
{
    PrintLog("Trigger database save...");
    DoThreadEvent(SaveDatabaseEvent);
}

bool ServerStateManager::RouteServerRequestToActiveServer(uint32_t, CClientAccessContext const&, uint16_t,
                                                          CBinaryInput&)
{
    return false;
}

long long ServerStateManager::GetThreadEarliestTimeout(CZVTimestamp const&)
{
    return GetNextDatabaseSave().GetValue();
}

bool ServerStateManager::OnThreadStart()
{
    // Partner servers are not run yet: every server runs as a single one.
    m_pServer->StartTagDatabase();
    // The flag follows the database start and the state, so a caller released by it finds
    // SingleServer. SetState locks by itself and stays outside the block below.
    SetState(ServerState::SingleServer);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bStarted = true;
    }
    m_Started.notify_all();
    return true;
}

bool ServerStateManager::OnThreadTimeout()
{
    if (CZVTimestamp::UTCNow().GetValue() >= GetNextDatabaseSave().GetValue()) {
        SaveDatabase();
        std::lock_guard<std::mutex> lock(m_Lock);
        // Counts from the old deadline, not from now, to stay on the grid: a save due at 90 s and
        // finished at 93 s is followed by one at 120 s.
        m_NextDatabaseSave = CZVTimestamp(m_NextDatabaseSave.GetValue() + kSaveInterval);
    }
    return true;
}

void ServerStateManager::OnThreadEvent(unsigned int event)
{
    if (event == SaveDatabaseEvent) {
        PrintLog("State %s, Save Database", GetState().ToText());
        SaveDatabase();
        std::lock_guard<std::mutex> lock(m_Lock);
        m_NextDatabaseSave = RoundUpToSaveInterval(CZVTimestamp::UTCNow());
    } else if (event == ShutdownEvent) {
        PrintLog("State %s, start shutdown", GetState().ToText());
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            // No periodic save falls due any more once the database is being stopped.
            m_NextDatabaseSave = CZVTimestamp(CZVTimestamp::Never);
        }
        m_pServer->StopTagDatabase();
        SetState(ServerState::Disconnecting);
        StopThread();
    }
}

void ServerStateManager::OnThreadStop()
{
    CDatabase* database = m_pServer->GetTagDatabase();
    if (database != nullptr && database->IsConfigurationModifiedAndNotSaved())
        database->SaveDatabaseConfiguration();
}

void ServerStateManager::SaveDatabase()
{
    CDatabase* database = m_pServer->GetTagDatabase();
    if (database == nullptr)
        return;
    if (database->IsConfigurationModifiedAndNotSaved())
        database->SaveDatabaseConfiguration();
    database->SaveDatabaseData();
}

void ServerStateManager::PrintLog(char const* format, ...)
{
    if (m_pOutputLog == nullptr)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_pOutputLog->Print("SvrStateMgr: %s", text);
}
