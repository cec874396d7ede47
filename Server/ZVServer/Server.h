#pragma once

// The one object the host creates to run a server: it applies the
// arguments, opens the server log, starts authentication, security, the
// event log and event thread, loads the configuration, starts the work
// queue, the native TCP server and the state manager (which starts the tag
// database), and stops all of it in the reverse order. It also holds what the
// native links and request handlers call: the server's settings and
// counters, the event source of server events, the completion callback of
// asynchronous tag requests and the last link error.
//
// Host order: construct, ApplyCommandArguments, OpenServerLogFile,
// StartServer, StopAndDeleteServer, CloseServerLogFile, delete.
//
// Threads: OnTagRequestComplete, LogSimpleEvent, LogTrackingEvent,
// SetLastLinkError and the counters may be called from any thread.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <string>

#include "DataFormatSettings.h"
#include "Database.h"
#include "SecuritySettings.h"
#include "ServerFoldersAndSettings.h"
#include "DriverHostInformation.h"
#include "LogonCheckPool.h"
#include "TagRequestCallback.h"
#include "WorkQueueRequestThread.h"
#include "ZVCriticalSection.h"
#include "ZVFileMonitorThread.h"
#include "ZVRefCount.h"
#include "ZVServerExport.h"
#include "ZVTimestamp.h"
#include "ZVUserAuthentication.h"

class CClientAccessContext;
class CDatabase;
class CDriverManager;
class CEventLogStore;
class CEventThread;
class COutputLog;
class COutputLogToFile;
class CTcpServer;
class CZVUserAccessToken;
class TagDatabaseSummary;
class CZVModule;
class CZVTcpServer;
class CZVTcpServerHandle;
class ServerStateManager;
class TcpServerWithCertificateAndKey;
// OPC UA server
class OpcUAServer;

class SERVER_API CServer : public ServerFoldersAndSettings, public CTagRequestCallback, public ZVFileMonitorThread {
public:
    // Bits of the allowed authentication methods.
    static constexpr uint8_t AuthUserNameAndPassword = 2;
    static constexpr uint8_t AuthGuest = 4;
    // The link version this server speaks.
    static constexpr uint16_t ServerLinkVersion = 69;
    // Size of the last-link-error buffer, terminator included.
    static constexpr unsigned LastLinkErrorSize = 256;
    // Most bytes of a formatted server event.
    static constexpr unsigned EventTextSize = 256;

    explicit CServer(CDriverManager* driverManager);
    ~CServer() override;
    CServer(CServer const&) = delete;
    CServer& operator=(CServer const&) = delete;

    // --- alarm acknowledgement (Alarm Ack Condition and Ack Multiple)
    // Tag database messages of an acknowledgement without a database: its
    // title and "not in the Run state".
    static constexpr unsigned AckTitleMessage = 702;
    static constexpr unsigned DatabaseNotRunningMessage = 922;
    // Forwards to the tag database's AcknowledgeAlarmCondition (the cookie
    // as its decimal text); the callback completes exactly once, at once
    // with code 1 when there is no tag database.
    virtual void DoAckCondition(CClientAccessContext const& context, std::string const& tagName,
                                std::string const& conditionName, CZVTimestamp const& activeTime, uint32_t cookie,
                                std::string const& comment, std::string const& userName,
                                CTagRequestCallback* callback, TagRequestCallbackArg const& argument);

