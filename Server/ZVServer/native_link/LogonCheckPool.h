#pragma once

// Checks of user names and passwords (native User Logon, OPC UA UserName
// ActivateSession), away from the TCP worker threads. A check costs CPU time
// only: the operating system's fail delay after a wrong password is not
// waited on a check thread. A check hands back its answer and the delay; the
// answer waits on the pool's timer until the delay has passed and then goes
// to its link, so a wrong password delays only its own link's answer.
//
// Checks run on several threads at once, and one client address has at most
// ChecksPerAddress of them running: a client that sends many passwords at
// once waits behind its own checks, while the checks of other addresses go
// ahead. An IPv6 client counts by its /64 (a subnet is what one client is
// given), an IPv4 client by its address.
//
// Addresses where a password was accepted within KnownAddressKeptFor are
// known, and their checks go first: a guesser can make new addresses, but
// not one where a user has logged on. The others run at most ThreadCount -
// ThreadsKeptForKnownAddresses checks at once, so a user at a known address
// is checked at once however many addresses guess. Then an address whose
// passwords were refused lately waits behind those with fewer refusals: each
// refusal adds one to the address's penalty, which halves every
// PenaltyHalfLife, and waiting checks are taken from the addresses of the
// lowest penalty level first (level 0 below half a refusal, then the bit
// width of the rounded penalty), known addresses before the others, address
// by address in turn within a level: addresses never seen before share what
// the known ones leave.
//
// Every check belongs to a link (its TCP server and link id). When the link
// closes it drops its checks (DropLink): a waiting check never runs, a
// delayed answer is never sent, and a check that runs or an answer that is
// being posted is waited for, so that nothing of the pool reaches the link's
// server after the link has closed. A stop drops all waiting checks and
// answers and waits only for the checks that run.
//
// Threads: any thread adds work; the pool's threads run it; one more thread
// posts the delayed answers when they are due.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
class CZVTcpServerLinkMessage;

class SERVER_API CLogonCheckPool {
public:
    // Checks that run at once, whoever sends them.
    static constexpr unsigned ThreadCount = 8;
    // Checks of one client address that run at once.
    static constexpr unsigned ChecksPerAddress = 2;
    // Threads that only known addresses use: their checks never wait for a
    // thread behind the guesses of others.
    static constexpr unsigned ThreadsKeptForKnownAddresses = 2;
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
        // A password was accepted: the address is known.
        bool m_bAccepted = false;
    };
    using Check = std::function<Answer()>;

    explicit CLogonCheckPool(char const* threadName);
    // Stops and waits for the threads.
    ~CLogonCheckPool();
    CLogonCheckPool(CLogonCheckPool const&) = delete;
    CLogonCheckPool& operator=(CLogonCheckPool const&) = delete;

    // Starts the threads when they do not run; false when they cannot.
    bool Start(COutputLog* log);
    bool IsRunning() const;
    // Drops the checks still waiting and the answers not yet sent, waits for
    // the checks that run (their answers are dropped too) and for the threads.
    void StopAndWait();

    // Runs the request's ProcessRequestAndBuildClientReply and sends a
    // CClientLinkMessageWorkQueueRequestComplete to its link after the
    // request's reply delay. Takes a reference on the request while it waits
    // and runs.
    void AddRequest(CZVTcpServer* tcpServer, uint32_t linkId, CClientReq* request, std::string const& address);
    // Runs check for the link and sends its answer. A check of a stopped pool
    // is dropped at once.
    void AddCheck(CZVTcpServer* tcpServer, uint32_t linkId, std::string const& address, Check check);
    // The link closes: drops its waiting checks and answers, and waits for a
    // check of it that runs or an answer of it being posted. Any thread that
    // holds no lock of the TCP server.
    void DropLink(CZVTcpServer* tcpServer, uint32_t linkId);
    // The address's penalty level now (0: no refusal lately).
    unsigned PenaltyLevel(std::string const& address);
    // A password was accepted from the address within KnownAddressKeptFor.
    bool IsKnownAddress(std::string const& address);
    // What the checks of a client address count by: an IPv6 address's /64
    // ("2001:db8:1:2::/64"), else the address itself.
    static std::string ClientKey(std::string const& address);

private:
    using Clock = std::chrono::steady_clock;
    using LinkKey = std::pair<CZVTcpServer*, uint32_t>;
    struct Work {
        LinkKey m_Link {nullptr, 0};
        Check m_Check;
    };
    struct DelayedAnswer {
        LinkKey m_Link {nullptr, 0};
        std::unique_ptr<CZVTcpServerLinkMessage> m_pMessage;
    };

    // Under the lock: the next work whose address has a check to spare,
    // counted as running (unknown: its address is not known); false when
    // there is none.
    bool TakeNext(Work& work, std::string& address, bool& unknown);
    struct Penalty {
        double m_Value = 0;
        Clock::time_point m_At {};
    };
    // Under the lock: the address's penalty level at the time.
    unsigned LevelOf(std::string const& address, Clock::time_point now) const;
    void AddPenalty(std::string const& address);
    // Under the lock.
    bool IsKnown(std::string const& address, Clock::time_point now) const;
    void AddKnown(std::string const& address);
    // Under the lock: the link's work or answer is no longer in hand.
    void Released(LinkKey const& link);
    // Posts an answer outside the lock while its link counts it as in hand.
    void Post(std::unique_lock<std::mutex>& lock, LinkKey const& link,
              std::unique_ptr<CZVTcpServerLinkMessage> message);
    void RunChecks();
    void SendDueAnswers();

    std::string m_ThreadName;
    // Serialises Start and StopAndWait.
    std::mutex m_StartStop;
    std::vector<std::thread> m_Threads;
    mutable std::mutex m_Lock;
    std::condition_variable m_WorkAdded;
    std::condition_variable m_AnswersChanged;
    std::condition_variable m_LinkReleased;
    // Under the lock from here on.
    bool m_bRunning = false;
    bool m_bStopping = false;
    // Waiting work by address; the addresses with waiting work in the order
    // of their turns; the checks running by address.
    std::map<std::string, std::deque<Work>> m_Waiting;
    std::deque<std::string> m_Turns;
    std::map<std::string, unsigned> m_Running;
    // Checks of addresses that are not known running now.
    unsigned m_nRunningUnknown = 0;
    // When a password was last accepted, by address.
    std::map<std::string, Clock::time_point> m_Known;
    // Penalties of refused passwords by address, as of their last refusal.
    std::map<std::string, Penalty> m_Penalties;
    // Answers waiting for their delay, by the time they are due.
    std::multimap<Clock::time_point, DelayedAnswer> m_Answers;
    // Links with a check running or an answer being posted, and how many.
    std::map<LinkKey, unsigned> m_InHand;
};
