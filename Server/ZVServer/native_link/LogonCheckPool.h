#pragma once

// Checks of user names and passwords (native User Logon, OPC UA UserName
// ActivateSession), away from the TCP worker threads. A check costs CPU time
// only: the operating system's fail delay after a wrong password is not
// waited on a check thread. A check hands back its answer and the delay; the
// answer waits on the pool's timer until the delay has passed and then goes
// to its link, so a wrong password delays only its own link's answer.
//
// ChecksAtOnce checks run at once, and one client address has at most
// ChecksPerAddress of them running: a client that sends many passwords at
// once waits behind its own checks, while the checks of other addresses go
// ahead. An IPv6 client counts by its /64 (a subnet is what one client is
// given), an IPv4 client by its address.
//
// Addresses where a password was accepted within KnownAddressKeptFor are
// known, and their checks go first: a guesser can make new addresses, but
// not one where a user has logged on. Then an address whose passwords were
// refused lately waits behind those with fewer refusals, among the known
// addresses as among the others: each refusal adds one to the address's
// penalty, which halves every PenaltyHalfLife, and waiting checks are taken
// from the addresses of the lowest penalty level first (level 0 below half a
// refusal, then the bit width of the rounded penalty), known addresses
// before the others, address by address in turn within a level: addresses
// never seen before share what the known ones leave. A known address without
// refusals lately has checks kept for it (ChecksKeptForKnownAddresses of
// ChecksAtOnce, when there are more): the others, a known address that
// guesses among them, never hold them all.
//
// Waiting checks are bounded, so that guessers cannot hold the links of a
// server with checks they queue: an address has at most
// ChecksWaitingPerAddress waiting, and all addresses ChecksWaiting. A check
// beyond its address's share is not taken, and a check beyond the total
// takes the place of the waiting check that would run last, when it would
// run before that one; else it is not taken. The link of a check not taken,
// or of one that lost its place, is closed.
//
// Every check belongs to a link (its TCP server and link id). When the link
// closes it drops its checks (DropLink) and returns at once: a waiting check
// never runs, a delayed answer is never sent, and the answer of a check that
// runs is dropped when it ends. The pool reaches a TCP server only through
// the server's handle, which the server's destruction cuts off. A stop drops
// all waiting checks and answers and waits only for the checks that run
// (at most ChecksAtOnce).
//
// Threads: any thread adds work; the pool's threads run it; one more thread
// posts the delayed answers when they are due.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZVServerExport.h"

class CClientReq;
class COutputLog;
class CZVTcpServer;
class CZVTcpServerHandle;
class CZVTcpServerLinkMessage;

class SERVER_API CLogonCheckPool {
public:
    // The most checks that run at once, whoever sends them, and the threads
    // that run them. How many of them run is what the system's password
    // checks take side by side (SetChecksAtOnce: the PAM helper processes,
    // or one when the checks run in the server's own process): a check
    // handed on beyond that would only wait for its turn there, out of reach
    // of the order above and of a stop.
    static constexpr unsigned ThreadCount = 8;
    // Checks of one client address that run at once.
    static constexpr unsigned ChecksPerAddress = 2;
    // Of ChecksAtOnce, when it is larger, the checks that only known
    // addresses without refusals lately run: theirs never wait behind the
    // guesses of others.
    static constexpr unsigned ChecksKeptForKnownAddresses = 2;
    // Checks waiting, of one client address and of all.
    static constexpr size_t ChecksWaitingPerAddress = 8;
    static constexpr size_t ChecksWaiting = 1024;
    // An address where a password was accepted stays known this long after.
    static constexpr std::chrono::hours KnownAddressKeptFor {24 * 7};
    // Known addresses kept; beyond it the one known longest ago is dropped.
    static constexpr size_t KnownAddressesKept = 65536;
    // The penalty of an address's refused passwords halves in this time.
    static constexpr std::chrono::seconds PenaltyHalfLife {60};
    // Addresses whose penalty is kept; beyond it the spent ones are dropped
    // (and all of them when none is spent).
    static constexpr size_t PenaltiesKept = 65536;

