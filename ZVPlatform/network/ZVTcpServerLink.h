#pragma once

// One accepted TCP connection of a CZVTcpServer: a reference-counted object
// that holds the socket and the connection's log name, reads and writes
// without blocking, and receives the protocol callbacks from the worker
// thread that owns it. Protocol links derive from it and implement the pure
// callbacks; the server's OnAcceptConnection is their factory.
//
// Threads: OnConnect runs on the accepting thread before the link is given to
// a worker; every other callback runs on the link's worker, one at a time,
// with no lock held. Other threads reach a link only by posting
// CZVTcpServerLinkMessage objects through the server, and may call AddRef and
// Release. EnableWriteMode, DisableWriteMode and SetTimeout are for the link's
// own callbacks; they take effect on the worker's next pass.
//
// Lifetime: the count starts at 0; the server's links map, the worker and
// every dispatch in progress hold references; the last Release deletes the
// link. The destructor does not close the socket (the worker closes it).
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "ZVLinkOutputLog.h"
#include "ZVPlatformExport.h"
#include "ZVRefCount.h"
#include "ZVSocket.h"
#include "ZVTimestamp.h"

class COutputLog;
class CZVLinkLineSummary;
class CZVTcpServer;
class CZVTcpServerLinkMessage;

// Logging level of links and workers: a line of level L is written when the
// object's level is at least L. 1 life of links and workers and close
// reasons; 2 worker time-outs; 4 every callback and worker wake-up; 5
// reference counts; above 5 hex dumps of all data read and written.
typedef int TcpServerLinkLogging;

// What the accepting thread hands to the link factory.
struct TcpServerLinkCreateContext {
    COutputLog* m_pLog = nullptr;
    CZVTcpServer* m_pServer = nullptr;
    char const* m_pszLinkName = nullptr;
    uint32_t m_nLinkId = 0;
    // Numeric text of the peer's host.
    std::string m_PeerAddress;
    // The accepted descriptor.
    int m_Socket = -1;
    TcpServerLinkLogging m_LogLevel = 0;
    uint32_t m_nAddressLength = 0;
    ZVSocketAddress m_Address {};
    // The peer address is the partner server's (see CZVTcpServer::LogonLimits).
    bool m_bPartnerAddress = false;
    // A password was accepted from the peer address lately (see
    // CZVTcpServer::LogonLimits).
    bool m_bKnownAddress = false;
    // The client a known address belongs to (CZVTcpServer::KnownClientKey:
    // an IPv6 address's /64); empty when the address is not known.
    std::string m_KnownKey;
    // The account whose password was last accepted there
    // (CZVTcpServer::KnownAccount; empty: not named).
    std::string m_KnownAccount;
    // The server's summary of the lines of links that never log on (see
    // CZVLinkOutputLog); none: the link's lines go straight to the log.
    std::shared_ptr<CZVLinkLineSummary> m_pLineSummary;
    // The server's line about the connection, written by the link as its
    // first (empty: none).
    std::string m_AcceptLine;
};

class ZVPLATFORM_API CZVTcpServerLink {
public:
    // Result of every callback. Any value other than 2-6 keeps the link.
    enum LinkCallbackResult : int {
        LinkContinue = 0,
        LinkContinueMore = 1,
        LinkPeerClosed = 2,       // "Socket closed"
        LinkSocketError = 3,      // "Socket error %u" with the last read/write error
        LinkCloseWanted = 4,      // "Close socket"; graceful after OnTxComplete
        LinkProtocolError = 5,    // "Protocol error"; counted by the server
        LinkTlsError = 6          // "TLS error"
    };

    // Results of ReadData and WriteData.
    enum ReadWriteResult : int {
        ReadWriteData = 0,        // data read / written, count set
        ReadWriteWouldBlock = 1,  // nothing now
        ReadWriteClosed = 2,      // peer closed (read) / nothing sent (write)
        ReadWriteError = 3        // errno kept in the last read/write error
    };

    // Copies the context and sets the name "<link name> <link id>".
    explicit CZVTcpServerLink(TcpServerLinkCreateContext const& context);
    virtual ~CZVTcpServerLink();
    CZVTcpServerLink(CZVTcpServerLink const&) = delete;
    CZVTcpServerLink& operator=(CZVTcpServerLink const&) = delete;

    // On the accepting thread, before the link goes to a worker; a result of
    // 2 or more refuses the connection. Base: 0.
    virtual LinkCallbackResult OnConnect();
    // The socket is readable.
    virtual LinkCallbackResult OnRxData() = 0;
    // The socket is writable while write mode is on.
    virtual LinkCallbackResult OnTxComplete() = 0;
    // The time-out set with SetTimeout has come. The link sets a later one (or
    // Never), else it is called again on the next pass. Base: 0.
    virtual LinkCallbackResult OnTimeout(CZVTimestamp const& now);
    // Takes ownership of the message and deletes it.
    virtual LinkCallbackResult OnLinkMessage(CZVTcpServerLinkMessage* message) = 0;
    // The socket is about to be closed. Base: nothing.
    virtual void OnDisconnect();

