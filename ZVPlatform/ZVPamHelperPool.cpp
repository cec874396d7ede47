/*
 * Runs PAM checks in separate helper processes, which are kept in a fixed number of slots and
 * reused. Check encodes the request, acquires a slot by priority, starts a helper if the slot has
 * none, exchanges request and reply over a socket pair and releases the slot. A busy slot belongs
 * to the thread that acquired it, which uses its socket without a lock; m_Pid is changed under
 * m_Lock because other threads read it. A helper that hangs, ends or answers wrongly is killed and
 * its slot emptied, so that the next user starts a new one.
 */
#include "detail/ZVPamHelperPool.h"

#include "OutputLog.h"
#include "ZVSecureWString.h"
#include "ZVPamHelperProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

std::string ErrnoText(int error)
{
    char buffer[128];
    // This is the GNU strerror_r, which returns the text; it need not have been written to buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

// How a waited-for process ended.
std::string EndText(int status)
{
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

} // namespace

// Starts no process yet. There is at least one slot, since with none Acquire would wait for ever.
ZVPamHelperPool::ZVPamHelperPool(std::string program, Limits const& limits, COutputLog* log)
    : m_Program(std::move(program)),
      m_Limits(limits),
      m_AnswerBoundMs(limits.m_AnswerBound.count()),
      m_pLog(log),
      m_Slots(limits.m_Helpers > 0 ? limits.m_Helpers : 1)
{
}

// The slots are ended without being acquired, so no check may still be running.
ZVPamHelperPool::~ZVPamHelperPool()
{
    for (Slot& slot : m_Slots)
        End(slot);
}

// Starts a helper ahead of the first check and waits until it reports ready; a slot that already
// holds a ready one succeeds at once. A failed Spawn stops the attempts, while a helper that was
// not ready is ended by NotReadyText, which empties the slot for the next attempt. Failures here
// do not count towards giving up.
bool ZVPamHelperPool::StartOne(std::string& reason)
{
    size_t const index = Acquire(0);
    Slot& slot = m_Slots[index];
    bool started = slot.m_Pid > 0 && slot.m_bReady;
    for (unsigned attempt = 0; !started && attempt < EndedBeforeReadyLimit; ++attempt) {
        if (slot.m_Pid <= 0 && !Spawn(slot, reason))
            break;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_AnswerBoundMs.load());
        char message[zvpamhelper::MaxReplySize + 1];
        ssize_t const received = Receive(slot, deadline, message, sizeof message);
        if (received > 0 && zvpamhelper::IsReadyMessage(message, size_t(received))) {
            NoteReady(slot);
            started = true;
        } else {
            reason = m_Program + ": it " + NotReadyText(slot, received);
        }
    }
    Release(index);
    return started;
}

std::vector<pid_t> ZVPamHelperPool::HelperPids() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<pid_t> pids;
    for (Slot const& slot : m_Slots)
        if (slot.m_Pid > 0)
            pids.push_back(slot.m_Pid);
    return pids;
}

unsigned ZVPamHelperPool::Waiting() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return static_cast<unsigned>(m_Waiting.size());
}

// Waits until this caller is first in line and a slot is free, then marks that slot busy. Each
// successful Acquire needs one Release with the returned index.
size_t ZVPamHelperPool::Acquire(int priority)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // Negating the priority puts higher ones first, and the arrival number keeps equal ones in
    // order: priority 5 arriving as number 8 gives {-5, 8}, which goes before {0, 7}. Widening
    // before negating keeps the smallest int from overflowing.
    Ticket const ticket {-static_cast<long long>(priority), m_nNextArrival++};
    m_Waiting.insert(ticket);
    size_t index = 0;
    m_Freed.wait(lock, [&] {
        if (*m_Waiting.begin() != ticket)
            return false;
        // A free slot with a running helper first: starting one costs time.
        size_t empty = m_Slots.size();
        for (size_t i = 0; i < m_Slots.size(); ++i) {
            if (m_Slots[i].m_bBusy)
                continue;
            if (m_Slots[i].m_Pid > 0) {
                index = i;
                return true;
            }
            if (empty == m_Slots.size())
                empty = i;
        }
        // With slot 0 empty, slot 1 busy and slot 2 holding an idle helper, the loop has already
        // returned 2; without that helper, 0 is taken here. If all are busy, empty is still
        // m_Slots.size() and the wait goes on.
        index = empty;
        return empty < m_Slots.size();
    });
    // The ticket goes and the slot becomes busy under the same lock, so the next in line cannot
    // pick this slot too.
    m_Waiting.erase(ticket);
    m_Slots[index].m_bBusy = true;
    lock.unlock();
    // The next in line may find another free slot.
    m_Freed.notify_all();
    return index;
}

