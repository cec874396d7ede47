#pragma once

// Auto-detection of IDEC PLCs on serial ports: each address of each port
// mode is polled (R N, R S); a PLC that completes the poll becomes a channel,
// a folder "IdecMicro_<address>" with its device tag "PLC" and the example
// I/O tags of its model. A poll that fails or times out (also one the PLC
// refuses with NAK) finds nothing.
#include "DetectDeviceSerial.h"
#include "IdecMicroDeviceIdentity.h"

class CIdecMicroDetectSerial : public CDetectDeviceSerial {
public:
    static constexpr unsigned int PollTimeoutMs = 2500;

    explicit CIdecMicroDetectSerial(CDriverInstance* instance);

    bool SelectProtocol(std::string const& protocol) override;
    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

    CIdecMicroDeviceIdentity const& GetIdentity() const { return m_Identity; }

private:
    CIdecMicroDeviceIdentity m_Identity;
};