    // Atomic reference count; Release deletes the link when it reaches 0.
    void AddRef();
    void Release();

    // One recv: ReadWriteResult; count is set only when data was read.
    int ReadData(void* buffer, unsigned int size, unsigned int& count);
    // One send (MSG_NOSIGNAL): ReadWriteResult; count may be less than size.
    int WriteData(void const* buffer, unsigned int size, unsigned int& count);
    // Watch the socket for writability (OnTxComplete) or stop doing so.
    void EnableWriteMode() { m_bWriteMode = true; }
    void DisableWriteMode() { m_bWriteMode = false; }
    // When OnTimeout is due, on the monotonic clock (CZVMonotonicClock, as
    // the now OnTimeout is given); CZVTimestamp::Never for none.
    void SetTimeout(CZVTimestamp const& timeout) { m_Timeout = timeout; }
    // The peer has proved who it is (a logon, an activated session): the
    // link no longer counts against the server's limits of links that have
    // not logged on, and is no longer closed at the logon deadline. Link
    // thread; later calls do nothing.
    void SetLoggedOn();
    // A logon of the link waits for its check, is being checked or its
    // answer waits out a refusal's delay: meanwhile the logon deadline does
    // not close it (the check queue, not the client, holds it up). A full
    // server never closes a link whose password is being checked right now
    // (see CZVTcpServer::LogonLimits and SetLinkLogonCheck). When the check
    // ends with the deadline passed, the link has LogonAnswerGraceMs more for
    // the answer to reach its client. Link thread.
    void SetLogonPending(bool pending);
    bool IsLogonPending() const { return m_bLogonPending.load(); }
    static constexpr long long LogonAnswerGraceMs = 10000;
    // The peer has begun its logon's handshake (a native Negotiate, an OPC UA
    // Hello), or a logon of it was refused (false): a known client keeps room
    // for its links from their handshake on; for anyone else it earns no rank
    // (see CZVTcpServer::LogonLimits and LinkRankOf). Link thread.
    void SetHandshakeUnderWay(bool underWay) { m_bHandshakeUnderWay = underWay; }
    // The peer's TLS handshake is under way (true) or over: a stage of its
    // logon that earns no rank but a known client's room (see
    // CZVTcpServer::LinkRankOf); its end is an answer of the server's. Link
    // thread.
    void SetTlsHandshakeUnderWay(bool underWay);
    // The peer has sent a whole request and waits for the server's answer
    // (true), or the answer has gone (false): meanwhile the link is not
    // silent, and its silence counts again from the answer. A link is not
    // silent either while its worker reads and handles what it sent, until
    // it writes (see CallOnRxData). Link thread.
    void SetAnswerOwed(bool owed);
    // Marks the data read and written from now on as secret (a logon frame, a
    // key exchange): the hex dumps of high log levels then show only the byte
    // count. The subclass clears the mark once the frame has passed.
    void SetFrameSensitive(bool sensitive) { m_bFrameSensitive = sensitive; }
    bool IsFrameSensitive() const { return m_bFrameSensitive; }

    unsigned int GetLinkId() const { return m_nLinkId; }
    COutputLog* GetOutputLog() const { return m_pLog; }
    // The link's log for an object that may outlive the link (a request on a
    // queue): it stays valid as long as it is held, and once the link has
    // ended it writes straight to the log behind it. Null without a log.
    std::shared_ptr<COutputLog> GetSharedOutputLog() const;
    // The log behind the link's own (the server's).
    COutputLog* GetTargetLog() const { return m_pTargetLog; }
    TcpServerLinkLogging GetLogLevel() const { return m_LogLevel; }
    void SetLogLevel(TcpServerLinkLogging level) { m_LogLevel = level; }
    char const* GetLogPrefix() const { return m_szName; }
    unsigned int GetLogPrefixLength() const { return m_nNameLength; }

