/*
 * Turns a channel's configuration into a UDP socket with the BACnet/IP protocol on it, and keeps a
 * foreign device registered with its BBMD. ChangeConfiguration picks direct or foreign mode,
 * builds the I/O handler while the channel task is stopped and sets the registration timer. A
 * direct channel goes on line as the base class does it. A foreign one queues a registration on
 * connecting and on timer events while on line, and the result of that transaction decides the
 * channel state. Timer status is cached in m_TimerStatus and reaches the tag database at the next
 * sync.
 */
#include "BACnetTagChannel.h"

#include "BACnetDriver.h"
#include "BACnetModule.h"
#include "ChannelIOSocketUDP.h"
#include "ChannelTask.h"
#include "ChannelTaskActive.h"
#include "CommProtocolBACnetIP.h"
#include "DeviceError.h"
#include "DriverInstanceCollection.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "IPv4NetworkAddress.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TextOutput.h"
#include "Value.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVTimeInterval.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

constexpr unsigned int BACnetChannelVersion = 378;
constexpr unsigned int BACnetChannelDataVersion = 100;
char const* const ChannelHelp = "/drivers/bacnet/bacnet-tag-channel-bacnet-ip.html";
// Validation type of an IPv4 network text.
constexpr unsigned int ValidationIPv4Network = 18u << 24;

// Without a configuration nothing is written, so the caller's text stays as it was.
void BACnetChannelDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(TagConfigurationFields(*configuration, MetadataBACnetChannelIP()).Text("BBMDAddress"));
}

struct BACnetChannelBaseType {
    MetadataTagType m_Type{g_DriverBACnetModule, "BACnetChannel", BACnetChannelVersion, MetadataTagChannelActive(),
                           nullptr, 0, ChannelHelp, 0};
};

struct BACnetChannelDataType {
    MetadataTagType m_Type{g_DriverBACnetModule,
                           "BACnetChannelIPData",
                           BACnetChannelDataVersion,
                           MetadataTagChannelActiveData(),
                           nullptr,
                           BACNET_MSG_DEVICE,
                           "/drivers/bacnet/bacnet-tag-device.html",
                           0};
    CMetadataTagTimer m_RegistrationTimer{m_Type, BACnetChannelDataVersion, "RegistrationTimer", 1};
};

// Builds the typed default of the two timer properties: 300000 becomes a time of 5 minutes, 0
// means no offset.
CValue MillisecondsValue(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

// C++ builds members in the order they are declared. Both groups therefore stand before the
// properties that point to them, and m_Type before everything that attaches itself to it; a member
// moved further up would receive an object that is not built yet.
struct BACnetChannelIPType {
    CZVObjPropertyGroup m_GroupDirect{g_DriverBACnetModule, BACNET_MSG_GROUP_DIRECT_CONNECTION, 10, 0};
    CZVObjPropertyGroup m_GroupForeign{g_DriverBACnetModule, BACNET_MSG_GROUP_FOREIGN_DEVICE, 11, 0};
    MetadataTagType m_Type{g_DriverBACnetModule, "BACnetChannelIP", BACnetChannelVersion, MetadataBACnetChannel(),
                           &BACnetDriver(),      BACNET_MSG_CHANNEL_IP, ChannelHelp,        1};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), BACnetTagChannelIP::GetSizes,
                                         BACnetTagChannelIP::Create};
    // The port is kept as text, which is why ChangeConfiguration reads it with Text and has
    // ParsePort check it.
    CZVObjPropertyType m_Port{m_Type,         "BACnetPort", BACnetChannelVersion, &g_PropGroupProperties,
                              BACNET_MSG_PORT, 0x411,       CValue("47808", ET_WSTRING)};
    // The order of the two options gives the stored values: direct is 0, foreign device is 1. The
    // conditions of the properties below and the test in ChangeConfiguration depend on it.
    CZVObjPropertyTypeEnum m_ConnectionType{m_Type,
                                            "ConnectionType",
                                            BACnetChannelVersion,
                                            &g_PropGroupProperties,
                                            BACNET_MSG_CONNECTION_TYPE,
                                            0x401,
                                            ET_USINT,
                                            2,
                                            BACNET_MSG_OPTION_DIRECT,
                                            BACNET_MSG_OPTION_FOREIGN};
    // The condition refers to ConnectionType by name, so renaming that property means changing
    // this text and the conditions of the three foreign-device properties below.
    CZVObjPropertyType m_Network{m_Type,
                                 "BACnetNetwork",
                                 BACnetChannelVersion,
                                 &m_GroupDirect,
                                 BACNET_MSG_NETWORK,
                                 0x411 | ValidationIPv4Network,
                                 "ConnectionType = 0",
                                 CValue("", ET_WSTRING)};
    CZVObjPropertyType m_BBMDAddress{m_Type,       "BBMDAddress",        BACnetChannelVersion, &m_GroupForeign,
                                     BACNET_MSG_BBMD_ADDRESS, 0x411, "ConnectionType = 1", CValue("", ET_WSTRING)};
    // The default of 5 minutes equals the initial value of m_RegistrationIntervalMs. What the user
    // enters is limited later, by ClampRegistrationInterval.
    CZVObjPropertyType m_Interval{m_Type,
                                  "RegistrationInterval",
                                  BACnetChannelVersion,
                                  &m_GroupForeign,
                                  BACNET_MSG_REGISTRATION_INTERVAL,
                                  0x1,
                                  "ConnectionType = 1",
                                  MillisecondsValue(300000)};
    CZVObjPropertyType m_Offset{m_Type,
                                "RegistrationOffset",
                                BACnetChannelVersion,
                                &m_GroupForeign,
                                BACNET_MSG_REGISTRATION_OFFSET,
                                0x1,
                                "ConnectionType = 1",
                                MillisecondsValue(0)};
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, MetadataBACnetChannelIPData()};
    MetadataTagTypeDataSource m_DataSource{m_Type, BACnetChannelDataSourceText};
};

