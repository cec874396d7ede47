/*
 * Finds Omron PLCs over serial Host Link, FINS/TCP and FINS/UDP and turns each one found into a
 * folder with a device tag and example tags. For every address the detector sets up a transaction,
 * judges its result and, once a model has been read, generates the configuration. A result of 0
 * gives the address up, 2 asks for a further transaction and 4 reports a device. The model and the
 * FINS address stay in members between these calls, so generation relies on the transaction judged
 * just before. The UDP detector can also send and receive through the driver's shared FINS server.
 */
#include "OmronDetect.h"

#include "CommProtocolHostLink.h"
#include "CommProtocolOmronFINS.h"
#include "CommProtocolOmronFINSTCP.h"
#include "DetectedConfiguration.h"
#include "ErrorLog.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "IOTxFrameBuffer.h"
#include "OmronFINSUdpServer.h"
#include "OmronModule.h"
#include "OmronRecipes.h"
#include "OmronTransactions.h"
#include "OutputLog.h"
#include "TagName.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Returns the last octet of the local address that would be used to reach host, given in host byte
// order: a local address ending in .20 gives node 20. Connecting a UDP socket sends nothing; it
// only makes the system choose a route and a source address. A result of 0 means that none was
// found.
uint8_t OmronLocalNodeFor(uint32_t host)
{
    int const fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(host);
    peer.sin_port = htons(9600);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The local address is known only after connect has succeeded, so the order of the two calls
    // matters.
    bool const found = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    close(fd);
    return found ? static_cast<uint8_t>(ntohl(local.sin_addr.s_addr) & 0xFF) : 0;
}

namespace {

// Accepts dotted IPv4 text only. A host name is not resolved and gives 0, like any other text that
// does not parse.
uint8_t LastOctet(std::string const& host)
{
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        return 0;
    return static_cast<uint8_t>(ntohl(address.s_addr) & 0xFF);
}

// Pads the number to two digits so that folders sort by it: 5 gives "05" and 12 gives "12",
// followed by the model. Longer text is cut to the 63 characters that fit.
std::string FolderName(unsigned int number, std::string const& model)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d %s", static_cast<int>(number), model.c_str());
    return text;
}

} // namespace

// --- common -------------------------------------------------------------------------------

void COmronDetect::AddIOForModel(std::string const& model, CGeneratedConfigTag& device,
                                 CGeneratedConfigFolder& folder, COutputLog* log)
{
    // The example tags sit one folder below the device's folder: name the
    // device relative to them.
    std::string deviceName;
    device.GetTagFullName(deviceName);
    std::string folderFullName;
    folder.GetTagFullName(folderFullName);
    CTagName relative(deviceName);
    // The appended names stand for any tag in a subfolder; only their depth matters for the
    // relative name.
    relative.ToRelative(folderFullName + ".Group.Tag");
    // Takes the messages when the caller has no log, so that the error log below always has a
    // target. It is declared first because it must outlive that error log.
    COutputLogToRawList discarded;
    CErrorLog errors(log != nullptr ? log : &discarded);
    g_OmronDeviceData.GenerateConfigurationForModel(model, relative.TagName(), 3, folder, errors);
}

// Shared by the TCP and UDP detectors, which must have filled m_Model before. The description is
// recorded first, so a device is still listed when its folder or tag cannot be created. A null
// channel is accepted and leaves the device without a channel reference.
void COmronDetect::AddFINSDevice(CDetectedConfiguration& configuration, CGeneratedConfigFolder& root,
                                 CGeneratedConfigTag* channel, std::string const& host,
                                 OmronFINSEndPoint const& destination, COutputLog* log)
{
    std::string const model = m_Model.GetModelName();
    std::string description;
    g_OmronModule.FormatResourceString(CZVLocale(), description, OMRON_MSG_DETECTED_IP, model.c_str(), host.c_str(),
                                       static_cast<unsigned int>(destination.m_Node));
    configuration.AddDeviceDescription(description);
    CGeneratedConfigFolder* folder = root.AddFolder(FolderName(destination.m_Node, model));
    if (folder == nullptr)
        return;
    CGeneratedConfigTag* device = folder->AddTag("OmronDeviceFINS", "PLC");
    if (device == nullptr)
        return;
    if (channel != nullptr)
        device->SetReferenceProperty("Channel", channel);
    device->SetProperty("Description", CValue(description.c_str(), ET_WSTRING));
    device->SetProperty("BridgeMode", CValue(true));
    device->SetProperty("NetworkNumber", CValue(static_cast<long long>(destination.m_Network), ET_USINT));
    device->SetProperty("NodeNumber", CValue(static_cast<long long>(destination.m_Node), ET_USINT));
    device->SetProperty("UnitNumber", CValue(static_cast<long long>(destination.m_Unit), ET_USINT));
    AddIOForModel(model, *device, *folder, log);
}

