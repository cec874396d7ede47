#pragma once

// Detection over IP: each protocol the plug-in selects, each host of the
// parameters' IP range, each port of the port range (the protocol's own
// port when the range is not in use), and each device address, in that
// order. A host that does not take the connection is skipped.
//
// CDetectDeviceTCP connects a stream; CDetectDeviceUDP a datagram socket;
// CDetectDeviceISOTCP is a TCP detection on port 102 that also walks the
// parameters' TSAP pairs (the context's m_IsoTsapPair) for each host.
#include "DetectDeviceAsyncIO.h"
#include "DriverKitExport.h"

#include <cstdint>
#include <string>

class DRIVERKIT_API CDetectDeviceTCP : public CDetectDeviceAsyncIO {
public:
    // defaultPort: the port probed when the parameters give no port range.
    CDetectDeviceTCP(CDriverInstance* instance, std::string name, uint16_t defaultPort);

    // Makes the protocol current; false skips it. Base: true.
    virtual bool SelectTCPProtocol(std::string const& protocol);

    // In AddDetectedDevice: the channel tag of the type for the candidate's
    // host ("Host") and port ("Port", as text), in folder (null: the root),
    // named after the host; made once per host and port.
    CGeneratedConfigTag* AddIPChannel(char const* tagType, CGeneratedConfigFolder* folder = nullptr);
    CGeneratedConfigTag* AddIPChannelWithNoPort(char const* tagType, CGeneratedConfigFolder* folder = nullptr);

    DetectionContext const& GetCurrentContext() const { return m_Context; }
    std::string const& GetName() const { return m_Name; }
    // Time allowed to connect to a host.
    void SetConnectTimeoutMs(unsigned int ms) { m_ConnectTimeoutMs = ms; }

protected:
    void RunDetection() override;
    // The sweep.
    void DetectDevicesOverTCP();
    // A connected socket to the host and port, or -1.
    virtual int Connect(uint32_t host, uint16_t port);
    // The TSAP pairs to walk per host (one empty item: none).
    virtual std::vector<std::string> GetTsapPairs() const;

    DetectionContext m_Context;

private:
    std::string m_Name;
    uint16_t m_DefaultPort;
    unsigned int m_ConnectTimeoutMs = 2000;
};

class DRIVERKIT_API CDetectDeviceUDP : public CDetectDeviceTCP {
public:
    CDetectDeviceUDP(CDriverInstance* instance, std::string name, uint16_t defaultPort);

protected:
    int Connect(uint32_t host, uint16_t port) override;
};

class DRIVERKIT_API CDetectDeviceISOTCP : public CDetectDeviceTCP {
public:
    CDetectDeviceISOTCP(CDriverInstance* instance, std::string name);

protected:
    std::vector<std::string> GetTsapPairs() const override;
};
