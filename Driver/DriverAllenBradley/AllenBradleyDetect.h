#pragma once

// Auto-detect of Allen-Bradley PLCs. CAllenBradleyDetect is the logic the
// detectors share: poll the candidate (through a 1761-NET gateway when one
// answers), then read the class-AC object of a Logix controller or the
// configuration file of a PLC that has one, and generate the device with the
// example I/O tags of its model.
//
// CAllenBradleyDetectDF1FullDuplex ("AB DF1") probes address 0 of a serial
// port (one PLC per port); CAllenBradleyDetectDF1HalfDuplex ("AB DF1 Half
// Duplex") polls each station as the link's master. CAllenBradleyDetectEthernet
// ("AB Ethernet") opens the EtherNet/IP session (or the CSP v4 one) on each
// host and asks the identity object (or the diagnostic status); a host that
// is a communication bridge (a tag-based identity without the Logix
// class-AC object) has the controllers in slots 0-9 of its backplane probed
// through it, each found one becoming a device with its route path.
#include "AllenBradleyModelIdentity.h"
#include "AllenBradleyProtocolParameters.h"
#include "AllenBradleyTagChannel.h"
#include "CAllenBradleyPLCDataFileInfo.h"
#include "DF1FullDuplexConfig.h"
#include "DetectDeviceSerial.h"
#include "DetectDeviceTCP.h"

#include <cstdint>
#include <map>
#include <string>

class CChannelTrans;
class CDetectDeviceAsyncIO;
class CDetectedConfiguration;
class CGeneratedConfigFolder;
class CGeneratedConfigTag;
class COutputLog;
class CommProtocolDF1HalfDuplexMaster;

class CAllenBradleyDetect {
public:
    // ProcessDetectTransaction's answers.
    static constexpr int NoDevice = 0;
    static constexpr int Continue = 2;
    static constexpr int Found = 4;
    enum Step { StepPoll = 1, StepLogixCheck = 2, StepConfigFile = 3, StepDone = 4 };

    explicit CAllenBradleyDetect(CDetectDeviceAsyncIO& detector);
    virtual ~CAllenBradleyDetect();

    // The next probe of the candidate; null when there is none.
    CChannelTrans* GetNextTransaction(bool ethernet);
    int ProcessDetectTransaction(CChannelTrans* transaction, COutputLog* log);
    // The device (and its example tags) for what was found, beside the
    // channel; withStation: in a folder of its own named by the station.
    void AddAllenBradleyDevice(CDetectedConfiguration& configuration, CGeneratedConfigTag* channel, bool withStation,
                               unsigned int station, COutputLog* log);

    AllenBradleyModelIdentityEx const& GetIdentity() const { return m_Identity; }
    AllenBradleyProtocolParameters const& GetParameters() const { return m_ProtocolParameters; }
    int GetStep() const { return m_Step; }

protected:
    // Where a found PLC is reached: its channel and its route path.
    struct PLCPlace {
        CGeneratedConfigTag const* m_pChannel = nullptr;
        std::string m_Route;
        bool operator==(PLCPlace const&) const = default;
    };

    void BeginCommonDetection();
    // The model name, or when another PLC's device (or another tag) has it
    // in folder, the name with " (2)", " (3)"...: PLCs of one model on
    // several hosts or in several slots of a bridge each keep their device.
    std::string FreeDeviceName(CGeneratedConfigFolder const& folder, std::string const& model,
                               PLCPlace const& place) const;

    CDetectDeviceAsyncIO& m_Detector;
    AllenBradleyProtocolParameters m_ProtocolParameters;
    CAllenBradleyTNS m_TNS;
    AllenBradleyModelIdentityEx m_Identity;
    CAllenBradleyPLCDataFileInfo m_DataFiles;
    int m_Step = StepPoll;
    // The devices added without a station folder, and where their PLCs are.
    std::map<CGeneratedConfigTag const*, PLCPlace> m_AddedDevices;
};

class CAllenBradleyDetectDF1FullDuplex : public CDetectDeviceSerial, public CAllenBradleyDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 2500;

    explicit CAllenBradleyDetectDF1FullDuplex(CDriverInstance* instance);

    bool SelectProtocol(std::string const& protocol) override;
    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

private:
    bool m_bCRC = true;
    DF1FullDuplexConfig m_Config;
};

class CAllenBradleyDetectDF1HalfDuplex : public CDetectDeviceSerial, public CAllenBradleyDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 2500;

    explicit CAllenBradleyDetectDF1HalfDuplex(CDriverInstance* instance);

    bool SelectProtocol(std::string const& protocol) override;
    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

private:
    // Makes the station of the candidate the one polled.
    void UseStation(unsigned int station);

    CommProtocolDF1HalfDuplexMaster* m_pMaster = nullptr;
    bool m_bCRC = true;
    int m_Station = -1;
};

class CAllenBradleyDetectEthernet : public CDetectDeviceTCP, public CAllenBradleyDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 2500;

    explicit CAllenBradleyDetectEthernet(CDriverInstance* instance);

    bool SelectTCPProtocol(std::string const& protocol) override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

    // Backplane slots probed behind a communication bridge.
    static constexpr int BridgeSlots = 10;

private:
    static constexpr int NotWalkingBridge = -1;

    // Routes the next probes to the next slot of the bridge's backplane;
    // NoDevice after the last slot.
    int NextBridgeSlot();

    bool m_bCSPv4 = false;
    // The slot being probed behind a bridge.
    int m_BridgeSlot = NotWalkingBridge;
};
