#include "ZVTcpServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "OutputLog.h"
#include "ZVLinkLineSummary.h"
#include "ZVMonotonicClock.h"
#include "ZVScopedLock.h"
#include "ZVString.h"
#include "ZVTcpServerLinkMessage.h"
#include "ZVTcpServerThread.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

namespace {
// Level from which the server logs every link it removes.
constexpr TcpServerLinkLogging RemoveLinkLevel = 5;
constexpr int ListenBacklog = 128;
} // namespace

CZVTcpServer::CZVTcpServer(COutputLog* log, char const* linkName, unsigned short port,
                           unsigned int maxLinksPerThread, bool ipv6)
    : CZVSocketThread(log), m_szLinkName {}, m_nPort(port),
      m_nMaxLinksPerThread(std::clamp(maxLinksPerThread, 1u, MaxLinksPerThreadLimit)), m_bIPv6(ipv6),
      m_LogLevel(2), m_nAcceptedCount(0), m_nWorkerCount(0)
{
    zv_strcpy(m_szLinkName, sizeof m_szLinkName, linkName != nullptr ? linkName : "");
    zv_sprintf(m_szName, sizeof m_szName, "TcpSvr@%hu", m_nPort);
    m_nNameLength = static_cast<unsigned>(strlen(m_szName));
    m_pLinkLineSummary = std::make_shared<CZVLinkLineSummary>(log);
    m_pLinkLineSummary->SetName(m_szName);
    m_pHandle = std::make_shared<CZVTcpServerHandle>(this);
}

CZVTcpServer::~CZVTcpServer()
{
    m_pHandle->CutOff();
}

bool CZVTcpServerHandle::PostLinkMessage(CZVTcpServerLinkMessage* message)
{
    std::shared_lock<std::shared_mutex> lock(m_Lock);
    if (m_pServer != nullptr)
        return m_pServer->PostLinkMessage(message);
    delete message;
    return false;
}

void CZVTcpServerHandle::SetLinkLogonCheck(uint32_t linkId, CZVTcpServer::LogonCheck check)
{
    std::shared_lock<std::shared_mutex> lock(m_Lock);
    if (m_pServer != nullptr)
        m_pServer->SetLinkLogonCheck(linkId, check);
}

bool CZVTcpServerHandle::CloseLinkSoon(uint32_t linkId)
{
    std::shared_lock<std::shared_mutex> lock(m_Lock);
    return m_pServer != nullptr && m_pServer->CloseLinkSoon(linkId);
}

void CZVTcpServerHandle::CutOff()
{
    std::unique_lock<std::shared_mutex> lock(m_Lock);
    m_pServer = nullptr;
}

std::shared_ptr<CZVLinkLineSummary> CZVTcpServer::GetLinkLineSummary() const
{
    return m_bSumUpLinesBeforeLogon ? m_pLinkLineSummary : nullptr;
}

void CZVTcpServer::PrintSummedLine(char const* format, ...)
{
    if (m_pLog == nullptr)
        return;
    char text[COutputLog::MessageBufferSize];
    va_list args;
    va_start(args, format);
    int const length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0)
        return;
    unsigned const used = std::min<unsigned>(static_cast<unsigned>(length), sizeof text - 1);
    if (m_bSumUpLinesBeforeLogon && !m_pLinkLineSummary->SumUpLine(CZVLinkLineSummary::KindOf(text, used)))
        return;
    PrintLog("%s", text);
}

void CZVTcpServer::SetClock(std::function<long long()> clock)
{
    m_Clock = clock;
    m_pLinkLineSummary->SetClock(std::move(clock));
}

void CZVTcpServer::OnLinkAssignedToWorkerThread(CZVTcpServerLink*) {}

void CZVTcpServer::OnLinkThreadStop(CZVTcpServerThread*) {}

bool CZVTcpServer::StartTcpServer()
{
    return StartSocketThread();
}

void CZVTcpServer::StopTcpServer()
{
    StopSocketThread();
}

void CZVTcpServer::SetLogLevel(TcpServerLinkLogging level)
{
    m_LogLevel = level;
}

bool CZVTcpServer::CreateSockets()
{
    return CreateAllListenSockets();
}

