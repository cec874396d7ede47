/*
 * Holds what the server keeps for one client between requests: a random token, the state, the idle
 * clock, queued Publish requests and continuation points. A Publish request enters a bounded queue
 * together with a reference on its service; whoever takes the entry out takes over that reference
 * and has to release it. Continuation points go out as a bare number and come back once, in
 * exchange for the contents stored under it. The queue, the client's data and the continuation
 * points have a lock each, and services are released outside the queue's lock.
 */
#include "OpcUASession.h"

#include "OpcUAServer.h"
#include "OpcUAService.h"
#include "ZVMonotonicClock.h"
#include "ZVScopedLock.h"
#include "ZVTimestamp.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

// Throws when no random bytes are to be had, so a session without a random token never comes into
// being. The idle time counts from here: a client that creates a session and then stays silent
// expires as well.
OpcUASession::OpcUASession(OpcUAServer* server, unsigned sessionNumber, std::string const& name,
                           OpcUATypeApplicationDescription const& client, OpcUAString const& serverUri,
                           OpcUAString const& endpointUrl, unsigned timeoutMs)
    : m_pServer(server), m_Number(sessionNumber), m_TimeoutMs(timeoutMs),
      m_Diagnostics(OpcUAString(name), client, serverUri, endpointUrl)
{
    OpcUAByteString random;
    if (!random.SetRandomBytes(AuthenticationTokenLength))
        throw std::runtime_error("no random bytes for a session's authentication token");
    std::vector<uint8_t> const& bytes = random.GetBytes();
    m_AuthenticationToken = OpcUANodeId::FromByteString(0, std::string(bytes.begin(), bytes.end()));
    // The diagnostics get an id made from the number, SessionObj.7 for session 7, and not the
    // token, which would let a reader of them act in this session.
    m_Diagnostics.SetSessionId(OpcUANodeId(2, "SessionObj." + std::to_string(sessionNumber)));
    m_Diagnostics.m_ActualSessionTimeout = static_cast<double>(timeoutMs);
    m_LastContactTime = CZVMonotonicClock::NowValue();
}

OpcUASession::~OpcUASession()
{
    // No lock is needed: Release deletes the session with its last reference, so no other holder
    // is left.
    for (QueuedPublishRequest const& entry : m_PublishQueue)
        entry.m_pService->Release();
}

char const* OpcUASession::GetSessionStateText(int state)
{
    switch (state) {
    case Created:
        return "Created";
    case Activated:
        return "Activated";
    case Closed:
        return "Closed";
    default:
        return "Unknown";
    }
}

bool OpcUASession::HasSessionExpired(CZVTimestamp const& now) const
{
    // Both times count units of 100 ns, and now must come from the monotonic clock too. A time-out
    // of 60000 ms is 600000000 units; a silence of exactly that length has not expired yet. The
    // cast comes before the product, which would overflow 32 bits from about 429 seconds on.
    return static_cast<long long>(m_TimeoutMs) * 10000 < now.GetValue() - m_LastContactTime.load();
}

void OpcUASession::NoteClientContact()
{
    m_LastContactTime = CZVMonotonicClock::NowValue();
    m_Diagnostics.SetClientLastContactTime(CZVTimestamp::UTCNow().GetValue());
    ++m_Diagnostics.m_TotalRequestCount.m_TotalCount;
}

bool OpcUASession::ActivateSession(unsigned linkId)
{
    // Stored before the state is tested, so a session that is already activated moves to the new
    // link although the result is false.
    m_ClientLinkId = linkId;
    SessionState expected = Created;
    return m_State.compare_exchange_strong(expected, Activated);
}

void OpcUASession::CloseSession()
{
    m_ClientLinkId = 0;
    m_State = Closed;
}

void OpcUASession::QueuePublishRequest(unsigned requestId, OpcUAService* service, unsigned linkId)
{
    service->AddRef();
    if (linkId == 0)
        linkId = GetClientLinkId();
    QueuedPublishRequest dropped {0, 0, nullptr};
    {
        CZVScopedLock lock(m_PublishQueueLock);
        m_PublishQueue.push_back({requestId, linkId, service});
        // The 101st entry pushes out the first. It is only copied here and answered after the lock
        // is gone, so posting the answer does not hold up other users of the queue.
        if (m_PublishQueue.size() > MaxQueuedPublishRequests) {
            dropped = m_PublishQueue.front();
            m_PublishQueue.pop_front();
        }
    }
    // The queue is bounded: its oldest request is answered at once.
    if (dropped.m_pService != nullptr) {
        m_pServer->PostPublishResponse(dropped.m_LinkId, dropped.m_RequestId, dropped.m_pService,
                                       Bad_TooManyPublishRequests);
        dropped.m_pService->Release();
    }
    m_pServer->TriggerServerEvent(OpcUAServer::PublishRequestQueuedEvent);
}

