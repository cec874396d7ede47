#pragma once

// Auto-detection of MELSEC PLCs: on serial ports (each station of each
// port mode, in the format the protocol name gives) and over TCP or UDP
// (each host, port 5000 unless the scan names others). A PLC whose probe
// completes becomes a channel, the device "PLC" with the PLC type of the
// model found, and the example I/O of the model. Probes only read: no
// command that changes the PLC's state is sent.
#include "DetectDeviceSerial.h"
#include "DetectDeviceTCP.h"
#include "MelsecDeviceIdentity.h"
#include "MelsecProtocolParameters.h"

#include <string>

class CChannelTrans;
class CDetectedConfiguration;
class CGeneratedConfigFolder;
class CGeneratedConfigTag;
class COutputLog;

// What the engines share: the identity of the model last found and the
// device tag it becomes.
class CMelsecDetect {
public:
    CMelsecDeviceIdentity const& GetDetectedIdentity() const { return m_Identity; }

    // 0 for an FX, 2 for a model that takes QnA commands, else 1.
    static unsigned int MelsecPLCTypeOf(CMelsecDeviceIdentity const& identity);
    // The example I/O of the model for the device tag, in folder.
    static void AddIOForModel(std::string const& model, CGeneratedConfigTag const& device, unsigned int scheme,
                              CGeneratedConfigFolder& folder, COutputLog* log);

protected:
    // The device "PLC" on channel, described by description: in a folder
    // "Melsec_<station>" of the channel's folder when station is given
    // (serial), else beside the channel.
    CGeneratedConfigTag* AddDevice(CGeneratedConfigTag& channel, std::string const& description, int station,
                                   COutputLog* log);
    // An Ethernet probe that completed: its identity becomes the one found.
    bool TakeFoundIdentity(CChannelTrans* transaction, COutputLog* log);
    // The device of the Ethernet candidate on channel (null: nothing).
    void AddEthernetDevice(CGeneratedConfigTag* channel, DetectionContext const& context,
                           CDetectedConfiguration& configuration, COutputLog* log);
    // The model name, or "Unknown" while none is known.
    std::string DetectedModelName() const;

    CMelsecDeviceIdentity m_Identity;
};

class CMelsecDetectSerial : public CDetectDeviceSerial, public CMelsecDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 500;

    explicit CMelsecDetectSerial(CDriverInstance* instance);

    // "Format 1" to "Format 3" give formats 1 to 3, any other name 4.
    bool SelectProtocol(std::string const& protocol) override;
    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

    uint8_t GetFormat() const { return m_Parameters.format; }

private:
    MelsecProtocolParameters m_Parameters{true, 1, true};
};

// The Ethernet engines: the 1E model-code read and the 3E CPU-model read.
class MelsecDetectTCP : public CDetectDeviceTCP, public CMelsecDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 2500;

    explicit MelsecDetectTCP(CDriverInstance* instance);

    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;
};

class CMelsecDetectUDP : public CDetectDeviceUDP, public CMelsecDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 2500;

    explicit CMelsecDetectUDP(CDriverInstance* instance);

    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;
};
