#include "LogonCheckPool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <system_error>
#include <tuple>

#include "ClientLinkMessages.h"
#include "ClientReq.h"
#include "OutputLog.h"
#include "ZVTcpServer.h"
#include "ZVUserAuthentication.h"

namespace {

// Known addresses rank before all the others, whatever their penalty level
// (a level is below 64).
constexpr unsigned UnknownRank = 64;

// Linux keeps 15 characters of a thread's name.
void NameLogonThread(std::thread& thread, std::string const& name)
{
    pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
}

} // namespace

CLogonCheckPool::CLogonCheckPool(char const* threadName) : m_ThreadName(threadName) {}

CLogonCheckPool::~CLogonCheckPool()
{
    StopAndWait();
}

void CLogonCheckPool::SetChecksAtOnce(unsigned count)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_ChecksAtOnce = std::clamp(count, 1u, ThreadCount);
    }
    m_WorkAdded.notify_all();
}

unsigned CLogonCheckPool::ChecksAtOnce() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_ChecksAtOnce;
}

bool CLogonCheckPool::Start(COutputLog* log)
{
    std::lock_guard<std::mutex> startStop(m_StartStop);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_bRunning)
            return true;
        m_bRunning = true;
        m_bStopping = false;
        m_pLog = log;
    }
    try {
        for (unsigned i = 0; i < ThreadCount; ++i) {
            m_Threads.emplace_back([this] { RunChecks(); });
            NameLogonThread(m_Threads.back(), m_ThreadName + " " + std::to_string(i + 1));
        }
        m_Threads.emplace_back([this] { SendDueAnswers(); });
        NameLogonThread(m_Threads.back(), m_ThreadName + " answers");
    } catch (std::system_error const& e) {
        if (log != nullptr)
            log->PrintError("*** %s threads: %s", m_ThreadName.c_str(), e.what());
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bStopping = true;
        }
        m_WorkAdded.notify_all();
        m_AnswersChanged.notify_all();
        for (std::thread& thread : m_Threads)
            thread.join();
        m_Threads.clear();
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bRunning = false;
        m_bStopping = false;
        return false;
    }
    return true;
}

bool CLogonCheckPool::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_bRunning && !m_bStopping;
}

void CLogonCheckPool::StopAndWait()
{
    std::lock_guard<std::mutex> startStop(m_StartStop);
    std::map<std::string, std::deque<Work>> waiting;
    std::multimap<Clock::time_point, DelayedAnswer> answers;
    size_t dropped = 0;
    unsigned running = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_bRunning)
            return;
        m_bStopping = true;
        waiting.swap(m_Waiting);
        answers.swap(m_Answers);
        m_Turns.clear();
        dropped = m_nWaiting;
        m_nWaiting = 0;
        running = m_nRunningAll;
    }
    m_WorkAdded.notify_all();
    m_AnswersChanged.notify_all();
    if (m_pLog != nullptr && (dropped != 0 || running != 0))
        m_pLog->Print("Logon checks: %zu waiting dropped at the stop, waiting for the %u that run", dropped, running);
    // A check that runs ends by itself (it costs CPU time only) and drops its
    // answer; the answer thread ends at once.
    for (std::thread& thread : m_Threads)
        thread.join();
    m_Threads.clear();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Running.clear();
        m_RunningChecks.clear();
        m_nRunningAll = 0;
        m_nRunningKept = 0;
        m_bRunning = false;
        m_bStopping = false;
    }
    // The dropped work and answers release what they hold outside the lock.
    waiting.clear();
    answers.clear();
}

