#include "OpcUAServer.h"

#include <algorithm>
#include <cstdio>

#include "CertificateAndKey.h"
#include "OpcUABrowseResult.h"
#include "OpcUAClientLink.h"
#include "OpcUALookupStatusCode.h"
#include "OpcUANamespace.h"
#include "OpcUANamespaceTagDatabase.h"
// OPC UA address space
#include "OpcUANamespaceServer.h"
// The sessions and subscriptions as nodes of namespace 2.
#include "OpcUANamespaceDiagnostics.h"
#include "OpcUASession.h"
#include "OpcUAVariant.h"
#include "OutputLog.h"
#include "Server.h"
#include "ServerStateManager.h"
#include "TagDatabaseSummary.h"
#include "TextOutput.h"
#include "X509Certificate.h"
#include "ZVHostInformation.h"
#include "ZVMonotonicClock.h"
#include "ZVScopedLock.h"
#include "ZVTcpServerLink.h"
#include "ZVTimestamp.h"

#include <openssl/x509.h>

namespace {

// The four policies always offered, and the two deprecated ones that
// argument 22 adds, in the order of the endpoint list.
struct OpcUAEndpointRow {
    int32_t m_SecurityMode;
    char const* m_SecurityPolicyUri;
    uint8_t m_SecurityLevel;
    char const* m_UserNamePolicyUri;
    bool m_Weak;
    // A second user-name token policy, or null: on the None endpoint,
    // Basic256Sha256 for clients that no longer speak the deprecated
    // Basic256.
    char const* m_SecondUserNamePolicyUri;
};

constexpr char const* kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
constexpr char const* kPolicyBasic128Rsa15 = "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15";
constexpr char const* kPolicyBasic256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256";
constexpr char const* kPolicyBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
constexpr char const* kPolicyAes128 = "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep";
constexpr char const* kPolicyAes256 = "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss";

// The None endpoint still encrypts user-name passwords, with Basic256's
// RSA-OAEP-SHA1 under either of its two policies.
constexpr OpcUAEndpointRow kEndpointRows[] = {
    {1, kPolicyNone, 0, kPolicyBasic256, false, kPolicyBasic256Sha256},
    {3, kPolicyBasic128Rsa15, 1, kPolicyBasic256, true, nullptr},
    {3, kPolicyBasic256, 2, kPolicyBasic256, true, nullptr},
    {3, kPolicyBasic256Sha256, 4, kPolicyBasic256Sha256, false, nullptr},
    {3, kPolicyAes128, 3, kPolicyAes128, false, nullptr},
    {3, kPolicyAes256, 5, kPolicyAes256, false, nullptr},
};

constexpr long long kOneSecond = 10000000;

// The clock of the idle check and the subscriptions' intervals: monotonic,
// so that a wall clock set back stops no publishing.
long long OpcUAServerClockNow()
{
    return CZVMonotonicClock::NowValue();
}

// "http://host" of a URI "http://host/path...".
std::string SchemeAndHost(std::string const& uri)
{
    size_t const start = uri.find("://");
    size_t const slash = uri.find('/', start == std::string::npos ? 0 : start + 3);
    return slash == std::string::npos ? uri : uri.substr(0, slash);
}

} // namespace