void ZVPamHelperPool::Release(size_t index)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Slots[index].m_bBusy = false;
    }
    // Wakes all waiters, because only the one first in line may proceed and a single wake-up could
    // reach another.
    m_Freed.notify_all();
}

// The caller must hold the slot, and it must be empty, or the old pid and socket would be
// overwritten. On failure the slot is left as it was.
bool ZVPamHelperPool::Spawn(Slot& slot, std::string& reason)
{
    int sockets[2];
    // SOCK_SEQPACKET keeps message borders, so one receive gives one whole message. Close-on-exec
    // keeps both ends out of other programs the server starts.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        reason = "socketpair: " + ErrnoText(errno);
        return false;
    }
    // The helper gets its end as descriptor 3 (dup2 clears close-on-exec),
    // /dev/null as input, the server's output and error (for crash reports
    // of the C library or a sanitizer), and no other descriptor of the
    // server: not its listening sockets nor its links.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], zvpamhelper::SocketDescriptor);
    // The actions run in the order added: the socket must be at descriptor 3 before everything
    // from 4 up is closed, its original number usually among them.
    posix_spawn_file_actions_addclosefrom_np(&actions, zvpamhelper::SocketDescriptor + 1);
    // The server's threads block or ignore signals: the helper starts with
    // none blocked and every one at its default.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the defaults set above take effect only with these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char* const argv[] = {const_cast<char*>(m_Program.c_str()), const_cast<char*>(zvpamhelper::ServeArgument),
                          nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno.
    int const result = posix_spawn(&pid, m_Program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the server kept this end open, the end of the helper would not show as a closed
    // connection in Receive.
    close(sockets[1]);
    if (result != 0) {
        close(sockets[0]);
        reason = m_Program + ": " + ErrnoText(result);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    slot.m_Pid = pid;
    slot.m_Socket = sockets[0];
    slot.m_Checks = 0;
    slot.m_bReady = false;
    return true;
}

// Waits for one message until the deadline. Returns its size, 0 when the helper's end is gone and
// -1 when time ran out; callers tell a dead helper from a hung one by this. The deadline is a
// fixed point in time, so interruptions by signals do not extend it.
ssize_t ZVPamHelperPool::Receive(Slot& slot, std::chrono::steady_clock::time_point deadline, char* buffer,
                                 size_t size)
{
    for (;;) {
        // Whole milliseconds, rounded down: with 0.7 ms to go this is 0 and counts as time out.
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd poller {slot.m_Socket, POLLIN, 0};
        int const ready = left > 0 ? poll(&poller, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return -1;
        ssize_t const received = ready > 0 ? recv(slot.m_Socket, buffer, size, 0) : 0;
        if (received < 0 && errno == EINTR)
            continue;
        // A failed poll or receive: the helper's end is gone.
        return received > 0 ? received : 0;
    }
}

// Ends a run of helpers that were not ready. Having given up is not undone by this.
void ZVPamHelperPool::NoteReady(Slot& slot)
{
    slot.m_bReady = true;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nNotReadyInARow = 0;
}

void ZVPamHelperPool::NoteNotReady(std::string const& notReady)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The count rises before m_bGaveUp is tested, but the reason is written just once, by the call
    // that reaches the limit.
    if (++m_nNotReadyInARow < EndedBeforeReadyLimit || m_bGaveUp)
        return;
    m_GaveUpReason = "The PAM helper " + m_Program + " " + notReady + ", " + std::to_string(m_nNotReadyInARow) +
                     " helpers in a row";
    m_bGaveUp = true;
}

// Ends the helper and says why it did not count as ready. The way it ended is told only when
// received is 0; after a time out it would merely show the kill done here.
std::string ZVPamHelperPool::NotReadyText(Slot& slot, ssize_t received)
{
    std::string const how = End(slot);
    if (received < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "was not ready within %g s and was ended",
                      std::chrono::duration<double>(std::chrono::milliseconds(m_AnswerBoundMs.load())).count());
        return text;
    }
    return received > 0 ? "said something other than that it was ready" : "ended before it was ready (" + how + ")";
}

