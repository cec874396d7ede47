/*
 * Holds the settings of a device search, moves them through a versioned binary record, and steps
 * through the candidates to try. Option flags tie the parts together: the adders and range setters
 * raise them, and saving, loading, counting and the summary consult them to decide which lists and
 * ranges take part. The First/Next walks ignore the flags and keep their place in mutable
 * positions, so two walks over the same list of one object disturb each other. A walk begins with
 * its First call, and ranges should be normalised before the iterations are counted.
 */
#include "AutoDetectParameters.h"

#include "AutoDetectSerialFrameFormat.h"
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "ZVString.h"
#include "InputBytesLeft.h"

#include <list>
#include <utility>

namespace {

// Writes the count and then the strings, the form that ReadStrings takes back through
// ReadWStringArray.
void SaveStrings(CBinaryOutput& out, std::vector<std::string> const& strings)
{
    out << static_cast<unsigned>(strings.size());
    for (std::string const& s : strings)
        out << s;
}

void ReadStrings(CBinaryInput& in, unsigned maxCount, unsigned maxLength, std::vector<std::string>& out)
{
    // ReadWStringArray fills a std::list, so the strings pass through a temporary one and are
    // moved, not copied, into the vector. The count that SaveStrings wrote is not read here but
    // left to that call.
    std::list<std::string> strings;
    in.ReadWStringArray(maxCount, maxLength, strings);
    out.assign(std::make_move_iterator(strings.begin()), std::make_move_iterator(strings.end()));
}

void SaveNumbers(CBinaryOutput& out, std::vector<uint32_t> const& numbers)
{
    out << static_cast<unsigned>(numbers.size());
    for (uint32_t n : numbers)
        out << n;
}

void ReadNumbers(CBinaryInput& in, std::vector<uint32_t>& out)
{
    unsigned count = 0;
    in >> count;
    // Checked before the resize so that a corrupt count cannot cause a huge allocation. The
    // product is 64-bit: 0x40000000 * 4 would be 0 in 32 bits.
    RequireInputBytes(in, static_cast<uint64_t>(count) * 4);
    out.resize(count);
    for (uint32_t& n : out)
        in >> n;
}

// Prints the top byte first: 0xC0A80105 comes out as 192.168.1.5.
void PrintIPAddress(CTextOutput& out, uint32_t address)
{
    out.Print("%d.%d.%d.%d", static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 0xFF),
              static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF));
}

} // namespace

// Also run by the constructor, so a new object and a cleared one have the same defaults. The
// positions go back to 0 along with the lists they index.
void CAutoDetectParameters::ClearParameters()
{
    m_CommunicationType = 0;
    m_DriverName.clear();
    m_OptionFlags = 0;
    m_ComPorts.clear();
    m_BaudRates.clear();
    m_FrameFormats.clear();
    m_Protocols.clear();
    m_IsoTsapPairs.clear();
    m_IPAddressFrom = m_IPAddressTo = DefaultIPAddress;
    m_IPPortFrom = m_IPPortTo = DefaultIPPort;
    m_AddressFrom = m_AddressTo = 0;
    m_ComPortPosition = m_ProtocolPosition = m_IsoTsapPosition = m_BaudPosition = m_FramePosition = 0;
}

bool CAutoDetectParameters::IsSingleAddress() const
{
    return (m_OptionFlags & OptionAddressRange) == 0 || m_AddressFrom == m_AddressTo;
}

void CAutoDetectParameters::AddComPort(std::string const& port)
{
    // Appends without looking for duplicates; a port added twice is walked twice and counted
    // twice.
    m_ComPorts.push_back(port);
    m_OptionFlags |= OptionSerialPorts;
}

void CAutoDetectParameters::AddBaudRate(unsigned baud)
{
    m_BaudRates.push_back(baud);
    m_OptionFlags |= OptionBaudRates;
}

void CAutoDetectParameters::AddFrameFormat(unsigned packed)
{
    // The format is kept as its packed number and is unpacked only when a mode text is needed.
    m_FrameFormats.push_back(packed);
    m_OptionFlags |= OptionFrameFormats;
}

void CAutoDetectParameters::AddProtocol(char const* name)
{
    // A null name is stored as an empty string. No flag is raised because protocols are always
    // saved, and the iteration count tests the list itself.
    m_Protocols.emplace_back(name ? name : "");
}

