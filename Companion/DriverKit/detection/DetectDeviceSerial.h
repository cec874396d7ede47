#pragma once

// Detection over serial lines: each port of the parameters, each protocol
// the plug-in selects for it, each port mode (baud rates varying fastest,
// then frame formats) and each device address of the range, in that order.
#include "DetectDeviceAsyncIO.h"
#include "DriverKitExport.h"

#include <string>

class DRIVERKIT_API CDetectDeviceSerial : public CDetectDeviceAsyncIO {
public:
    // name: the detector's name in its log lines.
    CDetectDeviceSerial(CDriverInstance* instance, std::string name);

    // Makes the protocol current for the port's sweep; false skips the
    // protocol on this port. Base: true.
    virtual bool SelectProtocol(std::string const& protocol);

    // In AddDetectedDevice: the channel tag of the type for the candidate's
    // port and mode ("Port", "Mode"), in folder (null: the root), named after
    // the port; made once per port. echo: the line echoed the probes; the
    // plug-in's channel type keeps that in a property of its own, so the
    // kit only remembers it (WasEchoDetected).
    CGeneratedConfigTag* AddSerialChannel(char const* tagType, bool echo, CGeneratedConfigFolder* folder = nullptr);
    bool WasEchoDetected() const { return m_bEcho; }

    std::string const& GetName() const { return m_Name; }
    DetectionContext const& GetCurrentContext() const { return m_Context; }

protected:
    void RunDetection() override;

private:
    std::string m_Name;
    DetectionContext m_Context;
    bool m_bEcho = false;
};
