/*
 * Keeps the catalogue of device detectors and the protocols each one offers, saves and loads it,
 * and merges several serial protocols into one search setting. Data nests three deep: the
 * catalogue writes its detectors, a detector writes its protocols, and the link version is handed
 * down all the way. A protocol's layout also depends on its detector's communication type, so that
 * type must be known before any protocol is saved or loaded. Each save method and its load partner
 * must keep the same field order and version tests.
 */
#include "AutoDetectProtocols.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ZVModule.h"
#include "InputBytesLeft.h"

#include <algorithm>
#include <list>
#include <stdexcept>

namespace {

// Empty name, flags and the address range.
constexpr unsigned MinProtocolBytes = 13;
// Two empty names, the type byte, an empty description and the protocol
// count.
constexpr unsigned MinDetectorBytes = 8;

// LoadFrameFormat reads the same three four-byte groups back.
void SaveFrameFormat(CBinaryOutput& out, CAutoDetectSerialFrameFormat const& format)
{
    // The 12-byte in-memory form: data bits, three zero padding bytes,
    // parity and stop word.
    unsigned char const head[4] = {format.GetDataBits(), 0, 0, 0};
    out.Write(head, sizeof head);
    out << static_cast<unsigned>(format.GetParity()) << static_cast<unsigned>(format.GetTwoStopBits());
}

CAutoDetectSerialFrameFormat LoadFrameFormat(CBinaryInput& in)
{
    unsigned char head[4];
    in.Read(head, sizeof head);
    unsigned parity = 0;
    unsigned stop = 0;
    in >> parity >> stop;
    // Only the first byte of the head carries data; the three padding bytes are read to keep the
    // position right and then ignored.
    return CAutoDetectSerialFrameFormat(head[0], parity, stop);
}

void AddNetworkProtocol(std::vector<CAutoDetectProtocols::Protocol>& protocols, char const* name, int flags,
                        unsigned short port, unsigned addressFrom, unsigned addressTo)
{
    // The reference points into the vector and holds only until the next protocol is added, so all
    // fields are filled at once. The serial fields keep their defaults.
    CAutoDetectProtocols::Protocol& protocol = protocols.emplace_back();
    protocol.m_Name = name ? name : "";
    protocol.m_OptionFlags = flags;
    protocol.m_IPPort = port;
    protocol.m_AddressFrom = addressFrom;
    protocol.m_AddressTo = addressTo;
}

} // namespace

// Writes the common fields, then a part chosen by communication type: rates and formats for
// serial, a port for the others, and TSAP pairs in addition for ISO TCP.
void CAutoDetectProtocols::Protocol::SaveProtocol(unsigned short version, unsigned communicationType,
                                                  CBinaryOutput& out) const
{
    out << m_Name << m_OptionFlags << m_AddressFrom << m_AddressTo;
    if (communicationType == CommunicationTypeSerial) {
        // Limits the count to the array's capacity, so that the loop stays inside it and the count
        // written equals the number of entries that follow.
        uint32_t const bauds = std::min<uint32_t>(m_BaudCount, MaxBaudRates);
        out << bauds;
        for (uint32_t i = 0; i < bauds; ++i)
            out << m_BaudRates[i];
        uint32_t const formats = std::min<uint32_t>(m_FrameFormatCount, MaxFrameFormats);
        out << formats;
        for (uint32_t i = 0; i < formats; ++i)
            SaveFrameFormat(out, m_FrameFormats[i]);
        out << m_MinimumDataBits;
    } else if (version >= IPPortVersion) {
        // Serial protocols have no port, and links older than IPPortVersion do not expect one.
        out << m_IPPort;
    }
    if (communicationType == CommunicationTypeISOTCP) {
        out << static_cast<unsigned>(m_IsoTsapPairs.size());
        for (std::string const& pair : m_IsoTsapPairs)
            out << pair;
    }
}

