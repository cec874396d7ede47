/*
 * Runs a DNP3 channel over TCP in one of two shapes, chosen in the constructor from the
 * configuration. An initiating channel gets an ordinary channel task, and ChangeConfiguration
 * attaches one I/O and protocol pair to it. A listening channel gets a DNP3TcpServer as its task,
 * and outstation registrations go to that server instead of the base class. Data-link and queue
 * settings are kept under a mutex and handed out as copies, so they can be refreshed while the
 * channel runs.
 */
#include "DNP3TagChannelTCP.h"

#include "ChannelTask.h"
#include "CommProtocolDNP3Full.h"
#include "DNP3ChannelIOTCP.h"
#include "DNP3Module.h"
#include "TagConfigurationFields.h"
#include "DNP3TcpServer.h"
#include "DriverDNP3.h"
#include "DriverInstance.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TextOutput.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr unsigned int TCPVersion = 346;

// Writes host and port joined by a colon, such as "rtu1:20000"; an empty host gives ":20000".
void PrintTCPDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    TagConfigurationFields const fields(*configuration, MetadataDNP3ChannelTCP());
    out.WriteString(fields.Text("Host"));
    out.WriteString(":");
    out.WriteString(fields.Text("Port"));
}

struct ChannelTCPType {
    DNP3PropertyGroups& m_Groups = DNP3Groups();
    MetadataTagType m_Type{g_DriverDNP3Module,  "DNP3ChannelTCP",      TCPVersion, MetadataDNP3Channel(),
                           &DNP3Driver(),       DNP3_MSG_CHANNEL_TCP, "/drivers/dnp3/dnp3-tag-channel-tcpip.html",
                           1};
    CZVObjPropertyType m_Host{m_Type, "Host", TCPVersion, &m_Groups.m_Connection, 6300, 0x411, "EndPointType = 0",
                              CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Port{m_Type, "Port", TCPVersion, &m_Groups.m_Connection, 6301, 0x411,
                              CValue("20000", ET_WSTRING)};
    DNP3DataLinkProperties m_DataLink{m_Type, TCPVersion, 0};
    // Comes after the older properties, in line with the record, where this field is the last byte
    // from its version on.
    CZVObjPropertyTypeEnum m_EndPointType{m_Type,
                                          "EndPointType",
                                          DNP3TagChannelTCP::EndPointTypeVersion,
                                          &m_Groups.m_Connection,
                                          6325,
                                          0x401,
                                          CValue(static_cast<unsigned char>(0)),
                                          2,
                                          static_cast<unsigned>(DNP3_MSG_END_POINT_INITIATING),
                                          static_cast<unsigned>(DNP3_MSG_END_POINT_LISTENING)};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), DNP3TagChannelTCP::GetSizes,
                                         DNP3TagChannelTCP::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintTCPDataSource};
};

} // namespace

MetadataTagType& MetadataDNP3ChannelTCP()
{
    static ChannelTCPType type;
    return type.m_Type;
}

DNP3TagChannelTCP::DNP3TagChannelTCP(TagCreationContext& context) : DNP3TagChannel(context)
{
    // Decided here once; a tag created without a configuration counts as initiating.
    m_bListening = context.m_pConfiguration != nullptr && IsListeningConfiguration(*context.m_pConfiguration);
    if (!m_bListening) {
        CreateActiveChannelTask(context.m_pDriverInstance);
        return;
    }
    // Without a driver instance there is no task to hang the server on. The channel still counts
    // as listening, and ChangeConfiguration returns early on the null end point.
    if (context.m_pDriverInstance == nullptr)
        return;
    CDriverTask& driverTask = context.m_pDriverInstance->GetTask();
    auto server = std::make_unique<DNP3TcpServer>(GetCollection(), driverTask, this, driverTask.GetNextParentTaskId(),
                                                  IsVerbose(), ReadMasterAddress(*context.m_pConfiguration));
    // The raw pointer has to be taken before the move below, which empties the unique_ptr and
    // hands ownership to the base.
    m_pListeningEndPoint = server.get();
    SetChannelTask(std::move(server));
    RunOnChannelTask();
}

DNP3TagChannelTCP::~DNP3TagChannelTCP() = default;

// A version 366 record adds 26 bytes to the channel part, a version 367 record 27.
void DNP3TagChannelTCP::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetDNP3ChannelConfigSize(version) - GetSizeOfTagBaseConfigStr(version) +
                        (version >= EndPointTypeVersion ? TCPPartSize : TCPPartSizeBefore367);
    dataSize = GetTagChannelActiveDataSize();
}

CBaseTag* DNP3TagChannelTCP::Create(TagCreationContext& context)
{
    return new DNP3TagChannelTCP(context);
}