void CLogonCheckPool::AddRequest(CZVTcpServer* tcpServer, uint32_t linkId, CClientReq* request,
                                 std::string const& address)
{
    request->AddRef();
    // A request whose check never runs (its link closed, the pool stopped)
    // gives up its link as a refused request does: else the link and the
    // request would hold each other for ever. One that ran gave it up with
    // its reply.
    std::shared_ptr<CClientReq> const held(request, [](CClientReq* r) {
        r->ClearClientLink();
        r->Release();
    });
    AddCheck(tcpServer, linkId, address, [held, linkId] {
        Answer answer;
        ClientRequestResult const result = held->ProcessRequestAndBuildClientReply();
        answer.m_pMessage = std::make_unique<CClientLinkMessageWorkQueueRequestComplete>(linkId, held.get(), result);
        answer.m_DelayMicroseconds = held->GetReplyDelayMicroseconds();
        answer.m_bRefused = held->PasswordRefused();
        answer.m_bAccepted = held->PasswordAccepted();
        if (answer.m_bAccepted)
            answer.m_Account = held->AcceptedUserName();
        return answer;
    });
}

void CLogonCheckPool::AddCheck(CZVTcpServer* tcpServer, uint32_t linkId, std::string const& clientAddress,
                               Check check)
{
    Work work;
    work.m_pServer = tcpServer->GetHandle();
    work.m_LinkId = linkId;
    work.m_Check = std::move(check);
    std::string const address = ClientKey(clientAddress);
    Work closed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_bRunning || m_bStopping) {
            // No thread takes work (the pool is stopped): the work goes
            // unrun, as work still waiting at the stop does; it releases what
            // it holds outside the lock.
            closed = std::move(work);
            closed.m_pServer.reset();
        } else if (Queue(address, work, closed)) {
            m_WorkAdded.notify_one();
        }
    }
    if (closed.m_pServer != nullptr)
        CloseForSurplus(closed, address);
}

bool CLogonCheckPool::Queue(std::string const& address, Work& work, Work& closed)
{
    work.m_nSequence = ++m_nAdded;
    std::deque<Work>& queue = m_Waiting[address];
    if (queue.size() >= m_nWaitingPerAddress) {
        closed = std::move(work);
        return false;
    }
    if (m_nWaiting >= m_nWaitingInAll) {
        // The waiting check that would run last: of the address of the
        // highest rank, of those the one with the most waiting, its newest
        // (of addresses alike, the one whose newest came last).
        Clock::time_point const now = Clock::now();
        auto last = m_Waiting.end();
        std::tuple<unsigned, size_t, unsigned long long> lastOrder {0, 0, 0};
        for (auto it = m_Waiting.begin(); it != m_Waiting.end(); ++it) {
            if (it->second.empty())
                continue;
            std::tuple<unsigned, size_t, unsigned long long> const order {
                RankOf(it->first, now), it->second.size(), it->second.back().m_nSequence};
            if (last == m_Waiting.end() || order > lastOrder) {
                last = it;
                lastOrder = order;
            }
        }
        // The new check must run before it: else it is the one not taken.
        if (last == m_Waiting.end() || RankOf(address, now) >= std::get<0>(lastOrder)) {
            if (queue.empty())
                m_Waiting.erase(address);
            closed = std::move(work);
            return false;
        }
        closed = std::move(last->second.back());
        last->second.pop_back();
        --m_nWaiting;
        if (last->second.empty()) {
            m_Turns.erase(std::remove(m_Turns.begin(), m_Turns.end(), last->first), m_Turns.end());
            m_Waiting.erase(last);
        }
    }
    std::deque<Work>& mine = m_Waiting[address];
    if (mine.empty())
        m_Turns.push_back(address);
    mine.push_back(std::move(work));
    ++m_nWaiting;
    return true;
}

void CLogonCheckPool::CloseForSurplus(Work& closed, std::string const& address)
{
    closed.m_pServer->CloseLinkSoon(closed.m_LinkId);
    closed = Work();
    Clock::time_point const now = Clock::now();
    unsigned before = 0;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_nSurplusClosed == 0 || now - m_SurplusMinute >= std::chrono::minutes(1)) {
            before = m_nSurplusClosed;
            first = true;
            m_SurplusMinute = now;
            m_nSurplusClosed = 0;
        }
        ++m_nSurplusClosed;
    }
    if (m_pLog == nullptr)
        return;
    if (first && before > 1)
        m_pLog->Print("Logon checks: %u links closed in the minute before, their checks beyond what may wait", before);
    if (first)
        m_pLog->Print("Logon checks: a link of %s closed, its check beyond what may wait (%zu from an address, %zu "
                      "in all; known addresses and those refused less go first); summed up once a minute",
                      address.c_str(), m_nWaitingPerAddress, m_nWaitingInAll);
}

