#pragma once

// The OPC UA binary TCP server "UALink": one per server process, listening
// on its own port. It owns the endpoint list and application description
// that discovery returns, the server certificate "OpcUAServer" (through its
// base), the namespace table (0 the standard model, 1 the tag database, 2
// diagnostics), the session table and the server diagnostics summary. Each
// accepted connection becomes an OpcUAClientLink on a worker thread; the
// socket thread removes idle sessions about once a second.
//
// Threads: the socket thread accepts and runs the idle check; the worker
// threads run links and services, which create, find and delete sessions.
// The session lock guards the session table, the session and link numbers
// and the session counters of the summary.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OpcUAArray.h"
#include "OpcUACertificateTrust.h"
#include "OpcUAStructures.h"
#include "TcpServerWithCertificateAndKey.h"
#include "ZVCriticalSection.h"
#include "ZVServerExport.h"
#include "ZVTimestamp.h"

class CTextOutput;
class OpcUANamespace;
class OpcUASession;
class OpcUAService;
class OpcUASubscription;
class OpcUAVariant;
class TagDatabaseSummary;
class OpcUABrowseResult;

class SERVER_API OpcUAServer : public TcpServerWithCertificateAndKey {
public:
    static constexpr uint16_t DefaultPort = 20296;
    static constexpr unsigned MaxSessionTimeoutMs = 600000;
    // The socket-thread event a queued Publish raises.
    static constexpr int PublishRequestQueuedEvent = 1;
    // Test modes: answer the request of a data type with an ERR or a fault.
    enum TestMode : unsigned { TestModeOff = 0, TestModeERR = 1, TestModeServiceFault = 2 };

    static constexpr char const* StandardNamespaceUri = "http://opcfoundation.org/UA/";
    static constexpr char const* DiagnosticsNamespaceUri = "http://www.velmarck.com/VelmarckSCADA/Diag";
    static constexpr char const* ProductUri = "urn:VelmarckSoftware:VelmarckSCADA";
    static constexpr char const* ApplicationName = "Velmarck SCADA";
    // The policy id of the None endpoint's user-name token policy that
    // encrypts with Basic256Sha256 (the first one, "username", with Basic256).
    static constexpr char const* SecondUserNamePolicyId = "username_basic256sha256";
    static constexpr char const* TransportProfileUri =
        "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";

    OpcUAServer(COutputLog* log, unsigned short port, bool allowWeakSecurityPolicies, CServer* server);
    // Stops the socket thread before the tables go.
    ~OpcUAServer() override;

    // Host name, start time, URLs and URIs, then the certificate; false when
    // the certificate cannot be had.
    bool InitialiseOpcUAServer(CZVFilePath const& folder);

    // --- discovery
    void GetServerEndPoints(OpcUAArray<OpcUATypeEndpointDescription>& endpoints) const;
    void GetServerApplicationDescription(OpcUATypeApplicationDescription& description) const;
    // The DER bytes of the server certificate.
    void GetServerPublicCertificate(OpcUAByteString& certificate) const;

    // --- namespaces
    OpcUANamespace* FindNamespace(unsigned short index) const;
    void GetServerNamespaceNames(OpcUAVariant& value) const;
    void GetServerConfigurationServerCapabilities(OpcUAVariant& value) const;

    // --- sessions
    // A new session with one reference for the table and one for the
    // caller.
    OpcUASession* CreateSession(OpcUAString const& sessionName, OpcUATypeApplicationDescription const& client,
                                OpcUAString const& serverUri, OpcUAString const& endpointUrl,
                                unsigned requestedTimeoutMs);
    // The session of an authentication token with a reference for the
    // caller; null for an unknown token.
    OpcUASession* FindSession(OpcUANodeId const& token);
    void DeleteSession(OpcUANodeId const& token);
    // Closes and removes every session whose client has been silent for
    // longer than its time-out.
    void DeleteIdleSessions();
    bool IsValidSessionId(unsigned sessionNumber);
    bool GetSessionClientName(unsigned sessionNumber, OpcUAString& name);
    // "%d OPC UA Sessions:" and one line per session; the session count.
    int DumpSessions(CTextOutput& out);