bool CZVTcpServer::CreateAllListenSockets()
{
    PrintLog("Create IPv4 listen socket on port %hu", m_nPort);
    sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    v4.sin_port = htons(m_nPort);
    int socket = CreateListenSocket(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    // Every IPv4 client would be refused for the server's whole life: the
    // start fails instead (the caller closes what was made).
    if (socket == -1) {
        m_nListenError = errno;
        return false;
    }
    m_Sockets[m_nSocketCount++] = socket;

    if (m_bIPv6 && m_nSocketCount < MaxSockets) {
        PrintLog("Create IPv6 listen socket on port %hu", m_nPort);
        sockaddr_in6 v6 {};
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_any;
        v6.sin6_port = htons(m_nPort);
        socket = CreateListenSocket(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
        if (socket != -1) {
            m_Sockets[m_nSocketCount++] = socket;
        } else if (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) {
            // A machine without IPv6 serves IPv4 alone; a port that is taken
            // on IPv6 fails the start as on IPv4.
            m_nListenError = errno;
            return false;
        }
    }

    for (int i = 0; i < m_nSocketCount; ++i) {
        int on = 1;
        if (ioctl(m_Sockets[i], FIONBIO, &on) != 0)
            PrintSocketError(errno, "ioctl");
    }
    return true;
}

int CZVTcpServer::CreateListenSocket(sockaddr* address, unsigned int length)
{
    int family = address->sa_family;
    int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s == -1) {
        int const error = errno;
        PrintSocketError(error, "socket");
        errno = error;
        return -1;
    }
    int one = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        PrintSocketError(errno, "setsockopt(SOL_SOCKET, SO_REUSEADDR = 1)");
    // The caller reads errno of the step that failed.
    auto const fail = [s](int error) {
        close(s);
        errno = error;
        return -1;
    };
    if (family == AF_INET6 && setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0) {
        int const error = errno;
        PrintSocketError(error, "setsockopt(IPPROTO_IPV6)");
        return fail(error);
    }
    if (bind(s, address, length) != 0) {
        int const error = errno;
        PrintSocketError(error, "bind");
        return fail(error);
    }
    if (listen(s, ListenBacklog) != 0) {
        int const error = errno;
        PrintSocketError(error, "listen");
        return fail(error);
    }
    if (m_nPort == 0) {
        // The system chose the port: the other listening socket takes the same
        // one, and the name shows it.
        sockaddr_storage bound {};
        socklen_t boundLength = sizeof bound;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
            PrintSocketError(errno, "getsockname");
        } else {
            m_nPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                        : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            zv_sprintf(m_szName, sizeof m_szName, "TcpSvr@%hu", m_nPort);
            m_nNameLength = static_cast<unsigned>(strlen(m_szName));
            m_pLinkLineSummary->SetName(m_szName);
        }
    }
    return s;
}

void CZVTcpServer::OnSocketEvent(int socket)
{
    TcpServerLinkCreateContext context;
    context.m_pLog = m_pLog;
    context.m_pServer = this;
    context.m_pszLinkName = m_szLinkName;
    context.m_LogLevel = m_LogLevel;
    socklen_t addressLength = sizeof context.m_Address;
    int s = accept4(socket, &context.m_Address.m_Address, &addressLength, SOCK_CLOEXEC);
    if (s == -1) {
        OnAcceptFailed(errno);
        return;
    }
    if (m_bAcceptShortage &&
        CZVMonotonicClock::NowValue() - m_nLastAcceptShortage >= AcceptEpisodeEndMs * CZVTimeInterval::Millisecond) {
        PrintLog("Accepting connections again after %u failed accept() calls", m_nAcceptShortageFailures);
        m_bAcceptShortage = false;
    }
    context.m_nAddressLength = addressLength;
    context.m_Socket = s;
    context.m_nLinkId = ++m_nAcceptedCount;
    FormatSocketAddress(&context.m_Address, addressLength, context.m_PeerAddress);
    bool const partner = IsPartnerAddress(context.m_PeerAddress);
    context.m_bKnownAddress = !partner && IsKnownAddress(context.m_PeerAddress);
    if (context.m_bKnownAddress) {
        context.m_KnownKey = KnownClientKey(context.m_PeerAddress);
        context.m_KnownAccount = KnownAccount(context.m_PeerAddress);
    }
    bool logAccept = true;
    bool const admitted = AdmitLinkAwaitingLogon(context.m_PeerAddress, partner, logAccept);
    // While the limits are reached, connections are summed up once a minute
    // instead of a line each. The line of a connection taken is the link's
    // first: summed up with its others when it never logs on.
    bool const sumUp = m_bSumUpLinesBeforeLogon;
    if (logAccept && (!admitted || !sumUp))
        PrintLog("Accepted connection %u from %s", static_cast<unsigned>(context.m_nLinkId),
                 context.m_PeerAddress.c_str());
    if (logAccept && admitted && sumUp) {
        char line[COutputLog::MessageBufferSize];
        zv_sprintf(line, sizeof line, "%s: Accepted connection %u from %s", m_szName,
                   static_cast<unsigned>(context.m_nLinkId), context.m_PeerAddress.c_str());
        context.m_AcceptLine = line;
    }
    if (sumUp)
        context.m_pLineSummary = m_pLinkLineSummary;
    if (!admitted) {
        if (close(s) != 0)
            PrintSocketError(errno, "close");
        return;
    }
    context.m_bPartnerAddress = partner;

    CZVTcpServerLink* link = OnAcceptConnection(context);
    if (link == nullptr) {
        if (!context.m_AcceptLine.empty())
            m_pLog->PrintString(context.m_AcceptLine);
        if (close(s) != 0)
            PrintSocketError(errno, "close");
        return;
    }
    // Held while the link is connected and handed over.
    link->AddRef();
    CZVTcpServerLink::LinkCallbackResult result = link->OnConnect();
    if (result == CZVTcpServerLink::LinkContinue || result == CZVTcpServerLink::LinkContinueMore) {
        AssignLinkToWorker(link);
    } else {
        PrintLog("OnConnect() returns %d, closing socket", static_cast<int>(result));
        if (link->m_Socket != -1) {
            if (close(link->m_Socket) != 0)
                PrintSocketError(errno, "close");
            link->m_Socket = -1;
        }
    }
    OnLinkAssignedToWorkerThread(link);
    link->Release();
}