// Mirror of SaveProtocol; version and communication type must be those used for saving, or the
// fields are read out of step.
void CAutoDetectProtocols::Protocol::LoadProtocol(unsigned short version, unsigned communicationType,
                                                  CBinaryInput& in)
{
    in >> m_Name >> m_OptionFlags >> m_AddressFrom >> m_AddressTo;
    if (communicationType == CommunicationTypeSerial) {
        uint32_t bauds = 0;
        in >> bauds;
        // The rates go into a fixed array, so an excessive count must be refused before the first
        // one is stored.
        if (bauds > MaxBaudRates)
            throw std::length_error("too many baud rates");
        for (uint32_t i = 0; i < bauds; ++i)
            in >> m_BaudRates[i];
        // Set only after all rates have been read; if reading throws, the former count remains.
        m_BaudCount = bauds;
        uint32_t formats = 0;
        in >> formats;
        if (formats > MaxFrameFormats)
            throw std::length_error("too many frame formats");
        for (uint32_t i = 0; i < formats; ++i)
            m_FrameFormats[i] = LoadFrameFormat(in);
        m_FrameFormatCount = formats;
        in >> m_MinimumDataBits;
    } else if (version >= IPPortVersion) {
        in >> m_IPPort;
    }
    if (communicationType == CommunicationTypeISOTCP) {
        std::list<std::string> pairs;
        // The pairs are taken through a temporary list, with limits on their number and length,
        // and then moved into the vector.
        in.ReadWStringArray(MaxIsoTsapPairs, MaxIsoTsapPairLength, pairs);
        m_IsoTsapPairs.assign(std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
    }
}

// Adds a protocol with its own copies of the rates and formats, so the caller's arrays need not
// outlive the call. Returns false when a count is negative or above its limit.
bool CAutoDetectProtocols::DeviceDetectorInformation::AddSerialProtocol(
    char const* name, int flags, unsigned addressFrom, unsigned addressTo, int baudCount, unsigned const* bauds,
    int formatCount, CAutoDetectSerialFrameFormat const* formats, unsigned char minimumDataBits)
{
    // Tested before the entry is created, so a refused call leaves the protocol list unchanged. A
    // count of 0 is accepted and copies nothing.
    if (baudCount < 0 || baudCount > static_cast<int>(MaxBaudRates) || formatCount < 0 ||
        formatCount > static_cast<int>(MaxFrameFormats))
        return false;
    Protocol& protocol = m_Protocols.emplace_back();
    protocol.m_Name = name ? name : "";
    protocol.m_OptionFlags = flags;
    protocol.m_AddressFrom = addressFrom;
    protocol.m_AddressTo = addressTo;
    protocol.m_BaudCount = static_cast<uint32_t>(baudCount);
    std::copy(bauds, bauds + baudCount, protocol.m_BaudRates);
    protocol.m_FrameFormatCount = static_cast<uint32_t>(formatCount);
    std::copy(formats, formats + formatCount, protocol.m_FrameFormats);
    protocol.m_MinimumDataBits = minimumDataBits;
    return true;
}

void CAutoDetectProtocols::DeviceDetectorInformation::AddTCPIPProtocol(char const* name, int flags,
                                                                       unsigned short port, unsigned addressFrom,
                                                                       unsigned addressTo)
{
    // TCP and UDP entries are stored alike; what tells them apart is the detector's communication
    // type.
    AddNetworkProtocol(m_Protocols, name, flags, port, addressFrom, addressTo);
}

void CAutoDetectProtocols::DeviceDetectorInformation::AddUDPIPProtocol(char const* name, int flags,
                                                                       unsigned short port, unsigned addressFrom,
                                                                       unsigned addressTo)
{
    AddNetworkProtocol(m_Protocols, name, flags, port, addressFrom, addressTo);
}

void CAutoDetectProtocols::DeviceDetectorInformation::AddISOTCPIPProtocol(char const* name, int flags,
                                                                          unsigned count, char const** tsapPairs)
{
    // ISO TCP entries use the fixed port IsoTcpPort and the address range 0 to 0; the TSAP pairs
    // do the addressing.
    AddNetworkProtocol(m_Protocols, name, flags, IsoTcpPort, 0, 0);
    Protocol& protocol = m_Protocols.back();
    // A null pair becomes an empty string, so the entry still has exactly count pairs.
    for (unsigned i = 0; i < count; ++i)
        protocol.m_IsoTsapPairs.emplace_back(tsapPairs[i] ? tsapPairs[i] : "");
}

void CAutoDetectProtocols::DeviceDetectorInformation::SaveDetector(unsigned short version, CBinaryOutput& out) const
{
    out << m_DriverName << m_DetectorName;
    // The help path sits between the names and the type, so the reader has to make this version
    // test at the same point.
    if (version >= HelpPathVersion)
        out << m_HelpPath;
    out << static_cast<unsigned char>(m_CommunicationType) << m_Description;
    if (version >= HelpLinksVersion)
        m_SetupHelpLinks.SaveHelpLinks(out);
    out << static_cast<unsigned>(m_Protocols.size());
    // The detector passes its own type along because a protocol does not record one.
    for (Protocol const& protocol : m_Protocols)
        protocol.SaveProtocol(version, m_CommunicationType, out);
}

void CAutoDetectProtocols::DeviceDetectorInformation::LoadDetector(unsigned short version, CBinaryInput& in)
{
    in >> m_DriverName >> m_DetectorName;
    if (version >= HelpPathVersion)
        in >> m_HelpPath;
    unsigned char type = 0;
    in >> type >> m_Description;
    // Must be set before the protocols are read, since LoadProtocol picks the layout by it.
    m_CommunicationType = type;
    if (version >= HelpLinksVersion)
        m_SetupHelpLinks.LoadHelpLinks(in);
    unsigned count = 0;
    in >> count;
    // Uses the smallest possible protocol as the measure: 26 bytes left can hold two at most. This
    // keeps the reserve below in proportion to the input.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinProtocolBytes);
    m_Protocols.clear();
    m_Protocols.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        m_Protocols.emplace_back().LoadProtocol(version, m_CommunicationType, in);
}

// Registers a detector with its description taken from the module's string resources in the given
// locale. The returned reference is the stored entry itself, so the caller adds protocols through
// it.
CAutoDetectProtocols::DeviceDetectorInformation& CAutoDetectProtocols::AddDeviceDetector(
    CZVLocale const& locale, std::string const& driverName, char const* detectorName, char const* helpPath,
    CommunicationTypeEnum type, CZVModule const& module, unsigned descriptionId)
{
    DeviceDetectorInformation& detector = m_Detectors.emplace_back();
    detector.m_DriverName = driverName;
    detector.m_DetectorName = detectorName ? detectorName : "";
    detector.m_HelpPath = helpPath ? helpPath : "";
    detector.m_CommunicationType = type;
    module.LoadResourceString(locale, descriptionId, detector.m_Description);
    return detector;
}

void CAutoDetectProtocols::SaveAutoDetectProtocols(unsigned short version, CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_Detectors.size());
    for (DeviceDetectorInformation const& detector : m_Detectors)
        detector.SaveDetector(version, out);
}

