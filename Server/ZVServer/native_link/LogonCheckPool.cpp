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

bool CLogonCheckPool::Start(COutputLog* log)
{
    std::lock_guard<std::mutex> startStop(m_StartStop);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_bRunning)
            return true;
        m_bRunning = true;
        m_bStopping = false;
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
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_bRunning)
            return;
        m_bStopping = true;
        waiting.swap(m_Waiting);
        answers.swap(m_Answers);
        m_Turns.clear();
    }
    m_WorkAdded.notify_all();
    m_AnswersChanged.notify_all();
    // A check that runs ends by itself (it costs CPU time only) and drops its
    // answer; the answer thread ends at once.
    for (std::thread& thread : m_Threads)
        thread.join();
    m_Threads.clear();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Running.clear();
        m_nRunningUnknown = 0;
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
        return answer;
    });
}

void CLogonCheckPool::AddCheck(CZVTcpServer* tcpServer, uint32_t linkId, std::string const& clientAddress,
                               Check check)
{
    Work work;
    work.m_Link = {tcpServer, linkId};
    work.m_Check = std::move(check);
    std::string const address = ClientKey(clientAddress);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_bRunning && !m_bStopping) {
            std::deque<Work>& queue = m_Waiting[address];
            if (queue.empty())
                m_Turns.push_back(address);
            queue.push_back(std::move(work));
            m_WorkAdded.notify_one();
            return;
        }
    }
    // No thread takes work (the pool is stopped): the work goes unrun, as
    // work still waiting at the stop does; it releases what it holds here.
}

void CLogonCheckPool::DropLink(CZVTcpServer* tcpServer, uint32_t linkId)
{
    LinkKey const link {tcpServer, linkId};
    std::vector<Work> dropped;
    std::vector<std::unique_ptr<CZVTcpServerLinkMessage>> answers;
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        for (auto queue = m_Waiting.begin(); queue != m_Waiting.end();) {
            std::deque<Work>& works = queue->second;
            for (auto work = works.begin(); work != works.end();) {
                if (work->m_Link == link) {
                    dropped.push_back(std::move(*work));
                    work = works.erase(work);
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
            if (answer->second.m_Link == link) {
                answers.push_back(std::move(answer->second.m_pMessage));
                answer = m_Answers.erase(answer);
            } else {
                ++answer;
            }
        }
        m_LinkReleased.wait(lock, [&] { return m_InHand.count(link) == 0; });
    }
    // What the dropped work and answers hold is released outside the lock.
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
    in6_addr v6 {};
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        // An IPv4 client on an IPv6 socket is the IPv4 client.
        in_addr v4 {};
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        return inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr ? std::string(text) : address;
    }
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), uint8_t {0});
    return inet_ntop(AF_INET6, &v6, text, sizeof text) != nullptr ? std::string(text) + "/64" : address;
}

bool CLogonCheckPool::IsKnown(std::string const& address, Clock::time_point now) const
{
    auto const found = m_Known.find(address);
    return found != m_Known.end() && now - found->second < KnownAddressKeptFor;
}

void CLogonCheckPool::AddKnown(std::string const& address)
{
    Clock::time_point const now = Clock::now();
    if (m_Known.size() >= KnownAddressesKept && m_Known.count(address) == 0) {
        std::erase_if(m_Known, [&](auto const& entry) { return now - entry.second >= KnownAddressKeptFor; });
        if (m_Known.size() >= KnownAddressesKept)
            m_Known.erase(std::min_element(m_Known.begin(), m_Known.end(), [](auto const& a, auto const& b) {
                return a.second < b.second;
            }));
    }
    m_Known[address] = now;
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

bool CLogonCheckPool::TakeNext(Work& work, std::string& address, bool& unknown)
{
    bool const unknownMayRun = m_nRunningUnknown < ThreadCount - ThreadsKeptForKnownAddresses;
    // The first address in turn of the lowest rank that has a check to
    // spare: known addresses first, then by penalty level.
    Clock::time_point const now = Clock::now();
    auto chosen = m_Turns.end();
    unsigned chosenRank = 0;
    for (auto turn = m_Turns.begin(); turn != m_Turns.end(); ++turn) {
        auto const running = m_Running.find(*turn);
        if (running != m_Running.end() && running->second >= ChecksPerAddress)
            continue;
        bool const known = IsKnown(*turn, now);
        if (!known && !unknownMayRun)
            continue;
        unsigned const rank = LevelOf(*turn, now) + (known ? 0 : UnknownRank);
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
    unknown = chosenRank >= UnknownRank;
    if (unknown)
        ++m_nRunningUnknown;
    m_Turns.erase(chosen);
    std::deque<Work>& queue = m_Waiting[address];
    work = std::move(queue.front());
    queue.pop_front();
    // The address's next check waits for the other addresses' turns.
    if (queue.empty())
        m_Waiting.erase(address);
    else
        m_Turns.push_back(address);
    ++m_InHand[work.m_Link];
    return true;
}

void CLogonCheckPool::Released(LinkKey const& link)
{
    auto const found = m_InHand.find(link);
    if (found != m_InHand.end() && --found->second == 0) {
        m_InHand.erase(found);
        m_LinkReleased.notify_all();
    }
}

void CLogonCheckPool::Post(std::unique_lock<std::mutex>& lock, LinkKey const& link,
                           std::unique_ptr<CZVTcpServerLinkMessage> message)
{
    lock.unlock();
    // A link that has gone meanwhile drops the message.
    link.first->PostLinkMessage(message.release());
    lock.lock();
}

void CLogonCheckPool::RunChecks()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        Work work;
        std::string address;
        bool unknown = false;
        m_WorkAdded.wait(lock, [&] { return m_bStopping || TakeNext(work, address, unknown); });
        if (m_bStopping)
            return;
        // The system's password checks run one at a time (PAM's modules are
        // not all safe in two transactions at once): a known address's
        // check enters first, then the others by their penalty level, so a
        // known user waits for at most the one check in PAM.
        int const pamPriority = unknown ? -static_cast<int>(LevelOf(address, Clock::now())) : 1;
        lock.unlock();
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
        auto const running = m_Running.find(address);
        if (running != m_Running.end() && --running->second == 0)
            m_Running.erase(running);
        if (unknown)
            --m_nRunningUnknown;
        if (answer.m_bRefused)
            AddPenalty(address);
        if (answer.m_bAccepted)
            AddKnown(address);
        if (answer.m_pMessage != nullptr && !m_bStopping) {
            if (answer.m_DelayMicroseconds == 0) {
                Post(lock, work.m_Link, std::move(answer.m_pMessage));
            } else {
                Clock::time_point const due = Clock::now() + std::chrono::microseconds(answer.m_DelayMicroseconds);
                m_Answers.emplace(due, DelayedAnswer {work.m_Link, std::move(answer.m_pMessage)});
                m_AnswersChanged.notify_one();
            }
        }
        Released(work.m_Link);
        // The address may have a check to spare again.
        m_WorkAdded.notify_one();
        if (answer.m_pMessage != nullptr) {
            // Dropped at the stop, outside the lock.
            lock.unlock();
            answer.m_pMessage.reset();
            lock.lock();
        }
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
        ++m_InHand[answer.m_Link];
        Post(lock, answer.m_Link, std::move(answer.m_pMessage));
        Released(answer.m_Link);
    }
}