    // Posts the end of a tag request to the link named by the argument
    // (argument: TCP server, link id, second word); logs a failed post.
    // The post goes through the handle of a TCP server added below, and is
    // dropped (logged as failed) for one that has gone or was never added.
    void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* request) override;
    // A TCP server whose links send tag requests with this object as their
    // callback (TcpServerWithCertificateAndKey adds itself as it is made and
    // removes itself as it goes; SetTcpServer adds the server it is given).
    // A completion reaches such a server only through its handle, which the
    // server's destruction cuts off: one that comes after the server has
    // gone (a driver's task ending a request at the stop) is dropped. Any
    // thread.
    void AddLinkServer(CZVTcpServer* server);
    void RemoveLinkServer(CZVTcpServer const* server);
    // The rights file may have changed (the host calls it on SIGHUP, as no
    // monitor thread runs on this platform).
    void OnFileChange() override;

    // --- lifecycle, called by the host in this order
    // Folders, settings and the state manager's configuration; false when
    // the folders cannot be made.
    bool ApplyCommandArguments(CServerArguments const& arguments, COutputLog& log);
    // The rotating log "ZVServer" in the server log folder, sized by
    // argument 12; then every argument is written into it.
    bool OpenServerLogFile();
    // False when a thread or the native server cannot start; what started
    // stays running until StopAndDeleteServer.
    bool StartServer();
    // Stops and deletes everything StartServer started, in reverse order;
    // safe after a failed or partial start.
    void StopAndDeleteServer();
    void CloseServerLogFile();

    // Rows of the configuration files tried at start, in order.
    struct ServerConfigFile {
        char const* m_FileName;
        char const* m_Description;
        char const* m_SaveAs;
        bool m_DeleteLegacyFiles;
    };
    static ServerConfigFile const ServerConfigFiles[4];
    // The first configuration file that loads becomes the tag database and
    // is saved again under its row's name; without one, the new-installation
    // default (argument 19) or a blank database, marked modified. True when
    // the database is loaded.
    //
    // A configuration is never replaced by one that lacks what it holds: a
    // file that is there but cannot be read, or that holds tags of types no
    // loaded plug-in registers, ends the load (false, no database, the
    // reason in GetStartError) and is left as it is. A file that is not a
    // valid configuration is renamed to "<name>.corrupt-<UTC time>" once a
    // later file has loaded; when none loads the load ends in the same way
    // and the files stay as they are. Before any of this the password key
    // must load or be made and stored (CheckPasswordMasterKey).
    bool LoadServerConfiguration(bool useNewInstallDefault);
    // The files of the root the start reads and later saves over (the
    // configuration files, the run-time data and the history index): each
    // may be missing, but one that is there and cannot be read (a folder in
    // its place among them) ends the start (false, the reason in
    // GetStartError) before anything could replace it.
    bool CheckRootFilesReadable();
    // Why the last StartServer (or LoadServerConfiguration) refused to start;
    // empty when it did not refuse for that reason.
    std::string const& GetStartError() const { return m_StartError; }
    // After StopAndDeleteServer: the files whose last save failed (path ->
    // reason), with the history and event log folders when records were left
    // unwritten; empty when the stop left every file saved.
    std::map<std::string, std::string> const& GetFailedSavesAtStop() const { return m_FailedSavesAtStop; }
    // Native server (and, later, other servers).
    bool StartTCPServers();
    // "ServerStartSummary.log" in the server log folder.
    void GenerateServerSummaryFile();
    // Reloads the rights file; when it changed, guest setting again and a
    // security-change message to every link.
    void ProcessChangeInSecuritySettings();
    // Guest allowed when the rights name a guest or argument 4 forces it;
    // else forbidden when user name and password logon is available.
    void EnableGuestLoginFromSecuritySettings();
    // Called by the state manager.
    bool StartTagDatabase();
    void StopTagDatabase();
    // Native server counters, then "Login Fails".
    void GetServerSummary(TagDatabaseSummary& summary);
    void GetAccessRightsForUser(CZVUserAccessToken* token, CSecuritySettingsAccessRights& rights);
    DatabaseParameters const& GetDatabaseParameters() const { return m_DatabaseParameters; }
    CSecuritySettings& GetSecuritySettings() { return m_SecuritySettings; }
    CTcpServer* GetNativeServer() const { return m_pNativeServer; }
    // The OPC UA server once it runs (argument 20); null otherwise.
    OpcUAServer* GetOpcUAServer() const { return m_pOpcUAServer; }
    // For tests: whether user authentication is available, instead of
    // asking PAM at start.
    void SetUserAuthenticationAvailableForTest(bool available) { m_TestAuthenticationAvailable = available ? 1 : 0; }

    // The log the server and its links write into (not owned; the rotating
    // server log file, which locks). Null until set.
    // The state manager logs there too.
    void SetServerLog(COutputLog* log);
    COutputLog* GetLogFile() const { return m_pLogFile; }
    // The tag database handlers work on (not owned here yet); may be null.
    void SetTagDatabase(CDatabase* database) { m_pDatabase = database; }
    CDatabase* GetTagDatabase() const { return m_pDatabase; }
    // The native TCP server once it runs (not owned here yet); added as a
    // server of links (AddLinkServer).
    void SetTcpServer(CZVTcpServer* server);
    CZVTcpServer* GetTcpServer() const { return m_pTcpServer; }

    // Formats message id of module in the server's language (at most 256
    // bytes) and queues it with the event source name in the driver manager.
    void LogSimpleEvent(uint16_t severity, uint8_t category, CZVModule const& module, uint32_t id, ...);
    void LogTrackingEvent(uint16_t severity, uint8_t category, CClientAccessContext const& client,
                          CZVModule const& module, uint32_t id, ...);

    // Keeps the text (cut to 255 bytes) as the last link error; under a lock,
    // as every worker thread writes it.
    void SetLastLinkError(int linkId, char const* text, uint32_t length);
    void ClearLastLinkError();
    std::string GetLastLinkError() const;

    void IncrementRequestEOFExceptionCount() { m_RequestEOFExceptionCount.Increment(); }
    void IncrementRequestExceptionCount() { m_RequestExceptionCount.Increment(); }
    void IncrementLogonFailCount() { m_LogonFailCount.Increment(); }
    int32_t GetRequestEOFExceptionCount() const { return m_RequestEOFExceptionCount.GetValue(); }
    int32_t GetRequestExceptionCount() const { return m_RequestExceptionCount.GetValue(); }
    int32_t GetLogonFailCount() const { return m_LogonFailCount.GetValue(); }

    // --- logon of native links
    // Asks PAM (or the test setting) whether user names and passwords can be
    // checked and sets the allowed methods from it: user name and password
    // (with guest when argument 4 forces it), else guest only. True when
    // user names and passwords can be checked.
    bool StartUserAuthentication();
    // Argument 27: user name and password logons also on links without TLS.
    bool AllowCleartextLogon() const { return m_bAllowCleartextLogon; }

    // Passes the comment to the tag database's log files, then writes it
    // framed by lines of "*" into the server log.
    void RecordTestCommentInLogFiles(char const* comment);
    void TouchServerStartTimestamp() { m_ServerStartTimestamp = CZVTimestamp::UTCNow(); }

    ServerStateManager& GetServerStateManager() { return *m_pStateManager; }
    DriverHostInformation const& GetHostInformation() const { return m_HostInformation; }
    bool GetEnforceRequestTypes() const { return m_bEnforceRequestTypes; }
    CDriverManager* GetDriverManager() const { return m_pDriverManager; }
    CWorkQueueRequestThread& GetRequestWorkQueue() { return m_WorkQueue; }
    // The threads of password checks, started on first use (not again once
    // the server has stopped them).
    CLogonCheckPool& GetLogonQueue();
    // A link of server closes: its password checks are dropped (any thread
    // that holds no lock of the link's server).
    void DropLogonChecksOfLink(CZVTcpServer* server, uint32_t linkId) { m_LogonQueue.DropLink(server, linkId); }
    // A password was accepted from the address lately (the logon threads
    // are not started for it).
    bool IsKnownLogonAddress(std::string const& address) { return m_LogonQueue.IsKnownAddress(address); }
    // The known logon addresses (see CLogonCheckPool) kept in the security
    // folder, so that a restart keeps them: each address with the time its
    // last password was accepted (text lines, then a check value).
    static constexpr char const* KnownLogonAddressesFileName = "KnownLogonAddresses.zvdat";
    // Writes the file when the known addresses changed since it was last
    // written (the saves: every 30 s and at the stop). A write that fails is
    // logged and, when the last one of the stop failed, named among its
    // failed saves. Any thread.
    void SaveKnownLogonAddresses();

    // The memory native links hold for request bodies being read and
    // replies not yet sent, counted together against one limit: a link that
    // would pass it is closed. Any thread.
    static constexpr uint64_t DefaultLinkMemoryLimit = uint64_t {512} << 20;
    bool ReserveLinkMemory(uint64_t bytes);
    void ReleaseLinkMemory(uint64_t bytes);
    uint64_t GetLinkMemoryHeld() const { return m_LinkMemoryHeld.load(); }
    void SetLinkMemoryLimit(uint64_t bytes) { m_LinkMemoryLimit = bytes; }
    uint64_t GetLinkMemoryLimit() const { return m_LinkMemoryLimit.load(); }
    // The SQL statements native links keep (SQL Prepare keeps one until SQL
    // Drop or until its link closes): at most PerLink on one link and All on
    // every link together; a Prepare past either is refused (CClientLink::
    // StorePreparedQuery). ReservePreparedStatement takes one of All (false
    // when none is left), ReleasePreparedStatement gives it back. Any thread.
    struct PreparedStatementLimits {
        uint32_t m_PerLink = 1000;
        uint32_t m_All = 20000;
    };
    void SetPreparedStatementLimits(PreparedStatementLimits const& limits)
    {
        m_PreparedStatementsPerLink = limits.m_PerLink;
        m_PreparedStatementsAll = limits.m_All;
    }
    PreparedStatementLimits GetPreparedStatementLimits() const
    {
        return {m_PreparedStatementsPerLink.load(), m_PreparedStatementsAll.load()};
    }
    bool ReservePreparedStatement();
    void ReleasePreparedStatement();
    uint32_t GetPreparedStatementsHeld() const { return m_PreparedStatementsHeld.load(); }
    uint16_t GetServerLinkVersion() const { return m_ServerLinkVersion; }
    bool GetTestModeDisconnectOnRequest(uint16_t type) const
    {
        return m_TestModeDisconnectRequestType != 0 && m_TestModeDisconnectRequestType == type;
    }
    bool GetTestModeAuthenticationDelay() const { return m_bTestAuthenticationDelay; }
    ZVUserAuthentication& GetUserAuthenticationAPI() { return m_UserAuthentication; }
    bool RecordFailedLoginPassword() const { return m_bRecordFailedLoginPassword; }
    uint8_t GetServerAuthMethods() const { return m_ServerAuthMethods; }
    CZVTimestamp const& GetServerStartTimestamp() const { return m_ServerStartTimestamp; }
    CDataFormatSettings const& GetServerDataFormatSettings() const { return m_ServerDataFormatSettings; }
    // Events are echoed into the server log above driver log level 7.
    bool ShowEventsInServerLogFile() const { return m_DriverLogLevel > 7; }
    // The source of the server's own events.
    std::string const& GetEventSourceName() const { return m_EventSourceName; }
    // An information line with the prefix "Server".
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // Keep-alive interval of native links while a request is pending; 0 (the
    // default) is the link's own CClientLink::KeepAliveIntervalSeconds. Tests
    // shorten it instead of waiting seconds for a keep-alive.
    void SetClientKeepAliveIntervalMs(long long ms) { m_ClientKeepAliveIntervalMs = ms; }
    long long GetClientKeepAliveIntervalMs() const { return m_ClientKeepAliveIntervalMs; }

