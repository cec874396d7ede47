#pragma once

// Private to the user authentication: PAM transactions in helper processes.
// The modules of a system's PAM stack are not all safe to run in two
// transactions of one process at once (they use the C library's
// non-reentrant user and group look-ups), so each transaction runs in a
// process of its own: a few helper processes (the program scada-pam-helper,
// started with posix_spawn, never forked from the threaded server), each
// running one transaction at a time. Checks wait for a free helper by
// priority (higher first), then in the order they came.
//
// A helper is replaced after a bounded number of checks, and when it has
// ended. A helper that gives no answer within the answer bound is killed and
// replaced, and its check fails; so does the check of a helper that ended
// during it. Such failures are refusals, logged once each: the check may
// have counted in PAM (a failed attempt), and a PAM module that crashes the
// helper would crash the server if the check ran in its process.
//
// A helper says it is ready before it takes its first check. One that ends
// before it has never saw the check, which goes to a new helper. After EndedBeforeReadyLimit helpers in
// a row did so (the program cannot run: a damaged installation), the pool
// gives up: the checks are left to the caller's process (NotStarted).
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ZVUserAuthentication.h"

class COutputLog;
class CZVSecureWString;

class ZVPamHelperPool {
public:
    // How many helpers, checks per helper and the answer bound.
    using Limits = ZVUserAuthentication::PamHelperLimits;
    // What came of a check.
    enum class Outcome {
        // The helper answered: accepted tells PAM's answer.
        Answered,
        // The helper hung or ended: the check is refused (errorText says why).
        HelperFailed,
        // No helper could be started, or the pool gave up: the caller checks
        // in its own process.
        NotStarted,
    };
    // Helpers in a row that end before they are ready, after which the pool
    // gives up.
    static constexpr unsigned EndedBeforeReadyLimit = 3;

    // log (may be null) must outlive the pool's checks.
    ZVPamHelperPool(std::string program, Limits const& limits, COutputLog* log);
    // Ends the helpers (no check may run).
    ~ZVPamHelperPool();
    ZVPamHelperPool(ZVPamHelperPool const&) = delete;
    ZVPamHelperPool& operator=(ZVPamHelperPool const&) = delete;

    // Starts one helper now and waits until it is ready; false with the
    // reason when it cannot be (after EndedBeforeReadyLimit helpers that
    // ended before they were ready).
    bool StartOne(std::string& reason);
    // One PAM transaction of service for user and password in a helper:
    // authentication, then the account. The fail delay of a refusal is
    // recorded, never waited. User and password must hold no NUL byte.
    Outcome Check(std::string const& service, CZVSecureWString const& user, CZVSecureWString const& password,
                  int priority, bool& accepted, int& errorCode, std::string& errorText,
                  unsigned& failDelayMicroseconds);

    // The answer bound of the checks that start from now on.
    void SetAnswerBound(std::chrono::milliseconds bound) { m_AnswerBoundMs = bound.count(); }
    std::string const& Program() const { return m_Program; }
    // The pool gave up: every check is NotStarted from now on.
    bool GaveUp() const { return m_bGaveUp.load(); }
    unsigned Size() const { return static_cast<unsigned>(m_Slots.size()); }
    // For tests: the process ids of the helpers that run, and the checks
    // waiting for a free helper.
    std::vector<pid_t> HelperPids() const;
    unsigned Waiting() const;

private:
    struct Slot {
        pid_t m_Pid = -1;
        int m_Socket = -1;
        unsigned m_Checks = 0;
        bool m_bBusy = false;
        // The helper has said it is ready.
        bool m_bReady = false;
    };
    // How a request went to a helper.
    enum class Exchanged {
        // The helper answered, or failed the check (the outcome says which).
        Done,
        // It had ended while idle, after it was ready: it never got the request.
        EndedIdle,
        // It ended before it was ready: it never saw the request.
        EndedBeforeReady,
    };
    using Ticket = std::pair<long long, unsigned long long>;

    // Waits for a free helper slot by priority; its index.
    size_t Acquire(int priority);
    void Release(size_t index);
    // Starts the slot's helper (the slot is the caller's); false with the reason.
    bool Spawn(Slot& slot, std::string& reason);
    // Kills the slot's helper, waits for it and empties the slot; the way it
    // ended (a signal or an exit code) as text.
    std::string End(Slot& slot);
    // One request and its reply on a started helper; outcome is set when
    // Done, what became of a helper that never took the request in notReady
    // when EndedBeforeReady.
    Exchanged Exchange(Slot& slot, std::vector<char> const& request, Outcome& outcome, bool& accepted,
                       int& errorCode, std::string& errorText, unsigned& failDelayMicroseconds,
                       std::string& notReady);
    // Waits within the answer bound for the next datagram of the started
    // helper; its size, 0 when the helper ended, -1 when the bound passed.
    ssize_t Receive(Slot& slot, std::chrono::steady_clock::time_point deadline, char* buffer, size_t size);
    // The slot's helper said it is ready: the helpers in a row that were not
    // start again from none.
    void NoteReady(Slot& slot);
    // A helper was not ready (notReady says how): counted, and the pool
    // gives up at EndedBeforeReadyLimit in a row.
    void NoteNotReady(std::string const& notReady);
    // What the helper that was not ready within the bound did, once ended.
    std::string NotReadyText(Slot& slot, ssize_t received);

    std::string const m_Program;
    Limits const m_Limits;
    std::atomic<long long> m_AnswerBoundMs;
    COutputLog* const m_pLog;
    mutable std::mutex m_Lock;
    std::condition_variable m_Freed;
    // Under the lock: which slots are busy, and the waiting checks. A busy
    // slot's other fields belong to the check that holds it.
    std::vector<Slot> m_Slots;
    std::set<Ticket> m_Waiting;
    unsigned long long m_nNextArrival = 0;
    // Under the lock: helpers in a row that were not ready, and why the pool
    // gave up.
    unsigned m_nNotReadyInARow = 0;
    std::string m_GaveUpReason;
    std::atomic<bool> m_bGaveUp {false};
};
