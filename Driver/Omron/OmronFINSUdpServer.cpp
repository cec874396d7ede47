/*
 * Routes FINS datagrams between the server's UDP socket and the channels and detectors that
 * registered for them. Callers register a forwarder first and put the returned unit into their
 * requests as the source unit, so that OnRxData can match the reply by that address. Outgoing
 * datagrams wait in a queue until OnSocketThreadEvent sends them. Both handlers copy or swap what
 * they need out of the shared lists under m_Lock and do the slow work after releasing it.
 */
#include "OmronFINSUdpServer.h"

#include "ConfigurationLock.h"
#include "DriverInstanceCollection.h"
#include "OutputLog.h"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

void COmronFINSDetectorLink::Deliver(uint8_t const* data, unsigned int length)
{
    // Held during the receiver call as well, so Detach waits for a delivery in progress and no
    // call starts once it has returned. The receiver must not call Detach on its own link: the
    // mutex is not recursive.
    std::lock_guard<std::mutex> const lock(m_Lock);
    if (m_Receiver)
        m_Receiver(data, length);
}

void COmronFINSDetectorLink::Detach()
{
    std::lock_guard<std::mutex> const lock(m_Lock);
    m_Receiver = nullptr;
}

COmronFINSUdpServer::COmronFINSUdpServer(COutputLog* log, CDriverInstanceCollection& collection,
                                         CDriverManager& manager, unsigned short port)
    : CZVUdpServer(log, port, ReceiveBufferSize), m_Collection(collection), m_Manager(manager)
{}

COmronFINSUdpServer::~COmronFINSUdpServer()
{
    // The thread's handlers use this class's lock, queue and forwarders, which are already
    // destroyed when the base destructor runs, so the thread has to be stopped here.
    StopSocketThread();
}

// One counter serves all (network, node) pairs: the first forwarder gets unit 1, the next unit 2
// even for another pair, and after 255 the counter wraps to 0. 256 tries therefore visit each unit
// once. The returned pointer holds only until m_Forwarders changes, so callers fill the entry in
// before they release the lock.
COmronFINSUdpServer::FINSForward* COmronFINSUdpServer::AllocateNewFINSForwarder(uint8_t network, uint8_t node)
{
    // Every unit of the pair taken: no free one (the loop would not end).
    for (unsigned int tries = 0; tries < 256; ++tries) {
        ++m_UnitCounter;
        OmronFINSEndPoint const key(network, node, m_UnitCounter);
        bool const taken = std::any_of(m_Forwarders.begin(), m_Forwarders.end(),
                                       [&](FINSForward const& forward) { return forward.m_Key == key; });
        if (!taken) {
            m_Forwarders.push_back(FINSForward{key, {}, nullptr});
            return &m_Forwarders.back();
        }
    }
    return nullptr;
}

int COmronFINSUdpServer::RegisterFINSForwardToTag(uint8_t network, uint8_t node, TagIdentification const& tag,
                                                  sockaddr_in const* peer, bool staticConversion)
{
    int unit = -1;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        if (FINSForward* forward = AllocateNewFINSForwarder(network, node)) {
            forward->m_Tag = tag;
            // Without a peer the address stays 0, which FromPeer takes as any sender.
            if (peer != nullptr) {
                forward->m_PeerAddress = peer->sin_addr.s_addr;
                forward->m_PeerPort = peer->sin_port;
            }
            forward->m_bStaticConversion = staticConversion;
            unit = forward->m_Key.m_Unit;
        }
    }
    // Logs from the copied unit, since the forward pointer may be stale once the lock is released.
    if (unit < 0)
        PrintLog("No free FINS unit for Network %d Node %d", network, node);
    else
        PrintLog("Registered FINS Network %d Node %d Unit %d to forward to TagId %d:%d", network, node, unit,
                 static_cast<int>(tag.m_Instance), static_cast<int>(tag.m_TagId));
    return unit;
}

int COmronFINSUdpServer::RegisterFINSForwardToDeviceDetector(uint8_t network, uint8_t node,
                                                             std::shared_ptr<COmronFINSDetectorLink> const& detector)
{
    int unit = -1;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        if (FINSForward* forward = AllocateNewFINSForwarder(network, node)) {
            // The detector must not be null: OnRxData tells the two kinds of forwarder apart by
            // this pointer alone.
            forward->m_pDetector = detector;
            unit = forward->m_Key.m_Unit;
        }
    }
    if (unit < 0)
        PrintLog("No free FINS unit for Network %d Node %d", network, node);
    else
        PrintLog("Registered FINS Network %d Node %d Unit %d to forward to UDP Detector", network, node, unit);
    return unit;
}

// An unknown key changes nothing. OnRxData may still hold its own copy of a removed forwarder, so
// a datagram can reach the detector link after this returns; only Detach ends that.
void COmronFINSUdpServer::UnRegisterFINSForward(OmronFINSEndPoint const& key)
{
    std::vector<FINSForward> removed;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        auto const end = std::stable_partition(m_Forwarders.begin(), m_Forwarders.end(),
                                               [&](FINSForward const& forward) { return !(forward.m_Key == key); });
        std::move(end, m_Forwarders.end(), std::back_inserter(removed));
        m_Forwarders.erase(end, m_Forwarders.end());
    }
    // The detectors' references go outside the lock.
    if (!removed.empty())
        PrintLog("UnRegistered FINS Network %d Node %d Unit %d", key.m_Network, key.m_Node, key.m_Unit);
}

std::vector<COmronFINSUdpServer::FINSForward> COmronFINSUdpServer::GetForwarders() const
{
    std::lock_guard<std::mutex> const lock(m_Lock);
    return m_Forwarders;
}

