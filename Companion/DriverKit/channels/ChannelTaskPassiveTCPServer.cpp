/*
 * Runs a TCP server on a channel task: it listens on one port, looks for new clients in short
 * polls and keeps a connection object per accepted client in m_Links, keyed by link number. Each
 * connection joins a port, which does the socket I/O on its own thread, to a protocol that is
 * called on the server's task; a relay between them carries received bytes, send completions and
 * failures across. A closing link does not delete itself but posts its removal to the task. Posted
 * and scheduled work holds a weak reference to m_pAlive and a link number instead of pointers, so
 * it does nothing once the server or the link is gone. A derived class supplies the connections
 * through CreateNewClientConnection.
 */
#include "ChannelTaskPassiveTCPServer.h"

#include "ChannelTrans.h"
#include "CommProtocol.h"
#include "CommProtocolClock.h"
#include "DriverTaskClock.h"
#include "FdPort.h"
#include "IOTxFrameBuffer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// How long one look at the listening socket waits; the task runs its other
// work between looks.
constexpr int ListenerPollMS = 10;

} // namespace

CChannelTaskPassiveTCPServer::ClientConnection::ClientConnection(CChannelTaskPassiveTCPServer& server, int socket,
                                                                 int linkNumber)
    : m_Server(server), m_LinkNumber(linkNumber), m_pPort(std::make_unique<CFdPort>(
                                                       server.GetTask().GetLog(), "Link #" + std::to_string(linkNumber), false))
{
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    // Stays empty when the peer's address can't be read, for example because the client has
    // already reset the connection.
    char text[INET6_ADDRSTRLEN] = "";
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        if (peer.ss_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
        else if (peer.ss_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    }
    m_PeerAddress = text;
    // A socket that the port does not attach is closed here; the result of Start then tells Accept
    // whether to keep the link.
    if (!m_pPort->AttachStreamSocket(socket))
        close(socket);
}

// The order matters: the timer and the relay are cut off first so that neither calls into a
// half-destroyed link, then the port's thread ends. The port goes before the relay because it was
// given a raw pointer to it in Start.
CChannelTaskPassiveTCPServer::ClientConnection::~ClientConnection()
{
    if (m_Timer != 0)
        m_Server.GetTask().CancelScheduled(m_Timer);
    if (m_pRelay)
        m_pRelay->Invalidate();
    // Joins the port's thread, which takes none of the task's locks.
    m_pPort->Stop();
    m_pPort.reset();
    m_pRelay.reset();
    m_pProtocol.reset();
}

// Takes ownership of the protocol and deletes the one before.
void CChannelTaskPassiveTCPServer::ClientConnection::SetCommProtocol(CommProtocol* protocol)
{
    m_pProtocol.reset(protocol);
}

bool CChannelTaskPassiveTCPServer::ClientConnection::Start()
{
    // The port sees the relay as its protocol, and the relay calls the OnRelay methods of this
    // object. It must be in place before the port starts, or the first bytes would find no
    // receiver.
    PortTaskRelay::Target& target = *this;
    m_pRelay = std::make_unique<PortTaskRelay>(*m_pPort, *this, m_Server.GetTask(), target);
    m_pPort->SetCommProtocol(m_pRelay.get());
    return m_pPort->Start();
}

void CChannelTaskPassiveTCPServer::ClientConnection::CloseLink()
{
    if (!m_bOpen)
        return;
    // Cleared first, so a second call returns at once and anything the protocol still sends from
    // IOLinkFailed is dropped by IOSendData.
    m_bOpen = false;
    if (m_pRelay)
        m_pRelay->Invalidate();
    m_pPort->Stop();
    if (m_pProtocol != nullptr)
        m_pProtocol->IOLinkFailed();
    // Deleted once this callback is over, on the server's task.
    CChannelTaskPassiveTCPServer* server = &m_Server;
    // Looked up again by number when the posted work runs: if the link was erased in the meantime,
    // nothing is found and nothing is deleted twice.
    int const number = m_LinkNumber;
    std::weak_ptr<CChannelTaskPassiveTCPServer*> alive = server->m_pAlive;
    server->GetTask().Post([alive, number] {
        if (auto self = alive.lock()) {
            auto found = (*self)->m_Links.find(number);
            if (found != (*self)->m_Links.end())
                (*self)->OnLinkClosed(found->second.get());
        }
    });
}

// A link has one protocol timer: a new time replaces the pending one, and a time of "never" just
// cancels it.
void CChannelTaskPassiveTCPServer::ClientConnection::SetCommProtocolTimeout(CZVTimestamp const& when)
{
    CDriverTask& task = m_Server.GetTask();
    if (m_Timer != 0) {
        task.CancelScheduled(m_Timer);
        m_Timer = 0;
    }
    if (when.IsNever())
        return;
    std::weak_ptr<CChannelTaskPassiveTCPServer*> alive = m_Server.m_pAlive;
    int const number = m_LinkNumber;
    // The protocol's time is its clock's; the task waits the same time on
    // its own monotonic reading.
    CZVTimestamp const due = CommProtocolClock::DueOn(when, task.GetClock().MonotonicNow());
    m_Timer = task.ScheduleAt(due, [alive, number] {
        if (auto self = alive.lock()) {
            auto found = (*self)->m_Links.find(number);
            if (found != (*self)->m_Links.end() && found->second->m_pProtocol != nullptr) {
                // Cleared before the call because the protocol may set its next time-out from
                // inside it; clearing afterwards would lose the new timer's id, and it could no
                // longer be cancelled.
                found->second->m_Timer = 0;
                found->second->m_pProtocol->ProcessCommProtocolTimeout();
            }
        }
    });
}

void CChannelTaskPassiveTCPServer::ClientConnection::IOSendData(unsigned int addressLength, void const* address,
                                                                unsigned char flag, IOTxFrameBuffer const* frame)
{
    if (m_bOpen)
        m_pPort->IOSendData(addressLength, address, flag, frame);
}

void CChannelTaskPassiveTCPServer::ClientConnection::LogCommProtocolVA(std::string const& name, char const* format,
                                                                       va_list args)
{
    // vsnprintf cuts longer text to 1023 characters and still ends it with a null.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    m_Server.PrintLog(DriverLogProtocol, "Link #%d %s: %s", m_LinkNumber, name.c_str(), text);
}

void CChannelTaskPassiveTCPServer::ClientConnection::OnRelayReceive(std::vector<unsigned char> const& sender,
                                                                    std::vector<unsigned char> const& bytes)
{
    // Bytes that were on their way when the link closed are dropped. A sender without an address
    // is passed as length 0 and a null pointer.
    if (m_pProtocol != nullptr && m_bOpen)
        m_pProtocol->IOReceiveData(static_cast<unsigned int>(sender.size()), sender.empty() ? nullptr : sender.data(),
                                   static_cast<unsigned int>(bytes.size()), bytes.data());
}

void CChannelTaskPassiveTCPServer::ClientConnection::OnRelaySendComplete()
{
    if (m_pProtocol != nullptr && m_bOpen)
        m_pProtocol->IOSendDataComplete();
}

void CChannelTaskPassiveTCPServer::ClientConnection::OnRelayLinkFailed()
{
    CloseLink();
}

CChannelTaskPassiveTCPServer::CChannelTaskPassiveTCPServer(CDriverInstanceCollection& collection,
                                                           CDriverTask& driverTask, CBaseTagChannel* channel,
                                                           uint32_t taskId, std::string const& name)
    : CChannelTask(collection, driverTask, channel, taskId, name),
      m_pAlive(std::make_shared<CChannelTaskPassiveTCPServer*>(this))
{
}

CChannelTaskPassiveTCPServer::~CChannelTaskPassiveTCPServer()
{
    // Released first, so work still queued finds no server. The links are cleared after the thread
    // has ended but while the base class still exists, since their destructors use the task. After
    // a normal exit OnChannelTaskExit has already emptied m_Links and set m_Listener to -1, so
    // nothing is closed twice.
    m_pAlive.reset();
    if (CDriverTask* driverTask = GetDriverTask())
        driverTask->RemoveParentTagTask(this);
    GetTask().StopAndWait();
    m_Links.clear();
    if (m_Listener >= 0)
        close(m_Listener);
}

void CChannelTaskPassiveTCPServer::Init(uint16_t port, unsigned int maxLinks)
{
    m_Port = port;
    // A limit of 0 becomes 1.
    m_MaxLinks = std::max(maxLinks, 1u);
}

void CChannelTaskPassiveTCPServer::SetAllowedPeers(std::vector<std::string> peers)
{
    // The new list applies to clients accepted from now on; links already open stay.
    std::lock_guard<std::recursive_mutex> lock(m_ServerLock);
    m_AllowedPeers = std::move(peers);
}

uint16_t CChannelTaskPassiveTCPServer::GetListeningPort() const
{
    return m_ListeningPort.load();
}

unsigned int CChannelTaskPassiveTCPServer::GetOpenLinkCount() const
{
    // A copy of the size of m_Links, kept in an atomic so that a caller need not touch the map,
    // which the task changes without a lock.
    return m_OpenLinks.load();
}

CBaseTagChannel* CChannelTaskPassiveTCPServer::GetChannelUnderLock()
{
    std::lock_guard<std::recursive_mutex> lock(m_ServerLock);
    return GetChannel();
}

// Owns the socket from the call on: an override must hand it to a connection or close it, because
// Accept does not close it when null comes back. This default refuses the client.
CChannelTaskPassiveTCPServer::ClientConnection* CChannelTaskPassiveTCPServer::CreateNewClientConnection(int socket,
                                                                                                       int)
{
    close(socket);
    return nullptr;
}

void CChannelTaskPassiveTCPServer::OnChannelTaskStart()
{
    Listen();
}

void CChannelTaskPassiveTCPServer::OnChannelTaskExit()
{
    m_Links.clear();
    m_OpenLinks = 0;
    if (m_Listener >= 0) {
        close(m_Listener);
        // Also ends the polling: a PollListener step that still runs sees the negative value and
        // does not post another.
        m_Listener = -1;
    }
    SetChannelState(ChannelStateStopped, ChannelQualityWaiting, "Stopped");
}

void CChannelTaskPassiveTCPServer::Listen()
{
    // Non-blocking, because a client may vanish between poll and accept; a blocking accept would
    // then hold up the whole task until the next client came.
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int const on = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_Port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Lets the port be bound again after a restart while old connections still linger in
    // TIME_WAIT.
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        // Saved before close, which may overwrite errno.
        int const error = errno;
        if (fd >= 0)
            close(fd);
        char text[128];
        std::snprintf(text, sizeof text, "Cannot listen on TCP port %u: %s", m_Port, std::strerror(error));
        SetChannelState(ChannelStateInvalidConfig, ChannelQualityConfigError, text);
        return;
    }
    // Reads back the bound port, which differs from m_Port when that is 0: the system then picks a
    // free one, say 40123, and GetListeningPort returns 40123.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_ListeningPort = ntohs(address.sin_port);
    m_Listener = fd;
    SetChannelState(ChannelStateOnline, ChannelQualityGood, "Listening");
    PollListener();
}

