#pragma once

// The FINS UDP server of one Omron driver instance: the UDP socket on port
// 9600 that FINS replies come back to, served by its own thread
// ("UdpSvr@9600"). FINS/UDP channels and UDP detectors register a forwarder
// for their source (network, node); the server gives each a unit of its own
// (1, 2, ... across the instance) and routes a reply by the address it was
// sent to (DNA, DA1, DA2) to the channel tag, under the configuration read
// lock, or to the detector. A channel's forwarder takes only datagrams from
// the channel's peer: its configured IP address with its configured port, or
// port 9600 when the channel sends through the server ("StaticConversion").
// Anything else is dropped and counted.
//
// The server's lock guards the forwarders, the send queue and the unit
// counter; it is never held while a datagram is routed or sent.
#include "BaseTag.h"
#include "OmronFINSEndPoint.h"
#include "ZVUdpServer.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CDriverInstanceCollection;
class CDriverManager;
class COutputLog;

// The server's way into a UDP detector. The detector owns one and detaches it
// when it ends; a forwarder holds a reference, so a datagram routed while
// the detector ends reaches nobody instead of a deleted detector.
class COmronFINSDetectorLink {
public:
    using Receiver = std::function<void(uint8_t const* data, unsigned int length)>;

    explicit COmronFINSDetectorLink(Receiver receiver) : m_Receiver(std::move(receiver)) {}

    void Deliver(uint8_t const* data, unsigned int length);
    void Detach();

private:
    std::mutex m_Lock;
    Receiver m_Receiver;
};

class COmronFINSUdpServer : public CZVUdpServer {
public:
    static constexpr unsigned short FINSPort = 9600;
    static constexpr unsigned int ReceiveBufferSize = 4096;
    static constexpr unsigned int ShortestDatagram = 10;
    static constexpr int SendEvent = 1;

    struct FINSForward {
        OmronFINSEndPoint m_Key;
        TagIdentification m_Tag;
        std::shared_ptr<COmronFINSDetectorLink> m_pDetector;
        // The channel's peer (address and port in network order); 0: any.
        in_addr_t m_PeerAddress = 0;
        in_port_t m_PeerPort = 0;
        bool m_bStaticConversion = false;
    };

#ifdef OMRON_SIMULATOR_HOOKS
    // (request, length, reply buffer, reply length in/out, reply from port
    // 9600); true when it made a reply.
    using SimulatorReply = std::function<bool(uint8_t const* request, unsigned int length, uint8_t* reply,
                                              unsigned int& replyLength, bool& fromFINSPort)>;
    struct FINSSimulatorHook {
        OmronFINSEndPoint m_Key;
        SimulatorReply m_Reply;
    };
    void AddSimulatorHook(uint8_t network, uint8_t node, SimulatorReply reply);
#endif

    // port: FINSPort but in tests.
    COmronFINSUdpServer(COutputLog* log, CDriverInstanceCollection& collection, CDriverManager& manager,
                        unsigned short port = FINSPort);
    ~COmronFINSUdpServer() override;

    CDriverInstanceCollection& GetCollection() const { return m_Collection; }
    CDriverManager& GetDriverManager() const { return m_Manager; }

    // The unit, or -1 when every unit of (network, node) is taken (logged:
    // "No free FINS unit for Network %d Node %d").
    int RegisterFINSForwardToTag(uint8_t network, uint8_t node, TagIdentification const& tag,
                                 sockaddr_in const* peer = nullptr, bool staticConversion = false);
    int RegisterFINSForwardToDeviceDetector(uint8_t network, uint8_t node,
                                            std::shared_ptr<COmronFINSDetectorLink> const& detector);
    void UnRegisterFINSForward(OmronFINSEndPoint const& key);

    // Queues a copy of the datagram for the peer and wakes the thread, which
    // sends it from the server's socket (port 9600). False when the thread
    // does not run.
    bool SendFINSData(sockaddr_in const& address, uint8_t const* data, unsigned int length);

    // Names the thread after the server ("UdpSvr@9600").
    void OnSocketThreadStart() override;
    void OnSocketThreadEvent(int event) override;
    void OnRxData(int socket, sockaddr_in* from, int fromLength, unsigned char const* data,
                  unsigned int length) override;

    // Datagrams that matched no forwarder or came from another peer.
    uint64_t GetDroppedCount() const { return m_Dropped.load(); }
    std::vector<FINSForward> GetForwarders() const;

private:
    struct FINSMessage {
        sockaddr_in m_Address;
        std::vector<uint8_t> m_Data;
    };

    // Under the lock: the next free unit of (network, node), entered.
    FINSForward* AllocateNewFINSForwarder(uint8_t network, uint8_t node);
    static bool FromPeer(FINSForward const& forward, sockaddr_in const& from);

    CDriverInstanceCollection& m_Collection;
    CDriverManager& m_Manager;
    mutable std::mutex m_Lock;
    std::vector<FINSForward> m_Forwarders;
    uint8_t m_UnitCounter = 0;
    std::vector<FINSMessage> m_SendQueue;
#ifdef OMRON_SIMULATOR_HOOKS
    std::vector<FINSSimulatorHook> m_Hooks;
#endif
    std::atomic<uint64_t> m_Dropped{0};
};
