/*
 * Connects configured serial, TCP and UDP channels to their I/O handlers and maintains the FINS
 * source address for their requests. Each ChangeConfiguration runs the shared
 * ChangeOmronChannelConfiguration and builds a new handler with its protocol only if that returns
 * true. The address is completed after the connection is up: UDP registers with the driver's FINS
 * server and receives a unit, while TCP runs an init transaction and takes its node from the
 * reply. m_HostAddress is read and written under m_HostLock, because requests and channel events
 * may use it from different threads.
 */
#include "OmronTagChannels.h"

#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "ChannelTaskActive.h"
#include "CommProtocolHostLink.h"
#include "CommProtocolOmronFINS.h"
#include "CommProtocolOmronFINSTCP.h"
#include "DriverInstanceCollection.h"
#include "IOTxFrameBuffer.h"
#include "OmronDriverInstance.h"
#include "OmronFINSUdpServer.h"
#include "OmronTagDevices.h"
#include "OmronTagTypes.h"
#include "OmronTransactions.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TaskQueueReq.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <vector>

bool OmronResolveIPv4(std::string const& host, std::string const& port, sockaddr_in& address)
{
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the copy into a sockaddr_in below valid.
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return false;
    // Only the first result is used, and it must be copied before freeaddrinfo releases the list.
    // On failure the caller's address stays untouched.
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    return true;
}

// --- common -------------------------------------------------------------------------------

COmronTagChannel::COmronTagChannel(TagCreationContext& context) : CBaseTagChannelActive(context)
{
    // With another kind of driver instance the cast gives null and no server is set here, which is
    // why users of GetFINSUdpServer test for null.
    if (auto* instance = dynamic_cast<COmronDriverInstance*>(context.m_pDriverInstance))
        m_pServer = &instance->GetOmronFINSUdpServer();
    CreateActiveChannelTask(context.m_pDriverInstance);
}

COmronTagChannel::~COmronTagChannel() = default;

void COmronTagChannel::GetFINSHostAddress(OmronFINSEndPoint& address) const
{
    // The whole address is copied under one lock, so a caller cannot get a new node together with
    // an old unit.
    std::lock_guard<std::mutex> const lock(m_HostLock);
    address = m_HostAddress;
}

bool COmronTagChannel::ChannelRequiresBridgeMode() const
{
    return true;
}

bool COmronTagChannel::ChangeOmronChannelConfiguration(TagConfigChangeReason reason,
                                                       TagConfiguration const& configuration,
                                                       MetadataTagType const& type)
{
    // The base class receives its part even while the channel runs; only the Omron part and the
    // new handler are held back.
    ChangeActiveChannelConfiguration(reason, configuration);
    // A running channel keeps what it runs with.
    if (IsChannelTaskRunning())
        return false;
    TagConfigurationFields const fields(configuration, type);
    {
        // The unit starts at 0 and is replaced when a UDP channel registers. The inner scope
        // releases the lock before the task is looked up.
        std::lock_guard<std::mutex> const lock(m_HostLock);
        m_HostAddress = OmronFINSEndPoint(fields.Uint8("FINSSourceNetworkAddress"),
                                          fields.Uint8("FINSSourceNodeAddress"), 0);
    }
    // The I/O handlers are constructed with the task, so without one the caller must not build
    // any.
    return GetActiveChannelTask() != nullptr;
}

void COmronTagChannel::SetHostNode(uint8_t node)
{
    std::lock_guard<std::mutex> const lock(m_HostLock);
    m_HostAddress.m_Node = node;
}

void COmronTagChannel::SetHostUnit(uint8_t unit)
{
    std::lock_guard<std::mutex> const lock(m_HostLock);
    m_HostAddress.m_Unit = unit;
}

// --- serial -------------------------------------------------------------------------------

COmronTagChannelSerial::COmronTagChannelSerial(TagCreationContext& context) : COmronTagChannel(context) {}