// Empties the slot and returns how its helper ended; on an empty slot it does nothing and returns
// an empty text. The lock is not held while waiting for the process, so other checks go on.
std::string ZVPamHelperPool::End(Slot& slot)
{
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        pid = slot.m_Pid;
        // Cleared before waitpid frees the number, so HelperPids cannot list a pid that the system
        // may have given to another process.
        slot.m_Pid = -1;
    }
    if (slot.m_Socket >= 0)
        close(slot.m_Socket);
    slot.m_Socket = -1;
    slot.m_Checks = 0;
    slot.m_bReady = false;
    if (pid <= 0)
        return "";
    // A process that has already ended keeps its own status; the signal does not change it.
    kill(pid, SIGKILL);
    int status = 0;
    pid_t waited = -1;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    // Where the server ignores SIGCHLD the system has already reaped it.
    return waited == pid ? EndText(status) : "ended";
}

// Sends the request and waits for the reply. EndedIdle and EndedBeforeReady mean that the helper
// did not read the request, so Check may give it to another one. Whenever it may have been read,
// the result is Done, with an answer or a refusal, so that one request is not checked twice.
ZVPamHelperPool::Exchanged ZVPamHelperPool::Exchange(Slot& slot, std::vector<char> const& request, Outcome& outcome,
                                                     bool& accepted, int& errorCode, std::string& errorText,
                                                     unsigned& failDelayMicroseconds, std::string& notReady)
{
    ssize_t sent = -1;
    do
        sent = send(slot.m_Socket, request.data(), request.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.size())) {
        // The helper had ended before it was given the request.
        if (!slot.m_bReady) {
            notReady = NotReadyText(slot, 0);
            return Exchanged::EndedBeforeReady;
        }
        End(slot);
        return Exchanged::EndedIdle;
    }

    // Kept for the error texts, since End resets slot.m_Pid.
    pid_t const pid = slot.m_Pid;
    std::chrono::milliseconds const bound {m_AnswerBoundMs.load()};
    // One deadline covers becoming ready and answering: with a bound of 10 s and a helper ready
    // after 4 s, 6 s are left for the check.
    auto const deadline = std::chrono::steady_clock::now() + bound;
    // One byte more than the longest reply (16 + 255 = 271), so a longer message arrives as 272
    // bytes and fails DecodeReply instead of passing as a cut one.
    char reply[zvpamhelper::MaxReplySize + 1];
    ssize_t received = Receive(slot, deadline, reply, sizeof reply);
    if (!slot.m_bReady) {
        // Only a helper that ended before it said it was ready has surely not
        // read the request: one that hung or said something else may have.
        if (received == 0) {
            notReady = NotReadyText(slot, received);
            return Exchanged::EndedBeforeReady;
        }
        if (received > 0 && zvpamhelper::IsReadyMessage(reply, size_t(received))) {
            NoteReady(slot);
            // From here on an ended helper counts as failed during the check, as it may have read
            // the request.
            received = Receive(slot, deadline, reply, sizeof reply);
        }
    }
    zvpamhelper::ReplyHeader header {};
    std::string text;
    if (received > 0 && zvpamhelper::DecodeReply(reply, size_t(received), header, text)) {
        accepted = header.m_bAccepted != 0;
        errorCode = header.m_ErrorCode;
        errorText = std::move(text);
        failDelayMicroseconds = accepted ? 0 : header.m_FailDelayMicroseconds;
        outcome = Outcome::Answered;
        // With a limit of 100, the helper is ended after its 100th answer and the slot's next
        // check starts a new one. A limit of 0 or 1 gives every check its own helper.
        if (++slot.m_Checks >= m_Limits.m_ChecksPerHelper)
            End(slot);
        return Exchanged::Done;
    }
    // The helper must go even if it is only slow: its late answer would otherwise be read as the
    // reply to the next request.
    std::string const how = End(slot);
    if (received < 0) {
        char line[160];
        std::snprintf(line, sizeof line, "The PAM helper (pid %d) did not answer within %g s and was ended", int(pid),
                      std::chrono::duration<double>(bound).count());
        errorText = line;
    } else {
        errorText = "The PAM helper (pid " + std::to_string(pid) + ") " +
                    (received > 0 ? "gave a malformed answer" : "ended during the check (" + how + ")");
    }
    // A check without PAM's answer is refused.
    outcome = Outcome::HelperFailed;
    accepted = false;
    errorCode = -1;
    failDelayMicroseconds = 0;
    if (m_pLog != nullptr)
        m_pLog->PrintError("%s; the check is refused and the helper replaced", errorText.c_str());
    return Exchanged::Done;
}