// --- serial -------------------------------------------------------------------------------

COmronDetectSerial::COmronDetectSerial(CDriverInstance* instance) : CDetectDeviceSerial(instance, "Omron Serial")
{
    SetCommProtocol(new CommProtocolHostLink(this, this, "Omron Serial", 256, true));
}

// Accepts any protocol name, because this detector speaks Host Link only.
bool COmronDetectSerial::SelectProtocol(std::string const&)
{
    return true;
}

bool COmronDetectSerial::BeginDetection()
{
    // Forgets the model of an earlier detection, so that it cannot be reported for a device found
    // in this one.
    m_Model.Reset();
    return CDetectDeviceSerial::BeginDetection();
}

// Builds the same poll whatever the step, with the scanned address as Host Link unit number.
bool COmronDetectSerial::SetupNextTransaction(DetectionContext& context)
{
    COmronPLCAddress address;
    address.m_ProtocolKind = OmronHostLink;
    address.m_HostLinkUnit = static_cast<uint8_t>(context.m_Address);
    context.SetTransaction(
        new COmronTransPollHostLinkDevice(*this, TagIdentification{}, address, true, false, nullptr), ProbeTimeoutMs);
    return true;
}

// One good answer already holds the model, so there is no second step. The cast also gives null
// for a transaction of another type, which then counts as no device.
int COmronDetectSerial::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    auto const* poll = dynamic_cast<COmronTransPollHostLinkDevice const*>(transaction);
    if (poll == nullptr || !poll->IsSuccess())
        return 0;
    m_Model = poll->GetModelInformation();
    return 4;
}

void COmronDetectSerial::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = AddSerialChannel("OmronChannelSerial", false);
    std::string const model = m_Model.GetModelName();
    std::string description;
    g_OmronModule.FormatResourceString(CZVLocale(), description, OMRON_MSG_DETECTED_SERIAL, model.c_str(),
                                       context.m_Address, context.m_Port.c_str());
    GetConfiguration().AddDeviceDescription(description);
    std::string const name = FolderName(context.m_Address, model);
    CGeneratedConfigFolder* folder = GetGeneratedRoot().AddFolder(name);
    if (folder == nullptr)
        return;
    CGeneratedConfigTag* device = nullptr;
    // A model that supports FINS becomes a FINS device that keeps the unit number in CModeUnit;
    // any other becomes a C-mode device with the number in UnitNumber.
    if (m_Model.SupportsFINS()) {
        device = folder->AddTag("OmronDeviceFINS", name);
        if (device == nullptr)
            return;
        device->SetProperty("Description", CValue(description.c_str(), ET_WSTRING));
        device->SetProperty("CModeUnit", CValue(static_cast<long long>(context.m_Address), ET_USINT));
        device->SetProperty("BridgeMode", CValue(false));
    } else {
        device = folder->AddTag("OmronDeviceCMode", name);
        if (device == nullptr)
            return;
        device->SetProperty("UnitNumber", CValue(static_cast<long long>(context.m_Address), ET_USINT));
    }
    if (channel != nullptr)
        device->SetReferenceProperty("Channel", channel);
    AddIOForModel(model, *device, *folder, GetLog());
}

// --- TCP ----------------------------------------------------------------------------------

COmronDetectTCP::COmronDetectTCP(CDriverInstance* instance) : CDetectDeviceTCP(instance, "Omron FINS", 9600)
{
    SetCommProtocol(new CommProtocolOmronFINSTCP(this, this, 0, "OmronFINSTCP", true));
}

// FINS/TCP needs a handshake before any command. Step 0 sends it, and later steps poll the model
// with the node addresses it returned, so m_Address is valid only after step 0 was processed.
bool COmronDetectTCP::SetupNextTransaction(DetectionContext& context)
{
    if (context.m_Step == 0) {
        context.SetTransaction(new COmronTransTCPInit(*this, TagIdentification{}, 0), ProbeTimeoutMs);
        return true;
    }
    context.SetTransaction(
        new COmronTransPollFINSDevice(*this, TagIdentification{}, m_Address, OmronFINSPollModel, nullptr),
        ProbeTimeoutMs);
    return true;
}

