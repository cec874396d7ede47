#pragma once

// The S7 auto-detectors. "Siemens S7 MPI" finds an MPI adapter on a serial
// port (trying the bus speeds, and the TS adapter's commands when the
// adapter says it is one), lists the partners on its bus, connects to each,
// negotiates and polls it, and adds the S7-300/400 PLCs it identified.
// "Siemens S7 PPI" polls each PPI address for an S7-200 model. "Siemens S7
// Ethernet" tries the TSAP pairs of the registration on port 102: connect,
// negotiate, poll; a PLC that refuses the poll is still added as "Unknown".
#include "DetectDeviceSerial.h"
#include "DetectDeviceTCP.h"
#include "PDUProtocolParameters.h"
#include "SiemensS7MPI.h"
#include "SiemensTransferServiceAccessPoint.h"
#include "TransactionAllocatorUint16.h"

#include <cstdint>
#include <string>
#include <vector>

class CGeneratedConfigFolder;
class CGeneratedConfigTag;
class COutputLog;

class SiemensS7Detect {
public:
    // The example I/O of the model (the recipe table's "Generic S7" when no
    // key matches) for the PLC tag, in folder.
    static void AddIOForModel(std::string const& model, CGeneratedConfigTag const& plc,
                              CGeneratedConfigFolder& folder, COutputLog* log);
    // A folder under the channel's folder with a "SiemensS7PLCSerial" tag
    // "PLC" at the address, with the example I/O of its model.
    static CGeneratedConfigTag* AddS7PLC(CGeneratedConfigTag& channel, std::string const& folderName,
                                         unsigned int address, std::string const& model, COutputLog* log);

protected:
    TransactionAllocatorUint16 m_Allocator;
};

class SiemensS7DetectSerialMPI : public CDetectDeviceSerial, public SiemensS7Detect {
public:
    static constexpr uint8_t HighestAddress = 126;
    static constexpr uint8_t PartnerReachable = 0x30;
    static constexpr unsigned int VersionConflict = 0x330;

    struct ConnectedPLC {
        uint8_t m_Address = 0;
        uint8_t m_SourceConnection = 0;
        uint8_t m_DestinationConnection = 0;
        uint8_t m_bReset = 0;
        uint16_t m_PDULength = 0;
        std::string m_Model;
    };

    explicit SiemensS7DetectSerialMPI(CDriverInstance* instance);

    bool SelectProtocol(std::string const& protocol) override;
    // Only modes of more than 7 data bits are probed.
    static bool AcceptsMode(std::string const& mode);
    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

    std::vector<ConnectedPLC> const& GetConnectedPLCs() const { return m_Connected; }
    uint8_t GetAdapterType() const { return m_AdapterType; }
    uint8_t GetBusSpeed() const { return m_BusSpeed; }

private:
    void Restart();
    MPIAppLayerParameters ConnectionTo(uint8_t address, uint8_t source, uint8_t destination);
    void Log(char const* format, ...) __attribute__((format(printf, 2, 3)));

    PDUProtocolParameters m_Parameters;
    SiemensS7MPIMessageNumberMap m_MessageNumbers;
    SiemensS7MPIVersionString m_Version;
    int m_Step = 0;
    uint8_t m_BusSpeed = 1;
    uint8_t m_AdapterType = 1;
    bool m_bExtended = false;
    std::vector<uint8_t> m_Reachable;
    size_t m_Index = 0;
    std::vector<ConnectedPLC> m_Connected;
};

class SiemensS7DetectSerialPPI : public CDetectDeviceSerial, public SiemensS7Detect {
public:
    explicit SiemensS7DetectSerialPPI(CDriverInstance* instance);

    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

    // The model text up to the end of its second word ("CPU 224").
    static std::string ShortModel(std::string const& model);

private:
    PDUProtocolParameters m_Parameters;
    std::string m_Model;
};

class SiemensS7DetectTCP : public CDetectDeviceISOTCP, public SiemensS7Detect {
public:
    explicit SiemensS7DetectTCP(CDriverInstance* instance);

    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

    std::string const& GetModel() const { return m_Model; }

private:
    PDUProtocolParameters m_Parameters;
    std::string m_SourceText;
    std::string m_DestinationText;
    SiemensTransferServiceAccessPoint m_Source;
    SiemensTransferServiceAccessPoint m_Destination;
    uint16_t m_SourceRef = 0;
    uint16_t m_DestinationRef = 0;
    std::string m_Model;
    // Hosts and ports a PLC was found on: their further TSAP pairs are not
    // tried (one PLC per Ethernet channel).
    std::vector<std::string> m_Found;
};