// Blocks until a slot is free and the check is decided. The variable accepted can be true only
// together with Outcome::Answered; the other outcomes give a refusal with errorCode -1 and a
// reason.
ZVPamHelperPool::Outcome ZVPamHelperPool::Check(std::string const& service, CZVSecureWString const& user,
                                                CZVSecureWString const& password, int priority, bool& accepted,
                                                int& errorCode, std::string& errorText,
                                                unsigned& failDelayMicroseconds)
{
    accepted = false;
    errorCode = 0;
    errorText.clear();
    failDelayMicroseconds = 0;
    std::vector<char> request;
    // Done before Acquire, so a request that is too long does not wait for a slot. EncodeRequest
    // refuses it before copying anything, which leaves nothing to wipe.
    if (!zvpamhelper::EncodeRequest(service, user.Get(), user.Length(), password.Get(), password.Length(), request)) {
        errorCode = -1;
        errorText = "User name or password too long";
        return Outcome::HelperFailed;
    }

    size_t const index = Acquire(priority);
    Slot& slot = m_Slots[index];
    Outcome outcome = Outcome::NotStarted;
    // A helper that never took the request (it had ended while idle, or
    // before it was ready) leaves the check to a new one. Only the first
    // helper can have been ready; each one after it that is not counts
    // towards giving up, which ends the loop (bounded all the same: other
    // checks' ready helpers start the count again).
    for (unsigned attempt = 0;; ++attempt) {
        // Were the limit 3, attempts 0 to 6 would run and the eighth pass would stop here.
        if (attempt > 2 * EndedBeforeReadyLimit) {
            errorCode = -1;
            errorText = "No PAM helper was ready for the check";
            outcome = Outcome::NotStarted;
            break;
        }
        // Tested before the slot is looked at, so after giving up a check is refused even if its
        // slot holds a ready helper.
        if (m_bGaveUp) {
            std::lock_guard<std::mutex> lock(m_Lock);
            errorCode = -1;
            errorText = m_GaveUpReason;
            outcome = Outcome::NotStarted;
            break;
        }
        if (slot.m_Pid <= 0) {
            std::string reason;
            // A failed start ends this check but does not count towards giving up, so the next
            // check tries again.
            if (!Spawn(slot, reason)) {
                errorCode = -1;
                errorText = "Cannot start the PAM helper " + reason;
                outcome = Outcome::NotStarted;
                break;
            }
        }
        std::string notReady;
        Exchanged const exchanged =
            Exchange(slot, request, outcome, accepted, errorCode, errorText, failDelayMicroseconds, notReady);
        if (exchanged == Exchanged::Done)
            break;
        // A helper that ended while idle is not counted, because it had been ready before.
        if (exchanged == Exchanged::EndedBeforeReady)
            NoteNotReady(notReady);
    }
    // The loop is left by break alone, so each of its outcomes frees the slot and wipes the
    // password. Returning from inside the loop would skip both and keep the slot busy.
    Release(index);
    zvpamhelper::Wipe(request);
    return outcome;
}