OpcUAServer::OpcUAServer(COutputLog* log, unsigned short port, bool allowWeakSecurityPolicies, CServer* server)
    : TcpServerWithCertificateAndKey(log, "UALink", port, server),
      m_bAllowWeakSecurityPolicies(allowWeakSecurityPolicies), m_Clock(OpcUAServerClockNow)
{
    // Created in the order tag database, server, diagnostics; the URI array
    // is then filled in index order from the map.
    std::string tagDatabaseUri = OpcUANamespaceTagDatabase::kNamespaceUri;
    if (server != nullptr && server->GetTagDatabase() != nullptr) {
        auto* tags = new OpcUANamespaceTagDatabase(*server->GetTagDatabase());
        // A standby passes its clients' value writes to the main server, as
        // it does with the native control requests.
        tags->SetTagWriteRouter(&server->GetServerStateManager());
        m_pNamespaceTagDatabase = tags;
    } else
        m_pNamespaceTagDatabase = new OpcUANamespace(tagDatabaseUri);
    m_pNamespaceServer = new OpcUANamespaceServer(this);
    m_pNamespaceDiagnostics = new OpcUANamespaceDiagnostics(SchemeAndHost(tagDatabaseUri) + "/VelmarckSCADA/Diag", this);
    m_NamespaceMap[1] = m_pNamespaceTagDatabase;
    m_NamespaceMap[0] = m_pNamespaceServer;
    m_NamespaceMap[2] = m_pNamespaceDiagnostics;
    for (auto const& [index, ns] : m_NamespaceMap)
        m_NamespaceUris.push_back(ns->GetNamespaceUri());
}

OpcUAServer::~OpcUAServer()
{
    StopTcpServer();
    // Subscriptions left by a socket thread that never ran; their items'
    // nodes belong to the namespaces deleted below.
    ClearSubscriptions();
    for (auto const& [number, session] : m_SessionMap)
        session->Release();
    m_SessionMap.clear();
    delete m_pNamespaceDiagnostics;
    delete m_pNamespaceServer;
    delete m_pNamespaceTagDatabase;
}

bool OpcUAServer::InitialiseOpcUAServer(CZVFilePath const& folder)
{
    m_HostName = CZVHostInformation().GetHostName();
    m_ServerStartTime = CZVTimestamp::UTCNow();
    FormatEndpointUrl();
    char text[256];
    std::snprintf(text, sizeof text, "urn:%s:VelmarckSoftware:VelmarckSCADA", m_HostName.c_str());
    m_ApplicationUri = text;
    m_ProductUri = ProductUri;
    return InitialiseServerCertificate(folder, "OpcUAServer", "OPC UA Server", m_ApplicationUri.c_str());
}

void OpcUAServer::FormatEndpointUrl()
{
    char text[256];
    std::snprintf(text, sizeof text, "opc.tcp://%s:%hu", m_HostName.c_str(), m_nPort);
    m_EndpointUrl = text;
}

// ---- discovery

void OpcUAServer::GetServerEndPoints(OpcUAArray<OpcUATypeEndpointDescription>& endpoints) const
{
    OpcUATypeApplicationDescription application;
    GetServerApplicationDescription(application);
    OpcUAByteString certificate;
    GetServerPublicCertificate(certificate);
    // Anonymous sessions log on as the guest: the policy is offered only
    // while guest logon is allowed (-guest, or a Guest in the rights).
    bool const anonymousAccepted =
        m_pServer != nullptr && (m_pServer->GetServerAuthMethods() & CServer::AuthGuest) != 0;
    for (OpcUAEndpointRow const& row : kEndpointRows) {
        if (row.m_Weak && !m_bAllowWeakSecurityPolicies)
            continue;
        OpcUATypeEndpointDescription endpoint;
        endpoint.m_EndpointUrl = OpcUAString(m_EndpointUrl);
        endpoint.m_Server = application;
        endpoint.m_ServerCertificate = certificate;
        endpoint.m_SecurityMode = row.m_SecurityMode;
        endpoint.m_SecurityPolicyUri = OpcUAString(row.m_SecurityPolicyUri);
        if (anonymousAccepted) {
            OpcUAUserTokenPolicy anonymous;
            anonymous.SetAnonymous();
            endpoint.m_UserIdentityTokens.push_back(std::move(anonymous));
        }
        OpcUAUserTokenPolicy userName;
        userName.SetUsername(OpcUAString(row.m_UserNamePolicyUri));
        endpoint.m_UserIdentityTokens.push_back(std::move(userName));
        if (row.m_SecondUserNamePolicyUri != nullptr) {
            OpcUAUserTokenPolicy second;
            second.SetUsername(OpcUAString(row.m_SecondUserNamePolicyUri));
            second.m_PolicyId = OpcUAString(SecondUserNamePolicyId);
            endpoint.m_UserIdentityTokens.push_back(std::move(second));
        }
        endpoint.m_TransportProfileUri = OpcUAString(TransportProfileUri);
        endpoint.m_SecurityLevel = row.m_SecurityLevel;
        endpoints.push_back(std::move(endpoint));
    }
}

