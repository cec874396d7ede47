#pragma once

// The multi-threaded TCP server on which every client connection runs. It is
// a socket thread that listens on one port (IPv4, and IPv6 when asked) and
// accepts connections; the subclass makes each one into a reference-counted
// CZVTcpServerLink (OnAcceptConnection), which is handed to a pool of
// CZVTcpServerThread workers holding at most a fixed number of links each.
// Other threads talk to a link only by posting CZVTcpServerLinkMessage
// objects, which the link's worker delivers.
//
// Threads: the accepting thread accepts, calls OnConnect, picks or creates
// the worker and stops the workers as it ends; each worker calls every other
// callback of its links; any thread may post or broadcast messages and call
// GetAllLinks / GetLinkCount.
//
// Locks: the server lock guards the links map and is never held together with
// a worker's lock. The workers list belongs to the accepting thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>

#include "ZVCriticalSection.h"
#include "ZVPlatformExport.h"
#include "ZVRefCount.h"
#include "ZVSocketThread.h"
#include "ZVTcpServerLink.h"

class COutputLog;
class CZVLinkLineSummary;
class CZVTcpServerThread;
class CZVTcpServerLinkMessage;
struct sockaddr;

class ZVPLATFORM_API CZVTcpServer : public CZVSocketThread {
public:
    // Bounds of the links one worker takes.
    static constexpr unsigned int MaxLinksPerThreadLimit = 64;

    // Links that have not logged on yet (see CZVTcpServerLink::SetLoggedOn)
    // cost the server a descriptor and a worker's slot each, and a client
    // needs no password to make them. A connection from an address that has
    // m_nMaxLinksPerAddress of them open is refused at once (its share). When
    // m_nMaxLinks are open in all, the new connection is taken and room is
    // made, so that a flood cannot hand the port to whoever filled it first.
    // Which link goes is decided by its rank (LinkRankOf: where the link
    // stands in its logon and what its client has proved, one table): no
    // stage a client reaches without a password the server accepted (its
    // connection, a Negotiate or Hello, a TLS handshake, a logon that waits
    // for its check or whose refusal waits out its delay) ranks above
    // another, so a flood that reaches a later stage for free takes no room
    // from a newcomer. Of the links that rank as anyone's, a link of the
    // address with the most links not logged on is closed (what it holds
    // beyond the others goes first), and of those the one silent longest:
    // silence counts from the later of the peer's last bytes and the
    // server's last answer (from its connection for a link that has said
    // nothing: one that has just connected is never closed before links
    // silent longer; bytes waiting unread count as sent); a link the server
    // owes an answer (CZVTcpServerLink::SetAnswerOwed, or whose bytes it is
    // handling) is not silent and goes after those that are, except that a
    // refused logon waiting out its delay is silent since its request. A
    // known client (IsKnownAddress: a password was accepted there lately,
    // which a flood cannot fake; counted by KnownClientKey, an IPv6 address
    // by its /64) keeps room for KnownLinksKeptPerClient of its links in
    // their logon's handshake or with a logon under way: they go after all
    // the others. What known clients keep is bounded: the clients of one
    // account (KnownAccount) together keep at most KnownLinksKeptPerAccount
    // links, and all known clients together at most half of m_nMaxLinks, so
    // that newcomers and the guest always have the other half; of the links
    // beyond a bound, those the server owes an answer and then those heard
    // from last are kept. Their other links rank as anyone's, so that an
    // account's logons buy its addresses' floods no room. A link whose
    // password is being checked right now is never closed for room: its
    // check cannot be taken back. Only when every link left is being checked
    // is the new connection refused. Links that have logged on are never
    // counted nor closed for room. A link that has not logged on m_nBoundMs
    // after it was accepted is closed, unless its logon is under way. 0
    // leaves the limit out.
    //
    // The partner server's address (IsPartnerAddress) is never refused: its
    // links are kept out of the count in all, never closed to make room for
    // other addresses, and at its share the oldest of its own makes room.
    //
    // Refusals and links closed to make room are not logged one by one (nor
    // are the connections taken while room is made): the first refusal and
    // the first room made of a minute are logged, and at the end of the
    // minute one line gives the counts and the busiest addresses. The lines
    // of the links that never log on (their connection, life, close reasons
    // and requests) are summed up the same way (CZVLinkLineSummary).
    struct LogonLimits {
        unsigned int m_nMaxLinks = 0;
        unsigned int m_nMaxLinksPerAddress = 0;
        long long m_nBoundMs = 0;
    };
    // Links in their logon a known client keeps room for, and the known
    // clients of one account together; all known clients keep room for at
    // most m_nMaxLinks / KnownLinksKeptShareDivisor (see LogonLimits).
    static constexpr size_t KnownLinksKeptPerClient = 4;
    static constexpr size_t KnownLinksKeptPerAccount = 16;
    static constexpr unsigned int KnownLinksKeptShareDivisor = 2;
    // The period of the summary of refusals, in ms.
    static constexpr long long RefusalSummaryMs = 60000;
    // Addresses named in a summary.
    static constexpr size_t RefusalSummaryAddresses = 5;

