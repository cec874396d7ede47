#pragma once

// The catalogue of device detectors the drivers offer, with the protocols
// each detector can search for and the search parameters that apply to each
// protocol. The server collects it from the drivers and sends it to the
// client that configures a search.
#include "AutoDetectCommunicationType.h"
#include "AutoDetectSerialFrameFormat.h"
#include "CommonModelExport.h"
#include "HelpLinkCollection.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CZVLocale;
class CZVModule;

class COMMON_MODEL_API CAutoDetectProtocols {
public:
    // Baud rates and frame formats a protocol holds at most.
    static constexpr unsigned MaxBaudRates = 10;
    static constexpr unsigned MaxFrameFormats = 10;
    static constexpr uint16_t IsoTcpPort = 102;
    // Link versions from which a network protocol carries its port and a
    // detector its help path and setup help links.
    static constexpr unsigned short IPPortVersion = 7;
    static constexpr unsigned short HelpPathVersion = 19;
    static constexpr unsigned short HelpLinksVersion = 25;
    // Reader limits of the TSAP pairs.
    static constexpr unsigned MaxIsoTsapPairs = 1024;
    static constexpr unsigned MaxIsoTsapPairLength = 64;

    struct COMMON_MODEL_API Protocol {
        std::string m_Name;
        int m_OptionFlags = 0; // the search parameters that apply
        uint32_t m_AddressFrom = 0;
        uint32_t m_AddressTo = 0;
        uint32_t m_BaudCount = 0;
        uint32_t m_BaudRates[MaxBaudRates] = {};
        uint32_t m_FrameFormatCount = 0;
        CAutoDetectSerialFrameFormat m_FrameFormats[MaxFrameFormats];
        uint8_t m_MinimumDataBits = 7;
        uint16_t m_IPPort = 502;
        std::vector<std::string> m_IsoTsapPairs;

        // Name, flags, address range; serial: bauds, 12-byte frame formats
        // (padding zero) and minimum data bits; other types the port (from
        // version 7); ISO TCP the TSAP pairs.
        void SaveProtocol(unsigned short version, unsigned communicationType, CBinaryOutput& out) const;
        // Throws std::length_error for more than ten baud rates or frame
        // formats and for TSAP lists above the reader limits.
        void LoadProtocol(unsigned short version, unsigned communicationType, CBinaryInput& in);
    };

    struct COMMON_MODEL_API DeviceDetectorInformation {
        std::string m_DriverName;
        std::string m_DetectorName;
        std::string m_HelpPath;
        unsigned m_CommunicationType = 0;
        std::string m_Description; // in the client's language
        CHelpLinkCollection m_SetupHelpLinks;
        std::vector<Protocol> m_Protocols;

        // Appends a serial protocol; false, nothing added, for a count below
        // 0 or above 10.
        bool AddSerialProtocol(char const* name, int flags, unsigned addressFrom, unsigned addressTo, int baudCount,
                               unsigned const* bauds, int formatCount, CAutoDetectSerialFrameFormat const* formats,
                               unsigned char minimumDataBits);
        void AddTCPIPProtocol(char const* name, int flags, unsigned short port, unsigned addressFrom,
                              unsigned addressTo);
        void AddUDPIPProtocol(char const* name, int flags, unsigned short port, unsigned addressFrom,
                              unsigned addressTo);
        // Port 102, address range 0 to 0, the given TSAP pair texts.
        void AddISOTCPIPProtocol(char const* name, int flags, unsigned count, char const** tsapPairs);

        void SaveDetector(unsigned short version, CBinaryOutput& out) const;
        void LoadDetector(unsigned short version, CBinaryInput& in);
    };

    CAutoDetectProtocols() = default;

    // Appends a detector described by the module's message descriptionId for
    // the locale and returns it; it stays valid as long as the catalogue
    // holds it.
    DeviceDetectorInformation& AddDeviceDetector(CZVLocale const& locale, std::string const& driverName,
                                                 char const* detectorName, char const* helpPath,
                                                 CommunicationTypeEnum type, CZVModule const& module,
                                                 unsigned descriptionId);
    std::list<DeviceDetectorInformation> const& GetDetectors() const { return m_Detectors; }
    void Clear() { m_Detectors.clear(); }

    // u32 detector count and the detector records.
    void SaveAutoDetectProtocols(unsigned short version, CBinaryOutput& out) const;
    // Clears the catalogue first.
    void LoadAutoDetectProtocols(unsigned short version, CBinaryInput& in);

    // One protocol covering several serial protocols: the union of the
    // flags, the largest minimum data bits, the common address range, the
    // union of the baud rates and of the frame formats with enough data bits,
    // each in order of first appearance. False, out unchanged, when a union
    // holds more than ten entries or an input protocol holds more than ten.
    static bool MergeSerialProtocols(int count, Protocol const** protocols, Protocol* out);

private:
    std::list<DeviceDetectorInformation> m_Detectors;
};
