/*
 * Accepts outstation connections and gives each link its own protocol object and transaction
 * queue. A received message is first offered to the link's queue as a solicited reply; if it is
 * unsolicited or no transaction claims it, it goes to the channel, which ties the sender to that
 * queue. The channel pointer and the address set are used under the server lock. The addresses are
 * copied into a link's protocol when the link is created, and those seen on the link are set back
 * to waiting when it is destroyed.
 */
#include "DNP3TcpServer.h"

#include "ChannelTrans.h"
#include "CommProtocolDNP3Full.h"
#include "DNP3TagChannelTCP.h"
#include "IORxFrame.h"
#include "MessageHintsReceive.h"

#include <cstdio>
#include <mutex>

namespace {

std::string LinkName(int linkNumber)
{
    char name[32];
    std::snprintf(name, sizeof name, "Link #%d", linkNumber);
    return name;
}

} // namespace

DNP3TcpServer::DNP3TCPConnection::DNP3TCPConnection(DNP3TcpServer& server, int socket, int linkNumber, bool verbose,
                                                    uint16_t masterAddress, DNP3DataLinkSettings const& link)
    : ClientConnection(server, socket, linkNumber),
      m_Server(server),
      m_pProtocol(new CommProtocolDNP3Full(this, this, LinkName(linkNumber), verbose, true, masterAddress)),
      m_Queue(*this, server.GetTask())
{
    SetCommProtocol(m_pProtocol);
    m_pProtocol->ConfigureDataLinkConfirm(link.m_ConfirmMode, link.m_Retries, link.m_TimeoutMs);
}

DNP3TcpServer::DNP3TCPConnection::~DNP3TCPConnection()
{
    // Before the queue goes: no outstation keeps a pointer to it.
    m_Server.SetOutstationsOffline(m_Seen, &m_Queue);
}

// A solicited reply ends here only if a queued transaction claims it. An unclaimed one is logged
// and then takes the same path as an unsolicited message, so the channel can still learn of its
// sender.
void DNP3TcpServer::DNP3TCPConnection::ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    m_Server.PrintLog(DriverLogFrames, "ProcessRxMessage( Source %d, Destination %d, Unsolicited %d )",
                      hints.GetIntValue(0), hints.GetIntValue(1), hints.IsUnsolicited() ? 1 : 0);
    if (!hints.IsUnsolicited()) {
        if (m_Queue.ProcessSolicitedReply(hints, frame))
            return;
        m_Server.PrintLog(DriverLogFrames, "*** Reply not solicited by any transaction");
    }
    ProcessUnsolicitedRxMessage(hints, frame);
}

void DNP3TcpServer::DNP3TCPConnection::ProcessUnsolicitedRxMessage(MessageHintsReceive const& hints,
                                                                   IORxFrame const& frame)
{
    // Held to the end, so the channel pointer stays valid while the channel handles the message.
    std::lock_guard<std::recursive_mutex> lock(m_Server.GetServerLock());
    DNP3TagChannel* channel = m_Server.GetDNP3ChannelLocked();
    uint16_t address = 0;
    if (channel == nullptr ||
        !channel->ProcessTCPListeningEndPointUnsolicitedReply(m_Queue, hints, frame, GetPeerAddress(), address))
        return;
    // Reached only when the channel accepted the message, so the initial address 0 is not recorded
    // for a rejected one. Repeated messages from one outstation leave a single entry.
    m_Seen.insert(address);
    m_Queue.ScheduleNextTransaction();
}

void DNP3TcpServer::DNP3TCPConnection::ProcessRxKeepalive()
{
    m_Queue.ProcessRxKeepalive();
}

void DNP3TcpServer::DNP3TCPConnection::TxMessageComplete(int, unsigned int)
{
    m_Queue.ProcessTxComplete();
}

void DNP3TcpServer::DNP3TCPConnection::TxMessageFailed(int reason)
{
    m_Queue.ProcessTxFailed(reason);
}

bool DNP3TcpServer::DNP3TCPConnection::IsIOHandlerConnected()
{
    return true;
}