CBaseTag* COmronTagChannelSerial::Create(TagCreationContext& context)
{
    return new COmronTagChannelSerial(context);
}

MetadataTagType const& COmronTagChannelSerial::GetMetadataTagType() const
{
    return MetadataOmronChannelSerial();
}

void COmronTagChannelSerial::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, MetadataOmronChannelSerial());
    // Set before the running check, so the port list offered by GetPropertyEnum follows the new
    // configuration even if the old handler stays in use.
    m_Port = fields.Text("Port");
    if (!ChangeOmronChannelConfiguration(reason, configuration, MetadataOmronChannelSerial()))
        return;
    SetIOHandler(new COmronChannelIOHostLink(GetActiveChannelTask(), m_Port, fields.Text("Mode")), m_Port);
}

bool COmronTagChannelSerial::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    if (request->GetPropertyName() == "Port")
        return ProcessGetPropertyEnumCommPorts(m_Port, request);
    return CBaseTagChannelActive::GetPropertyEnum(request);
}

uint8_t COmronTagChannelSerial::GetFINSProtocol() const
{
    // This kind makes COmronProtocol send FINS commands as hex digits inside a Host Link text.
    return OmronFINSInHostLink;
}

bool COmronTagChannelSerial::ChannelRequiresBridgeMode() const
{
    return false;
}

COmronChannelIOHostLink::COmronChannelIOHostLink(CChannelTaskActive* task, std::string const& port,
                                                 std::string const& mode)
    : ChannelIOSerial(task, port, mode)
{
    // The handler passes itself to its protocol, so this belongs in the body, where the
    // ChannelIOSerial base is already constructed.
    SetCommProtocol(new CommProtocolHostLink(this, this, port, TextPerFrame, false));
}

// --- TCP ----------------------------------------------------------------------------------

COmronTagChannelTCP::COmronTagChannelTCP(TagCreationContext& context) : COmronTagChannel(context) {}

CBaseTag* COmronTagChannelTCP::Create(TagCreationContext& context)
{
    return new COmronTagChannelTCP(context);
}

MetadataTagType const& COmronTagChannelTCP::GetMetadataTagType() const
{
    return MetadataOmronChannelTCP();
}

void COmronTagChannelTCP::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    if (!ChangeOmronChannelConfiguration(reason, configuration, MetadataOmronChannelTCP()))
        return;
    TagConfigurationFields const fields(configuration, MetadataOmronChannelTCP());
    // Kept apart from m_HostAddress, whose node is overwritten by the init reply. Each reconnect
    // therefore asks for the configured node again, not for the one last assigned.
    m_RequestedNode = fields.Uint8("FINSSourceNodeAddress");
    std::string const host = fields.Text("Host");
    auto* io = new ChannelIOSocketTCPAlwaysConnected(GetActiveChannelTask(), ReceiveBufferSize, host,
                                                     fields.Text("Port"), nullptr);
    // The protocol is attached before SetIOHandler, so the channel does not receive a handler
    // without framing.
    io->SetCommProtocol(new CommProtocolOmronFINSTCP(io, io, 0, host, false));
    SetIOHandler(io, host);
}

uint8_t COmronTagChannelTCP::GetFINSProtocol() const
{
    return OmronFINSTcp;
}

void COmronTagChannelTCP::OnChannelConnected()
{
    CBaseTagChannelActive::OnChannelConnected();
    PrintLog(DriverLogChannelEvents, "Channel is now connected");
    // An open socket is not enough for FINS/TCP: node addresses must be exchanged first.
    // OnTransactionComplete picks up the result and sets the channel online.
    AddTransactionToChannelTaskTransactionQueue(
        new COmronTransTCPInit(GetCollection(), GetIdentification(), m_RequestedNode), InitPriority);
}