void CZVTcpServer::SetLogonLimits(LogonLimits const& limits)
{
    CZVScopedLock lock(m_Lock);
    m_LogonLimits = limits;
}

CZVTcpServer::LogonLimits CZVTcpServer::GetLogonLimits()
{
    CZVScopedLock lock(m_Lock);
    return m_LogonLimits;
}

bool CZVTcpServer::IsPartnerAddress(std::string const&)
{
    return false;
}

bool CZVTcpServer::IsKnownAddress(std::string const&)
{
    return false;
}

long long CZVTcpServer::Now() const
{
    return m_Clock ? m_Clock() : CZVMonotonicClock::NowValue();
}

bool CZVTcpServer::AdmitLinkAwaitingLogon(std::string const& address, bool partner, bool& logAccept)
{
    // The accepting thread takes no reference to the link it closes for
    // room: its worker closes it, and the last holder frees it, never this
    // thread (a protocol link's destructor may wait for work of its own).
    CZVTcpServerThread* roomWorker = nullptr;
    bool madeRoom = false;
    std::string victimAddress;
    unsigned int fromAddress = 0;
    unsigned int inAll = 0;
    unsigned int maxFromAddress = 0;
    bool full = false;
    {
        CZVScopedLock lock(m_Lock);
        unsigned int const maxLinks = m_LogonLimits.m_nMaxLinks;
        maxFromAddress = m_LogonLimits.m_nMaxLinksPerAddress;
        auto const found = m_LinksAwaitingLogonByAddress.find(address);
        fromAddress = found != m_LinksAwaitingLogonByAddress.end() ? found->second.m_Ids.size() : 0;
        inAll = m_nLinksAwaitingLogon;
        bool const addressFull = maxFromAddress != 0 && fromAddress >= maxFromAddress;
        CZVTcpServerLink* room = nullptr;
        if (partner) {
            // The partner is never refused: at its share, its own oldest link
            // makes room.
            if (addressFull)
                room = PickLinkToMakeRoom(&address);
        } else if (!addressFull && maxLinks != 0 && m_nLinksAwaitingLogon >= maxLinks) {
            room = PickLinkToMakeRoom(nullptr);
            // Every link left is having its password checked: none is
            // closed for a newcomer, which is refused instead.
            full = room == nullptr;
        }
        if (!partner && (addressFull || full))
            logAccept = false;
        if (room != nullptr) {
            madeRoom = true;
            victimAddress = room->m_PeerAddress;
            auto const entry = m_Links.find(room->GetLinkId());
            if (entry != m_Links.end() && entry->second.m_pWorker != nullptr) {
                roomWorker = entry->second.m_pWorker;
                roomWorker->AddRef();
            }
        }
    }
    if (!partner && ((maxFromAddress != 0 && fromAddress >= maxFromAddress) || full)) {
        NoteRefusal(address, false, fromAddress, inAll);
        return false;
    }
    if (madeRoom) {
        // The worker closes the link on its next pass.
        if (roomWorker != nullptr) {
            roomWorker->Wake();
            roomWorker->Release();
        }
        logAccept = m_nClosedForRoom == 0;
        NoteRefusal(victimAddress, true, fromAddress, inAll);
    }
    return true;
}

namespace {

// How long a link not logged on has been silent, as the time it last spoke
// (its connection for one that has said nothing): the smallest has been
// silent longest and is closed for room first. A link that has just
// connected is never closed before links silent longer, whether they spoke
// or not.
long long SilentSince(long long connectedAt, long long lastHeard)
{
    return lastHeard == 0 ? connectedAt : lastHeard;
}

} // namespace

std::string CZVTcpServer::ClientKey(std::string const& address)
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

std::string CZVTcpServer::KnownClientKey(std::string const& address)
{
    return ClientKey(address);
}

std::string CZVTcpServer::KnownAccount(std::string const&)
{
    return std::string();
}

