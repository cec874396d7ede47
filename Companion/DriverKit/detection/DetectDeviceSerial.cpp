/*
 * Sweeps serial lines in nested loops over port, protocol, port mode and device address. The
 * plug-in may turn down a protocol; otherwise the port is opened once per mode and all addresses
 * are probed over it. m_Context holds the current candidate, and AddSerialChannel, called while a
 * found device is being added, takes the port and mode from it. EndDetection runs on each way out,
 * so the configuration is written after a cancel as well.
 */
#include "DetectDeviceSerial.h"

#include "GeneratedConfigFolder.h"
#include "Value.h"

#include <vector>

CDetectDeviceSerial::CDetectDeviceSerial(CDriverInstance* instance, std::string name)
    : CDetectDeviceAsyncIO(instance), m_Name(std::move(name))
{}

bool CDetectDeviceSerial::SelectProtocol(std::string const&)
{
    return true;
}

namespace {

// The items of a walk of the parameters, or one empty item when the list is
// not in use.
template <typename First, typename Next>
std::vector<std::string> Walk(First first, Next next)
{
    std::vector<std::string> items;
    std::string item;
    for (bool more = first(item); more; more = next(item))
        items.push_back(item);
    // The empty item keeps the nested loops going: with no protocols listed, each port is still
    // swept once, with an empty protocol name.
    if (items.empty())
        items.emplace_back();
    return items;
}

} // namespace

void CDetectDeviceSerial::RunDetection()
{
    CAutoDetectParameters const& parameters = GetAutoDetectParameters();
    if (!BeginDetection()) {
        EndDetection();
        return;
    }
    std::vector<std::string> const ports = Walk([&](std::string& s) { return parameters.GetFirstComPort(s); },
                                                [&](std::string& s) { return parameters.GetNextComPort(s); });
    std::vector<std::string> const protocols = Walk([&](std::string& s) { return parameters.GetFirstProtocol(s); },
                                                    [&](std::string& s) { return parameters.GetNextProtocol(s); });
    std::vector<std::string> const modes = Walk([&](std::string& s) { return parameters.GetFirstPortMode(s); },
                                                [&](std::string& s) { return parameters.GetNextPortMode(s); });
    unsigned int const first = parameters.GetAddressFrom();
    // Without the range option only the first address is probed.
    unsigned int const last =
        (parameters.GetOptionFlags() & CAutoDetectParameters::OptionAddressRange) != 0 ? parameters.GetAddressTo()
                                                                                       : first;
    for (std::string const& port : ports) {
        for (std::string const& protocol : protocols) {
            // Leaves only this loop; the remaining ports then stop here too, and control still
            // reaches EndDetection.
            if (IsCancelRequested())
                break;
            if (!SelectProtocol(protocol))
                continue;
            for (std::string const& mode : modes) {
                if (IsCancelRequested())
                    break;
                if (!OpenSerialPort(port, mode))
                    continue;
                for (unsigned int address = first; address <= last && !IsCancelRequested(); ++address) {
                    m_Context.m_Protocol = protocol;
                    m_Context.m_Port = port;
                    m_Context.m_PortMode = mode;
                    m_Context.m_Address = address;
                    CountCandidate(m_Name + ": " + port + " " + mode + " address " + std::to_string(address));
                    // The result is not needed, as ProbeCandidate has already added the device it
                    // found.
                    ProbeCandidate(m_Context);
                    // Stops before the increment: if last were the largest unsigned value, address
                    // would wrap to 0 and the loop would never end.
                    if (address == last)
                        break;
                }
                // The mode is applied when the port is opened, so each mode needs a fresh open.
                ClosePort();
            }
        }
    }
    ClosePort();
    EndDetection();
}

CGeneratedConfigTag* CDetectDeviceSerial::AddSerialChannel(char const* tagType, bool echo,
                                                           CGeneratedConfigFolder* folder)
{
    m_bEcho = echo;
    std::string name = m_Context.m_Port;
    // Keeps what follows the last slash: "/dev/ttyS0" gives the tag name "ttyS0", while the Port
    // property keeps the full path. A name without a slash is used whole.
    size_t const slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    CGeneratedConfigFolder* parent = folder != nullptr ? folder : &GetGeneratedRoot();
    CGeneratedConfigTag* channel = parent->AddTag(tagType, name);
    if (channel != nullptr) {
        channel->SetProperty("Port", CValue(m_Context.m_Port.c_str(), ET_WSTRING));
        channel->SetProperty("Mode", CValue(m_Context.m_PortMode.c_str(), ET_WSTRING));
    }
    return channel;
}