void COmronTagChannelTCP::OnTransactionComplete(CChannelTrans* transaction)
{
    auto* init = dynamic_cast<COmronTransTCPInit*>(transaction);
    // Only the init transaction is handled here; device transactions take the normal path in the
    // base class.
    if (init == nullptr) {
        CBaseTagChannelActive::OnTransactionComplete(transaction);
        return;
    }
    CChannelTaskActive* task = GetActiveChannelTask();
    if (!init->IsSuccess()) {
        PrintLog(DriverLogChannelEvents, "FINS/TCP Init failed: %s", init->GetErrorText().c_str());
        // A failed exchange gives up this connection as refused. The host node is left alone and
        // no device check is started.
        if (task != nullptr)
            task->FailOverIOHandlerConnection(ChannelStateRefused, init->GetErrorText());
        return;
    }
    PrintLog(DriverLogChannelEvents, "FINS/TCP Initialised.  ClientNodeAddress = %u, ServerNodeAddress = %u",
             static_cast<unsigned int>(init->GetReplyClientNodeAddress()),
             static_cast<unsigned int>(init->GetReplyServerNodeAddress()));
    // The node is stored before the channel goes online and before the devices are queried, so
    // that requests taking their source from GetFINSHostAddress carry the assigned node.
    SetHostNode(init->GetReplyClientNodeAddress());
    if (task != nullptr)
        task->SetChannelStateOnline();
    PrintLog(DriverLogChannelEvents, "Add device status query transactions...");
    // Children of other types are passed over. The check is started per device because each may be
    // a different PLC reached through this connection.
    ForEachChild([](CBaseTag* child) {
        if (auto* device = dynamic_cast<COmronTagDevice*>(child))
            device->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "TCP Initial Exchange Complete");
    });
}

// --- UDP ----------------------------------------------------------------------------------

COmronTagChannelUDP::COmronTagChannelUDP(TagCreationContext& context) : COmronTagChannel(context) {}

COmronTagChannelUDP::~COmronTagChannelUDP()
{
    // Without this the server would keep a forward to a tag that no longer exists. After a normal
    // disconnect it does nothing.
    UnregisterHostAddress();
}

CBaseTag* COmronTagChannelUDP::Create(TagCreationContext& context)
{
    return new COmronTagChannelUDP(context);
}

MetadataTagType const& COmronTagChannelUDP::GetMetadataTagType() const
{
    return MetadataOmronChannelUDP();
}

void COmronTagChannelUDP::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    if (!ChangeOmronChannelConfiguration(reason, configuration, MetadataOmronChannelUDP()))
        return;
    TagConfigurationFields const fields(configuration, MetadataOmronChannelUDP());
    // Unlike the serial port, host and port are stored only after the running check, because
    // OnChannelConnected resolves them for the connection in use.
    m_Host = fields.Text("Host");
    m_Port = fields.Text("Port");
    // Older configurations have no "StaticConversion" (reads as false).
    m_bStaticConversion = configuration.GetVersion() >= OmronTagSizes::StaticConversionVersion &&
                          fields.Bool("StaticConversion");
    ChannelIOSocketUDPConnected* io = nullptr;
    // Static conversion sends through the server's socket instead of the channel's own. If no
    // server is available, the channel falls back to its ordinary connected socket.
    if (m_bStaticConversion && GetFINSUdpServer() != nullptr)
        io = new COmronChannelIOSocketUDP(GetActiveChannelTask(), *GetFINSUdpServer(), m_Host, m_Port);
    else
        io = new ChannelIOSocketUDPConnected(GetActiveChannelTask(), m_Host, m_Port);
    io->SetCommProtocol(new CommProtocolOmronFINS(io, io, m_Host, false));
    SetIOHandler(io, m_Host);
}

uint8_t COmronTagChannelUDP::GetFINSProtocol() const
{
    return OmronFINSUdp;
}