namespace {

using LinkRank = CZVTcpServer::LinkRank;
using LogonStage = CZVTcpServer::LogonStage;
using ClientProof = CZVTcpServer::ClientProof;

// The rank of a link by where it stands in its logon (rows) and what its
// client has proved (columns: nothing, a known client, its own password).
// Rank is earned by a password the server accepted, on the link (it has
// logged on) or lately from its client (the room a known client keeps once
// its link has begun its logon); no stage reached without one ranks above
// another. A check that runs cannot be taken back.
constexpr LinkRank LinkRanks[static_cast<int>(LogonStage::Count)][static_cast<int>(ClientProof::Count)] = {
    /* Connected */ {LinkRank::AsAnyones, LinkRank::AsAnyones, LinkRank::NotCounted},
    /* Handshake */ {LinkRank::AsAnyones, LinkRank::KnownClientRoom, LinkRank::NotCounted},
    /* TlsHandshake */ {LinkRank::AsAnyones, LinkRank::KnownClientRoom, LinkRank::NotCounted},
    /* LogonWaiting */ {LinkRank::AsAnyones, LinkRank::KnownClientRoom, LinkRank::NotCounted},
    /* LogonRefused */ {LinkRank::AsAnyones, LinkRank::KnownClientRoom, LinkRank::NotCounted},
    /* LogonChecking */ {LinkRank::NeverClosed, LinkRank::NeverClosed, LinkRank::NotCounted},
};

} // namespace

CZVTcpServer::LinkRank CZVTcpServer::LinkRankOf(LogonStage stage, ClientProof proof)
{
    auto const row = static_cast<int>(stage);
    auto const column = static_cast<int>(proof);
    if (row < 0 || row >= static_cast<int>(LogonStage::Count) || column < 0 ||
        column >= static_cast<int>(ClientProof::Count))
        return LinkRank::AsAnyones;
    return LinkRanks[row][column];
}

CZVTcpServerLink* CZVTcpServer::FirstLinkToMakeRoom(std::string const* address)
{
    auto const stageOf = [](CZVTcpServerLink const* link) {
        if (link->m_bLogonPending) {
            int const check = link->m_LogonCheck.load();
            return check == LogonCheckRunning    ? LogonStage::LogonChecking
                   : check == LogonCheckAnswered ? LogonStage::LogonRefused
                                                 : LogonStage::LogonWaiting;
        }
        if (link->m_bTlsHandshake)
            return LogonStage::TlsHandshake;
        return link->m_bHandshakeUnderWay ? LogonStage::Handshake : LogonStage::Connected;
    };
    // The links counted here have not logged on (SetLoggedOn uncounts a
    // link): their client has proved at most that it is known.
    auto const rankOf = [&](CZVTcpServerLink const* link) {
        return LinkRankOf(stageOf(link), link->m_KnownKey.empty() ? ClientProof::Nothing : ClientProof::KnownClient);
    };
    // How the link's silence ranks, smaller first: a link the server owes an
    // answer is not silent (it goes after those that are); else its silence
    // counts from the later of its last bytes and the server's last answer.
    // The answer to a refused logon is held back on purpose: that link is
    // silent since its request.
    auto const quietOf = [&](CZVTcpServerLink const* link) {
        bool const owed = (link->m_bAnswerOwed.load() && stageOf(link) != LogonStage::LogonRefused) ||
                          link->m_bHandlingBytes.load();
        long long const heard = SilentSince(link->m_nConnectedAt, link->m_nLastHeard.load());
        return std::pair<bool, long long> {owed, owed ? heard : std::max(heard, link->m_nLastAnswered.load())};
    };
    // The links known clients keep room for: of a client's links that rank
    // in its room, the KnownLinksKeptPerClient that would be closed last
    // (those the server owes an answer, then those heard from last), counted
    // over all the addresses of the client (an IPv6 /64); of those, at most
    // KnownLinksKeptPerAccount of the clients of one account, and at most a
    // share of the limit of all, in the same order. The others rank as
    // anyone's.
    std::set<CZVTcpServerLink const*> kept;
    if (address == nullptr) {
        using Candidate = std::pair<std::pair<bool, long long>, CZVTcpServerLink const*>;
        auto const keepLast = [](std::vector<Candidate>& links, size_t bound) {
            size_t const keep = std::min(links.size(), bound);
            std::partial_sort(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(keep), links.end(),
                              [](Candidate const& a, Candidate const& b) { return a.first > b.first; });
            links.resize(keep);
        };
        std::map<std::string, std::vector<Candidate>> byClient;
        for (auto const& [from, links] : m_LinksAwaitingLogonByAddress) {
            if (links.m_bPartner)
                continue;
            for (auto const& [id, link] : links.m_Ids)
                if (rankOf(link) == LinkRank::KnownClientRoom)
                    byClient[link->m_KnownKey].push_back({quietOf(link), link});
        }
        std::map<std::string, std::vector<Candidate>> byAccount;
        for (auto& [client, links] : byClient) {
            keepLast(links, KnownLinksKeptPerClient);
            for (Candidate const& candidate : links)
                byAccount[candidate.second->m_KnownAccount].push_back(candidate);
        }
        std::vector<Candidate> all;
        for (auto& [account, links] : byAccount) {
            keepLast(links, KnownLinksKeptPerAccount);
            all.insert(all.end(), links.begin(), links.end());
        }
        keepLast(all, m_LogonLimits.m_nMaxLinks / KnownLinksKeptShareDivisor);
        for (Candidate const& candidate : all)
            kept.insert(candidate.second);
    }
    // Smallest first: links a known client keeps room for last; then, of the
    // address with the most links not logged on (what it holds beyond the
    // others goes first), links the server owes an answer last; the one
    // silent longest.
    using Order = std::tuple<bool, long long, bool, long long>;
    CZVTcpServerLink* picked = nullptr;
    Order pickedOrder;
    auto const consider = [&](AddressLinks const& links) {
        auto const count = static_cast<long long>(links.m_Ids.size());
        for (auto const& [id, link] : links.m_Ids) {
            LinkRank const rank = rankOf(link);
            if (rank == LinkRank::NeverClosed || rank == LinkRank::NotCounted)
                continue;
            auto const [owed, since] = quietOf(link);
            Order const order {kept.count(link) != 0, -count, owed, since};
            if (picked == nullptr || order < pickedOrder) {
                picked = link;
                pickedOrder = order;
            }
        }
    };
    if (address != nullptr) {
        auto const found = m_LinksAwaitingLogonByAddress.find(*address);
        if (found != m_LinksAwaitingLogonByAddress.end())
            consider(found->second);
    } else {
        for (auto const& [from, links] : m_LinksAwaitingLogonByAddress)
            if (!links.m_bPartner)
                consider(links);
    }
    return picked;
}