    // --- diagnostics namespace (OpcUAServerDiagnostics.cpp): the session and
    // subscription tables as values and browse results, each read under its
    // table's lock at the time of the call. Sessions are in number order,
    // subscriptions in id order; a member of -1 is the whole structure.
    void GetSessionDiagnosticsArrayValue(OpcUAVariant& value);
    bool GetSessionDiagnosticsValue(unsigned sessionNumber, int member, OpcUAVariant& value);
    void GetSubscriptionDiagnosticArray(OpcUAVariant& value);
    void GetSubscriptionDiagnosticArrayForSession(unsigned sessionNumber, OpcUAVariant& value);
    bool GetSubscriptionDiagnosticValue(unsigned id, int member, OpcUAVariant& value);
    void AddSessionObjectsToBrowseResult(OpcUABrowseResult& result);
    void AddSessionVariablesToBrowseResult(OpcUABrowseResult& result);
    void AddSubscriptionsToBrowseResult(OpcUABrowseResult& result);
    void AddSubscriptionsForSessionToBrowseResult(unsigned sessionNumber, OpcUABrowseResult& result);

    // --- summary and accessors
    // "OPC UA Server Endpoint", "OPC UA Server Active Links" and "OPC UA
    // Server Bad Requests".
    void GetTagDatabaseSummary(TagDatabaseSummary& summary);
    std::string const& GetApplicationUrn() const { return m_ApplicationUri; }
    std::string const& GetEndpointUrl() const { return m_EndpointUrl; }
    std::string const& GetHostName() const { return m_HostName; }
    CZVTimestamp const& GetServerStartTime() const { return m_ServerStartTime; }
    // A copy taken under the session lock.
    OpcUATypeServerDiagnosticsSummary GetServerDiagnosticsSummary();
    bool GetAllowWeakSecurityPolicies() const { return m_bAllowWeakSecurityPolicies; }
    // Client certificate trust (OpcUACertificateTrust.h); without it every
    // secure channel is refused.
    void SetCertificateTrust(std::unique_ptr<OpcUACertificateTrust> trust) { m_pCertificateTrust = std::move(trust); }
    OpcUACertificateTrust* GetCertificateTrust() const { return m_pCertificateTrust.get(); }
    CServer* GetServer() const { return m_pServer; }
    std::vector<std::string> const& GetNamespaceUris() const { return m_NamespaceUris; }

    // --- test hooks (conformance testing); false, nothing changed, for a
    // status code the stack does not know
    bool SetUATestModeResponseERR(int requestDataType, unsigned statusCode);
    bool SetUATestModeResponseServiceFault(int requestDataType, unsigned statusCode);
    void ClearUATestMode() { m_TestMode = TestModeOff; }
    unsigned GetUATestMode() const { return m_TestMode.load(); }
    unsigned GetUATestModeRequestDataType() const { return m_TestModeRequestDataType.load(); }
    unsigned GetUATestModeErrorResponse() const { return m_TestModeStatusCode.load(); }

    // --- socket thread
    // The listening sockets; a server built with port 0 then knows its port
    // and the endpoint URL names it.
    bool CreateSockets() override;
    void OnSocketThreadStart() override;
    long long GetNextSocketThreadTimeout(long long now) override;
    void OnSocketThreadTimeout() override;
    void OnSocketThreadEvent(int event) override;
    void OnSocketThreadExit() override;
    CZVTcpServerLink* OnAcceptConnection(TcpServerLinkCreateContext const& context) override;
    void OnLinkThreadStop(CZVTcpServerThread* worker) override;