void CAutoDetectParameters::AddIsoTsapPair(std::string const& pair)
{
    m_IsoTsapPairs.push_back(pair);
    m_OptionFlags |= OptionIsoTsapPairs;
}

void CAutoDetectParameters::SetAddressRange(unsigned from, unsigned to)
{
    // The ends are stored as given, even in reverse order; NormaliseSearchRanges puts them right.
    m_AddressFrom = from;
    m_AddressTo = to;
    m_OptionFlags |= OptionAddressRange;
}

void CAutoDetectParameters::SetIPAddressRange(unsigned from, unsigned to)
{
    m_IPAddressFrom = from;
    m_IPAddressTo = to;
    m_OptionFlags |= OptionIPAddressRange;
}

void CAutoDetectParameters::SetIPPortRange(unsigned short from, unsigned short to)
{
    m_IPPortFrom = from;
    m_IPPortTo = to;
    m_OptionFlags |= OptionIPPortRange;
}

// Works on all three ranges whether or not their flags are set. GetTotalIterations relies on the
// order: 1 to 10 counts 10 addresses, while 10 to 1 would give 1 - 10 + 1, which wraps to
// 4294967288.
void CAutoDetectParameters::NormaliseSearchRanges()
{
    if (m_AddressFrom > m_AddressTo)
        std::swap(m_AddressFrom, m_AddressTo);
    if (m_IPAddressFrom > m_IPAddressTo)
        std::swap(m_IPAddressFrom, m_IPAddressTo);
    if (m_IPPortFrom > m_IPPortTo)
        std::swap(m_IPPortFrom, m_IPPortTo);
}

bool CAutoDetectParameters::GetAt(std::vector<std::string> const& list, size_t position, std::string& out)
{
    // At the end of a list the caller's string is left as it was, so only the return value tells
    // whether it is a new element.
    if (position >= list.size())
        return false;
    out = list[position];
    return true;
}

bool CAutoDetectParameters::GetFirstComPort(std::string& out) const
{
    m_ComPortPosition = 0;
    return GetAt(m_ComPorts, m_ComPortPosition, out);
}

bool CAutoDetectParameters::GetNextComPort(std::string& out) const
{
    // The position stops at the list's size, so further calls keep returning false. With COM1 and
    // COM2, First gives COM1, Next gives COM2, and every later Next fails until First is called
    // again. Calling Next without First would skip COM1.
    if (m_ComPortPosition < m_ComPorts.size())
        ++m_ComPortPosition;
    return GetAt(m_ComPorts, m_ComPortPosition, out);
}

bool CAutoDetectParameters::GetFirstProtocol(std::string& out) const
{
    m_ProtocolPosition = 0;
    return GetAt(m_Protocols, m_ProtocolPosition, out);
}

bool CAutoDetectParameters::GetNextProtocol(std::string& out) const
{
    // Same stepping as for the ports: the position never passes the end.
    if (m_ProtocolPosition < m_Protocols.size())
        ++m_ProtocolPosition;
    return GetAt(m_Protocols, m_ProtocolPosition, out);
}

bool CAutoDetectParameters::GetFirstIsoTsapPair(std::string& out) const
{
    m_IsoTsapPosition = 0;
    return GetAt(m_IsoTsapPairs, m_IsoTsapPosition, out);
}

bool CAutoDetectParameters::GetNextIsoTsapPair(std::string& out) const
{
    if (m_IsoTsapPosition < m_IsoTsapPairs.size())
        ++m_IsoTsapPosition;
    return GetAt(m_IsoTsapPairs, m_IsoTsapPosition, out);
}

bool CAutoDetectParameters::GetFirstPortMode(std::string& out) const
{
    m_BaudPosition = 0;
    m_FramePosition = 0;
    // A mode needs both a baud rate and a frame format, so one empty list means there are no modes
    // at all.
    if (m_BaudRates.empty() || m_FrameFormats.empty())
        return false;
    GetCurrentPortMode(out);
    return true;
}

bool CAutoDetectParameters::GetNextPortMode(std::string& out) const
{
    // Once the frame position has reached the end the walk stays finished. The test for empty baud
    // rates keeps the wrap below from running through the formats with no rate to use.
    if (m_FramePosition >= m_FrameFormats.size() || m_BaudRates.empty())
        return false;
    // Counts like an odometer with the baud rate as the fast digit. Rates 9600 and 19200 with
    // formats A and B give 9600 A, 19200 A, 9600 B, 19200 B, and then false.
    if (++m_BaudPosition >= m_BaudRates.size()) {
        m_BaudPosition = 0;
        if (++m_FramePosition >= m_FrameFormats.size())
            return false;
    }
    GetCurrentPortMode(out);
    return true;
}