void CLogonCheckPool::DropLink(CZVTcpServer* tcpServer, uint32_t linkId)
{
    LinkKey const link {tcpServer->GetHandle().get(), linkId};
    std::vector<Work> dropped;
    std::vector<std::unique_ptr<CZVTcpServerLinkMessage>> answers;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (auto queue = m_Waiting.begin(); queue != m_Waiting.end();) {
            std::deque<Work>& works = queue->second;
            for (auto work = works.begin(); work != works.end();) {
                if (work->Link() == link) {
                    dropped.push_back(std::move(*work));
                    work = works.erase(work);
                    --m_nWaiting;
                } else {
                    ++work;
                }
            }
            if (works.empty()) {
                m_Turns.erase(std::remove(m_Turns.begin(), m_Turns.end(), queue->first), m_Turns.end());
                queue = m_Waiting.erase(queue);
            } else {
                ++queue;
            }
        }
        for (auto answer = m_Answers.begin(); answer != m_Answers.end();) {
            if (answer->second.m_pServer.get() == link.first && answer->second.m_LinkId == link.second) {
                answers.push_back(std::move(answer->second.m_pMessage));
                answer = m_Answers.erase(answer);
            } else {
                ++answer;
            }
        }
        // A check that runs ends on its own; its answer is dropped.
        for (RunningCheck& running : m_RunningChecks)
            if (running.m_Link == link)
                running.m_bDropped = true;
    }
    // What the dropped work and answers hold is released outside the lock.
}

void CLogonCheckPool::SetWaitingBounds(size_t perAddress, size_t inAll)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nWaitingPerAddress = perAddress;
    m_nWaitingInAll = inAll;
}

size_t CLogonCheckPool::WaitingChecks()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nWaiting;
}

unsigned CLogonCheckPool::LevelOf(std::string const& address, Clock::time_point now) const
{
    auto const found = m_Penalties.find(address);
    if (found == m_Penalties.end())
        return 0;
    double const halves = std::chrono::duration<double>(now - found->second.m_At) / PenaltyHalfLife;
    // Rounded: one refusal is level 1 until half a half-life has passed.
    double const value = found->second.m_Value * std::exp2(-halves) + 0.5;
    return static_cast<unsigned>(std::bit_width(static_cast<unsigned long long>(std::min(value, 1e18))));
}

unsigned CLogonCheckPool::PenaltyLevel(std::string const& address)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return LevelOf(ClientKey(address), Clock::now());
}

bool CLogonCheckPool::IsKnownAddress(std::string const& address)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return IsKnown(ClientKey(address), Clock::now());
}

std::string CLogonCheckPool::ClientKey(std::string const& address)
{
    return CZVTcpServer::ClientKey(address);
}

bool CLogonCheckPool::IsKnown(std::string const& address, Clock::time_point now) const
{
    auto const found = m_Known.find(address);
    return found != m_Known.end() && now - found->second.m_At < KnownAddressKeptFor;
}

std::string CLogonCheckPool::KnownAccount(std::string const& address)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::string const key = ClientKey(address);
    if (!IsKnown(key, Clock::now()))
        return std::string();
    return m_Known.find(key)->second.m_Account;
}