bool OpcUASession::TryDequeuePublishRequest(QueuedPublishRequest& entry)
{
    // Test and removal share one lock, so a closing link that discards its requests cannot empty
    // the queue between them. On true the entry's reference passes to the caller; on false entry
    // is left as it was.
    CZVScopedLock lock(m_PublishQueueLock);
    if (m_PublishQueue.empty())
        return false;
    entry = m_PublishQueue.front();
    m_PublishQueue.pop_front();
    return true;
}

bool OpcUASession::IsPublishRequestQueued()
{
    CZVScopedLock lock(m_PublishQueueLock);
    return !m_PublishQueue.empty();
}

OpcUASession::QueuedPublishRequest OpcUASession::DequeuePublishRequest()
{
    CZVScopedLock lock(m_PublishQueueLock);
    QueuedPublishRequest entry = m_PublishQueue.front();
    m_PublishQueue.pop_front();
    return entry;
}

void OpcUASession::DiscardQueuedPublishRequests()
{
    std::deque<QueuedPublishRequest> discarded;
    {
        CZVScopedLock lock(m_PublishQueueLock);
        // The swap empties the queue in one step, and the releases then run without the lock.
        discarded.swap(m_PublishQueue);
    }
    for (QueuedPublishRequest const& entry : discarded)
        entry.m_pService->Release();
}

void OpcUASession::DiscardQueuedPublishRequestsOf(unsigned linkId)
{
    std::deque<QueuedPublishRequest> discarded;
    {
        CZVScopedLock lock(m_PublishQueueLock);
        // Stable, so the remaining requests stay in order of arrival and the front is still the
        // oldest. The result marks the end of those that stay: with links 5, 7, 5 and linkId 5 the
        // order becomes 7, 5, 5 and the last two go.
        auto const kept = std::stable_partition(m_PublishQueue.begin(), m_PublishQueue.end(),
                                                [&](QueuedPublishRequest const& entry) { return entry.m_LinkId != linkId; });
        discarded.assign(kept, m_PublishQueue.end());
        m_PublishQueue.erase(kept, m_PublishQueue.end());
    }
    for (QueuedPublishRequest const& entry : discarded)
        entry.m_pService->Release();
}

void OpcUASession::SetClientCertificate(std::string der)
{
    CZVScopedLock lock(m_ClientLock);
    m_ClientCertificate = std::move(der);
}

std::string OpcUASession::GetClientCertificate() const
{
    // Returned as a copy made under the lock, so another channel may replace the member while the
    // caller still uses its value.
    CZVScopedLock lock(m_ClientLock);
    return m_ClientCertificate;
}

void OpcUASession::SetLastServerNonce(OpcUAByteString const& nonce)
{
    CZVScopedLock lock(m_ClientLock);
    m_LastServerNonce = nonce;
}

OpcUAByteString OpcUASession::GetLastServerNonce() const
{
    CZVScopedLock lock(m_ClientLock);
    return m_LastServerNonce;
}

void OpcUASession::SetUserIdentity(std::string identity)
{
    CZVScopedLock lock(m_ClientLock);
    m_UserIdentity = std::move(identity);
}

std::string OpcUASession::GetUserIdentity() const
{
    CZVScopedLock lock(m_ClientLock);
    return m_UserIdentity;
}

namespace {

constexpr size_t kContinuationNumberSize = 8;
// Numbers of continuation points, shared by every session: one session's
// number is never another's.
std::atomic<uint64_t> s_LastContinuationPointNumber {0};

} // namespace

OpcUAByteString OpcUASession::IssueContinuationPoint(OpcUAByteString const& contents)
{
    uint64_t const number = ++s_LastContinuationPointNumber;
    {
        CZVScopedLock lock(m_ContinuationPointLock);
        m_ContinuationPoints.emplace(number, contents);
        // The map is ordered by number and the numbers grow, so begin() is the oldest point.
        while (m_ContinuationPoints.size() > MaxContinuationPoints)
            m_ContinuationPoints.erase(m_ContinuationPoints.begin());
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(kContinuationNumberSize);
    // Lowest byte first, as TakeContinuationPoint reads it: 258 becomes 2, 1 and six zeros.
    for (size_t i = 0; i < kContinuationNumberSize; ++i)
        bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return OpcUAByteString(std::move(bytes));
}

bool OpcUASession::TakeContinuationPoint(OpcUAByteString const& point, OpcUAByteString& contents)
{
    std::vector<uint8_t> const& bytes = point.GetBytes();
    // The bytes come from the client, so their count is checked before eight of them are read.
    if (point.IsNull() || bytes.size() != kContinuationNumberSize)
        return false;
    uint64_t number = 0;
    // Each byte is widened before the shift; as an int it could not be shifted by 32 bits or more.
    for (size_t i = 0; i < kContinuationNumberSize; ++i)
        number |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    CZVScopedLock lock(m_ContinuationPointLock);
    auto const found = m_ContinuationPoints.find(number);
    if (found == m_ContinuationPoints.end())
        return false;
    // Found, moved out and erased under one lock: of two requests with the same point only one
    // gets the contents.
    contents = std::move(found->second);
    m_ContinuationPoints.erase(found);
    return true;
}