#ifdef OMRON_SIMULATOR_HOOKS
void COmronFINSUdpServer::AddSimulatorHook(uint8_t network, uint8_t node, SimulatorReply reply)
{
    std::lock_guard<std::mutex> const lock(m_Lock);
    // The unit 0 is a filler: OnRxData compares a hook's network and node only, and the first hook
    // added for a pair wins.
    m_Hooks.push_back(FINSSimulatorHook{OmronFINSEndPoint(network, node, 0), std::move(reply)});
}
#endif

// True means queued, not sent; a failing sendto is only logged by the thread.
bool COmronFINSUdpServer::SendFINSData(sockaddr_in const& address, uint8_t const* data, unsigned int length)
{
    if (!IsSocketServerRunning())
        return false;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        m_SendQueue.push_back(FINSMessage{address, std::vector<uint8_t>(data, data + length)});
    }
    TriggerServerEvent(SendEvent);
    return true;
}

void COmronFINSUdpServer::OnSocketThreadStart()
{
    CZVUdpServer::OnSocketThreadStart();
    // Linux accepts at most 15 characters here and refuses a longer name; "UdpSvr@9600" has 11.
    pthread_setname_np(pthread_self(), m_szName);
}

void COmronFINSUdpServer::OnSocketThreadEvent(int event)
{
    if (event != SendEvent)
        return;
    std::vector<FINSMessage> queue;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        // Takes everything queued so far, so a later event may find the queue empty and do
        // nothing. Senders never wait for a sendto.
        queue.swap(m_SendQueue);
    }
    // The batch has already left the queue, so without a socket it is discarded.
    if (m_nSocketCount == 0)
        return;
    for (FINSMessage const& message : queue) {
        ssize_t const sent = sendto(m_Sockets[0], message.m_Data.data(), message.m_Data.size(), 0,
                                    reinterpret_cast<sockaddr const*>(&message.m_Address), sizeof message.m_Address);
        if (sent != static_cast<ssize_t>(message.m_Data.size()))
            PrintLog("Failed to send data. Sts = %d", static_cast<int>(sent));
    }
}

// With a configured peer port of 9601, a datagram from 9601 passes, while one from 9600 passes
// only with static conversion. The stored values are in network order, so only the constant needs
// htons.
bool COmronFINSUdpServer::FromPeer(FINSForward const& forward, sockaddr_in const& from)
{
    if (forward.m_PeerAddress == 0)
        return true;
    if (from.sin_addr.s_addr != forward.m_PeerAddress)
        return false;
    return from.sin_port == forward.m_PeerPort ||
           (forward.m_bStaticConversion && from.sin_port == htons(FINSPort));
}

void COmronFINSUdpServer::OnRxData(int socket, sockaddr_in* from, int, unsigned char const* data,
                                   unsigned int length)
{
    PrintData("Rx", length, data);
    // Guarantees the full 10-byte FINS header, and with it bytes 3 to 5 read below. Shorter
    // datagrams are not counted as dropped.
    if (length < ShortestDatagram)
        return;
    OmronFINSEndPoint const key(data + 3);
    FINSForward found;
    bool haveForward = false;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        for (FINSForward const& forward : m_Forwarders)
            if (forward.m_Key == key) {
                // A copy, because the list may change once the lock is released; its shared
                // pointer also keeps the detector link alive through Deliver.
                found = forward;
                haveForward = true;
                break;
            }
    }
    if (haveForward) {
        if (found.m_pDetector) {
            PrintLog("Send FINS msg to Device detector");
            found.m_pDetector->Deliver(data, length);
            return;
        }
        if (from == nullptr || !FromPeer(found, *from)) {
            ++m_Dropped;
            return;
        }
        if (m_pLog != nullptr)
            PrintLog("Send FINS msg to TagId %d:%d", static_cast<int>(found.m_Tag.m_Instance),
                     static_cast<int>(found.m_Tag.m_TagId));
        // Taken after m_Lock is released, so a thread that holds the configuration lock can
        // register or unregister forwarders without a deadlock.
        CConfigurationReadLock const read(m_Collection.GetConfigurationLock());
        if (!m_Collection.CallOnRxRoutedData(found.m_Tag, data, length))
            ++m_Dropped;
        return;
    }
#ifdef OMRON_SIMULATOR_HOOKS
    SimulatorReply hook;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        for (FINSSimulatorHook const& candidate : m_Hooks)
            if (candidate.m_Key.m_Network == key.m_Network && candidate.m_Key.m_Node == key.m_Node) {
                hook = candidate.m_Reply;
                break;
            }
    }
    if (hook && from != nullptr) {
        PrintLog("Redirect FINS msg to simulator...");
        uint8_t reply[ReceiveBufferSize];
        // In: the room in the buffer; out: the length of the hook's reply.
        unsigned int replyLength = sizeof reply;
        bool fromFINSPort = false;
        if (!hook(data, length, reply, replyLength, fromFINSPort)) {
            PrintLog("No reply from simulator");
            return;
        }
        sockaddr_in to = *from;
        if (fromFINSPort)
            to.sin_port = htons(FINSPort);
        char title[32];
        snprintf(title, sizeof title, "Tx->%hu", ntohs(to.sin_port));
        PrintData(title, replyLength, reply);
        ssize_t const sent = sendto(socket, reply, replyLength, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
        if (sent != static_cast<ssize_t>(replyLength))
            PrintLog("Failed to send data. Sts = %d", static_cast<int>(sent));
        return;
    }
#else
    (void)socket;
#endif
    ++m_Dropped;
}