std::string CLogonCheckPool::AccountKey(std::string const& userName)
{
    std::string key = userName;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

void CLogonCheckPool::AddKnown(std::string const& address, std::string const& account)
{
    Clock::time_point const now = Clock::now();
    if (m_Known.size() >= KnownAddressesKept && m_Known.count(address) == 0) {
        std::erase_if(m_Known, [&](auto const& entry) { return now - entry.second.m_At >= KnownAddressKeptFor; });
        if (m_Known.size() >= KnownAddressesKept)
            m_Known.erase(std::min_element(m_Known.begin(), m_Known.end(), [](auto const& a, auto const& b) {
                return a.second.m_At < b.second.m_At;
            }));
    }
    m_Known[address] = Known {now, std::chrono::system_clock::now(), account};
    ++m_nKnownChanges;
}

CLogonCheckPool::KnownAddresses CLogonCheckPool::GetKnownAddresses() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Clock::time_point const now = Clock::now();
    KnownAddresses known;
    for (auto const& [address, entry] : m_Known)
        if (now - entry.m_At < KnownAddressKeptFor)
            known.push_back(KnownAddress {address, entry.m_Wall, entry.m_Account});
    return known;
}

unsigned long long CLogonCheckPool::KnownAddressesChanges() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nKnownChanges;
}

void CLogonCheckPool::RestoreKnownAddresses(KnownAddresses const& known)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Clock::time_point const now = Clock::now();
    auto const wallNow = std::chrono::system_clock::now();
    for (auto const& [address, wall, account] : known) {
        if (m_Known.size() >= KnownAddressesKept)
            break;
        // How long ago, by the system's clock; a time ahead of it (a clock
        // set back since) counts as now.
        auto const ago = std::max(std::chrono::duration_cast<Clock::duration>(wallNow - wall), Clock::duration::zero());
        if (ago >= KnownAddressKeptFor || m_Known.count(address) != 0)
            continue;
        m_Known[address] = Known {now - ago, std::min(wall, wallNow), account};
    }
}

void CLogonCheckPool::AddPenalty(std::string const& address)
{
    Clock::time_point const now = Clock::now();
    auto const decayed = [&](Penalty const& penalty) {
        double const halves = std::chrono::duration<double>(now - penalty.m_At) / PenaltyHalfLife;
        return penalty.m_Value * std::exp2(-halves);
    };
    if (m_Penalties.size() >= PenaltiesKept && m_Penalties.count(address) == 0) {
        std::erase_if(m_Penalties, [&](auto const& entry) { return decayed(entry.second) < 0.5; });
        if (m_Penalties.size() >= PenaltiesKept)
            m_Penalties.clear();
    }
    Penalty& penalty = m_Penalties[address];
    penalty.m_Value = decayed(penalty) + 1;
    penalty.m_At = now;
}

unsigned CLogonCheckPool::RankOf(std::string const& address, Clock::time_point now) const
{
    return LevelOf(address, now) + (IsKnown(address, now) ? 0 : UnknownRank);
}

bool CLogonCheckPool::TakeNext(Work& work, std::string& address, bool& kept)
{
    if (m_nRunningAll >= m_ChecksAtOnce)
        return false;
    // Checks kept for known addresses without refusals: the others may run
    // on what is left (at least one).
    unsigned const othersAtOnce =
        m_ChecksAtOnce > ChecksKeptForKnownAddresses ? m_ChecksAtOnce - ChecksKeptForKnownAddresses : 1;
    bool const othersMayRun = m_nRunningAll - m_nRunningKept < othersAtOnce;
    // The first address in turn of the lowest rank that has a check to
    // spare: known addresses first, then by penalty level.
    Clock::time_point const now = Clock::now();
    auto chosen = m_Turns.end();
    unsigned chosenRank = 0;
    for (auto turn = m_Turns.begin(); turn != m_Turns.end(); ++turn) {
        auto const running = m_Running.find(*turn);
        if (running != m_Running.end() && running->second >= ChecksPerAddress)
            continue;
        unsigned const rank = RankOf(*turn, now);
        if (rank != 0 && !othersMayRun)
            continue;
        if (chosen == m_Turns.end() || rank < chosenRank) {
            chosen = turn;
            chosenRank = rank;
            if (rank == 0)
                break;
        }
    }
    if (chosen == m_Turns.end())
        return false;
    address = *chosen;
    ++m_Running[address];
    ++m_nRunningAll;
    // A known address without refusals runs on a kept check when the others
    // have used theirs.
    kept = chosenRank == 0 && !othersMayRun;
    if (kept)
        ++m_nRunningKept;
    m_Turns.erase(chosen);
    std::deque<Work>& queue = m_Waiting[address];
    work = std::move(queue.front());
    queue.pop_front();
    --m_nWaiting;
    // The address's next check waits for the other addresses' turns.
    if (queue.empty())
        m_Waiting.erase(address);
    else
        m_Turns.push_back(address);
    return true;
}