    // What a check gives its link: the message, sent once the delay (the
    // fail delay of a refused password, else 0) has passed.
    struct Answer {
        std::unique_ptr<CZVTcpServerLinkMessage> m_pMessage;
        unsigned m_DelayMicroseconds = 0;
        // A password was refused: the address's penalty grows.
        bool m_bRefused = false;
        // A password was accepted: the address is known, as one of the
        // account's.
        bool m_bAccepted = false;
        std::string m_Account;
    };
    using Check = std::function<Answer()>;

    explicit CLogonCheckPool(char const* threadName);
    // Stops and waits for the threads.
    ~CLogonCheckPool();
    CLogonCheckPool(CLogonCheckPool const&) = delete;
    CLogonCheckPool& operator=(CLogonCheckPool const&) = delete;

    // Checks that run at once from now on, 1 to ThreadCount (1 until set).
    void SetChecksAtOnce(unsigned count);
    unsigned ChecksAtOnce() const;
    // Starts the threads when they do not run; false when they cannot.
    bool Start(COutputLog* log);
    bool IsRunning() const;
    // Drops the checks still waiting and the answers not yet sent, waits for
    // the checks that run (at most ChecksAtOnce; their answers are dropped
    // too) and for the threads.
    void StopAndWait();

    // Runs the request's ProcessRequestAndBuildClientReply and sends a
    // CClientLinkMessageWorkQueueRequestComplete to its link after the
    // request's reply delay. Takes a reference on the request while it waits
    // and runs.
    void AddRequest(CZVTcpServer* tcpServer, uint32_t linkId, CClientReq* request, std::string const& address);
    // Runs check for the link and sends its answer. A check of a stopped pool
    // is dropped at once; one beyond the waiting checks' bounds is dropped
    // and its link closed (see above).
    void AddCheck(CZVTcpServer* tcpServer, uint32_t linkId, std::string const& address, Check check);
    // The link closes: drops its waiting checks and answers, and the answer
    // of a check of it that runs. Never waits for a check. Any thread that
    // holds no lock of the TCP server.
    void DropLink(CZVTcpServer* tcpServer, uint32_t linkId);
    // Checks waiting now, of all addresses.
    size_t WaitingChecks();
    // The bounds of waiting checks (ChecksWaitingPerAddress and
    // ChecksWaiting unless set; tests make them small).
    void SetWaitingBounds(size_t perAddress, size_t inAll);
    // The address's penalty level now (0: no refusal lately).
    unsigned PenaltyLevel(std::string const& address);
    // A password was accepted from the address within KnownAddressKeptFor.
    bool IsKnownAddress(std::string const& address);
    // The account (AccountKey) whose password was last accepted at the known
    // address; empty when the address is not known or its account was not
    // kept (an earlier run's file without accounts).
    std::string KnownAccount(std::string const& address);
    // What a user name counts as an account by: the name with ASCII letters
    // in lower case, as some authentication services take names in any case.
    static std::string AccountKey(std::string const& userName);
    // A known address (its ClientKey), the time of the system's clock its
    // last password was accepted and whose password that was (AccountKey;
    // empty: not known).
    struct KnownAddress {
        std::string m_Address;
        std::chrono::system_clock::time_point m_At {};
        std::string m_Account;
    };
    // The known addresses of KnownAddressKeptFor.
    using KnownAddresses = std::vector<KnownAddress>;
    KnownAddresses GetKnownAddresses() const;
    // Counts the changes of the known addresses: what was saved of them is
    // stale once it has moved on.
    unsigned long long KnownAddressesChanges() const;
    // Known addresses kept from an earlier run: each is known until
    // KnownAddressKeptFor after its time (one older is left out, one later
    // than now counts from now); an address known since is kept as it is.
    void RestoreKnownAddresses(KnownAddresses const& known);
    // What the checks of a client address count by: an IPv6 address's /64
    // ("2001:db8:1:2::/64"), else the address itself.
    static std::string ClientKey(std::string const& address);

private:
    using Clock = std::chrono::steady_clock;
    using Server = std::shared_ptr<CZVTcpServerHandle>;
    // The handle stays as long as something of the pool names it: its
    // address names the server.
    using LinkKey = std::pair<CZVTcpServerHandle*, uint32_t>;
    struct Work {
        Server m_pServer;
        uint32_t m_LinkId = 0;
        Check m_Check;
        // Its place in the order the checks came.
        unsigned long long m_nSequence = 0;
        LinkKey Link() const { return {m_pServer.get(), m_LinkId}; }
    };
    struct DelayedAnswer {
        Server m_pServer;
        uint32_t m_LinkId = 0;
        std::unique_ptr<CZVTcpServerLinkMessage> m_pMessage;
    };
    // A check that runs; its link closed meanwhile when dropped.
    struct RunningCheck {
        LinkKey m_Link {nullptr, 0};
        bool m_bDropped = false;
    };