// Registers the channel when the library loads.
[[maybe_unused]] MetadataTagType const& g_BACnetChannelIPAtLoad = MetadataBACnetChannelIP();

} // namespace

MetadataTagType& MetadataBACnetChannel()
{
    // A static inside the function is built on the first call. A type in another source file that
    // names this one as its parent or reference thus gets a finished object, whichever file is
    // initialised first.
    static BACnetChannelBaseType type;
    return type.m_Type;
}

MetadataTagType& MetadataBACnetChannelIPData()
{
    static BACnetChannelDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataBACnetChannelIP()
{
    static BACnetChannelIPType type;
    return type.m_Type;
}

// --- connection information ---------------------------------------------------------

bool BACnetConnectionInformation::ParsePort(std::string const& text, uint16_t& port)
{
    // Five digits are enough for 65535, and the limit keeps value at 99999 or less, so it cannot
    // overflow. Leading zeros count as digits: "00080" gives 80, "000080" is refused.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned int value = 0;
    for (char c : text) {
        // Signs and blanks are refused too, so "+80" fails instead of being read as 80.
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned int>(c - '0');
    }
    // "47808" passes, "0" and "70000" do not. The output is written only after this test, so the
    // caller's port is unchanged on failure.
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Port and broadcast address of an earlier direct connection may remain in the members; m_Foreign
// alone makes ApplyToSendHints pass over them.
void BACnetConnectionInformation::SetForeignDevice()
{
    m_Configured = 1;
    m_Foreign = 1;
}

bool BACnetConnectionInformation::SetDirectConnection(std::string const& portText, std::string const& networkText)
{
    // Both texts are parsed into locals before the first member is written, which is what leaves
    // the object unchanged on a failure.
    uint16_t port = 0;
    if (!ParsePort(portText, port))
        return false;
    IPv4NetworkAddress network;
    if (!network.ParseAddress(networkText.c_str()))
        return false;
    m_Configured = 1;
    m_Foreign = 0;
    m_Port = port;
    m_Broadcast = sockaddr_in{};
    m_Broadcast.sin_family = AF_INET;
    // A socket address holds port and address in network byte order, hence htons here and htonl
    // below. For a /24 network the broadcast address is the network's first three bytes followed
    // by 255.
    m_Broadcast.sin_port = htons(port);
    m_Broadcast.sin_addr.s_addr = htonl(network.GetBroadcastAddress());
    // A length other than 0 is the sign for ApplyToSendHints that the address has been filled in.
    m_BroadcastLength = SocketAddressLength;
    return true;
}

void BACnetConnectionInformation::ApplyToSendHints(MessageHintsSend& hints) const
{
    // A foreign device has no local broadcast address to pass on, and a length of 0 means that
    // SetDirectConnection has not succeeded yet. A freshly built object meets both conditions.
    if (m_Foreign != 0 || m_BroadcastLength == 0)
        return;
    // The length is set only when the blob took the address, so the hint does not announce bytes
    // that are not there.
    if (hints.WriteToBinaryDataBlob(&m_Broadcast, m_BroadcastLength))
        hints.SetIntValue(CommProtocolBACnetIP::SendHintAddressLength, static_cast<int>(m_BroadcastLength));
}

// --- channel ---------------------------------------------------------------------------

BACnetTagChannel::BACnetTagChannel(TagCreationContext& context) : CBaseTagChannelActive(context)
{
    // The task exists from construction on, before any configuration is known. ChangeConfiguration
    // gives it its I/O handler later.
    CreateActiveChannelTask(context.m_pDriverInstance);
}

BACnetTagChannelIP::BACnetTagChannelIP(TagCreationContext& context)
    : BACnetTagChannel(context), m_RegistrationTimer(this), m_pData(context.m_pData)
{
    // ChangeConfiguration decides later whether this timer runs and at what interval.
    AddTagTimer(m_RegistrationTimer);
}

BACnetTagChannelIP::~BACnetTagChannelIP() = default;

void BACnetTagChannelIP::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize =
        GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
    // This class's bytes lie behind the kit's, at the offset where SyncTagDatabaseFromLocalCache
    // writes them.
    dataSize = GetTagChannelActiveDataSize() + DataPartSize;
}

CBaseTag* BACnetTagChannelIP::Create(TagCreationContext& context)
{
    return new BACnetTagChannelIP(context);
}

int64_t BACnetTagChannelIP::ClampRegistrationInterval(int64_t intervalMs)
{
    // 3 hours (10800000 ms) become 7200000, and 1000, 0 or a negative value become 60000.
    // GetTimeToLive relies on the upper limit to fit its seconds into 16 bits.
    if (intervalMs > MaximumRegistrationIntervalMs)
        intervalMs = MaximumRegistrationIntervalMs;
    if (intervalMs < MinimumRegistrationIntervalMs)
        intervalMs = MinimumRegistrationIntervalMs;
    return intervalMs;
}

uint16_t BACnetTagChannelIP::GetTimeToLive() const
{
    // Fractions of a second are dropped: 90500 ms gives 90. With the clamped interval the result
    // lies between 60 and 7200, so the cast loses nothing.
    return static_cast<uint16_t>(m_RegistrationIntervalMs / 1000);
}

MetadataTagType const& BACnetTagChannelIP::GetMetadataTagType() const
{
    return MetadataBACnetChannelIP();
}

// Works in two parts. Socket, protocol, mode and connection data are replaced only while the
// channel task is stopped; the registration timing is applied on every call.
void BACnetTagChannelIP::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    // The task and its running state are asked for after this call, so they show what the base
    // class made of the change.
    ChangeActiveChannelConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataBACnetChannelIP());
    CChannelTaskActive* task = GetActiveChannelTask();
    // A running task keeps its socket and its mode. A new port or address takes effect in a call
    // made while the task is stopped.
    if (task != nullptr && !IsChannelTaskRunning()) {
        std::string const port = fields.Text("BACnetPort");
        uint16_t portNumber = 0;
        // 1 is the foreign device; every other value is handled as a direct connection.
        if (fields.Uint8("ConnectionType") == 1) {
            std::string const bbmd = fields.Text("BBMDAddress");
            m_bForeignDevice = true;
            if (!BACnetConnectionInformation::ParsePort(port, portNumber)) {
                ReportInvalidConfiguration("The BACnetPort '" + port + "' is not a port number");
            } else {
                m_Connection.SetForeignDevice();
                // portNumber only proves that the text is a port. The connected socket takes the
                // text itself, while the bound socket below takes the parsed number.
                auto* io = new ChannelIOSocketUDPConnected(task, bbmd, port);
                io->SetCommProtocol(new CommProtocolBACnetIP(io, io, true, bbmd, false));
                SetIOHandler(io, bbmd);
            }
        } else {
            std::string const network = fields.Text("BACnetNetwork");
            m_bForeignDevice = false;
            if (!m_Connection.SetDirectConnection(port, network)) {
                // Nothing is bound: a channel left unconfigured never takes
                // a port the user did not give.
                ReportInvalidConfiguration("The BACnetNetwork '" + network + "' or the BACnetPort '" + port +
                                           "' is not valid");
            } else {
                std::string const name = network + ":" + port;
                // The socket is bound to the port that SetDirectConnection also put into the
                // broadcast address, so the channel listens on the port it broadcasts to.
                auto* io = new ChannelIOSocketUDPBound(task, m_Connection.GetPort());
                io->SetCommProtocol(new CommProtocolBACnetIP(io, io, true, name, false));
                SetIOHandler(io, name);
            }
        }
    }
    // Outside the block above, so that a new interval also reaches a running channel.
    // m_bForeignDevice changes only together with the socket, so the timer follows the mode in use
    // and not one that is merely configured.
    m_RegistrationIntervalMs = ClampRegistrationInterval(fields.Int64("RegistrationInterval"));
    m_RegistrationOffsetMs = fields.Int64("RegistrationOffset");
    m_RegistrationTimer.ChangeTimerConfiguration(m_bForeignDevice, m_RegistrationIntervalMs, m_RegistrationOffsetMs);
    RefreshTimerStatus();
}

