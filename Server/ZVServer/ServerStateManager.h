#pragma once

// The redundancy state manager: one thread ("SvrStateMgr") that decides
// whether this server runs its tag database, and saves the database on
// 30-second boundaries. A server without a partner starts its database as
// soon as the thread runs and stays SingleServer. The native links ask it
// for the server's state and fail-over partner (Negotiate reply) and offer it
// each request to be routed to the main server.
//
// Thread events: 5 saves the database now, 6 starts the shut-down.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "ServerState.h"
#include "ZVSecureWString.h"
#include "ZVServerExport.h"
#include "ZVThread.h"
#include "ZVTimestamp.h"

class CBinaryInput;
class CClientAccessContext;
class COutputLog;
class CServer;
class CServerArguments;

class SERVER_API ServerStateManager : public CZVThread {
public:
    static constexpr unsigned SaveDatabaseEvent = 5;
    static constexpr unsigned ShutdownEvent = 6;
    static constexpr long long SaveIntervalSeconds = 30;

    explicit ServerStateManager(CServer* server);
    ~ServerStateManager() override;
    ServerStateManager(ServerStateManager const&) = delete;
    ServerStateManager& operator=(ServerStateManager const&) = delete;

    // Partner name (24), partner port (25, "20295"), pass phrase (26) and
    // the link log level.
    void ApplyServerConfiguration(CServerArguments const& arguments, COutputLog& log);
    // The log of the thread (not owned; may be null).
    void SetOutputLog(COutputLog* log) { m_pOutputLog = log; }

    // Starts the thread and waits until it has started the tag database
    // (no partner); false when the thread cannot start.
    bool StartServerStateManager();
    // Posts the shut-down and waits for the thread, which stops the tag
    // database and saves the configuration on its way out.
    void StopServerStateManager();
    // Saves the configuration (when modified) and the run-time data now, on
    // the manager's thread.
    void TriggerDatabaseSave();

    // The first whole multiple of 30 s after the time (the time itself when
    // it is one).
    static CZVTimestamp RoundUpToSaveInterval(CZVTimestamp const& time);
    CZVTimestamp GetNextDatabaseSave() const;

    ServerState GetState() const;
    std::string const& GetFailOverServerName() const { return m_FailOverServerName; }
    std::string const& GetFailOverServerPort() const { return m_FailOverServerPort; }

    // True when the manager takes the request to route it to the main server
    // (the reply then arrives as a routed-reply link message). A server
    // without a main partner takes none.
    bool RouteServerRequestToActiveServer(uint32_t linkId, CClientAccessContext const& context, uint16_t type,
                                          CBinaryInput& body);

    long long GetThreadEarliestTimeout(CZVTimestamp const& now) override;
    bool OnThreadStart() override;
    bool OnThreadTimeout() override;
    void OnThreadEvent(unsigned int event) override;
    void OnThreadStop() override;

private:
    void SetState(ServerState::ServerStateValues state);
    // Configuration when modified, then the run-time data.
    void SaveDatabase();
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

    CServer* m_pServer;
    COutputLog* m_pOutputLog = nullptr;
    mutable std::mutex m_Lock;
    std::condition_variable m_Started;
    bool m_bStarted = false;
    ServerState m_State;
    std::string m_FailOverServerName;
    // Empty without a partner, as the Negotiate reply carries it.
    std::string m_FailOverServerPort;
    CZVSecureWString m_PassPhrase;
    int m_LinkLogLevel = 0;
    CZVTimestamp m_NextDatabaseSave {CZVTimestamp::Never};
};