void OpcUAServer::GetServerApplicationDescription(OpcUATypeApplicationDescription& description) const
{
    description = OpcUATypeApplicationDescription();
    description.m_ApplicationUri = OpcUAString(m_ApplicationUri);
    description.m_ProductUri = OpcUAString(m_ProductUri);
    description.m_ApplicationName = OpcUALocalizedText(OpcUAString("en"), OpcUAString(ApplicationName));
    description.m_ApplicationType = 0;
    description.m_DiscoveryUrls = {OpcUAString(m_EndpointUrl)};
}

void OpcUAServer::GetServerPublicCertificate(OpcUAByteString& certificate) const
{
    certificate.SetNull();
    if (m_pCertificate == nullptr || m_pCertificate->GetPublicCertificate().GetX509() == nullptr)
        return;
    X509* x509 = m_pCertificate->GetPublicCertificate().GetX509();
    int const length = i2d_X509(x509, nullptr);
    if (length <= 0)
        return;
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* out = der.data();
    i2d_X509(x509, &out);
    certificate.SetBytes(std::move(der));
}

// ---- namespaces

OpcUANamespace* OpcUAServer::FindNamespace(unsigned short index) const
{
    auto const found = m_NamespaceMap.find(index);
    return found == m_NamespaceMap.end() ? nullptr : found->second;
}

void OpcUAServer::GetServerNamespaceNames(OpcUAVariant& value) const
{
    std::vector<OpcUAVariant> names;
    for (std::string const& uri : m_NamespaceUris) {
        names.emplace_back();
        names.back().SetString(uri);
    }
    value.SetArray(OpcUAVariant::TypeString, std::move(names));
}

void OpcUAServer::GetServerConfigurationServerCapabilities(OpcUAVariant& value) const
{
    std::vector<OpcUAVariant> capabilities(2);
    capabilities[0].SetString("DA");
    capabilities[1].SetString("HD");
    value.SetArray(OpcUAVariant::TypeString, std::move(capabilities));
}

// ---- sessions

OpcUASession* OpcUAServer::CreateSession(OpcUAString const& sessionName,
                                         OpcUATypeApplicationDescription const& client,
                                         OpcUAString const& serverUri, OpcUAString const& endpointUrl,
                                         unsigned requestedTimeoutMs)
{
    CZVScopedLock lock(m_SessionLock);
    unsigned const number = ++m_LastSessionNumber;
    std::string name = sessionName.GetString();
    if (name.empty())
        name = "OpcUA_" + std::to_string(number);
    unsigned const timeout = std::min(requestedTimeoutMs, MaxSessionTimeoutMs);
    auto* session = new OpcUASession(this, number, name, client, serverUri, endpointUrl, timeout);
    session->AddRef();
    m_SessionMap[number] = session;
    m_DiagnosticsSummary.m_CurrentSessionCount = static_cast<uint32_t>(m_SessionMap.size());
    ++m_DiagnosticsSummary.m_CumulatedSessionCount;
    session->AddRef();
    return session;
}

std::map<uint32_t, OpcUASession*>::iterator OpcUAServer::FindSessionEntry(OpcUANodeId const& token)
{
    // Tokens are random byte strings; the table is small.
    if (token.GetIdentifierType() != OpcUANodeId::IdentifierByteString)
        return m_SessionMap.end();
    return std::find_if(m_SessionMap.begin(), m_SessionMap.end(), [&](auto const& entry) {
        return entry.second->GetSessionAuthenticationToken() == token;
    });
}