int COmronDetectTCP::ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction)
{
    if (!transaction->IsSuccess())
        return 0;
    if (context.m_Step == 0) {
        auto const* init = dynamic_cast<COmronTransTCPInit const*>(transaction);
        if (init == nullptr)
            return 0;
        m_Address = COmronPLCAddress();
        m_Address.m_ProtocolKind = OmronFINSTcp;
        m_Address.m_bNetworkHeader = true;
        // The reply names both ends: the client node becomes the source and the server node the
        // destination of the poll that follows.
        m_Address.m_Source = OmronFINSEndPoint(0, init->GetReplyClientNodeAddress(), 0);
        m_Address.m_Destination = OmronFINSEndPoint(0, init->GetReplyServerNodeAddress(), 0);
        m_Address.m_ServiceId = ++m_ServiceId;
        return 2;
    }
    auto const* poll = dynamic_cast<COmronTransPollFINSDevice const*>(transaction);
    if (poll == nullptr)
        return 0;
    m_Model = poll->GetModelInformation();
    if (GetLog() != nullptr)
        m_Model.PrintToOutputLog(*GetLog());
    return 4;
}

void COmronDetectTCP::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = AddIPChannelWithNoPort("OmronChannelTCP");
    if (channel != nullptr) {
        channel->SetProperty("Port", CValue("9600", ET_WSTRING));
        // The node address received in this session is not stored; 0 is written instead, since the
        // handshake of a later connection supplies its own.
        channel->SetProperty("FINSSourceNodeAddress", CValue(0LL, ET_USINT));
    }
    AddFINSDevice(GetConfiguration(), GetGeneratedRoot(), channel, context.m_Port, m_Address.m_Destination,
                  GetLog());
}

// --- UDP ----------------------------------------------------------------------------------

COmronDetectUDP::COmronDetectUDP(CDriverInstance* instance, COmronFINSUdpServer* server)
    : CDetectDeviceUDP(instance, "Omron FINS", 9600), m_pServer(server),
      m_pLink(std::make_shared<COmronFINSDetectorLink>(
          [this](uint8_t const* data, unsigned int length) { OnRoutedReceive(data, length); }))
{
    SetCommProtocol(new CommProtocolOmronFINS(this, this, "Omron FINS", true));
}

COmronDetectUDP::~COmronDetectUDP()
{
    // The server may still share the link, whose callback captures this detector. Detaching it
    // first keeps a late frame from reaching a destroyed object.
    m_pLink->Detach();
    // Covers a detector destroyed before EndDetection ran; that method clears the flag, so the
    // address is not unregistered twice.
    if (m_bRegistered && m_pServer != nullptr)
        m_pServer->UnRegisterFINSForward(m_Registered);
}

bool COmronDetectUDP::BeginDetection()
{
    // The source node is worked out once, from the first address of the scanned range, and is used
    // for the whole detection.
    uint8_t const node = OmronLocalNodeFor(GetAutoDetectParameters().GetIPAddressFrom());
    m_Address = COmronPLCAddress();
    m_Address.m_ProtocolKind = OmronFINSUdp;
    m_Address.m_bNetworkHeader = true;
    m_Address.m_Source = OmronFINSEndPoint(0, node, 0);
    if (m_pServer != nullptr) {
        // The server returns a unit number for the detector, or a negative value if it gives none.
        // With that unit as source, replies arriving at the server can be routed here. Without it
        // the unit stays 0 and the second attempt is not made.
        int const unit = m_pServer->RegisterFINSForwardToDeviceDetector(0, node, m_pLink);
        if (unit >= 0) {
            m_Address.m_Source.m_Unit = static_cast<uint8_t>(unit);
            m_Registered = m_Address.m_Source;
            m_bRegistered = true;
        }
    }
    m_Attempts = 0;
    m_bStaticConversion = false;
    return CDetectDeviceUDP::BeginDetection();
}

void COmronDetectUDP::EndDetection()
{
    if (m_bRegistered && m_pServer != nullptr) {
        m_pServer->UnRegisterFINSForward(m_Registered);
        m_bRegistered = false;
    }
    CDetectDeviceUDP::EndDetection();
}