void CAutoDetectParameters::GetCurrentPortMode(std::string& out) const
{
    out.clear();
    // Before the lists are filled or after the walk has ended there is no current pair, and the
    // result stays empty.
    if (m_BaudPosition >= m_BaudRates.size() || m_FramePosition >= m_FrameFormats.size())
        return;
    CAutoDetectSerialFrameFormat format;
    // Assigning the packed number unpacks it into data bits, parity and stop bits.
    format = m_FrameFormats[m_FramePosition];
    char mode[CAutoDetectSerialFrameFormat::ModeStringSize];
    format.GetModeString(mode);
    char text[PortModeSize];
    zv_sprintf(text, sizeof text, "Baud=%u %s%s", m_BaudRates[m_BaudPosition], mode,
               (m_OptionFlags & OptionRTSToggle) ? " Rts=tg" : "");
    out = text;
}

// Multiplies the choices together, starting from 1 so that unused settings do not count. Two
// ports, three baud rates, two frame formats, one protocol and addresses 1 to 10 give 2 * 3 * 2 *
// 1 * 10 = 120. A flagged but empty list makes the total 0.
uint32_t CAutoDetectParameters::GetTotalIterations() const
{
    uint32_t total = 1;
    if (m_OptionFlags & OptionSerialPorts)
        total *= static_cast<uint32_t>(m_ComPorts.size());
    if (m_OptionFlags & OptionBaudRates)
        total *= static_cast<uint32_t>(m_BaudRates.size());
    if (m_OptionFlags & OptionFrameFormats)
        total *= static_cast<uint32_t>(m_FrameFormats.size());
    if (!m_Protocols.empty())
        total *= static_cast<uint32_t>(m_Protocols.size());
    // Both ends belong to the range, hence the + 1.
    if (m_OptionFlags & OptionAddressRange)
        total *= m_AddressTo - m_AddressFrom + 1;
    if (m_OptionFlags & OptionIPAddressRange)
        total *= m_IPAddressTo - m_IPAddressFrom + 1;
    // Widened to 32 bits because the full range 0 to 65535 has 65536 ports, one more than 16 bits
    // can hold.
    if (m_OptionFlags & OptionIPPortRange)
        total *= static_cast<uint32_t>(m_IPPortTo) - m_IPPortFrom + 1;
    if (m_OptionFlags & OptionIsoTsapPairs)
        total *= static_cast<uint32_t>(m_IsoTsapPairs.size());
    return total;
}

// The flags go out ahead of the optional parts because the reader needs them to know which parts
// follow. The order of the parts is fixed and must match ReadParameters.
void CAutoDetectParameters::SaveParameters(CBinaryOutput& out, unsigned short version) const
{
    out << m_DriverName << m_DetectorName << static_cast<unsigned char>(m_CommunicationType)
        << static_cast<int>(m_OptionFlags);
    SaveStrings(out, m_Protocols);
    if (m_OptionFlags & OptionSerialPorts)
        SaveStrings(out, m_ComPorts);
    if (m_OptionFlags & OptionBaudRates)
        SaveNumbers(out, m_BaudRates);
    if (m_OptionFlags & OptionFrameFormats)
        SaveNumbers(out, m_FrameFormats);
    if (m_OptionFlags & OptionAddressRange)
        out << m_AddressFrom << m_AddressTo;
    if (m_OptionFlags & OptionIPAddressRange)
        out << m_IPAddressFrom << m_IPAddressTo;
    // For an older link version the ports are left out although their flag is still sent; the
    // reader makes the same version test and so stays in step.
    if ((m_OptionFlags & OptionIPPortRange) && version >= IPPortVersion)
        out << m_IPPortFrom << m_IPPortTo;
    if ((m_OptionFlags & OptionIsoTsapPairs) && version >= IsoTsapVersion)
        SaveStrings(out, m_IsoTsapPairs);
}

