#pragma once

// Auto-detection of Omron PLCs:
//   COmronDetectSerial ("Omron Serial"): each unit of each port mode gets
//       the Host Link poll with model discovery; a PLC that completes it
//       becomes a serial channel and a folder "<unit> <model>" with a FINS
//       device (models that speak FINS) or a Host Link device;
//   COmronDetectTCP ("Omron FINS"): the FINS/TCP node address exchange,
//       then the FINS model read;
//   COmronDetectUDP ("Omron FINS"): the FINS model read over UDP, first from
//       the detector's own socket, then through the instance's FINS UDP
//       server (port 9600) for PLCs that answer only to port 9600.
// A TCP or UDP PLC becomes a channel and a folder "<node> <model>" with the
// FINS device "PLC". Every probe waits 2500 ms for its reply.
#include "DetectDeviceSerial.h"
#include "DetectDeviceTCP.h"
#include "OmronPLCAddress.h"
#include "OmronPLCModelInformation.h"

#include <netinet/in.h>

#include <memory>
#include <mutex>
#include <string>

class CGeneratedConfigFolder;
class CGeneratedConfigTag;
class COmronFINSDetectorLink;
class COmronFINSUdpServer;

class COmronDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 2500;

    COmronPLCModelInformation const& GetModelInformation() const { return m_Model; }

protected:
    // The example I/O tags of the model in folder, naming device.
    static void AddIOForModel(std::string const& model, CGeneratedConfigTag& device, CGeneratedConfigFolder& folder,
                              COutputLog* log);
    // The folder "<node> <model>" with "PLC" ("OmronDeviceFINS") for a
    // TCP or UDP channel.
    void AddFINSDevice(CDetectedConfiguration& configuration, CGeneratedConfigFolder& root,
                       CGeneratedConfigTag* channel, std::string const& host,
                       OmronFINSEndPoint const& destination, COutputLog* log);

    COmronPLCModelInformation m_Model;
};

class COmronDetectSerial : public CDetectDeviceSerial, public COmronDetect {
public:
    explicit COmronDetectSerial(CDriverInstance* instance);

    bool SelectProtocol(std::string const& protocol) override;
    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    // A device only for a poll that completed.
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;
};

class COmronDetectTCP : public CDetectDeviceTCP, public COmronDetect {
public:
    explicit COmronDetectTCP(CDriverInstance* instance);

    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

private:
    COmronPLCAddress m_Address;
    uint8_t m_ServiceId = 0;
};

class COmronDetectUDP : public CDetectDeviceUDP, public COmronDetect {
public:
    // server: the instance's (null: no second attempt).
    COmronDetectUDP(CDriverInstance* instance, COmronFINSUdpServer* server);
    ~COmronDetectUDP() override;

    // Takes a unit from the server for the replies through port 9600.
    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;
    void EndDetection() override;
    // The second attempt's request goes through the server.
    void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                    IOTxFrameBuffer const* frame) override;

    bool IsStaticConversion() const { return m_bStaticConversion; }
    std::shared_ptr<COmronFINSDetectorLink> const& GetServerLink() const { return m_pLink; }
    COmronPLCAddress const& GetPLCAddress() const { return m_Address; }
    // A datagram the server routed to the detector.
    void OnRoutedReceive(uint8_t const* data, unsigned int length);

private:
    COmronFINSUdpServer* m_pServer;
    std::shared_ptr<COmronFINSDetectorLink> m_pLink;
    COmronPLCAddress m_Address;
    OmronFINSEndPoint m_Registered;
    bool m_bRegistered = false;
    bool m_bStaticConversion = false;
    unsigned int m_Attempts = 0;
    sockaddr_in m_Peer{};
    uint8_t m_ServiceId = 0;
};

// The last octet of the local IPv4 address that reaches host (host byte
// order); 0 when none does.
uint8_t OmronLocalNodeFor(uint32_t host);