    // Where a link's pending logon is (CZVTcpServerLink::m_LogonCheck): its
    // check waits in a queue, runs, or has ended and its answer waits out a
    // refusal's delay.
    enum LogonCheck : int { LogonCheckWaiting = 0, LogonCheckRunning = 1, LogonCheckAnswered = 2 };

    // Where a link stands in its logon.
    enum class LogonStage : int {
        // Connected, no logon under way (it has said nothing, or its refused
        // logon has been answered).
        Connected,
        // Its logon's handshake has begun: a native Negotiate, an OPC UA Hello.
        Handshake,
        // Its TLS handshake is under way (CZVTcpServerLink::SetTlsHandshakeUnderWay).
        TlsHandshake,
        // Its logon waits for its password check.
        LogonWaiting,
        // Its refused logon waits out its delay.
        LogonRefused,
        // Its password is being checked right now.
        LogonChecking,
        Count
    };
    // What the link's client has proved.
    enum class ClientProof : int {
        // Nothing: anyone can make such a link.
        Nothing,
        // A password was accepted from its client lately (IsKnownAddress).
        KnownClient,
        // The link's own password was accepted (it has logged on).
        Password,
        Count
    };
    // How a full server treats the link when it makes room (see LogonLimits).
    enum class LinkRank : int {
        // As anyone's: of the address with the most links, the one silent
        // longest goes first.
        AsAnyones,
        // In the room its known client keeps, within the bounds of that room
        // (beyond them: as anyone's); after every link ranked as anyone's.
        KnownClientRoom,
        // Never closed for room: its check cannot be taken back.
        NeverClosed,
        // Not counted among the links that have not logged on.
        NotCounted
    };
    // The rank of each stage for what the client has proved: the one table
    // every choice of a link to close for room goes by.
    static LinkRank LinkRankOf(LogonStage stage, ClientProof proof);

    struct LinkEntry {
        // Holds one reference.
        CZVTcpServerLink* m_pLink = nullptr;
        CZVTcpServerThread* m_pWorker = nullptr;
    };

    // maxLinksPerThread is kept within 1..64. Port 0 lets the system choose
    // one (see GetPort after the start).
    CZVTcpServer(COutputLog* log, char const* linkName, unsigned short port, unsigned int maxLinksPerThread,
                 bool ipv6);
    ~CZVTcpServer() override;

    // The link factory, on the accepting thread. Null refuses the connection
    // (the descriptor is closed).
    virtual CZVTcpServerLink* OnAcceptConnection(TcpServerLinkCreateContext const& context) = 0;
    // After a link was given to a worker, or refused by OnConnect. Base: nothing.
    virtual void OnLinkAssignedToWorkerThread(CZVTcpServerLink* link);
    // On a worker thread as it ends, after its links were closed. Base: nothing.
    virtual void OnLinkThreadStop(CZVTcpServerThread* worker);

    bool CreateSockets() override;
    void OnSocketEvent(int socket) override;
    // Ends the workers left without links, all but the first of the list.
    void OnSocketThreadWake() override;
    long long GetNextSocketThreadTimeout(long long now) override;
    void OnSocketThreadTimeout() override;
    void OnSocketThreadExit() override;
    void OnSocketThreadStopped() override;