// Takes the record apart in the order SaveParameters wrote it, and must be given the same version.
// A list or range that is absent from the record keeps the value it had before the call.
void CAutoDetectParameters::ReadParameters(CBinaryInput& in, unsigned short version)
{
    unsigned char type = 0;
    int flags = 0;
    in >> m_DriverName >> m_DetectorName >> type >> flags;
    // The type travels as one byte and the flags as a signed int; both are converted back to the
    // member types here.
    m_CommunicationType = type;
    m_OptionFlags = static_cast<uint32_t>(flags);
    ReadStrings(in, MaxProtocols, MaxProtocolNameLength, m_Protocols);
    if (m_OptionFlags & OptionSerialPorts)
        ReadStrings(in, MaxSerialPorts, MaxSerialPortNameLength, m_ComPorts);
    if (m_OptionFlags & OptionBaudRates)
        ReadNumbers(in, m_BaudRates);
    if (m_OptionFlags & OptionFrameFormats)
        ReadNumbers(in, m_FrameFormats);
    if (m_OptionFlags & OptionAddressRange)
        in >> m_AddressFrom >> m_AddressTo;
    if (m_OptionFlags & OptionIPAddressRange)
        in >> m_IPAddressFrom >> m_IPAddressTo;
    if ((m_OptionFlags & OptionIPPortRange) && version >= IPPortVersion)
        in >> m_IPPortFrom >> m_IPPortTo;
    if ((m_OptionFlags & OptionIsoTsapPairs) && version >= IsoTsapVersion)
        ReadStrings(in, MaxIsoTsapPairs, MaxIsoTsapPairLength, m_IsoTsapPairs);
    // Old positions mean nothing for the new lists, so the walks are put back at the start.
    m_ComPortPosition = m_ProtocolPosition = m_IsoTsapPosition = m_BaudPosition = m_FramePosition = 0;
}

void CAutoDetectParameters::GetSummary(CTextOutput& out) const
{
    out.PrintLine("Auto detection parameters:");
    out.AdjustIndent(1);
    out.PrintLine("Communication Type: %s", GetCommunicationTypeName());
    out.Print("Protocols:");
    // The comma goes before every name but the first, giving "Protocols: A, B".
    for (size_t i = 0; i < m_Protocols.size(); ++i)
        out.Print("%s %s", i > 0 ? "," : "", m_Protocols[i].c_str());
    out.PrintLine();
    if (m_OptionFlags & OptionSerialPorts) {
        out.Print("Ports:");
        for (std::string const& port : m_ComPorts)
            out.Print(" %s", port.c_str());
        out.PrintLine();
    }
    if (m_OptionFlags & OptionBaudRates) {
        out.Print("Baud Rates:");
        for (uint32_t baud : m_BaudRates)
            out.Print(" %u", baud);
        out.PrintLine();
    }
    if (m_OptionFlags & OptionFrameFormats) {
        out.Print("Frame Formats:");
        for (uint32_t packed : m_FrameFormats) {
            CAutoDetectSerialFrameFormat format;
            // Unpacks the stored number as GetCurrentPortMode does, but the summary shows the
            // abbreviated mode text.
            format = packed;
            char mode[CAutoDetectSerialFrameFormat::ModeStringSize];
            format.GetAbbreviatedModeString(mode);
            out.Print(" %s", mode);
        }
        out.PrintLine();
    }
    if (m_OptionFlags & OptionAddressRange)
        out.PrintLine("Address Range: %u - %u", m_AddressFrom, m_AddressTo);
    if (m_OptionFlags & OptionIPAddressRange) {
        out.Print("IP Address ");
        PrintIPAddress(out, m_IPAddressFrom);
        out.Print(" - ");
        PrintIPAddress(out, m_IPAddressTo);
        out.PrintLine();
    }
    if (m_OptionFlags & OptionIPPortRange) {
        // SetIPPort stores a single port as a range with equal ends, which is shown as one number.
        if (m_IPPortFrom == m_IPPortTo)
            out.PrintLine("IP Port: %hu", m_IPPortFrom);
        else
            out.PrintLine("IP Port Range: %hu - %hu", m_IPPortFrom, m_IPPortTo);
    }
    if (m_OptionFlags & OptionIsoTsapPairs) {
        out.Print("TSAP pairs:");
        for (std::string const& pair : m_IsoTsapPairs)
            out.Print(" %s", pair.c_str());
        out.PrintLine();
    }
    // Undoes the indent set after the title, so that the caller's later lines start where they did
    // before.
    out.AdjustIndent(-1);
}