bool DNP3TcpServer::DNP3TCPConnection::SendTransactionRequest(IOTxFrameBuffer const& frame,
                                                              MessageHintsSend const& hints)
{
    // True means handed to the protocol, not yet sent; the outcome reaches the queue later through
    // TxMessageComplete or TxMessageFailed.
    m_pProtocol->SendDataMessage(frame, hints);
    return true;
}

void DNP3TcpServer::DNP3TCPConnection::CancelSendRequest() {}

void DNP3TcpServer::DNP3TCPConnection::ResetProtocolHandler() {}

void DNP3TcpServer::DNP3TCPConnection::FailOverConnection(char const*) {}

int DNP3TcpServer::DNP3TCPConnection::GetActionOnTransactionTimeout()
{
    return 2;
}

// The channel must not be null here: its full name is read for the base class.
DNP3TcpServer::DNP3TcpServer(CDriverInstanceCollection& collection, CDriverTask& driverTask, DNP3TagChannel* channel,
                             uint32_t taskId, bool verbose, uint16_t masterAddress)
    : CChannelTaskPassiveTCPServer(collection, driverTask, channel, taskId, channel->GetFullName()),
      m_bVerbose(verbose),
      m_MasterAddress(masterAddress)
{
}

DNP3TcpServer::~DNP3TcpServer() = default;

DNP3TagChannel* DNP3TcpServer::GetDNP3ChannelLocked()
{
    // Null both when the channel is gone and when it is of another type. The caller must keep the
    // lock for as long as it uses the result.
    return dynamic_cast<DNP3TagChannel*>(GetChannelUnderLock());
}

bool DNP3TcpServer::AddDNP3Outstation(uint16_t address)
{
    std::lock_guard<std::recursive_mutex> lock(GetServerLock());
    return m_Addresses.insert(address).second;
}

void DNP3TcpServer::RemoveDNP3Outstation(uint16_t address)
{
    std::lock_guard<std::recursive_mutex> lock(GetServerLock());
    m_Addresses.erase(address);
}

std::set<uint16_t> DNP3TcpServer::GetOutstationAddresses()
{
    std::lock_guard<std::recursive_mutex> lock(GetServerLock());
    // Returns a copy, so the caller can walk it after the lock is released.
    return m_Addresses;
}

void DNP3TcpServer::SetOutstationsOffline(std::set<uint16_t> const& addresses, ChannelTransactionQueue const* link)
{
    std::lock_guard<std::recursive_mutex> lock(GetServerLock());
    DNP3TagChannel* channel = GetDNP3ChannelLocked();
    for (uint16_t address : addresses) {
        PrintLog(DriverLogChannelEvents, "Set Outstation %hu to 'Wait for Connection'", address);
        if (channel != nullptr)
            channel->SetOutstationStateToWaitForConnection(address, link);
    }
}

CChannelTaskPassiveTCPServer::ClientConnection* DNP3TcpServer::CreateNewClientConnection(int socket, int linkNumber)
{
    DNP3DataLinkSettings link;
    DNP3TagChannelTCP::QueueSettings queue;
    std::set<uint16_t> addresses;
    {
        // Settings and addresses are copied under one lock. Without a TCP channel the
        // default-constructed settings stay in force.
        std::lock_guard<std::recursive_mutex> lock(GetServerLock());
        if (auto* channel = dynamic_cast<DNP3TagChannelTCP*>(GetChannelUnderLock())) {
            link = channel->GetDataLinkSettings();
            queue = channel->GetQueueSettings();
        }
        addresses = m_Addresses;
    }
    // Built from the copies after the lock is released, then given its queue settings and
    // addresses before the caller receives it.
    auto* connection = new DNP3TCPConnection(*this, socket, linkNumber, m_bVerbose, m_MasterAddress, link);
    connection->GetQueue().SetReplyTimeoutMS(queue.m_ReplyTimeoutMs);
    connection->GetQueue().SetTries(queue.m_Tries);
    for (uint16_t address : addresses)
        connection->GetProtocol().AddDNP3Outstation(address);
    return connection;
}