private:
    // Loads the row's file into a new database; null when it did not load
    // (the database's state says why in *state).
    std::unique_ptr<CDatabase> TryServerConfigFile(ServerConfigFile const& row, uint16_t& state,
                                                   std::string& reason);
    // Writes the loaded configuration under the row's save-as name and drops
    // the legacy files when the row says so. A file that held passwords in
    // the clear is saved again itself, with them encrypted.
    void SaveLoadedConfiguration(ServerConfigFile const& row, CDatabase& database);
    // Saves the configuration over the file of the configuration folder,
    // atomically; false (logged) when it could not.
    bool SaveConfigurationAs(char const* fileName, CDatabase& database);
    // Loads or makes the password master key file before any configuration
    // loads, and says at start when a key was made anew or a damaged one set
    // aside. False, with the start error naming the file, when the key file
    // is there but cannot be read, or a new key cannot be stored: every
    // password would otherwise be encrypted under a key that is lost.
    bool CheckPasswordMasterKey();
    // The start error for a server whose stored key or certificate file is
    // there but cannot be used; nothing when it failed otherwise.
    void SetCertificateStartError(TcpServerWithCertificateAndKey const& server);
    // Renames a configuration file that is not valid out of the way, never
    // over another file; false (and the start error set) when it cannot.
    bool KeepInvalidConfigurationFile(std::string const& path);
    std::string m_StartError;
    std::map<std::string, std::string> m_FailedSavesAtStop;
    // Reads the known logon addresses of an earlier run at the start; a
    // damaged file is kept aside (and never written over when it cannot be).
    void LoadKnownLogonAddresses();
    std::string KnownLogonAddressesPath() const;
    // Under the lock: the changes of the known addresses the file holds, and
    // why its last write failed (empty: it did not).
    std::mutex m_KnownAddressesFileLock;
    unsigned long long m_nKnownAddressesSaved = 0;
    std::string m_KnownAddressesSaveFailure;
    bool m_bKnownAddressesFileBlocked = false;
    // One round of the shut-down wait of a TCP server that still runs;
    // running is cleared once its socket thread has ended.
    void WaitForServerShutdown(char const* text, CZVTcpServer* server, bool& running);
    // Deletes a TCP server whose socket thread has ended, its handle cut off
    // first, and clears the pointer.
    template <class TcpServerType>
    void DeleteStoppedServer(TcpServerType*& server);
    std::unique_ptr<CDatabase> NewDatabase();
    // The new installation's default file (found tells whether it is
    // there; log says where it was looked for).
    std::string FindNewInstallDefault(bool& found, bool log);
    // Sets and logs the start error of a default that did not load whole;
    // false then.
    bool SetNewInstallDefaultStartError(std::string const& file, bool loaded, CDatabase const& database);
    // Reads the default into a scratch database outside the root; false
    // (with the start error) when it does not load whole.
    bool CheckNewInstallDefault();
    void QueueEvent(bool tracking, uint16_t severity, uint8_t category, CClientAccessContext const* client,
                    CZVModule const& module, uint32_t id, va_list args);

    std::string m_EventSourceName;
    CDataFormatSettings m_ServerDataFormatSettings;
    int m_DriverLogLevel = 0;
    DriverHostInformation m_HostInformation;
    CZVTimestamp m_ServerStartTimestamp;
    std::unique_ptr<ServerStateManager> m_pStateManager;
    ZVUserAuthentication m_UserAuthentication;
    // Read by every link thread, changed by a security change.
    std::atomic<uint8_t> m_ServerAuthMethods {0};
    CZVTcpServer* m_pTcpServer = nullptr;
    // The handles of the servers of links (AddLinkServer), by server.
    std::mutex m_LinkServersLock;
    std::map<void const*, std::shared_ptr<CZVTcpServerHandle>> m_LinkServers;
    bool m_bUseNewInstallDefault = false;
    bool m_bForceGuestLogon = false;
    bool m_bRecordFailedLoginPassword = false;
    // Logon of native links.
    bool m_bAllowCleartextLogon = false;
    int64_t m_ServerLogTotalSize = 2097152;
    int64_t m_EventLogRecordLimit = 5000;
    CDriverManager* m_pDriverManager;
    CWorkQueueRequestThread m_WorkQueue;
    CLogonCheckPool m_LogonQueue;
    std::atomic<uint64_t> m_LinkMemoryHeld {0};
    std::atomic<uint64_t> m_LinkMemoryLimit {DefaultLinkMemoryLimit};
    std::atomic<uint32_t> m_PreparedStatementsHeld {0};
    std::atomic<uint32_t> m_PreparedStatementsPerLink {PreparedStatementLimits {}.m_PerLink};
    std::atomic<uint32_t> m_PreparedStatementsAll {PreparedStatementLimits {}.m_All};
    CZVCriticalSection m_LogonQueueLock;
    bool m_bLogonQueueStopped = false;
    void StopLogonQueue();
    CZVCriticalSection m_SecurityLock;
    CZVRefCount m_RequestEOFExceptionCount;
    CZVRefCount m_RequestExceptionCount;
    CZVRefCount m_LogonFailCount;
    CDatabase* m_pDatabase = nullptr;
    bool m_bTestAuthenticationDelay = false;
    bool m_bEnforceRequestTypes = true;
    uint16_t m_TestModeDisconnectRequestType = 0;
    uint16_t m_ServerLinkVersion = ServerLinkVersion;
    COutputLog* m_pLogFile = nullptr;
    // What StartServer makes and StopAndDeleteServer deletes.
    DatabaseParameters m_DatabaseParameters;
    CSecuritySettings m_SecuritySettings;
    std::unique_ptr<CEventLogStore> m_pEventLogStore;
    CEventThread* m_pEventThread = nullptr;
    CTcpServer* m_pNativeServer = nullptr;
    // OPC UA server
    OpcUAServer* m_pOpcUAServer = nullptr;
    std::unique_ptr<CDatabase> m_pOwnedDatabase;
    COutputLogToFile* m_pServerLogFile = nullptr;
    int m_TestAuthenticationAvailable = -1;
    // The password checks side by side follow the PAM helpers' (set by
    // StartUserAuthentication; read under m_LogonQueueLock).
    bool m_bLogonChecksFollowHelpers = false;
    mutable CZVCriticalSection m_LastLinkErrorLock;
    char m_szLastLinkError[LastLinkErrorSize] {};
    // Read by every link thread.
    std::atomic<long long> m_ClientKeepAliveIntervalMs {0};
};