// The version is tested first, so an older record is initiating without its fields being looked
// up.
bool DNP3TagChannelTCP::IsListeningConfiguration(TagConfiguration const& configuration)
{
    return configuration.GetVersion() >= EndPointTypeVersion &&
           TagConfigurationFields(configuration, MetadataDNP3ChannelTCP()).Uint8("EndPointType") == 1;
}

// On false the caller's port is left unchanged. "00080" passes as 80, "0" fails the range check,
// "70000" has five digits but fails the range check too, and "123456" is turned away by its
// length.
bool DNP3TagChannelTCP::ParseListeningPort(std::string const& text, uint16_t& port)
{
    if (text.empty()) {
        port = DefaultListeningPort;
        return true;
    }
    // Digits only: strtoul alone would take junk as 0 (any free port) and
    // wrap values above 65535.
    if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5)
        return false;
    unsigned long const value = std::strtoul(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

MetadataTagType const& DNP3TagChannelTCP::GetMetadataTagType() const
{
    return MetadataDNP3ChannelTCP();
}

void DNP3TagChannelTCP::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    ChangeDNP3ChannelConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataDNP3ChannelTCP());
    DNP3DataLinkSettings const link = ReadDataLinkSettings(configuration, MetadataDNP3ChannelTCP());
    {
        // The getters lock the same mutex, so a reader gets settings from one configuration and
        // not a mix of two. The block ends before the path is built, which keeps the lock short.
        std::lock_guard<std::mutex> lock(m_SettingsMutex);
        m_DataLink = link;
        // A zero or negative timeout becomes 1 ms.
        m_Queue.m_ReplyTimeoutMs = std::max<int64_t>(fields.Int64("ReplyTimeout"), 1);
        // The first attempt counts as a try: 0 retries give 1 try, 255 give 256, which fits
        // because the sum is unsigned int.
        m_Queue.m_Tries = 1u + fields.Uint8("Retries");
    }
    // Settings stored above reach links accepted later, but a new host or port is taken up by a
    // change that finds the task stopped.
    if (IsChannelTaskRunning())
        return;
    std::string const portText = fields.Text("Port");
    if (m_bListening) {
        if (m_pListeningEndPoint == nullptr)
            return;
        uint16_t port = 0;
        // A bad port text is reported as the end point's state, and this call neither initialises
        // nor starts the server.
        if (!ParseListeningPort(portText, port)) {
            m_pListeningEndPoint->SetChannelStateInvalidConfig("Configuration", "Port", 0,
                                                               "'" + portText + "' is not a TCP port (1-65535)");
            return;
        }
        m_pListeningEndPoint->Init(port, DNP3TcpServer::MaxLinks);
        m_pListeningEndPoint->StartIfTasksRunning();
        return;
    }
    if (GetActiveChannelTask() == nullptr)
        return;
    std::string const host = fields.Text("Host");
    auto* io = new DNP3ChannelIOTCP(GetActiveChannelTask(), host, portText);
    auto* protocol = new CommProtocolDNP3Full(io, io, host, IsVerbose(), true, GetMasterAddress());
    // The I/O exists before the protocol that is built on it, so the link back is made here,
    // before both are handed to the channel.
    io->SetCommProtocol(protocol);
    SetProtocol(protocol);
    SetIOHandler(io, host);
    // Built with the settings of now: a running link keeps them.
    protocol->ConfigureDataLinkConfirm(link.m_ConfirmMode, link.m_Retries, link.m_TimeoutMs);
}

void DNP3TagChannelTCP::OnRxRoutedData(uint8_t const* data, unsigned int size)
{
    if (!m_bListening)
        DNP3TagChannel::OnRxRoutedData(data, size);
}

// The choice follows the end point, not the mode flag: a listening channel that got no server
// falls back to the base class.
bool DNP3TagChannelTCP::AddOutstation(uint16_t address)
{
    if (m_pListeningEndPoint != nullptr)
        return m_pListeningEndPoint->AddDNP3Outstation(address);
    return DNP3TagChannel::AddOutstation(address);
}

void DNP3TagChannelTCP::RemoveOustation(uint16_t address)
{
    if (m_pListeningEndPoint != nullptr)
        m_pListeningEndPoint->RemoveDNP3Outstation(address);
    else
        DNP3TagChannel::RemoveOustation(address);
}

DNP3DataLinkSettings DNP3TagChannelTCP::GetDataLinkSettings() const
{
    // The return value is copied while the lock is still held.
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    return m_DataLink;
}

DNP3TagChannelTCP::QueueSettings DNP3TagChannelTCP::GetQueueSettings() const
{
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    return m_Queue;
}