void BACnetTagChannelIP::ReportInvalidConfiguration(std::string const& text)
{
    // The text contains what the user typed. Passing it as an argument keeps a percent sign in it
    // from being read as a format.
    PrintLog(DriverLogChannelEvents, "%s", text.c_str());
    if (CChannelTask* task = GetChannelTask())
        task->SetChannelState(ChannelStateInvalidConfig, ChannelQualityConfigError, text);
}

// Takes a snapshot for SyncTagDatabaseFromLocalCache, which does the writing. It has to follow
// whatever changes the timer, here a new configuration or a timeout.
void BACnetTagChannelIP::RefreshTimerStatus()
{
    m_TimerStatus = m_RegistrationTimer.GetTimerState();
    m_bDataChanged = true;
}

void BACnetTagChannelIP::GetTagStatusReport(CTagStatusReport& report) const
{
    BACnetTagChannel::GetTagStatusReport(report);
    // Asks the timer itself and not m_TimerStatus, so the report shows the state of this moment
    // rather than that of the last refresh.
    ZVTimerStatus const state = m_RegistrationTimer.GetTimerState();
    report.AddTimerStatus(nullptr, "Device Registration",
                          CZVTimeInterval(m_RegistrationIntervalMs * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_RegistrationOffsetMs * CZVTimeInterval::Millisecond), &state);
}