void CLogonCheckPool::RunChecks()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        Work work;
        std::string address;
        bool kept = false;
        m_WorkAdded.wait(lock, [&] { return m_bStopping || TakeNext(work, address, kept); });
        if (m_bStopping)
            return;
        auto const running = m_RunningChecks.insert(m_RunningChecks.end(), RunningCheck {work.Link(), false});
        // Should the system's password checks wait for a turn, a known
        // address without refusals enters first, then the others by their
        // penalty level.
        unsigned const rank = RankOf(address, Clock::now());
        int const pamPriority = rank == 0 ? 1 : -static_cast<int>(rank);
        lock.unlock();
        // From now on the link is not closed for room: its check cannot be
        // taken back.
        work.m_pServer->SetLinkLogonCheck(work.m_LinkId, CZVTcpServer::LogonCheckRunning);
        Answer answer;
        try {
            ZVUserAuthentication::ScopedPamPriority const priority(pamPriority);
            answer = work.m_Check();
        } catch (std::exception const&) {
            // Out of memory or the like: the link gets no answer, as at a
            // stop, and closes on its own time-out.
        }
        // The check releases what it holds (the request, the link) outside
        // the lock.
        work.m_Check = nullptr;
        lock.lock();
        bool const dropped = running->m_bDropped || m_bStopping;
        m_RunningChecks.erase(running);
        auto const byAddress = m_Running.find(address);
        if (byAddress != m_Running.end() && --byAddress->second == 0)
            m_Running.erase(byAddress);
        --m_nRunningAll;
        if (kept)
            --m_nRunningKept;
        if (answer.m_bRefused)
            AddPenalty(address);
        if (answer.m_bAccepted)
            AddKnown(address, AccountKey(answer.m_Account));
        if (answer.m_pMessage != nullptr && !dropped) {
            if (answer.m_DelayMicroseconds == 0) {
                lock.unlock();
                // A link that has gone meanwhile drops the message.
                work.m_pServer->PostLinkMessage(answer.m_pMessage.release());
                lock.lock();
            } else {
                lock.unlock();
                // A link whose refusal waits out its delay may be closed for
                // room.
                work.m_pServer->SetLinkLogonCheck(work.m_LinkId, CZVTcpServer::LogonCheckAnswered);
                lock.lock();
                Clock::time_point const due = Clock::now() + std::chrono::microseconds(answer.m_DelayMicroseconds);
                m_Answers.emplace(due, DelayedAnswer {work.m_pServer, work.m_LinkId, std::move(answer.m_pMessage)});
                m_AnswersChanged.notify_one();
            }
        }
        // Another check may run now.
        m_WorkAdded.notify_one();
        // A dropped answer and the server's handle go outside the lock.
        lock.unlock();
        answer.m_pMessage.reset();
        work.m_pServer.reset();
        lock.lock();
    }
}

void CLogonCheckPool::SendDueAnswers()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_bStopping) {
        if (m_Answers.empty()) {
            m_AnswersChanged.wait(lock);
            continue;
        }
        Clock::time_point const due = m_Answers.begin()->first;
        if (Clock::now() < due) {
            m_AnswersChanged.wait_until(lock, due);
            continue;
        }
        auto first = m_Answers.begin();
        DelayedAnswer answer = std::move(first->second);
        m_Answers.erase(first);
        lock.unlock();
        // A link that has gone meanwhile drops the message.
        answer.m_pServer->PostLinkMessage(answer.m_pMessage.release());
        answer.m_pServer.reset();
        lock.lock();
    }
}