OpcUASession* OpcUAServer::FindSession(OpcUANodeId const& token)
{
    CZVScopedLock lock(m_SessionLock);
    auto const found = FindSessionEntry(token);
    if (found == m_SessionMap.end())
        return nullptr;
    found->second->AddRef();
    return found->second;
}

void OpcUAServer::DeleteSession(OpcUANodeId const& token)
{
    OpcUASession* session = nullptr;
    {
        CZVScopedLock lock(m_SessionLock);
        auto const found = FindSessionEntry(token);
        if (found != m_SessionMap.end()) {
            session = found->second;
            m_SessionMap.erase(found);
        }
        m_DiagnosticsSummary.m_CurrentSessionCount = static_cast<uint32_t>(m_SessionMap.size());
    }
    if (session != nullptr)
        session->Release();
    // No service can transfer them: a session's subscriptions go with it.
    DeleteSubscriptionsAssociatedWithSession(token);
}

void OpcUAServer::DeleteIdleSessions()
{
    CZVTimestamp const now(m_Clock());
    std::vector<OpcUASession*> removed;
    {
        CZVScopedLock lock(m_SessionLock);
        for (auto it = m_SessionMap.begin(); it != m_SessionMap.end();) {
            OpcUASession* session = it->second;
            if (!session->HasSessionExpired(now)) {
                ++it;
                continue;
            }
            // A session never activated (a client that left after
            // CreateSession, or a flood of them) belongs to no logon: its
            // line is summed up with those of links that never logged on.
            if (session->GetSessionState() == OpcUASession::Created)
                PrintSummedLine("Delete expired session %u (never activated)", it->first);
            else
                PrintLog("Delete expired session %u", it->first);
            session->CloseSession();
            removed.push_back(session);
            it = m_SessionMap.erase(it);
            ++m_DiagnosticsSummary.m_SessionTimeoutCount;
        }
        m_DiagnosticsSummary.m_CurrentSessionCount = static_cast<uint32_t>(m_SessionMap.size());
    }
    // Released outside the lock: the last reference may go here. The
    // subscription lock comes before the session lock, so the sessions'
    // subscriptions go only now.
    for (OpcUASession* session : removed) {
        DeleteSubscriptionsAssociatedWithSession(session->GetSessionAuthenticationToken());
        session->Release();
    }
}

bool OpcUAServer::IsValidSessionId(unsigned sessionNumber)
{
    CZVScopedLock lock(m_SessionLock);
    return m_SessionMap.count(sessionNumber) != 0;
}

bool OpcUAServer::GetSessionClientName(unsigned sessionNumber, OpcUAString& name)
{
    CZVScopedLock lock(m_SessionLock);
    auto const found = m_SessionMap.find(sessionNumber);
    if (found == m_SessionMap.end())
        return false;
    name = found->second->GetSessionDiagnostics().m_ClientDescription.m_ApplicationUri;
    return true;
}

int OpcUAServer::DumpSessions(CTextOutput& out)
{
    CZVScopedLock lock(m_SessionLock);
    int const count = static_cast<int>(m_SessionMap.size());
    out.Print("%d OPC UA Sessions:", count);
    out.PrintLine();
    out.AdjustIndent(1);
    for (auto const& [number, session] : m_SessionMap) {
        int const state = session->GetSessionState();
        out.Print("%d) SessionName ", static_cast<int>(number));
        out.Print("%s", session->GetSessionDiagnostics().m_SessionName.GetString().c_str());
        out.Print(", State %d (%s)", state, OpcUASession::GetSessionStateText(state));
        out.PrintLine();
    }
    out.AdjustIndent(-1);
    return count;
}

// ---- summary and test hooks

void OpcUAServer::GetTagDatabaseSummary(TagDatabaseSummary& summary)
{
    CZVScopedLock lock(m_Lock);
    summary.AddComment("OPC UA Server Endpoint", m_EndpointUrl.c_str());
    summary.AddCounterValue("OPC UA Server Active Links", static_cast<unsigned>(m_Links.size()));
    summary.AddCounterValue("OPC UA Server Bad Requests", static_cast<unsigned>(GetProtocolErrorCount()));
}