void COmronTagChannelUDP::OnChannelConnected()
{
    // A second connect without a disconnect between would otherwise hold the old unit and take
    // another one as well.
    UnregisterHostAddress();
    if (COmronFINSUdpServer* server = GetFINSUdpServer()) {
        OmronFINSEndPoint host;
        GetFINSHostAddress(host);
        sockaddr_in peer{};
        // A failed lookup does not stop the registration; the server is then given no peer
        // address.
        bool const resolved = OmronResolveIPv4(m_Host, m_Port, peer);
        int const unit = server->RegisterFINSForwardToTag(host.m_Network, host.m_Node, GetIdentification(),
                                                          resolved ? &peer : nullptr, m_bStaticConversion);
        // A negative result means that no unit was free for this network and node. The base class
        // is not told of the connection, and the channel shows an invalid configuration.
        if (unit < 0) {
            if (CChannelTaskActive* task = GetActiveChannelTask())
                task->SetChannelStateInvalidConfig("No free FINS unit", "FINS unit allocation", 0,
                                                   "Network " + std::to_string(host.m_Network) + " Node " +
                                                       std::to_string(host.m_Node));
            return;
        }
        SetHostUnit(static_cast<uint8_t>(unit));
        // The registered address is remembered separately, since m_HostAddress can change before
        // the disconnect, while unregistering must name exactly what was registered, for example
        // network 0, node 10, unit 3.
        m_Registered = OmronFINSEndPoint(host.m_Network, host.m_Node, static_cast<uint8_t>(unit));
        m_bRegistered = true;
    }
    // Called last, so whatever the base class starts already sees the allocated unit.
    CBaseTagChannelActive::OnChannelConnected();
}

void COmronTagChannelUDP::OnChannelDisconnected()
{
    UnregisterHostAddress();
    CBaseTagChannelActive::OnChannelDisconnected();
}

void COmronTagChannelUDP::UnregisterHostAddress()
{
    if (!m_bRegistered)
        return;
    // Clearing the flag makes repeated calls from connect, disconnect and destructor release a
    // registration only once.
    m_bRegistered = false;
    if (COmronFINSUdpServer* server = GetFINSUdpServer())
        server->UnRegisterFINSForward(m_Registered);
}

COmronChannelIOSocketUDP::COmronChannelIOSocketUDP(CChannelTaskActive* task, COmronFINSUdpServer& server,
                                                   std::string const& host, std::string const& port)
    : ChannelIOSocketUDPConnected(task, host, port), m_Server(server), m_Host(host), m_Port(port)
{}

bool COmronChannelIOSocketUDP::SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    auto* protocol = dynamic_cast<CommProtocolOmronFINS*>(GetCommProtocol());
    sockaddr_in peer{};
    // The host is resolved for every request, so a changed address is picked up, at the price of a
    // lookup that may block.
    if (protocol == nullptr || !IsLinkOpen() || !OmronResolveIPv4(m_Host, m_Port, peer))
        return false;
    // Done before sending, because the reply may arrive before this method returns.
    protocol->SetRequestInformationFromFINSRequest(&frame);
    // SendFINSData takes one contiguous block, so the frame is copied out byte by byte.
    std::vector<uint8_t> bytes(frame.GetLength());
    for (unsigned int i = 0; i < bytes.size(); ++i)
        bytes[i] = frame.GetByte(i);
    // When the server does not accept the data, the counters stay as they are and no completion is
    // reported.
    if (!m_Server.SendFINSData(peer, bytes.data(), static_cast<unsigned int>(bytes.size())))
        return false;
    GetChannelTask()->PrintLog(DriverLogFrames, "Sent %u bytes to %s:%s through port 9600",
                               static_cast<unsigned int>(bytes.size()), m_Host.c_str(), m_Port.c_str());
    // Counts what was handed to the server, not what has left the socket.
    ++m_SentFrames;
    m_SentBytes += bytes.size();
    // The server's thread sends it; the request is on its way.
    protocol->IOSendDataComplete();
    return true;
}
