#pragma once

// An OPC UA session: created on one secure channel (the link that holds it)
// and entered in the server's session table under its number. Its
// authentication token, which every request of the session carries, is 32
// random bytes: knowing another session's number must not let a client act
// in that session. The
// session keeps the client's diagnostics (whose last contact time the idle
// check reads) and the queue of Publish requests waiting for notifications.
//
// Threads: services on the link's worker thread, the idle check and the
// subscriptions on the OPC UA server's socket thread. The reference count is
// atomic; the publish queue has its own lock; the state and the diagnostics
// are changed under the server's session lock or on the link's thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "OpcUAByteString.h"
#include "OpcUANodeId.h"
#include "OpcUAStructures.h"
#include "ZVCriticalSection.h"
#include "ZVRefCount.h"
#include "ZVServerExport.h"

class CZVTimestamp;
class OpcUAServer;
class OpcUAService;

class SERVER_API OpcUASession {
public:
    enum SessionState : int { Created = 0, Activated = 1, Closed = 2 };

    struct QueuedPublishRequest {
        uint32_t m_RequestId;
        // The link (secure channel) the request came on: its answer goes
        // there.
        unsigned m_LinkId;
        // The Publish service; holds one reference.
        OpcUAService* m_pService;
    };

    OpcUASession(OpcUAServer* server, unsigned sessionNumber, std::string const& name,
                 OpcUATypeApplicationDescription const& client, OpcUAString const& serverUri,
                 OpcUAString const& endpointUrl, unsigned timeoutMs);
    OpcUASession(OpcUASession const&) = delete;
    OpcUASession& operator=(OpcUASession const&) = delete;

    void AddRef() { m_RefCount.Increment(); }
    void Release()
    {
        if (m_RefCount.Decrement() == 0)
            delete this;
    }

    OpcUANodeId const& GetSessionAuthenticationToken() const { return m_AuthenticationToken; }
    unsigned GetSessionNumber() const { return m_Number; }
    // Bytes of the random authentication token.
    static constexpr unsigned AuthenticationTokenLength = 32;
    unsigned GetInactivityTimeout() const { return m_TimeoutMs; }
    SessionState GetSessionState() const { return m_State.load(); }
    static char const* GetSessionStateText(int state);
    unsigned GetClientLinkId() const { return m_ClientLinkId.load(); }
    OpcUATypeSessionDiagnostics& GetSessionDiagnostics() { return m_Diagnostics; }
    OpcUATypeSessionDiagnostics const& GetSessionDiagnostics() const { return m_Diagnostics; }

    // True when the client has been silent for longer than the time-out.
    bool HasSessionExpired(CZVTimestamp const& now) const;
    // A request of the session passed its checks: the last contact time
    // becomes now and the total request count grows.
    void NoteClientContact();
    // Keeps the link id; Created becomes Activated (true). In any other state
    // nothing else changes (false).
    bool ActivateSession(unsigned linkId);
    // Link id 0, state Closed.
    void CloseSession();

    // Queues the Publish (with a reference) of that link (0: the session's
    // current link) and wakes the server's socket thread so that the
    // subscriptions look for work.
    void QueuePublishRequest(unsigned requestId, OpcUAService* service, unsigned linkId = 0);
    bool IsPublishRequestQueued();
    // The oldest entry, removed; the caller checked IsPublishRequestQueued
    // and releases the service when done.
    QueuedPublishRequest DequeuePublishRequest();
    // Publish queue bound (OpcUASubscription*.cpp): beyond it the oldest
    // request is answered Bad_TooManyPublishRequests. TryDequeue takes the
    // oldest entry when there is one.
    static constexpr size_t MaxQueuedPublishRequests = 100;
    static constexpr uint32_t Bad_TooManyPublishRequests = 0x80780000;
    bool TryDequeuePublishRequest(QueuedPublishRequest& entry);
    // Releases every queued Publish unanswered: they came on a channel the
    // session has left.
    void DiscardQueuedPublishRequests();
    // Releases unanswered the queued Publish requests of a link that has
    // closed: nothing can reach the client through them.
    void DiscardQueuedPublishRequestsOf(unsigned linkId);

    // What ties the session to its client beyond one secure channel, for an
    // ActivateSession on a new channel: the application certificate of the
    // channel it was created on (DER; empty on a None channel), the last
    // server nonce sent to the client, which its next signature and
    // password cover, and who activated it (see OpcUAServiceActivateSession).
    void SetClientCertificate(std::string der);
    std::string GetClientCertificate() const;
    void SetLastServerNonce(OpcUAByteString const& nonce);
    OpcUAByteString GetLastServerNonce() const;
    void SetUserIdentity(std::string identity);
    std::string GetUserIdentity() const;

    // Continuation points (Browse, HistoryRead) are valid once, and only in
    // the session that gave them out: the client gets a number, unique in
    // the process, and the session keeps the point's contents under it until
    // the point is used or released, so what a point continues is never read
    // from the client's bytes. Beyond MaxContinuationPoints outstanding, the
    // oldest are forgotten.
    static constexpr size_t MaxContinuationPoints = 1000;
    // The point to give the client for contents.
    OpcUAByteString IssueContinuationPoint(OpcUAByteString const& contents);
    // The contents of a point this session gave out and that was neither
    // used nor released; the point is used up. False for any other.
    bool TakeContinuationPoint(OpcUAByteString const& point, OpcUAByteString& contents);

private:
    // Releases the services still queued.
    ~OpcUASession();

    OpcUAServer* m_pServer;
    unsigned m_Number;
    OpcUANodeId m_AuthenticationToken;
    unsigned m_TimeoutMs;
    std::atomic<SessionState> m_State {Created};
    std::atomic<unsigned> m_ClientLinkId {0};
    // The last contact on the monotonic clock, for the idle check on
    // another thread (the diagnostics hold its time of day).
    std::atomic<int64_t> m_LastContactTime;
    CZVRefCount m_RefCount;
    std::deque<QueuedPublishRequest> m_PublishQueue;
    CZVCriticalSection m_PublishQueueLock;
    // Guards the three below: two channels may activate the session at once.
    mutable CZVCriticalSection m_ClientLock;
    std::string m_ClientCertificate;
    OpcUAByteString m_LastServerNonce;
    std::string m_UserIdentity;
    OpcUATypeSessionDiagnostics m_Diagnostics;
    // The contents of the outstanding continuation points by number (the
    // oldest first).
    std::map<uint64_t, OpcUAByteString> m_ContinuationPoints;
    CZVCriticalSection m_ContinuationPointLock;
};