OpcUATypeServerDiagnosticsSummary OpcUAServer::GetServerDiagnosticsSummary()
{
    // The subscription counters are kept under the subscription lock.
    CZVScopedLock subscriptions(m_SubscriptionLock);
    CZVScopedLock lock(m_SessionLock);
    return m_DiagnosticsSummary;
}

bool OpcUAServer::SetTestMode(TestMode mode, int requestDataType, unsigned statusCode)
{
    if (OpcUALookupStatusCode(statusCode) == nullptr)
        return false;
    m_TestMode = TestModeOff;
    m_TestModeRequestDataType = static_cast<unsigned>(requestDataType);
    m_TestModeStatusCode = statusCode;
    m_TestMode = mode;
    return true;
}

bool OpcUAServer::SetUATestModeResponseERR(int requestDataType, unsigned statusCode)
{
    return SetTestMode(TestModeERR, requestDataType, statusCode);
}

bool OpcUAServer::SetUATestModeResponseServiceFault(int requestDataType, unsigned statusCode)
{
    return SetTestMode(TestModeServiceFault, requestDataType, statusCode);
}

// ---- socket thread

long long OpcUAServer::NextWholeSecond(long long now)
{
    return (now / kOneSecond + 1) * kOneSecond;
}

bool OpcUAServer::CreateSockets()
{
    bool const created = TcpServerWithCertificateAndKey::CreateSockets();
    FormatEndpointUrl();
    return created;
}

void OpcUAServer::OnSocketThreadStart()
{
    m_NextIdleSessionCheck = NextWholeSecond(m_Clock() - 1);
}

long long OpcUAServer::GetNextSocketThreadTimeout(long long now)
{
    // The socket thread waits by the system clock, the idle check and the
    // subscriptions run by the server's clock: the time left is carried
    // over, so a server clock set apart from the system's still wakes the
    // thread when its next time-out is due.
    long long const clock = m_Clock();
    long long const next = std::min(m_NextIdleSessionCheck.load(), GetSubscriptionsNextTimeout(clock));
    long long const summary = TcpServerWithCertificateAndKey::GetNextSocketThreadTimeout(now);
    if (next == CZVTimestamp::Never)
        return summary;
    return std::min(summary, next <= clock ? now : now + (next - clock));
}

void OpcUAServer::OnSocketThreadTimeout()
{
    long long const now = m_Clock();
    if (now >= m_NextIdleSessionCheck.load()) {
        DeleteIdleSessions();
        // The next check is at the next whole second after now, so an idle
        // server wakes about once a second however late this pass ran.
        m_NextIdleSessionCheck = NextWholeSecond(now);
    }
    ProcessSubscriptionsTimeout(now);
    // The summary of refused links.
    TcpServerWithCertificateAndKey::OnSocketThreadTimeout();
}

void OpcUAServer::OnSocketThreadEvent(int event)
{
    // A Publish was queued: Late subscriptions answer it. Other events are
    // ignored.
    if (event == PublishRequestQueuedEvent)
        ProcessSubscriptionsNewPublishRequest(m_Clock());
}

void OpcUAServer::OnSocketThreadExit()
{
    ClearSubscriptions();
    TcpServerWithCertificateAndKey::OnSocketThreadExit();
}

CZVTcpServerLink* OpcUAServer::OnAcceptConnection(TcpServerLinkCreateContext const& context)
{
    TcpServerLinkCreateContext numbered = context;
    {
        CZVScopedLock lock(m_SessionLock);
        numbered.m_nLinkId = ++m_LastLinkId;
    }
    return new OpcUAClientLink(numbered, this, numbered.m_nLinkId);
}

void OpcUAServer::OnLinkThreadStop(CZVTcpServerThread*) {}