// The time-to-live is fixed when the transaction is created, so a changed interval is first sent
// with the next registration.
void BACnetTagChannelIP::QueueRegistration()
{
    AddTransactionToChannelTaskTransactionQueue(
        new BACnetTransRegisterForeignDevice(GetCollection(), GetIdentification(), GetTimeToLive()),
        PriorityRegistration);
}

void BACnetTagChannelIP::OnChannelConnected()
{
    // For a foreign device the base class's handling is held back until OnTransactionComplete sees
    // an accepted registration.
    if (!m_bForeignDevice) {
        CBaseTagChannel::OnChannelConnected();
        return;
    }
    // On line only once the BBMD accepted the registration.
    if (CChannelTask* task = GetChannelTask())
        task->SetChannelState(ChannelStateConnecting, ChannelQualityWaiting, "Registering as a foreign device");
    QueueRegistration();
}

void BACnetTagChannelIP::OnTransactionComplete(CChannelTrans* transaction)
{
    auto* registration = dynamic_cast<BACnetTransRegisterForeignDevice*>(transaction);
    if (registration == nullptr) {
        CBaseTag::OnTransactionComplete(transaction);
        return;
    }
    CChannelTask* task = GetChannelTask();
    // A failed renewal is treated like a failed first registration: the channel leaves the on-line
    // state and shows the transaction's error text.
    if (!registration->IsSuccess()) {
        if (task != nullptr)
            task->SetChannelState(StateRegistrationFailed, QualityRegistrationFailed, registration->GetErrorText());
        return;
    }
    // The state is set first, so that what the base class starts in OnChannelConnected finds the
    // channel on line.
    if (task != nullptr)
        task->SetChannelStateOnline();
    CBaseTagChannel::OnChannelConnected();
}