    // Information line prefixed with the link's name, written only when the
    // link's level is at least the given one.
    void PrintLog(TcpServerLinkLogging level, char const* format, ...) __attribute__((format(printf, 3, 4)));
    // Error line prefixed with the link's name, always written.
    void PrintError(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // Keeps errno / returns it.
    void SetLastReadWriteDataError();
    int GetLastReadWriteDataError() const { return m_nLastReadWriteError; }

    // When the socket is open: OnDisconnect, SO_LINGER 0 when abortive (the
    // peer sees a reset), close; the socket becomes -1. Nothing otherwise.
    // The link no longer counts as awaiting its logon before its socket
    // closes: the server looks at the sockets of the links it counts.
    void CloseSocket(bool abortive);
    // FIONBIO 1; a failure is logged.
    void SetNonBlocking();

    // Worker-side wrappers of the callbacks. CallOnRxData, CallOnTimeout and
    // DispatchMessages return true when the link must be closed;
    // CallOnTxComplete returns the raw result (its close reason is logged).
    bool CallOnRxData();
    LinkCallbackResult CallOnTxComplete();
    bool CallOnTimeout(CZVTimestamp const& now);
    // Delivers every message in order (the list is emptied); true when any
    // result says close (the remaining messages are still delivered).
    bool DispatchMessages(std::list<CZVTcpServerLinkMessage*>& messages);
    // Logs the close reason of a result; true for 2-6.
    bool ProcessLinkCallbackResult(LinkCallbackResult result);

protected:
    // The link's own log (m_LinkLog) over the log of the context; null when
    // the context has none.
    COutputLog* m_pLog;
    CZVTcpServer* m_pServer;
    uint32_t m_nLinkId;
    std::string m_PeerAddress;
    // The accepted descriptor; -1 once closed.
    int m_Socket;
    TcpServerLinkLogging m_LogLevel;
    CZVRefCount m_RefCount;
    // errno of the last failed read or write; 0 at the start of each.
    int m_nLastReadWriteError;
    bool m_bWriteMode;
    bool m_bFrameSensitive = false;
    uint32_t m_nNameLength;
    char m_szName[32];
    // Monotonic time (CZVMonotonicClock) before the latest OnRxData.
    CZVTimestamp m_LastReceiveTime;
    // When OnTimeout is due; Never initially.
    CZVTimestamp m_Timeout;
    // When the worker closes the link unless it has logged on (Never: not
    // bounded, or logged on). Set before the link reaches its worker.
    CZVTimestamp m_LogonDeadline;
    // When the link was accepted and when its peer last sent something (0:
    // never), on the monotonic clock: a full server closes for room the link
    // that has been silent longest. Set by the accepting thread before the
    // link is counted / by the worker, read under the server's lock.
    long long m_nConnectedAt = 0;
    std::atomic<long long> m_nLastHeard {0};
    // Counted among the server's links that have not logged on; guarded by
    // the server's lock.
    bool m_bAwaitingLogon = false;
    // Its peer address is the partner server's: kept apart from the others'
    // count (guarded by the server's lock).
    bool m_bPartnerAddress = false;
    // Its peer address is known: a few of its client's links in their logon
    // are closed for room after the others' (see CZVTcpServer::LogonLimits).
    bool m_bKnownAddress = false;
    // Its known client and account (TcpServerLinkCreateContext::m_KnownKey,
    // m_KnownAccount).
    std::string m_KnownKey;
    std::string m_KnownAccount;
    // When the server last answered the peer (its last bytes written, or an
    // answer owed that has gone; 0: never), on the monotonic clock; whether
    // an answer is owed (SetAnswerOwed) or the worker is handling what the
    // peer sent; whether its TLS handshake is under way. Set by the worker,
    // read under the server's lock while the link has not logged on.
    std::atomic<long long> m_nLastAnswered {0};
    std::atomic<bool> m_bAnswerOwed {false};
    std::atomic<bool> m_bHandlingBytes {false};
    std::atomic<bool> m_bTlsHandshake {false};
    // See SetHandshakeUnderWay.
    std::atomic<bool> m_bHandshakeUnderWay {false};
    // Set by SetLoggedOn (link thread).
    bool m_bLoggedOn = false;
    std::atomic<bool> m_bLogonPending {false};
    // Where the pending logon's check is (CZVTcpServer::LogonCheck), set by
    // the check queue through the server; Waiting again with each new logon.
    std::atomic<int> m_LogonCheck {0};
    // The server closes the link to make room for a new connection: its
    // worker closes it on its next pass unless it has logged on meanwhile.
    std::atomic<bool> m_bCloseToMakeRoom {false};
    // The server closes the link (CZVTcpServer::CloseLinkSoon): its worker
    // closes it on its next pass.
    std::atomic<bool> m_bCloseSoon {false};

private:
    // Holds the link's lines until it logs on (see CZVLinkOutputLog); shared
    // with the requests that log through it.
    std::shared_ptr<CZVLinkOutputLog> m_pLinkLog;
    COutputLog* m_pTargetLog = nullptr;
    friend class CZVTcpServer;
    friend class CZVTcpServerThread;
    void DumpData(char const* direction, void const* data, unsigned int count);
    // The ReadWriteResult of a recv or send that returned result (errno set
    // when negative); on data sets count and dumps it under direction.
    int ReadWriteOutcome(long result, char const* direction, void const* buffer, unsigned int& count);
};