void CAutoDetectProtocols::LoadAutoDetectProtocols(unsigned short version, CBinaryInput& in)
{
    // The old catalogue is dropped before anything is read, so a failure while loading leaves only
    // the detectors read so far.
    m_Detectors.clear();
    unsigned count = 0;
    in >> count;
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinDetectorBytes);
    for (unsigned i = 0; i < count; ++i)
        m_Detectors.emplace_back().LoadDetector(version, in);
}

// Finds settings that suit all the given protocols at once: the flags are combined, the address
// ranges intersected, the highest minimum of data bits is taken, and the rates and formats are
// collected without duplicates. The merged entry keeps the default name. On false, out is
// unchanged.
bool CAutoDetectProtocols::MergeSerialProtocols(int count, Protocol const** protocols, Protocol* out)
{
    Protocol merged;
    // Starts from values that any input can narrow, 0 for the maxima and UINT32_MAX for the
    // minimum. With a count of 0 the defaults of Protocol stay and become the result.
    if (count > 0) {
        merged.m_MinimumDataBits = 0;
        merged.m_AddressFrom = 0;
        merged.m_AddressTo = UINT32_MAX;
    }
    std::vector<uint32_t> bauds;
    for (int i = 0; i < count; ++i) {
        Protocol const& p = *protocols[i];
        // The counts index fixed arrays in the loops below, so an entry with counts out of range
        // ends the merge.
        if (p.m_BaudCount > MaxBaudRates || p.m_FrameFormatCount > MaxFrameFormats)
            return false;
        merged.m_OptionFlags |= p.m_OptionFlags;
        merged.m_MinimumDataBits = std::max(merged.m_MinimumDataBits, p.m_MinimumDataBits);
        // The highest start and the lowest end give the common addresses: 1 to 247 and 0 to 31
        // become 1 to 31. Ranges without a common address leave the start above the end.
        merged.m_AddressFrom = std::max(merged.m_AddressFrom, p.m_AddressFrom);
        merged.m_AddressTo = std::min(merged.m_AddressTo, p.m_AddressTo);
        // Rates keep the order of first appearance: 9600, 19200 merged with 19200, 38400 gives
        // 9600, 19200, 38400.
        for (uint32_t b = 0; b < p.m_BaudCount; ++b)
            if (std::find(bauds.begin(), bauds.end(), p.m_BaudRates[b]) == bauds.end())
                bauds.push_back(p.m_BaudRates[b]);
    }
    // Frame formats are filtered by the merged minimum, known only now.
    std::vector<uint32_t> formats;
    // If one protocol has a minimum of 7 data bits and another of 8, the merged minimum is 8, and
    // the 7-bit formats of the first are dropped. Formats are compared by their packed number, so
    // equal ones are kept once.
    for (int i = 0; i < count; ++i) {
        Protocol const& p = *protocols[i];
        for (uint32_t f = 0; f < p.m_FrameFormatCount; ++f) {
            uint32_t const packed = p.m_FrameFormats[f].GetAsInteger();
            if (p.m_FrameFormats[f].GetDataBits() >= merged.m_MinimumDataBits &&
                std::find(formats.begin(), formats.end(), packed) == formats.end())
                formats.push_back(packed);
        }
    }
    // Each input fits its arrays, but the union of several may not, so the sizes are tested again
    // before copying.
    if (bauds.size() > MaxBaudRates || formats.size() > MaxFrameFormats)
        return false;
    merged.m_BaudCount = static_cast<uint32_t>(bauds.size());
    std::copy(bauds.begin(), bauds.end(), merged.m_BaudRates);
    merged.m_FrameFormatCount = static_cast<uint32_t>(formats.size());
    // Assigning the packed number rebuilds the format from the integer that GetAsInteger gave.
    for (size_t f = 0; f < formats.size(); ++f)
        merged.m_FrameFormats[f] = formats[f];
    *out = std::move(merged);
    return true;
}