// Each step waits up to 10 ms, accepts at most one client and posts the next step, which gives the
// task's other work a turn. With three clients waiting, three steps follow without a wait, as poll
// returns at once.
void CChannelTaskPassiveTCPServer::PollListener()
{
    std::weak_ptr<CChannelTaskPassiveTCPServer*> alive = m_pAlive;
    GetTask().Post([alive] {
        auto self = alive.lock();
        if (!self || (*self)->m_Listener < 0)
            return;
        pollfd wait {(*self)->m_Listener, POLLIN, 0};
        if (poll(&wait, 1, ListenerPollMS) == 1)
            (*self)->Accept();
        (*self)->PollListener();
    });
}

bool CChannelTaskPassiveTCPServer::IsAllowed(std::string const& address) const
{
    return m_AllowedPeers.empty() ||
           std::find(m_AllowedPeers.begin(), m_AllowedPeers.end(), address) != m_AllowedPeers.end();
}

void CChannelTaskPassiveTCPServer::Accept()
{
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    int const fd = accept4(m_Listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    bool allowed;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ServerLock);
        allowed = IsAllowed(text);
    }
    if (!allowed) {
        PrintLog(DriverLogChannelEvents, "Connection from %s refused: not an allowed peer", text);
        close(fd);
        return;
    }
    // With a limit of 2, the third client is refused while two links are in the map. A link that
    // has closed still counts until its posted removal has run.
    if (m_Links.size() >= m_MaxLinks) {
        PrintLog(DriverLogChannelEvents, "Connection from %s refused: %u links open", text, m_MaxLinks);
        close(fd);
        return;
    }
    // Numbers are not reused, so late work for a closed link can't reach a newer one. A client
    // refused by CreateNewClientConnection uses up a number too.
    int const number = ++m_AcceptedLinks;
    ClientConnection* connection = CreateNewClientConnection(fd, number);
    if (connection == nullptr)
        return;
    std::unique_ptr<ClientConnection> owned(connection);
    // On failure the unique_ptr deletes the connection, whose destructor stops the port; the link
    // never enters the map.
    if (!owned->Start())
        return;
    PrintLog(DriverLogChannelEvents, "Link #%d from %s accepted", number, text);
    m_Links[number] = std::move(owned);
    m_OpenLinks = static_cast<unsigned int>(m_Links.size());
}

void CChannelTaskPassiveTCPServer::OnLinkClosed(ClientConnection* connection)
{
    // Logged before the erase, which deletes the connection; the pointer must not be used after
    // it.
    PrintLog(DriverLogChannelEvents, "Link #%d closed", connection->GetLinkNumber());
    m_Links.erase(connection->GetLinkNumber());
    m_OpenLinks = static_cast<unsigned int>(m_Links.size());
}