    // StartSocketThread / StopSocketThread.
    bool StartTcpServer();
    void StopTcpServer();
    // Level of links and workers created afterwards.
    void SetLogLevel(TcpServerLinkLogging level);
    // Any time: for the connections accepted afterwards.
    void SetLogonLimits(LogonLimits const& limits);
    LogonLimits GetLogonLimits();
    // The link has logged on or is leaving: it no longer counts (any thread).
    void ForgetLinkAwaitingLogon(CZVTcpServerLink* link);
    // Any thread: where the pending logon of the link is (see LogonCheck);
    // nothing when there is no such link.
    void SetLinkLogonCheck(uint32_t linkId, LogonCheck check);
    // Any thread: the link is closed by its worker on its next pass, logged
    // on or not (a logon whose check could not be taken); false when there
    // is no such link.
    bool CloseLinkSoon(uint32_t linkId);
    // What threads that may outlive the server reach its links through.
    std::shared_ptr<class CZVTcpServerHandle> GetHandle() const { return m_pHandle; }
    // Worker: a link told to close for room sent its logon before its worker
    // came to it; it stays, and counts again.
    void CountLinkAwaitingLogonAgain(CZVTcpServerLink* link);
    // Accepting thread: links from the address are the partner server's
    // (see LogonLimits). Base: false.
    virtual bool IsPartnerAddress(std::string const& address);
    // Accepting thread: a password was accepted from the address lately, so
    // its links are closed for room last (see LogonLimits). Base: false.
    virtual bool IsKnownAddress(std::string const& address);
    // Accepting thread: the client a known address belongs to, whose links
    // share the room kept for it (see LogonLimits). Base: ClientKey.
    virtual std::string KnownClientKey(std::string const& address);
    // Accepting thread: the account whose password was last accepted at the
    // known address; its clients share the room kept for the account (see
    // LogonLimits). Base: empty (all known clients are of one account).
    virtual std::string KnownAccount(std::string const& address);
    // What one client is, by its numeric address: an IPv6 address's /64
    // ("2001:db8:1:2::/64": a subnet is what one client is given), an IPv4
    // address (also one mapped into IPv6) as itself.
    static std::string ClientKey(std::string const& address);
    // The clock of the summary of refusals (100-ns units, monotonic); before the
    // start. Tests move it.
    void SetClock(std::function<long long()> clock);
    // The summary of the lines of links that never logged on; the links
    // created afterwards share it.
    std::shared_ptr<CZVLinkLineSummary> GetLinkLineSummary() const;
    // A line of the server that belongs to no link (a worker ended, a
    // session that expired before it was activated): summed up with the lines
    // of links that never logged on when those are summed up (the first of
    // its kind in a period is written), else written. Any thread.
    void PrintSummedLine(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // Whether the lines of links that have not logged on are summed up (on
    // by default), for the links accepted afterwards. Off, every link writes
    // every line at once, as the tests of single requests read them.
    void SetSumUpLinesBeforeLogon(bool on) { m_bSumUpLinesBeforeLogon = on; }
    // Links not logged on now, in all (partner's left out) and from the address.
    unsigned int GetLinksAwaitingLogon();
    unsigned int GetLinksAwaitingLogon(std::string const& address);
    // The listening port (the one the system chose when constructed with 0).
    unsigned short GetPort() const { return m_nPort; }

    // Delivers the message to its link's worker. On false (no such link, or
    // its worker refused) the message has been deleted.
    bool PostLinkMessage(CZVTcpServerLinkMessage* message);
    // Posts a clone (CloneMessage) to every link; the caller keeps the message.
    void BroadcastLinkMessage(CZVTcpServerLinkMessage* message);
    unsigned int GetLinkCount();
    // Worker threads running now (any thread).
    unsigned int GetWorkerThreadCount() const { return m_nRunningWorkers.load(); }
    // Appends every link with a reference taken; the caller releases each.
    void GetAllLinks(std::list<CZVTcpServerLink*>& links);
    // Releases every link of the links map, then stops the workers. On the
    // accepting thread (or once it has ended).
    void CloseAllLinks();
    void IncrementProtocolErrorCount();
    int32_t GetProtocolErrorCount() const { return m_ProtocolErrorCount.GetValue(); }
    // Why the last start could not listen: the system error (0 when it could).
    int GetListenError() const { return m_nListenError; }
    // Called by a worker after it closed the link: drops the server's reference.
    void RemoveLink(CZVTcpServerLink* link);
    // Stops every worker, waits for each and releases it. Accepting thread only.
    void StopTcpThreads();
    // The first worker when it has room (the list is then ordered by link
    // count for the next choice); null when a new worker is needed.
    CZVTcpServerThread* FindThreadWithSpareCapacity();
    // Numeric host, or "Unknown address".
    void FormatSocketAddress(ZVSocketAddress const* address, unsigned int length, std::string& text);
    // A listening socket on the address (backlog 128); -1 on failure (logged,
    // errno kept).
    int CreateListenSocket(sockaddr* address, unsigned int length);
    // IPv4, and IPv6 when on; false when one cannot listen (IPv6 only
    // where the machine has it).
    bool CreateAllListenSockets();

protected:
    // The system error of the listening socket that could not be made (0
    // when none failed).
    int m_nListenError = 0;
    char m_szLinkName[32];
    uint16_t m_nPort;
    uint32_t m_nMaxLinksPerThread;
    bool m_bIPv6;
    std::atomic<TcpServerLinkLogging> m_LogLevel;
    uint32_t m_nAcceptedCount;
    uint32_t m_nWorkerCount;
    std::map<uint32_t, LinkEntry> m_Links;
    std::list<CZVTcpServerThread*> m_Workers;
    CZVCriticalSection m_Lock;
    CZVRefCount m_ProtocolErrorCount;

    // A listening socket whose accept() fails for want of descriptors or
    // memory stays readable: it is not watched again until a link closes or
    // this long has passed.
    static constexpr long long AcceptBackoffMs = 1000;
    // A shortage episode ends with an accept this long after its last failure.
    static constexpr long long AcceptEpisodeEndMs = 2000;

private:
    // Accepting thread: false when a connection from the address would pass
    // its share of links that have not logged on; when the limit in all is
    // reached, a link is picked and told to close to make room.
    bool AdmitLinkAwaitingLogon(std::string const& address, bool partner, bool& logAccept);
    // Under the server lock: the link to close to make room, taken out of the
    // count; null when there is none (every link left waits for its logon
    // check). From the address when given, else from the address with the
    // most links not logged on (the partner's left out); see LogonLimits.
    CZVTcpServerLink* PickLinkToMakeRoom(std::string const* address);
    // Links a room made looks at for bytes not read yet (see
    // PickLinkToMakeRoom).
    static constexpr int MaxUnreadLooksToMakeRoom = 16;
    // Under the server lock: the first of those links in the order of
    // LogonLimits, as far as the server knows (null: none may be closed).
    CZVTcpServerLink* FirstLinkToMakeRoom(std::string const* address);
    // Under the server lock: counts the link as awaiting its logon.
    void CountLinkAwaitingLogon(CZVTcpServerLink* link);
    // Under the server lock: takes the link out of the counts.
    void UncountLinkAwaitingLogon(CZVTcpServerLink* link);
    // Under the server lock: no link counts as awaiting its logon any more.
    void ForgetAllLinksAwaitingLogon();
    // Counts a refusal or a link closed for room, logging the first of the
    // period; writes the summary when the period is over (under no lock).
    void NoteRefusal(std::string const& address, bool madeRoom, unsigned int fromAddress, unsigned int inAll);
    void WriteRefusalSummary(bool periodOver);
    long long Now() const;
    // Gives a connected link to a worker (creating one when needed).
    void AssignLinkToWorker(CZVTcpServerLink* link);
    // accept() failed: a shortage of descriptors or memory pauses the
    // listening sockets, and is logged once per episode.
    void OnAcceptFailed(int error);
    void ReapIdleWorkers();

    std::shared_ptr<CZVTcpServerHandle> m_pHandle;
    std::atomic<unsigned int> m_nRunningWorkers {0};
    std::shared_ptr<CZVLinkLineSummary> m_pLinkLineSummary;
    std::atomic<bool> m_bSumUpLinesBeforeLogon {true};
    LogonLimits m_LogonLimits;
    // Under the server lock: the links that have not logged on, in all
    // (partner's left out) and by peer address, oldest first (addresses with
    // none are left out).
    unsigned int m_nLinksAwaitingLogon = 0;
    struct AddressLinks {
        // By link id; each is also in m_Links, which holds its reference.
        std::map<uint32_t, CZVTcpServerLink*> m_Ids;
        bool m_bPartner = false;
    };
    std::map<std::string, AddressLinks> m_LinksAwaitingLogonByAddress;
    // Accepting thread only: the summary period under way (0: none), its
    // refusals, links closed for room and connections taken while full, and
    // how often each address was refused or lost a link (at most
    // MaxRefusedAddressesKept; the rest counted in m_nOtherAddresses).
    std::function<long long()> m_Clock;
    long long m_nRefusalPeriodStart = 0;
    unsigned int m_nRefused = 0;
    unsigned int m_nClosedForRoom = 0;
    unsigned int m_nOtherAddresses = 0;
    std::map<std::string, unsigned int> m_RefusalsByAddress;
    static constexpr size_t MaxRefusedAddressesKept = 4096;
    // Accepting thread only: the shortage episode under way, the time of its
    // last failure (monotonic, 100-ns units) and the failures it has had.
    bool m_bAcceptShortage = false;
    long long m_nLastAcceptShortage = 0;
    unsigned int m_nAcceptShortageFailures = 0;
};

// The server as threads that may outlive it see it (a queue of password
// checks): the server's destruction cuts it off, waiting for a call in
// progress; after that every call does nothing (a message is deleted).
class ZVPLATFORM_API CZVTcpServerHandle {
public:
    explicit CZVTcpServerHandle(CZVTcpServer* server) : m_pServer(server) {}
    CZVTcpServerHandle(CZVTcpServerHandle const&) = delete;
    CZVTcpServerHandle& operator=(CZVTcpServerHandle const&) = delete;
    // As the server's own; false when cut off.
    bool PostLinkMessage(CZVTcpServerLinkMessage* message);
    void SetLinkLogonCheck(uint32_t linkId, CZVTcpServer::LogonCheck check);
    bool CloseLinkSoon(uint32_t linkId);
    void CutOff();

private:
    std::shared_mutex m_Lock;
    CZVTcpServer* m_pServer;
};