void BACnetTagChannelIP::SyncTagDatabaseFromLocalCache()
{
    // The flag is cleared only after the write, so without a data block the change stays marked.
    if (m_bDataChanged && m_pData != nullptr) {
        uint8_t bytes[DataPartSize] = {};
        // Layout of the 16 bytes: event count at 0, missed events at 4, next event time at 8. It
        // has to agree with the timer declared in BACnetChannelDataType.
        std::memcpy(bytes, &m_TimerStatus.EventCount, 4);
        std::memcpy(bytes + 4, &m_TimerStatus.MissedEvents, 4);
        std::memcpy(bytes + 8, &m_TimerStatus.NextEventTime, 8);
        m_pData->UpdateData(GetTagChannelActiveDataSize(), bytes, DataPartSize);
        m_bDataChanged = false;
    }
    BACnetTagChannel::SyncTagDatabaseFromLocalCache();
}

void BACnetTagChannelIP::OnTimeout(CTimerEntry* entry, CZVTimestamp const&, int)
{
    if (entry != &m_RegistrationTimer)
        return;
    CChannelTask* task = GetChannelTask();
    // A renewal makes sense only on a channel that is on line; before that, OnChannelConnected
    // queues the registration itself.
    if (!m_bForeignDevice)
        PrintLog(DriverLogProtocol, "Timeout when not registering as a foreign device.");
    else if (task != nullptr && task->GetChannelState() == StateOnline)
        QueueRegistration();
    else
        PrintLog(DriverLogProtocol, "Timeout with channel offline. Registration transaction not queued.");
    // Refreshed even when nothing was queued, because the timer's own status has moved on with
    // this event.
    RefreshTimerStatus();
}

// --- registration -------------------------------------------------------------------

BACnetTransRegisterForeignDevice::BACnetTransRegisterForeignDevice(TransactionHost& host,
                                                                   TagIdentification const& tag,
                                                                   uint16_t timeToLive)
    : CChannelTrans(host, tag, 0), m_TimeToLive(timeToLive)
{
    SetTransactionName("Register Foreign Device");
}

bool BACnetTransRegisterForeignDevice::CanExecuteWhenNotConnected()
{
    // The request travels over the channel's own link to the BBMD, so it has to wait until that
    // link is up.
    return false;
}

void BACnetTransRegisterForeignDevice::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame,
                                                         MessageHintsSend& hints)
{
    // After a datagram that was not the BBMD's result: keep waiting.
    if (m_bWaitOnly) {
        // Frame and hints stay untouched in this pass. The flag covers one call only; without the
        // reset a later repeat of the request would go out empty.
        m_bWaitOnly = false;
        return;
    }
    // The hints tell the protocol layer the kind of message and the BVLC function; the frame
    // itself holds just the time-to-live, high byte first. 300 seconds are the bytes 01 2C.
    hints.SetIntValue(CommProtocolBACnetIP::SendHintKind, CommProtocolBACnetIP::SendHintRawMessage);
    hints.SetIntValue(CommProtocolBACnetIP::SendHintFunction, BVLCRegisterForeignDevice);
    frame.PutUint16BE(m_TimeToLive);
}

bool BACnetTransRegisterForeignDevice::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints,
                                                         IORxFrame const& frame, unsigned int& consumed)
{
    // The whole datagram is used up whatever it holds, so no rest of it is taken for a further
    // reply.
    consumed = frame.GetLength();
    // Only the BBMD's BVLC-Result answers a registration.
    if (hints.GetIntValue(CommProtocolBACnetIP::ReceiveHintFunction) != BVLCResultFunction) {
        // Returning false keeps the transaction open, and the flag makes the next
        // BuildRequestFrame add nothing. A broadcast that happens to arrive first therefore does
        // not cause a second registration.
        m_bWaitOnly = true;
        return false;
    }
    // Must come before the two byte reads below. A longer result is accepted and its further bytes
    // are ignored.
    if (frame.GetLength() < 2) {
        FailTransactionBecauseOfReplyFormatError("The BVLC-Result holds %u bytes, not 2", frame.GetLength());
        return true;
    }
    // High byte first: the bytes 00 30 give 0x0030, which the error text shows as 0030h.
    m_ResultCode = static_cast<uint16_t>((frame.GetUint8(0) << 8) | frame.GetUint8(1));
    if (m_ResultCode == 0)
        SetCompletionCodeSuccess();
    else
        FailTransaction(TagCompletionDeviceError,
                        FormatBoundedText(DeviceErrorGeneral::TextSize,
                                          "The BBMD refused the foreign device registration: result code %04Xh",
                                          m_ResultCode));
    return true;
}