    // Under the lock: the next work whose address has a check to spare,
    // counted as running (kept: it runs on a check kept for known
    // addresses); false when there is none.
    bool TakeNext(Work& work, std::string& address, bool& kept);
    // Under the lock: where the address's checks go in the order, smaller
    // first.
    unsigned RankOf(std::string const& address, Clock::time_point now) const;
    // Under the lock: takes the work in (false: it was not, and the link of
    // closed, the one to close, is given).
    bool Queue(std::string const& address, Work& work, Work& closed);
    // Outside the lock: closes the link of work not taken, and logs it (the
    // first of a minute, and the count of the minute before).
    void CloseForSurplus(Work& closed, std::string const& address);
    struct Penalty {
        double m_Value = 0;
        Clock::time_point m_At {};
    };
    // Under the lock: the address's penalty level at the time.
    unsigned LevelOf(std::string const& address, Clock::time_point now) const;
    void AddPenalty(std::string const& address);
    // Under the lock.
    bool IsKnown(std::string const& address, Clock::time_point now) const;
    void AddKnown(std::string const& address, std::string const& account);
    void RunChecks();
    void SendDueAnswers();

    std::string m_ThreadName;
    COutputLog* m_pLog = nullptr;
    // Serialises Start and StopAndWait.
    std::mutex m_StartStop;
    std::vector<std::thread> m_Threads;
    mutable std::mutex m_Lock;
    std::condition_variable m_WorkAdded;
    std::condition_variable m_AnswersChanged;
    // Under the lock from here on.
    bool m_bRunning = false;
    bool m_bStopping = false;
    // Waiting work by address, and how much in all; the addresses with
    // waiting work in the order of their turns; the checks running by
    // address.
    std::map<std::string, std::deque<Work>> m_Waiting;
    size_t m_nWaiting = 0;
    unsigned long long m_nAdded = 0;
    size_t m_nWaitingPerAddress = ChecksWaitingPerAddress;
    size_t m_nWaitingInAll = ChecksWaiting;
    std::deque<std::string> m_Turns;
    std::map<std::string, unsigned> m_Running;
    std::list<RunningCheck> m_RunningChecks;
    // Checks running now, and those of them on checks kept for known
    // addresses.
    unsigned m_nRunningAll = 0;
    // Checks that may run at once (SetChecksAtOnce).
    unsigned m_ChecksAtOnce = 1;
    unsigned m_nRunningKept = 0;
    // When a password was last accepted, by address, on the pool's clock
    // and on the system's (which a later run counts from).
    struct Known {
        Clock::time_point m_At {};
        std::chrono::system_clock::time_point m_Wall {};
        std::string m_Account;
    };
    std::map<std::string, Known> m_Known;
    unsigned long long m_nKnownChanges = 0;
    // Penalties of refused passwords by address, as of their last refusal.
    std::map<std::string, Penalty> m_Penalties;
    // Answers waiting for their delay, by the time they are due.
    std::multimap<Clock::time_point, DelayedAnswer> m_Answers;
    // Links closed for the bounds of waiting checks: the minute under way
    // (when it began; none yet when 0) and how many in it.
    Clock::time_point m_SurplusMinute {};
    unsigned m_nSurplusClosed = 0;
};