bool COmronDetectUDP::SetupNextTransaction(DetectionContext& context)
{
    // Step 0 starts a new host. On a retry the step is no longer 0, so the attempt count and the
    // static conversion set by the failed attempt are kept.
    if (context.m_Step == 0) {
        m_Attempts = 0;
        m_bStaticConversion = false;
    }
    // The node is assumed to equal the last octet of the host address, so a host ending in .12 is
    // polled as node 12.
    m_Address.m_Destination = OmronFINSEndPoint(0, LastOctet(context.m_Port), 0);
    m_Address.m_ServiceId = ++m_ServiceId;
    m_Peer = sockaddr_in{};
    m_Peer.sin_family = AF_INET;
    inet_pton(AF_INET, context.m_Port.c_str(), &m_Peer.sin_addr);
    unsigned long const port = std::strtoul(context.m_PortMode.c_str(), nullptr, 10);
    // Text that is not a number converts to 0, and 0 or a value above 65535 falls back to 9600:
    // "9601" is used as it stands, while "70000" gives 9600.
    m_Peer.sin_port = htons(port != 0 && port <= 65535 ? static_cast<uint16_t>(port) : 9600);
    ++m_Attempts;
    context.SetTransaction(
        new COmronTransPollFINSDevice(*this, TagIdentification{}, m_Address, OmronFINSPollModel, nullptr),
        ProbeTimeoutMs);
    return true;
}

int COmronDetectUDP::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    auto const* poll = dynamic_cast<COmronTransPollFINSDevice const*>(transaction);
    if (poll == nullptr)
        return 0;
    if (!poll->IsSuccess()) {
        if (GetLog() != nullptr)
            GetLog()->Print("%s", poll->GetErrorText().c_str());
        // The second attempt leaves from port 9600, for PLCs that answer only
        // there.
        if (m_Attempts < 2 && m_bRegistered) {
            m_bStaticConversion = true;
            return 2;
        }
        return 0;
    }
    m_Model = poll->GetModelInformation();
    if (GetLog() != nullptr)
        m_Model.PrintToOutputLog(*GetLog());
    return 4;
}

void COmronDetectUDP::IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                                 IOTxFrameBuffer const* frame)
{
    if (!m_bStaticConversion || m_pServer == nullptr || frame == nullptr) {
        CDetectDeviceUDP::IOSendData(addressLength, address, flag, frame);
        return;
    }
    // The frame is read byte by byte, so it is first copied into one contiguous buffer for the
    // server.
    std::vector<uint8_t> bytes(frame->GetLength());
    for (unsigned int i = 0; i < bytes.size(); ++i)
        bytes[i] = frame->GetByte(i);
    // This path bypasses the base class, so the protocol must be told here that sending is
    // complete or has failed; otherwise it would not learn the outcome.
    if (m_pServer->SendFINSData(m_Peer, bytes.data(), static_cast<unsigned int>(bytes.size())))
        GetCommProtocol()->IOSendDataComplete();
    else
        TxMessageFailed(0);
}

// Hands a frame received by the shared server to the protocol as if it had come from the
// detector's own socket, so both attempts are evaluated in the same way.
void COmronDetectUDP::OnRoutedReceive(uint8_t const* data, unsigned int length)
{
    if (CommProtocol* protocol = GetCommProtocol())
        protocol->IOReceiveData(0, nullptr, length, data);
}

void COmronDetectUDP::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = GetGeneratedRoot().AddTag("OmronChannelUDP", "Channel");
    if (channel != nullptr) {
        channel->SetProperty("Host", CValue(context.m_Port.c_str(), ET_WSTRING));
        channel->SetProperty("Port", CValue("9600", ET_WSTRING));
        channel->SetProperty("FINSSourceNetworkAddress",
                             CValue(static_cast<long long>(m_Address.m_Source.m_Network), ET_USINT));
        channel->SetProperty("FINSSourceNodeAddress",
                             CValue(static_cast<long long>(m_Address.m_Source.m_Node), ET_USINT));
        // Keeps the way in which the PLC answered: true if only the second attempt, sent through
        // the server, succeeded.
        channel->SetProperty("StaticConversion", CValue(m_bStaticConversion));
    }
    AddFINSDevice(GetConfiguration(), GetGeneratedRoot(), channel, context.m_Port, m_Address.m_Destination,
                  GetLog());
}