CZVTcpServerLink* CZVTcpServer::PickLinkToMakeRoom(std::string const* address)
{
    CZVTcpServerLink* picked = FirstLinkToMakeRoom(address);
    // The link silent longest as far as the server knows may have bytes its
    // worker has not read yet (a busy machine, a flood that keeps the
    // accepting thread going: a Negotiate, a logon): it has just spoken. Its
    // socket is open while it is counted (CloseSocket uncounts it first), and
    // a look leaves the bytes where they are. Each such link is looked at
    // once: then it has been heard. A few looks a connection at most: the
    // server lock is held.
    for (int look = 0; look < MaxUnreadLooksToMakeRoom && picked != nullptr; ++look) {
        char byte = 0;
        if (recv(picked->m_Socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
            break;
        picked->m_nLastHeard.store(CZVMonotonicClock::NowValue());
        picked = FirstLinkToMakeRoom(address);
    }
    if (picked != nullptr) {
        UncountLinkAwaitingLogon(picked);
        picked->m_bCloseToMakeRoom = true;
    }
    return picked;
}

void CZVTcpServer::UncountLinkAwaitingLogon(CZVTcpServerLink* link)
{
    if (!link->m_bAwaitingLogon)
        return;
    link->m_bAwaitingLogon = false;
    if (!link->m_bPartnerAddress && m_nLinksAwaitingLogon > 0)
        --m_nLinksAwaitingLogon;
    auto const found = m_LinksAwaitingLogonByAddress.find(link->m_PeerAddress);
    if (found != m_LinksAwaitingLogonByAddress.end()) {
        found->second.m_Ids.erase(link->GetLinkId());
        if (found->second.m_Ids.empty())
            m_LinksAwaitingLogonByAddress.erase(found);
    }
}

void CZVTcpServer::ForgetLinkAwaitingLogon(CZVTcpServerLink* link)
{
    CZVScopedLock lock(m_Lock);
    UncountLinkAwaitingLogon(link);
}

void CZVTcpServer::SetLinkLogonCheck(uint32_t linkId, LogonCheck check)
{
    CZVScopedLock lock(m_Lock);
    auto const found = m_Links.find(linkId);
    if (found != m_Links.end())
        found->second.m_pLink->m_LogonCheck = check;
}

bool CZVTcpServer::CloseLinkSoon(uint32_t linkId)
{
    CZVTcpServerThread* worker = nullptr;
    {
        CZVScopedLock lock(m_Lock);
        auto const found = m_Links.find(linkId);
        if (found == m_Links.end())
            return false;
        UncountLinkAwaitingLogon(found->second.m_pLink);
        found->second.m_pLink->m_bCloseSoon = true;
        worker = found->second.m_pWorker;
        if (worker != nullptr)
            worker->AddRef();
    }
    if (worker != nullptr) {
        worker->Wake();
        worker->Release();
    }
    return true;
}

void CZVTcpServer::CountLinkAwaitingLogonAgain(CZVTcpServerLink* link)
{
    CZVScopedLock lock(m_Lock);
    if (link->m_bAwaitingLogon || m_Links.count(link->GetLinkId()) == 0)
        return;
    CountLinkAwaitingLogon(link);
}

void CZVTcpServer::CountLinkAwaitingLogon(CZVTcpServerLink* link)
{
    link->m_bAwaitingLogon = true;
    if (!link->m_bPartnerAddress)
        ++m_nLinksAwaitingLogon;
    AddressLinks& fromAddress = m_LinksAwaitingLogonByAddress[link->m_PeerAddress];
    fromAddress.m_Ids.emplace(link->GetLinkId(), link);
    fromAddress.m_bPartner = link->m_bPartnerAddress;
}

unsigned int CZVTcpServer::GetLinksAwaitingLogon()
{
    CZVScopedLock lock(m_Lock);
    return m_nLinksAwaitingLogon;
}

unsigned int CZVTcpServer::GetLinksAwaitingLogon(std::string const& address)
{
    CZVScopedLock lock(m_Lock);
    auto const found = m_LinksAwaitingLogonByAddress.find(address);
    return found != m_LinksAwaitingLogonByAddress.end() ? static_cast<unsigned int>(found->second.m_Ids.size()) : 0;
}

void CZVTcpServer::NoteRefusal(std::string const& address, bool madeRoom, unsigned int fromAddress,
                               unsigned int inAll)
{
    long long const now = Now();
    if (m_nRefusalPeriodStart != 0 && now - m_nRefusalPeriodStart >= RefusalSummaryMs * CZVTimeInterval::Millisecond)
        WriteRefusalSummary(true);
    if (m_nRefusalPeriodStart == 0)
        m_nRefusalPeriodStart = now;
    // The first refusal and the first room made of the period are told at
    // once; the rest are summed up.
    if (madeRoom && m_nClosedForRoom == 0)
        PrintLog("%u links have not logged on (limit %u): closing the oldest silent link of the address with the "
                 "most of them (%s) to make room for each new connection, links whose logon is under way and links "
                 "of addresses where a user logged on lately last, and never one whose password is being checked; "
                 "summed up once a minute",
                 inAll, GetLogonLimits().m_nMaxLinks, address.c_str());
    else if (!madeRoom && m_nRefused == 0 &&
             (GetLogonLimits().m_nMaxLinksPerAddress == 0 || fromAddress < GetLogonLimits().m_nMaxLinksPerAddress))
        PrintLog("Refusing connections from %s: every one of the %u links that have not logged on (limit %u) is "
                 "having its password checked; refusals are summed up once a minute",
                 address.c_str(), inAll, GetLogonLimits().m_nMaxLinks);
    else if (!madeRoom && m_nRefused == 0)
        PrintLog("Refusing connections from %s: %u links from there have not logged on (limit %u, %u in all); "
                 "refusals are summed up once a minute",
                 address.c_str(), fromAddress, GetLogonLimits().m_nMaxLinksPerAddress, inAll);
    if (madeRoom)
        ++m_nClosedForRoom;
    else
        ++m_nRefused;
    auto const found = m_RefusalsByAddress.find(address);
    if (found != m_RefusalsByAddress.end())
        ++found->second;
    else if (m_RefusalsByAddress.size() < MaxRefusedAddressesKept)
        m_RefusalsByAddress.emplace(address, 1);
    else
        ++m_nOtherAddresses;
}

void CZVTcpServer::WriteRefusalSummary(bool periodOver)
{
    if (m_nRefusalPeriodStart == 0)
        return;
    long long const seconds = (Now() - m_nRefusalPeriodStart) / CZVTimeInterval::Second;
    std::vector<std::pair<std::string, unsigned int>> busiest(m_RefusalsByAddress.begin(), m_RefusalsByAddress.end());
    size_t const named = std::min(busiest.size(), RefusalSummaryAddresses);
    std::partial_sort(busiest.begin(), busiest.begin() + static_cast<std::ptrdiff_t>(named), busiest.end(),
                      [](auto const& a, auto const& b) { return a.second > b.second; });
    std::string addresses;
    for (size_t i = 0; i < named; ++i) {
        if (!addresses.empty())
            addresses += ", ";
        addresses += busiest[i].first + " (" + std::to_string(busiest[i].second) + ")";
    }
    size_t const others = busiest.size() - named;
    LogonLimits const limits = GetLogonLimits();
    PrintLog("Links not logged on, last %lld s%s: %u connections refused at an address's limit (%u), %u links closed "
             "to make room at the limit in all (%u); %zu addresses, the busiest %s%s",
             seconds, periodOver ? "" : " (stopping)", m_nRefused, limits.m_nMaxLinksPerAddress,
             m_nClosedForRoom, limits.m_nMaxLinks, busiest.size() + (m_nOtherAddresses != 0 ? 1 : 0),
             addresses.c_str(),
             others != 0 || m_nOtherAddresses != 0
                 ? (", " + std::to_string(others) + " more and " + std::to_string(m_nOtherAddresses) +
                    " from addresses not kept")
                       .c_str()
                 : "");
    m_nRefusalPeriodStart = 0;
    m_nRefused = 0;
    m_nClosedForRoom = 0;
    m_nOtherAddresses = 0;
    m_RefusalsByAddress.clear();
}

long long CZVTcpServer::GetNextSocketThreadTimeout(long long now)
{
    // By the server's clock, carried over to the system's.
    long long const clock = Now();
    long long next = CZVTimestamp::Never;
    if (m_nRefusalPeriodStart != 0) {
        long long const due = m_nRefusalPeriodStart + RefusalSummaryMs * CZVTimeInterval::Millisecond;
        next = due <= clock ? now : now + (due - clock);
    }
    if (long long const due = m_pLinkLineSummary->GetDueTime(); due != 0)
        next = std::min(next, due <= clock ? now : now + (due - clock));
    return next;
}

void CZVTcpServer::OnSocketThreadTimeout()
{
    if (m_nRefusalPeriodStart != 0 && Now() - m_nRefusalPeriodStart >= RefusalSummaryMs * CZVTimeInterval::Millisecond)
        WriteRefusalSummary(true);
    m_pLinkLineSummary->WriteIfDue();
}

void CZVTcpServer::OnAcceptFailed(int error)
{
    bool const shortage = error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
    if (!shortage) {
        PrintSocketError(error, "accept");
        return;
    }
    CZVTimestamp now = CZVMonotonicClock::Now();
    if (!m_bAcceptShortage) {
        PrintSocketError(error, "accept");
        PrintLog("Not accepting connections until a link closes or %lld ms pass; further failures are not logged",
                 AcceptBackoffMs);
        m_bAcceptShortage = true;
        m_nAcceptShortageFailures = 0;
    }
    ++m_nAcceptShortageFailures;
    m_nLastAcceptShortage = now.GetValue();
    now.AddMilliseonds(AcceptBackoffMs);
    PauseSockets(now.GetValue());
}

void CZVTcpServer::OnSocketThreadWake()
{
    ReapIdleWorkers();
    OnSocketThreadTimeout();
}

void CZVTcpServer::ReapIdleWorkers()
{
    // From the back: when every worker is idle, the first one stays.
    for (auto it = m_Workers.end(); it != m_Workers.begin() && m_Workers.size() > 1;) {
        --it;
        CZVTcpServerThread* worker = *it;
        // Links are added on this thread only, so an empty worker stays
        // empty; one still named in the links map is finishing a close.
        bool idle = worker->GetLinkCount() == 0;
        if (idle) {
            CZVScopedLock lock(m_Lock);
            for (auto const& [id, entry] : m_Links)
                if (entry.m_pWorker == worker) {
                    idle = false;
                    break;
                }
        }
        if (!idle)
            continue;
        it = m_Workers.erase(it);
        PrintSummedLine("Ending idle TCP thread");
        worker->TellThreadToStop();
        worker->WaitForThreadToStop();
        --m_nRunningWorkers;
        worker->Release();
    }
}

void CZVTcpServer::AssignLinkToWorker(CZVTcpServerLink* link)
{
    CZVTcpServerThread* worker = FindThreadWithSpareCapacity();
    if (worker == nullptr) {
        ++m_nWorkerCount;
        worker = new CZVTcpServerThread(m_pLog, this, m_nWorkerCount, m_nMaxLinksPerThread, m_LogLevel);
        worker->AddRef();
        if (!worker->StartThread()) {
            // A worker without a thread would never serve the link: drop both.
            PrintLog("No TCP thread for link %u, closing socket", link->GetLinkId());
            worker->Release();
            link->CloseSocket(true);
            return;
        }
        m_Workers.push_front(worker);
        ++m_nRunningWorkers;
    }
    link->AddRef();
    link->m_nConnectedAt = CZVMonotonicClock::NowValue();
    long long const boundMs = GetLogonLimits().m_nBoundMs;
    if (boundMs > 0) {
        CZVTimestamp deadline = CZVMonotonicClock::Now();
        deadline.AddMilliseonds(boundMs);
        link->m_LogonDeadline = deadline;
    }
    {
        CZVScopedLock lock(m_Lock);
        LinkEntry& entry = m_Links[link->GetLinkId()];
        entry.m_pLink = link;
        entry.m_pWorker = worker;
        CountLinkAwaitingLogon(link);
    }
    worker->AddLink(link);
}

CZVTcpServerThread* CZVTcpServer::FindThreadWithSpareCapacity()
{
    if (m_Workers.empty())
        return nullptr;
    CZVTcpServerThread* first = m_Workers.front();
    if (!first->ThreadHasSpareCapacity())
        return nullptr;
    // The counts change under the workers' feet, so the sort works on one
    // snapshot of them.
    std::vector<std::pair<unsigned int, CZVTcpServerThread*>> counts;
    counts.reserve(m_Workers.size());
    for (CZVTcpServerThread* worker : m_Workers)
        counts.emplace_back(worker->GetLinkCount(), worker);
    std::stable_sort(counts.begin(), counts.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    m_Workers.clear();
    for (auto const& [count, worker] : counts)
        m_Workers.push_back(worker);
    return first;
}

bool CZVTcpServer::PostLinkMessage(CZVTcpServerLinkMessage* message)
{
    if (message == nullptr)
        return false;
    CZVTcpServerThread* worker = nullptr;
    {
        CZVScopedLock lock(m_Lock);
        auto it = m_Links.find(message->GetLinkId());
        if (it != m_Links.end() && it->second.m_pWorker != nullptr) {
            worker = it->second.m_pWorker;
            worker->AddRef();
        }
    }
    bool posted = false;
    if (worker != nullptr) {
        posted = worker->PostLinkMessage(message);
        worker->Release();
    }
    if (!posted)
        delete message;
    return posted;
}

void CZVTcpServer::BroadcastLinkMessage(CZVTcpServerLinkMessage* message)
{
    if (message == nullptr)
        return;
    std::vector<std::pair<CZVTcpServerThread*, CZVTcpServerLinkMessage*>> posts;
    {
        CZVScopedLock lock(m_Lock);
        posts.reserve(m_Links.size());
        for (auto const& [id, entry] : m_Links) {
            if (entry.m_pWorker == nullptr)
                continue;
            CZVTcpServerLinkMessage* clone = message->CloneMessage();
            // A message type that cannot be copied is not broadcast.
            if (clone == nullptr)
                break;
            clone->SetId(id);
            entry.m_pWorker->AddRef();
            posts.emplace_back(entry.m_pWorker, clone);
        }
    }
    for (auto const& [worker, clone] : posts) {
        if (!worker->PostLinkMessage(clone))
            delete clone;
        worker->Release();
    }
}

unsigned int CZVTcpServer::GetLinkCount()
{
    CZVScopedLock lock(m_Lock);
    return static_cast<unsigned int>(m_Links.size());
}

void CZVTcpServer::GetAllLinks(std::list<CZVTcpServerLink*>& links)
{
    CZVScopedLock lock(m_Lock);
    PrintLog("GetLinks m_Links.size() = %u", static_cast<unsigned>(m_Links.size()));
    for (auto const& [id, entry] : m_Links) {
        entry.m_pLink->AddRef();
        links.push_back(entry.m_pLink);
    }
}

void CZVTcpServer::CloseAllLinks()
{
    PrintLog("Close all links");
    {
        CZVScopedLock lock(m_Lock);
        ForgetAllLinksAwaitingLogon();
        for (auto const& [id, entry] : m_Links)
            entry.m_pLink->Release();
        m_Links.clear();
    }
    StopTcpThreads();
}

void CZVTcpServer::IncrementProtocolErrorCount()
{
    m_ProtocolErrorCount.Increment();
}

void CZVTcpServer::RemoveLink(CZVTcpServerLink* link)
{
    ForgetLinkAwaitingLogon(link);
    unsigned int id = link->GetLinkId();
    // A line of the link's own: summed up with its others when it never
    // logged on.
    if (m_LogLevel >= RemoveLinkLevel && link->GetOutputLog() != nullptr)
        link->GetOutputLog()->Print("%s: Remove link %d", m_szName, static_cast<int>(id));
    CZVTcpServerLink* removed = nullptr;
    {
        CZVScopedLock lock(m_Lock);
        auto it = m_Links.find(id);
        if (it != m_Links.end()) {
            removed = it->second.m_pLink;
            m_Links.erase(it);
        }
    }
    if (removed != nullptr)
        removed->Release();
    else
        PrintLog("Link %d already removed from server list", static_cast<int>(id));
    // A descriptor is free again, and a worker may have become idle.
    WakeSocketThread();
}

void CZVTcpServer::StopTcpThreads()
{
    PrintLog("Stop TCP Threads...");
    for (CZVTcpServerThread* worker : m_Workers)
        worker->TellThreadToStop();
    for (CZVTcpServerThread* worker : m_Workers)
        worker->WaitForThreadToStop();
    // Links still in the map must not lead a poster to a released worker.
    {
        CZVScopedLock lock(m_Lock);
        for (auto& [id, entry] : m_Links)
            entry.m_pWorker = nullptr;
    }
    for (CZVTcpServerThread* worker : m_Workers)
        worker->Release();
    m_Workers.clear();
    m_nRunningWorkers = 0;
    PrintLog("... All TCP Threads stopped.");
}

void CZVTcpServer::OnSocketThreadExit()
{
    WriteRefusalSummary(false);
    StopTcpThreads();
}

void CZVTcpServer::OnSocketThreadStopped()
{
    std::map<uint32_t, LinkEntry> remaining;
    {
        CZVScopedLock lock(m_Lock);
        ForgetAllLinksAwaitingLogon();
        remaining.swap(m_Links);
    }
    if (remaining.empty()) {
        m_pLinkLineSummary->Write(true);
        return;
    }
    PrintLog("Releasing %d remaining links...", static_cast<int>(remaining.size()));
    for (auto const& [id, entry] : remaining)
        entry.m_pLink->Release();
    m_pLinkLineSummary->Write(true);
}

void CZVTcpServer::ForgetAllLinksAwaitingLogon()
{
    for (auto const& [id, entry] : m_Links)
        entry.m_pLink->m_bAwaitingLogon = false;
    m_nLinksAwaitingLogon = 0;
    m_LinksAwaitingLogonByAddress.clear();
}

void CZVTcpServer::FormatSocketAddress(ZVSocketAddress const* address, unsigned int length, std::string& text)
{
    char host[1025];
    if (address == nullptr || length > sizeof(ZVSocketAddress) ||
        getnameinfo(&address->m_Address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        text = "Unknown address";
        return;
    }
    text = host;
}