    // --- subscriptions (OpcUAServerSubscriptions.cpp). Ids are server-wide
    // and never reused; the finders return a reference the caller releases.
    OpcUASubscription* CreateSubscription(OpcUANodeId const& sessionId, double publishingInterval,
                                          unsigned lifetimeCount, unsigned maxKeepAliveCount,
                                          unsigned maxNotificationsPerPublish, bool publishingEnabled,
                                          unsigned char priority);
    bool DeleteSubscription(unsigned id);
    // Deletes the subscription only when it belongs to the session.
    bool DeleteSessionSubscription(unsigned id, OpcUANodeId const& sessionId);
    void DeleteSubscriptionsAssociatedWithSession(OpcUANodeId const& sessionId);
    unsigned GetSessionSubscriptionCount(OpcUANodeId const& sessionId);
    OpcUASubscription* FindSubscription(unsigned id);
    // The subscription when it belongs to the session, else null.
    OpcUASubscription* FindSessionSubscription(unsigned id, OpcUANodeId const& sessionId);
    bool IsValidSubscriptionId(unsigned id);
    // Bad_SubscriptionIdInvalid unless the subscription belongs to the
    // session.
    uint32_t AcknowledgeSubscriptionNotification(OpcUATypeSubscriptionAcknowledgement const& ack,
                                                 OpcUANodeId const& sessionId);
    // Releases every subscription; the counters keep their values.
    void ClearSubscriptions();
    // The socket thread's subscription passes, under the subscription lock.
    long long GetSubscriptionsNextTimeout(long long now);
    void ProcessSubscriptionsTimeout(long long now);
    void ProcessSubscriptionsNewPublishRequest(long long now);
    // Sends a Publish response through a message to the link's thread.
    // returnTo, when given, gets the notification message back if the
    // response is never sent.
    void PostPublishResponse(unsigned linkId, uint32_t requestId, OpcUAService* publish, uint32_t serviceResult,
                             OpcUASubscription* returnTo = nullptr);
    // Tests take the Publish responses here instead of the links.
    using PublishResponseSink = std::function<void(unsigned linkId, uint32_t requestId, OpcUAService* publish,
                                                   uint32_t serviceResult)>;
    void SetPublishResponseSink(PublishResponseSink sink) { m_PublishResponseSink = std::move(sink); }
    long long GetClockNow() const { return m_Clock(); }

    // The clock of the idle check and of the subscriptions' intervals
    // (100-ns units, monotonic: no time of day); tests replace it.
    void SetClock(std::function<long long()> clock) { m_Clock = std::move(clock); }
    long long GetNextIdleSessionCheck() const { return m_NextIdleSessionCheck.load(); }

private:
    bool SetTestMode(TestMode mode, int requestDataType, unsigned statusCode);
    void FormatEndpointUrl();
    // The idle check's next time: now rounded up to the next whole second.
    static long long NextWholeSecond(long long now);

    bool m_bAllowWeakSecurityPolicies;
    // Client certificate trust
    std::unique_ptr<OpcUACertificateTrust> m_pCertificateTrust;
    std::string m_HostName;
    CZVTimestamp m_ServerStartTime;
    std::string m_EndpointUrl;
    std::string m_ApplicationUri;
    std::string m_ProductUri;
    OpcUANamespace* m_pNamespaceTagDatabase = nullptr;
    OpcUANamespace* m_pNamespaceServer = nullptr;
    OpcUANamespace* m_pNamespaceDiagnostics = nullptr;
    std::map<uint16_t, OpcUANamespace*> m_NamespaceMap;
    std::vector<std::string> m_NamespaceUris;
    uint32_t m_LastLinkId = 1000;
    // Each entry holds one reference.
    std::map<uint32_t, OpcUASession*> m_SessionMap;
    // The entry of the session with that authentication token; the caller
    // holds the session lock.
    std::map<uint32_t, OpcUASession*>::iterator FindSessionEntry(OpcUANodeId const& token);
    uint32_t m_LastSessionNumber = 0;
    CZVCriticalSection m_SessionLock;
    std::atomic<long long> m_NextIdleSessionCheck {CZVTimestamp::Never};
    OpcUATypeServerDiagnosticsSummary m_DiagnosticsSummary;
    std::atomic<unsigned> m_TestMode {TestModeOff};
    std::atomic<unsigned> m_TestModeRequestDataType {0};
    std::atomic<unsigned> m_TestModeStatusCode {0};
    std::function<long long()> m_Clock;
    // Subscription table: each entry holds one reference.
    std::map<uint32_t, OpcUASubscription*> m_SubscriptionMap;
    uint32_t m_LastSubscriptionId = 0;
    CZVCriticalSection m_SubscriptionLock;
    PublishResponseSink m_PublishResponseSink;
};
