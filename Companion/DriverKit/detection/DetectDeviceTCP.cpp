/*
 * Sweeps IPv4 hosts and ports for devices, making one connection for each combination of protocol,
 * host, port and TSAP pair and probing the device addresses over it. Connect is the step that
 * varies: the TCP form waits for the connection, the UDP form only sets the peer, and both attach
 * the socket to the port the base class drives. The ISO-on-TCP form changes the default port and
 * supplies the TSAP pairs. m_Context carries the current candidate to the probes and to the
 * methods that add channel tags.
 */
#include "DetectDeviceTCP.h"

#include "GeneratedConfigFolder.h"
#include "Value.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

std::string HostText(uint32_t host)
{
    // Hosts are kept as numbers in host byte order so that a range can be counted through. Without
    // htonl the four parts would come out reversed on a little-endian machine.
    in_addr address{htonl(host)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// A socket of the type connected to host:port within timeoutMs, or -1.
int ConnectSocket(int type, uint32_t host, uint16_t port, unsigned int timeoutMs)
{
    // Non-blocking, so connect returns at once and the poll below sets how long an absent host can
    // hold up the sweep. The socket is still non-blocking when it is returned.
    int const fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host);
    if (connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
        // EINPROGRESS only means that the attempt is under way; any other error is final.
        if (errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // Being writable only says that the attempt is over, and a refused connection gets there
        // too, so SO_ERROR has to tell success from failure. A poll result of 0 is the timeout.
        if (poll(&p, 1, static_cast<int>(timeoutMs)) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

CDetectDeviceTCP::CDetectDeviceTCP(CDriverInstance* instance, std::string name, uint16_t defaultPort)
    : CDetectDeviceAsyncIO(instance), m_Name(std::move(name)), m_DefaultPort(defaultPort)
{}

bool CDetectDeviceTCP::SelectTCPProtocol(std::string const&)
{
    return true;
}

// Returns a negative value when there is nothing to probe. The sweep tests only the sign, since
// the probes go through the attached port.
int CDetectDeviceTCP::Connect(uint32_t host, uint16_t port)
{
    int const fd = ConnectSocket(SOCK_STREAM, host, port, m_ConnectTimeoutMs);
    if (fd >= 0 && !AttachStreamSocket(fd))
        return -1;
    return fd;
}

std::vector<std::string> CDetectDeviceTCP::GetTsapPairs() const
{
    // One empty pair, not an empty list: the sweep loops over the pairs, so with none it would
    // never connect.
    return {std::string()};
}

void CDetectDeviceTCP::RunDetection()
{
    if (BeginDetection())
        DetectDevicesOverTCP();
    ClosePort();
    EndDetection();
}

void CDetectDeviceTCP::DetectDevicesOverTCP()
{
    CAutoDetectParameters const& parameters = GetAutoDetectParameters();
    std::vector<std::string> protocols;
    std::string protocol;
    for (bool more = parameters.GetFirstProtocol(protocol); more; more = parameters.GetNextProtocol(protocol))
        protocols.push_back(protocol);
    // An empty name stands for "no protocol listed" and keeps the sweep going.
    if (protocols.empty())
        protocols.emplace_back();
    uint32_t const firstHost = parameters.GetIPAddressFrom();
    uint32_t const lastHost =
        (parameters.GetOptionFlags() & CAutoDetectParameters::OptionIPAddressRange) != 0 ? parameters.GetIPAddressTo()
                                                                                         : firstHost;
    bool const portRange = (parameters.GetOptionFlags() & CAutoDetectParameters::OptionIPPortRange) != 0;
    // Without the range option both ends are the default port, so the loop makes one pass.
    uint32_t const firstPort = portRange ? parameters.GetIPPortFrom() : m_DefaultPort;
    uint32_t const lastPort = portRange ? parameters.GetIPPortTo() : m_DefaultPort;
    unsigned int const firstAddress = parameters.GetAddressFrom();
    unsigned int const lastAddress =
        (parameters.GetOptionFlags() & CAutoDetectParameters::OptionAddressRange) != 0 ? parameters.GetAddressTo()
                                                                                       : firstAddress;
    std::vector<std::string> const tsapPairs = GetTsapPairs();

    for (std::string const& name : protocols) {
        // The plug-in selects a protocol once for the whole sweep of hosts and ports. After a
        // cancel the remaining names are passed over without being selected.
        if (IsCancelRequested() || !SelectTCPProtocol(name))
            continue;
        // Counted in 64 bits: with a last host of 0xFFFFFFFF, a 32-bit counter would wrap to 0 and
        // never pass the end. The port counter is wider than 16 bits for the same reason, at
        // 65535.
        for (uint64_t host = firstHost; host <= lastHost && !IsCancelRequested(); ++host) {
            for (uint32_t port = firstPort; port <= lastPort && !IsCancelRequested(); ++port) {
                for (std::string const& tsap : tsapPairs) {
                    if (IsCancelRequested())
                        break;
                    std::string const hostText = HostText(static_cast<uint32_t>(host));
                    // Progress counts connection attempts, not device addresses, so a host that
                    // does not answer counts as well.
                    CountCandidate(m_Name + ": " + hostText + ":" + std::to_string(port));
                    if (Connect(static_cast<uint32_t>(host), static_cast<uint16_t>(port)) < 0)
                        continue;
                    // The end is tested after the probe, so the first address is tried even when
                    // the last one is lower: 1 to 3 probes 1, 2 and 3, while 5 to 2 probes only 5.
                    // All of them share this connection.
                    for (unsigned int address = firstAddress; !IsCancelRequested(); ++address) {
                        m_Context.m_Protocol = name;
                        m_Context.m_Port = hostText;
                        m_Context.m_PortMode = std::to_string(port);
                        m_Context.m_IsoTsapPair = tsap;
                        m_Context.m_Address = address;
                        ProbeCandidate(m_Context);
                        if (address >= lastAddress)
                            break;
                    }
                    // Each TSAP pair starts on a new connection.
                    ClosePort();
                }
            }
        }
    }
}

CGeneratedConfigTag* CDetectDeviceTCP::AddIPChannel(char const* tagType, CGeneratedConfigFolder* folder)
{
    CGeneratedConfigFolder* parent = folder != nullptr ? folder : &GetGeneratedRoot();
    // Host and port together make the name, so two ports of one host get different names.
    CGeneratedConfigTag* channel = parent->AddTag(tagType, m_Context.m_Port + " " + m_Context.m_PortMode);
    if (channel != nullptr) {
        channel->SetProperty("Host", CValue(m_Context.m_Port.c_str(), ET_WSTRING));
        channel->SetProperty("Port", CValue(m_Context.m_PortMode.c_str(), ET_WSTRING));
    }
    return channel;
}

CGeneratedConfigTag* CDetectDeviceTCP::AddIPChannelWithNoPort(char const* tagType, CGeneratedConfigFolder* folder)
{
    CGeneratedConfigFolder* parent = folder != nullptr ? folder : &GetGeneratedRoot();
    // Named after the host alone, so devices found on two ports of one host ask for the same tag
    // name.
    CGeneratedConfigTag* channel = parent->AddTag(tagType, m_Context.m_Port);
    if (channel != nullptr)
        channel->SetProperty("Host", CValue(m_Context.m_Port.c_str(), ET_WSTRING));
    return channel;
}

CDetectDeviceUDP::CDetectDeviceUDP(CDriverInstance* instance, std::string name, uint16_t defaultPort)
    : CDetectDeviceTCP(instance, std::move(name), defaultPort)
{}

int CDetectDeviceUDP::Connect(uint32_t host, uint16_t port)
{
    // Connecting a datagram socket only sets its peer and finishes at once, so no waiting time is
    // needed. Success does not show that a device is there; only a reply to a probe does.
    int const fd = ConnectSocket(SOCK_DGRAM, host, port, 0);
    if (fd >= 0 && !AttachDatagramSocket(fd))
        return -1;
    return fd;
}

CDetectDeviceISOTCP::CDetectDeviceISOTCP(CDriverInstance* instance, std::string name)
    : CDetectDeviceTCP(instance, std::move(name), 102)
{}

std::vector<std::string> CDetectDeviceISOTCP::GetTsapPairs() const
{
    CAutoDetectParameters const& parameters = GetAutoDetectParameters();
    std::vector<std::string> pairs;
    std::string pair;
    for (bool more = parameters.GetFirstIsoTsapPair(pair); more; more = parameters.GetNextIsoTsapPair(pair))
        pairs.push_back(pair);
    // With no pairs listed, one empty pair still gives each host and port a connection.
    if (pairs.empty())
        pairs.emplace_back();
    return pairs;
}
