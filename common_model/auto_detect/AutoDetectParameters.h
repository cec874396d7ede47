#pragma once

// One device search as a client configured it: driver, detector,
// communication type, the protocols to try and the lists and ranges to scan.
// The server reads it, counts the attempts and hands it to the driver's
// detector, which walks the lists with the First/Next operations.
#include "AutoDetectCommunicationType.h"
#include "CommonModelExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CAutoDetectParameters {
public:
    // Option flags: which lists and ranges are in use.
    static constexpr uint32_t OptionSerialPorts = 1;
    static constexpr uint32_t OptionBaudRates = 2;
    static constexpr uint32_t OptionFrameFormats = 4;
    static constexpr uint32_t OptionAddressRange = 8;
    static constexpr uint32_t OptionIPAddressRange = 16;
    static constexpr uint32_t OptionIPPortRange = 32;
    static constexpr uint32_t OptionIsoTsapPairs = 64;
    static constexpr uint32_t OptionRTSToggle = 128;

    // Link versions from which the record carries the IP ports and the TSAP
    // pairs.
    static constexpr unsigned short IPPortVersion = 7;
    static constexpr unsigned short IsoTsapVersion = 12;
    // Reader limits: entries and code points per entry.
    static constexpr unsigned MaxProtocols = 256;
    static constexpr unsigned MaxProtocolNameLength = 64;
    static constexpr unsigned MaxSerialPorts = 256;
    static constexpr unsigned MaxSerialPortNameLength = 32;
    static constexpr unsigned MaxIsoTsapPairs = 1024;
    static constexpr unsigned MaxIsoTsapPairLength = 64;

    static constexpr uint32_t DefaultIPAddress = 0x7F000001; // 127.0.0.1
    static constexpr uint16_t DefaultIPPort = 502;
    // Bytes of a port-mode text.
    static constexpr unsigned PortModeSize = 128;

    CAutoDetectParameters() { ClearParameters(); }

    // Type 0, no driver name (the detector name stays), no flags, empty
    // lists, default ranges.
    void ClearParameters();
    void SetDriverName(std::string const& name) { m_DriverName = name; }
    void SetDetectorName(std::string const& name) { m_DetectorName = name; }
    void SetCommunicationType(CommunicationTypeEnum type) { m_CommunicationType = type; }
    std::string const& GetDriverName() const { return m_DriverName; }
    std::string const& GetDetectorName() const { return m_DetectorName; }
    unsigned GetCommunicationType() const { return m_CommunicationType; }
    uint32_t GetOptionFlags() const { return m_OptionFlags; }

    // Append and set the list's flag (protocols have none).
    void AddComPort(std::string const& port);
    void AddBaudRate(unsigned baud);
    void AddFrameFormat(unsigned packed);
    void AddProtocol(char const* name);
    void AddIsoTsapPair(std::string const& pair);
    void SetAddressRange(unsigned from, unsigned to);
    // Addresses as big-endian numbers (first octet in the top byte).
    void SetIPAddressRange(unsigned from, unsigned to);
    void SetIPPortRange(unsigned short from, unsigned short to);
    void SetIPPort(unsigned short port) { SetIPPortRange(port, port); }
    void SetRTSToggle() { m_OptionFlags |= OptionRTSToggle; }
    // Swaps the ends of each range whose from is above its to.
    void NormaliseSearchRanges();

    // True when the search names one device address: the address range is
    // not in use (each protocol's own range holds) or it starts and ends at
    // the same address.
    bool IsSingleAddress() const;
    unsigned GetAddressFrom() const { return m_AddressFrom; }
    unsigned GetAddressTo() const { return m_AddressTo; }
    unsigned GetIPAddressFrom() const { return m_IPAddressFrom; }
    unsigned GetIPAddressTo() const { return m_IPAddressTo; }
    unsigned short GetIPPortFrom() const { return m_IPPortFrom; }
    unsigned short GetIPPortTo() const { return m_IPPortTo; }

    // First moves a list's read position to its start, Next advances it;
    // false at the end, else the element is copied out.
    bool GetFirstComPort(std::string& out) const;
    bool GetNextComPort(std::string& out) const;
    bool GetFirstProtocol(std::string& out) const;
    bool GetNextProtocol(std::string& out) const;
    bool GetFirstIsoTsapPair(std::string& out) const;
    bool GetNextIsoTsapPair(std::string& out) const;
    // Every (baud rate, frame format) pair, the baud rate varying fastest, as
    // "Baud=<rate> <mode>" plus " Rts=tg" with RTS toggling.
    bool GetFirstPortMode(std::string& out) const;
    bool GetNextPortMode(std::string& out) const;
    void GetCurrentPortMode(std::string& out) const;

    // The product (32-bit, wrapping) of the sizes of the flagged lists and
    // ranges and of the protocol count when not zero.
    uint32_t GetTotalIterations() const;
    char const* GetCommunicationTypeName() const { return ::GetCommunicationTypeName(m_CommunicationType); }

    void SaveParameters(CBinaryOutput& out, unsigned short version) const;
    // Throws std::length_error for lists and strings above the reader limits.
    void ReadParameters(CBinaryInput& in, unsigned short version);
    // "Auto detection parameters:", then one indented line per setting.
    void GetSummary(CTextOutput& out) const;

private:
    static bool GetAt(std::vector<std::string> const& list, size_t position, std::string& out);

    std::string m_DriverName;
    std::string m_DetectorName;
    unsigned m_CommunicationType = 0;
    uint32_t m_OptionFlags = 0;
    std::vector<std::string> m_ComPorts;
    std::vector<uint32_t> m_BaudRates;
    std::vector<uint32_t> m_FrameFormats;
    std::vector<std::string> m_Protocols;
    uint32_t m_IPAddressFrom = DefaultIPAddress;
    uint32_t m_IPAddressTo = DefaultIPAddress;
    uint16_t m_IPPortFrom = DefaultIPPort;
    uint16_t m_IPPortTo = DefaultIPPort;
    uint32_t m_AddressFrom = 0;
    uint32_t m_AddressTo = 0;
    std::vector<std::string> m_IsoTsapPairs;

    // Read positions of the walks (the walks are const to their callers).
    mutable size_t m_ComPortPosition = 0;
    mutable size_t m_ProtocolPosition = 0;
    mutable size_t m_IsoTsapPosition = 0;
    mutable size_t m_BaudPosition = 0;
    mutable size_t m_FramePosition = 0;
};
