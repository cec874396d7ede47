/*
 * Holds one client session with an MQTT broker and shares it among the data tags whose addresses
 * name topics. When the transport comes up, OnChannelConnected queues a connect transaction; its
 * successful completion marks the session connected, brings the channel online, starts the ping
 * timer and begins topic subscription. Incoming messages go into m_Topics by topic name and the
 * tags then read their values from there, while tag writes and direct write commands leave through
 * PublishForRequest. Subscription work goes out one change at a time, each completion looking for
 * the next. m_bConnected gates pings and topic changes, and is switched under m_SessionLock.
 */
#include "MQTTTagConnection.h"

#include "BaseTagDataPoint.h"
#include "ChannelTaskActive.h"
#include "DataAddressMQTTTopic.h"
#include "DriverInstanceCollection.h"
#include "ErrorLocation.h"
#include "IOItemValue.h"
#include "IORxFrame.h"
#include "MQTTChannelIO.h"
#include "MQTTDriver.h"
#include "MQTTModule.h"
#include "MQTTPublishPacket.h"
#include "MQTTTransConnect.h"
#include "MQTTTransPing.h"
#include "MQTTTransPublish.h"
#include "MQTTTransSubscribe.h"
#include "MQTTTransUnsubscribe.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeShowMenuList.h"
#include "OpenSSLContext.h"
#include "PointerValue.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVFilePath.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVRandomGenerator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

char const* const ConnectionHelp = "/drivers/mqtt/mqtt-tag-connection.html";

// Priorities of the connection's transactions.
constexpr int PriorityPing = 2;
// Tag writes and the direct write commands queue at this priority.
constexpr int PriorityPublish = 4;
// Used for the connect, the online message after it, and the subscribe and unsubscribe requests.
constexpr int PrioritySession = 5;

// The run-time data type of the connection. m_Type must stay the first member, because the timer
// registers itself with it during construction.
struct ConnectionDataType {
    MetadataTagType m_Type{g_MQTTModule, "MQTTConnectionData", 322, MetadataTagChannelActiveData(), nullptr,
                           MQTT_MSG_CONNECTION, ConnectionHelp, 0};
    CMetadataTagTimer m_ScanTimer{m_Type, 204, "ScanTimer", 1};
};

// Every connection gives the same answer whatever its configuration holds: its tags are addressed
// by topic. GetIOItemNameValidationType returns the same kind, so the two must change together.
bool ConnectionAddressMetadata(TagConfiguration const&, uint8_t& kind, uint8_t& flags)
{
    kind = MQTTTagConnection::DataAddressKindMQTTTopic;
    flags = 0;
    return true;
}

// The configuration type with its properties and command. Member order matters: the groups come
// before the properties that take their addresses, and m_Type comes before everything that
// registers with it. The property names are looked up again as text in ReadSettings, so renaming
// one here without the other makes that setting fall back to its default.
struct ConnectionType {
    CZVObjPropertyGroup m_GroupServer{g_MQTTModule, MQTT_MSG_GROUP_SERVER, 10, 0};
    CZVObjPropertyGroup m_GroupAuthentication{g_MQTTModule, MQTT_MSG_GROUP_AUTHENTICATION, 11, 0};
    CZVObjPropertyGroup m_GroupPing{g_MQTTModule, MQTT_MSG_GROUP_PING_INTERVAL, 12, 0};
    CZVObjPropertyGroup m_GroupLastWill{g_MQTTModule, MQTT_MSG_GROUP_LAST_WILL, 13, 0};
    MetadataTagType m_Type{g_MQTTModule,        "MQTTConnection", 322, MetadataTagChannelActive(), &MQTTDriver(),
                           MQTT_MSG_CONNECTION, ConnectionHelp,   129};
    // Held in milliseconds, so the default is 15 seconds. The keep-alive sent to the broker is
    // derived from it in KeepAliveSeconds.
    CZVObjPropertyType m_PingInterval{m_Type, "PingInterval", 322, &m_GroupPing, 6250, 0x1, CValue(15000LL, ET_TIME)};
    CZVObjPropertyType m_PingOffset{m_Type, "PingOffset", 322, &m_GroupPing, 6251, 0x1, CValue(0LL, ET_TIME)};
    CZVObjPropertyType m_HostName{m_Type, "HostName", 322, &m_GroupServer, 6252, 0x411, CValue("", ET_WSTRING)};
    // The port is kept as text and passed to the I/O object in that form. 1883 is the registered
    // port for MQTT without TLS.
    CZVObjPropertyType m_PortNumber{m_Type, "PortNumber", 322, &m_GroupServer, 6253, 0x411, CValue("1883", ET_WSTRING)};
    CZVObjPropertyType m_UseTLS{m_Type, "UseTLS", 325, &m_GroupServer, 6257, 0x401, CValue(false)};
    // The limits are the same constants ClampMessageSize uses, so a value accepted here is not
    // altered when the settings are read.
    CZVObjPropertyType m_MaxRx{m_Type,
                               "MaxRxMessageSize",
                               322,
                               &m_GroupServer,
                               6254,
                               0x401,
                               CValue(4096u, ET_UDINT),
                               CValue(MQTTTagConnection::MinimumMessageSize, ET_UDINT),
                               CValue(MQTTTagConnection::MaximumMessageSize, ET_UDINT)};
    CZVObjPropertyType m_MaxTx{m_Type,
                               "MaxTxMessageSize",
                               322,
                               &m_GroupServer,
                               6255,
                               0x401,
                               CValue(4096u, ET_UDINT),
                               CValue(MQTTTagConnection::MinimumMessageSize, ET_UDINT),
                               CValue(MQTTTagConnection::MaximumMessageSize, ET_UDINT)};
    CZVObjPropertyType m_EnableDirectWrite{m_Type, "EnableDirectWrite", 325, &g_PropGroupSecurity, 6256, 0x1,
                                           CValue(false)};
    CZVObjPropertyType m_UserName{m_Type, "UserName", 325, &m_GroupAuthentication, 6258, 0x411, CValue("", ET_WSTRING)};
    CZVObjPropertyTypePassword m_Password{m_Type, "Password", 325, &m_GroupAuthentication, 6259, 0x401};
    // An empty topic also turns off the online message that follows a successful connect.
    CZVObjPropertyType m_LastWillTopic{m_Type,        "LastWillTopic", 326, &m_GroupLastWill, 6260, 0x411,
                                       CValue("", ET_WSTRING)};
    // The connection publishes this value itself after connecting. The offline value is handed to
    // the broker in advance with the connect, to be published when the link is lost without a
    // proper disconnect.
    CZVObjPropertyType m_LastWillOnline{m_Type,          "LastWillOnlineValue", 326, &m_GroupLastWill, 6262, 0x11,
                                        CValue("Online", ET_WSTRING)};
    CZVObjPropertyType m_LastWillOffline{m_Type,           "LastWillOfflineValue", 326, &m_GroupLastWill, 6261, 0x11,
                                         CValue("Offline", ET_WSTRING)};
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, MetadataMQTTTagConnectionData()};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), MQTTTagConnection::GetSizes,
                                         MQTTTagConnection::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, MQTTTagConnection::PrintDataSource};
    // The comma expression runs the registration while the members are being constructed, after
    // m_Type exists; the bool itself is just a place to hang the call on.
    bool m_bAddressMetadata = (IODataSource::RegisterAddressMetadata(m_Type, ConnectionAddressMetadata), true);
    MetadataTagTypeShowMenuList m_ShowMenu{m_Type, IODataSource::AddTagDataPointShowMenu};
    // ExecuteTagCommand fetches the arguments by position, topic at 0 and data at 1, so their
    // order here is part of the contract.
    CMetadataTagCommand m_DirectWriteString{m_Type,
                                            "DirectWriteString",
                                            1, // Write
                                            nullptr,
                                            nullptr,
                                            MQTT_MSG_CMD_DIRECT_WRITE_STRING,
                                            0,
                                            CMetadataTagCommand::Argument("Topic", ET_WSTRING),
                                            CMetadataTagCommand::Argument("Data", ET_STRING)};
};

// Registers the connection when the library loads.
[[maybe_unused]] MetadataTagType const& g_ConnectionAtLoad = MetadataMQTTTagConnection();

// Layouts are built once per (version, type) for the life of the library.
MetadataTagMemoryLayoutCache& Layouts()
{
    static MetadataTagMemoryLayoutCache layouts;
    return layouts;
}

// A text field; false when the block's version does not have it.
bool ReadText(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration, char const* name,
              std::string& text)
{
    // Blocks written by an earlier version can be shorter or lack the field. The check on the end
    // of the field keeps the pointer read inside the block, and on false the caller's text keeps
    // its default.
    MetadataTagMemoryLayout::Field const* field = layout.FindField(name);
    if (field == nullptr || field->m_ElemType != ET_POINTER || field->m_Offset + field->m_Size > configuration.GetSize())
        return false;
    configuration.LookupWString(configuration.GetPointerAt(field->m_Offset), text);
    return true;
}

// Reads into a temporary first, so a field that is absent leaves the caller's default untouched.
template <typename T>
void ReadNumber(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration, char const* name, T& out)
{
    T value{};
    if (ReadTagConfigurationField(layout, configuration, name, &value, sizeof value))
        out = value;
}

void ReadBool(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration, char const* name,
              bool& out)
{
    // The field is read as one byte. Starting from the current value means a missing field gives
    // back the default instead of false.
    uint8_t value = out ? 1 : 0;
    ReadNumber(layout, configuration, name, value);
    out = value != 0;
}

// Repeats the property limits at run time, since the value comes from a stored block. A size below
// the minimum becomes the minimum, one above the maximum becomes the maximum.
unsigned int ClampMessageSize(unsigned int size)
{
    return std::clamp(size, MQTTTagConnection::MinimumMessageSize, MQTTTagConnection::MaximumMessageSize);
}

} // namespace

MetadataTagType& MetadataMQTTTagConnectionData()
{
    // Built on first use, so other static objects may call this during library load without
    // depending on initialization order.
    static ConnectionDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataMQTTTagConnection()
{
    // Constructing this type calls MQTTDriver() and MetadataMQTTTagConnectionData(), so both exist
    // before the connection type is complete.
    static ConnectionType type;
    return type.m_Type;
}

// The client identifier is made once per object, so a reconnect presents the same identifier to
// the broker. The settings still hold their defaults here; ChangeConfiguration brings in the
// configured ones and creates the I/O object.
MQTTTagConnection::MQTTTagConnection(TagCreationContext& context)
    : CBaseTagChannelActive(context), m_ClientId(GenerateClientId()), m_pData(context.m_pData), m_PingTimer(this),
      m_Topics(m_Settings.m_MaxTxMessageSize)
{
    CreateActiveChannelTask(context.m_pDriverInstance);
    AddTagTimer(m_PingTimer);
}

MQTTTagConnection::~MQTTTagConnection() = default;

void MQTTTagConnection::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) +
                        ConfigurationPartSize;
    // The connection's own part follows the base channel data. SyncTagDatabaseFromLocalCache
    // writes at that same offset, so the two must agree.
    dataSize = GetTagChannelActiveDataSize() + DataPartSize;
}

CBaseTag* MQTTTagConnection::Create(TagCreationContext& context)
{
    return new MQTTTagConnection(context);
}

// Turns a configuration block of any supported version into settings. The layout is chosen by the
// block's version, and fields that version lacks keep the defaults of a fresh Settings object.
MQTTTagConnection::Settings MQTTTagConnection::ReadSettings(TagConfiguration const& configuration)
{
    MetadataTagMemoryLayout const& layout =
        Layouts().GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), MetadataMQTTTagConnection());
    Settings settings;
    ReadNumber(layout, configuration, "PingInterval", settings.m_PingIntervalMS);
    ReadNumber(layout, configuration, "PingOffset", settings.m_PingOffsetMS);
    ReadText(layout, configuration, "HostName", settings.m_HostName);
    ReadText(layout, configuration, "PortNumber", settings.m_PortNumber);
    ReadBool(layout, configuration, "UseTLS", settings.m_bUseTLS);
    ReadNumber(layout, configuration, "MaxRxMessageSize", settings.m_MaxRxMessageSize);
    ReadNumber(layout, configuration, "MaxTxMessageSize", settings.m_MaxTxMessageSize);
    // Clamped before anything uses them, because these sizes go on to the I/O object, the topic
    // table and the publish size check.
    settings.m_MaxRxMessageSize = ClampMessageSize(settings.m_MaxRxMessageSize);
    settings.m_MaxTxMessageSize = ClampMessageSize(settings.m_MaxTxMessageSize);
    ReadBool(layout, configuration, "EnableDirectWrite", settings.m_bEnableDirectWrite);
    ReadText(layout, configuration, "UserName", settings.m_UserName);
    ReadText(layout, configuration, "Password", settings.m_Password);
    ReadText(layout, configuration, "LastWillTopic", settings.m_LastWillTopic);
    ReadText(layout, configuration, "LastWillOnlineValue", settings.m_LastWillOnlineValue);
    ReadText(layout, configuration, "LastWillOfflineValue", settings.m_LastWillOfflineValue);
    return settings;
}

// Builds "ZV" followed by two hex digits for each of ten bytes, 22 characters in all. That stays
// within the 23 characters, letters and digits only, that MQTT 3.1.1 requires every server to
// accept.
std::string MQTTTagConnection::GenerateClientId()
{
    unsigned char bytes[10] = {};
    if (!ZVRandomGenerator::GenerateRandom(sizeof bytes, bytes)) {
        // No random source: the time still makes the identifier differ
        // from one creation to the next.
        int64_t const now = CZVTimestamp::UTCNow().GetVMTimeMS();
        std::memcpy(bytes, &now, sizeof now);
    }
    std::string id = "ZV";
    // Two hex digits and the terminating null.
    char digits[3];
    for (unsigned char const byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        id += digits;
    }
    return id;
}

// Three ping intervals in whole seconds, so a late or lost ping does not at once cost the session.
// The division comes first: 15000 ms gives 45 s, 1999 ms gives 3 s, and anything under 1000 ms
// gives 0, which in MQTT switches keep-alive off. The field on the wire has 16 bits, hence the
// cap: 22000000 ms would be 66000 s and becomes 65535.
uint16_t MQTTTagConnection::KeepAliveSeconds(int64_t pingIntervalMS)
{
    int64_t const seconds = pingIntervalMS > 0 ? 3 * (pingIntervalMS / 1000) : 0;
    return static_cast<uint16_t>(std::min<int64_t>(seconds, 65535));
}

// How long a session transaction waits for its answer: the keep-alive time, or the connect timeout
// when keep-alive is off, but not less than the channel's reply timeout. With a 15000 ms ping
// interval and a 5000 ms reply timeout the wait is 45000 ms; with pings off and a connect timeout
// of 10000 ms it is 10000 ms.
int64_t MQTTTagConnection::ReplyWaitMS(int64_t pingIntervalMS, int64_t replyTimeoutMS, int64_t connectTimeoutMS)
{
    int64_t const keepAliveMS = int64_t{KeepAliveSeconds(pingIntervalMS)} * 1000;
    return std::max(keepAliveMS > 0 ? keepAliveMS : connectTimeoutMS, replyTimeoutMS);
}

// Common way out for the connection's transactions. The wait is set before queueing because the
// transaction is in the hands of the channel task afterwards. Without an active task the
// transaction keeps the timeout it was built with.
void MQTTTagConnection::QueueSessionTransaction(CChannelTrans* transaction, int priority)
{
    if (CChannelTaskActive* task = GetActiveChannelTask()) {
        ChannelTaskSettings const settings = task->GetSettings();
        transaction->SetReplyTimeoutMS(ReplyWaitMS(m_Settings.m_PingIntervalMS, settings.m_ReplyTimeoutMS,
                                                   settings.m_ConnectTimeoutMS));
    }
    AddTransactionToChannelTaskTransactionQueue(transaction, priority);
}

// Silence from the broker means the session can no longer be relied on, so the connection is
// failed over. Other completion codes, success included, leave the link alone.
void MQTTTagConnection::FailOverWhenUnanswered(CChannelTrans const& transaction)
{
    if (transaction.GetCompletionCode() != TagCompletionNoResponse)
        return;
    if (CChannelTaskActive* task = GetActiveChannelTask())
        task->FailOverIOHandlerConnection(ChannelStateFailed, transaction.GetErrorText());
}

MetadataTagType const& MQTTTagConnection::GetMetadataTagType() const
{
    return MetadataMQTTTagConnection();
}

void MQTTTagConnection::PrintDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    // Works from the block passed in, not from a live connection, since this is a static callback.
    // Nothing is printed without a configuration. The temporary settings live until Print returns,
    // so the character pointer stays valid for the call.
    if (configuration != nullptr)
        out.Print("%s", ReadSettings(*configuration).m_HostName.c_str());
}

// Null when there is no active task, no I/O handler yet, or a handler of another type; callers
// must check.
MQTTChannelIO* MQTTTagConnection::GetMQTTChannelIO() const
{
    CChannelTaskActive* task = GetActiveChannelTask();
    return task == nullptr ? nullptr : dynamic_cast<MQTTChannelIO*>(task->GetIOHandler());
}

// Asks the channel task for its state, which is what tag reads and publishes go by. It is separate
// from m_bConnected, which is set slightly earlier while a connect completes.
bool MQTTTagConnection::IsOnline() const
{
    CChannelTask const* task = GetChannelTask();
    return task != nullptr && task->GetChannelState() == ChannelStateOnline;
}

// Applies new settings at creation and on later edits. With the channel task running, the old
// host, port and TLS choice are carried over so that m_Settings keeps describing the link in use;
// the rest is taken at once, although user name and password matter only at the next connect.
void MQTTTagConnection::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    Settings const read = ReadSettings(configuration);
    // Host, port and TLS take effect only with a new I/O object, which a
    // running task does not take.
    bool const running = IsChannelTaskRunning();
    std::string const host = running ? m_Settings.m_HostName : read.m_HostName;
    std::string const port = running ? m_Settings.m_PortNumber : read.m_PortNumber;
    bool const useTLS = running ? m_Settings.m_bUseTLS : read.m_bUseTLS;
    m_Settings = read;
    m_Settings.m_HostName = host;
    m_Settings.m_PortNumber = port;
    m_Settings.m_bUseTLS = useTLS;
    m_Topics.SetMaximumTransmitSize(m_Settings.m_MaxTxMessageSize);
    CChannelTaskActive* task = GetActiveChannelTask();
    if (!running && task != nullptr) {
        // Stays null without TLS, and the I/O object is then given no context.
        std::unique_ptr<OpenSSLContext> tls;
        if (useTLS) {
            // The broker's chain is verified against the system's trust
            // store and the server's "Certificates" folder, and its name
            // against the host name.
            tls = std::make_unique<OpenSSLContext>(false);
            if (!GetCollection().GetWorkingFolder().empty())
                tls->AddTrustedCertificates(CZVFilePath(GetCollection().GetWorkingFolder()), nullptr);
        }
        // The I/O keeps its context: the session may end after this tag is
        // gone (deleted while online).
        auto* io = new MQTTChannelIO(task, m_Settings.m_MaxRxMessageSize, m_Settings.m_MaxTxMessageSize, host, port,
                                     std::move(tls));
        SetIOHandler(io, host);
    }
    // Done for a new and for an existing I/O object alike, so a changed last will also reaches a
    // running channel.
    if (MQTTChannelIO* io = GetMQTTChannelIO())
        io->SetLastWillTopicAndValue(m_Settings.m_LastWillTopic, m_Settings.m_LastWillOfflineValue);
    // Comes last because it reads the interval and offset from the new m_Settings.
    ConfigurePingTimer();
}

// Pings run only during a session: otherwise interval and offset are set to zero. m_bConnected
// must therefore be updated before this is called. OnChannelDisconnected calls it while holding
// m_SessionLock, so it must not take that lock itself.
void MQTTTagConnection::ConfigurePingTimer()
{
    if (m_bConnected.load())
        m_PingTimer.ChangeTimerConfiguration(m_Settings.m_PingIntervalMS, m_Settings.m_PingOffsetMS);
    else
        m_PingTimer.ChangeTimerConfiguration(int64_t{0}, int64_t{0});
    m_PingTimerState = m_PingTimer.GetTimerState();
    m_bPingTimerStateChanged = true;
}

// The timer counts are copied for the tag database even when no ping goes out, so the displayed
// state follows the timer.
void MQTTTagConnection::OnTimeout(CTimerEntry*, CZVTimestamp const&, int)
{
    m_PingTimerState = m_PingTimer.GetTimerState();
    m_bPingTimerStateChanged = true;
    if (m_bConnected.load())
        QueueSessionTransaction(new MQTTTransPing(GetCollection(), GetIdentification()), PriorityPing);
}

// Writes the ping timer's state behind the base channel data: event count at byte 0, missed events
// at 4 and next event time at 8, 16 bytes in all. The changed flag is cleared only after a write,
// so with no data block the update stays pending.
void MQTTTagConnection::SyncTagDatabaseFromLocalCache()
{
    if (m_bPingTimerStateChanged && m_pData != nullptr) {
        uint8_t bytes[DataPartSize] = {};
        std::memcpy(bytes, &m_PingTimerState.EventCount, 4);
        std::memcpy(bytes + 4, &m_PingTimerState.MissedEvents, 4);
        std::memcpy(bytes + 8, &m_PingTimerState.NextEventTime, 8);
        m_pData->UpdateData(GetTagChannelActiveDataSize(), bytes, DataPartSize);
        m_bPingTimerStateChanged = false;
    }
    CBaseTagChannelActive::SyncTagDatabaseFromLocalCache();
}

void MQTTTagConnection::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTagChannelActive::GetTagStatusReport(report);
    ZVTimerStatus const state = m_PingTimer.GetTimerState();
    report.AddTimerStatus(nullptr, "Ping Timer", CZVTimeInterval(m_Settings.m_PingIntervalMS * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_Settings.m_PingOffsetMS * CZVTimeInterval::Millisecond), &state);
}

// The transport is up but the MQTT session is not. Only the connect is queued here; everything
// else waits for ProcessCompletedConnectTransaction. The credentials and last will are read from
// the settings now, so edits made since the last session take effect.
void MQTTTagConnection::OnChannelConnected()
{
    CBaseTagChannelActive::OnChannelConnected();
    if (!m_Settings.m_bUseTLS && !m_Settings.m_Password.empty())
        PrintLog(1, "The connection to the MQTT server is not encrypted; the password is sent in the clear.");
    QueueSessionTransaction(
        new MQTTTransConnect(GetCollection(), GetIdentification(), KeepAliveSeconds(m_Settings.m_PingIntervalMS),
                             m_ClientId, m_Settings.m_LastWillTopic, m_Settings.m_LastWillOfflineValue,
                             m_Settings.m_UserName, m_Settings.m_Password),
        PrioritySession);
}

// Finishes the opening of a session or fails the link over. The order of the successful path
// counts: the connected flag first, since the ping timer and the topic scan read it, then the
// channel state, then the first traffic.
void MQTTTagConnection::ProcessCompletedConnectTransaction(MQTTTransConnect& transaction)
{
    // The link itself is already down, so there is nothing left to fail over.
    if (transaction.GetCompletionCode() == TagCompletionCommunicationFailure)
        return;
    CChannelTaskActive* task = GetActiveChannelTask();
    if (!transaction.IsSuccess()) {
        // The transaction supplies the new channel state, so a refusal by the broker can be told
        // apart from other failures.
        if (task != nullptr)
            task->FailOverIOHandlerConnection(transaction.GetNewChannelState(), transaction.GetErrorText());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_SessionLock);
        m_bConnected = true;
    }
    if (task != nullptr)
        task->SetChannelStateOnline();
    if (MQTTChannelIO* io = GetMQTTChannelIO())
        io->SetConnectedToMQTTServer(true);
    // Replaces the offline value that the broker may have published for this topic when an earlier
    // session broke off.
    if (!m_Settings.m_LastWillTopic.empty())
        QueueSessionTransaction(
            new MQTTTransPublish(GetCollection(), GetIdentification(), m_pPacketIds->GetNextIdentifier(),
                                 m_Settings.m_LastWillTopic, m_Settings.m_LastWillOnlineValue,
                                 m_Settings.m_MaxTxMessageSize),
            PrioritySession);
    ConfigurePingTimer();
    // Tags may have been added while there was no session; this starts the chain of subscriptions
    // for them.
    ScanTopicMapForChanges();
}

// Closes the session on this side. The flag is cleared before ConfigurePingTimer so that the timer
// stops, and each tag is given communication failure quality and written through to the tag
// database while the lock is held. The topic table is reset afterwards, outside the lock.
void MQTTTagConnection::OnChannelDisconnected()
{
    PrintLog(DriverLogChannelEvents, "Channel is not or is no longer connected");
    {
        std::lock_guard<std::mutex> lock(m_SessionLock);
        m_bConnected = false;
        if (MQTTChannelIO* io = GetMQTTChannelIO())
            io->SetConnectedToMQTTServer(false);
        ConfigurePingTimer();
        UpdateTagQuality(MQTTTopicTable::QualityCommFailure, CZVTimestamp::UTCNow());
        for (CBaseTagDataPoint* tag : m_Topics.GetTags())
            tag->SyncTagDatabaseFromLocalCache();
    }
    m_Topics.ResetAfterDisconnect();
}

// Asks the topic table for its next change and sends it as a single subscribe or unsubscribe. It
// is called after each event that can alter the topics, and again when a request completes, so
// pending changes follow one after another. The table is told whether a session exists.
void MQTTTagConnection::ScanTopicMapForChanges()
{
    MQTTTopicTable::Change const change = m_Topics.ScanTopicMapForChanges(m_bConnected.load());
    if (change.m_Kind == MQTTTopicTable::ChangeKind::None)
        return;
    MQTTTransTopicRequest* transaction = nullptr;
    if (change.m_Kind == MQTTTopicTable::ChangeKind::Subscribe)
        transaction = new MQTTTransSubscribe(GetCollection(), GetIdentification(), m_pPacketIds,
                                             m_Settings.m_MaxTxMessageSize);
    else
        transaction = new MQTTTransUnsubscribe(GetCollection(), GetIdentification(), m_pPacketIds,
                                               m_Settings.m_MaxTxMessageSize);
    for (std::string const& topic : change.m_Topics)
        transaction->AddTopic(topic);
    // The token returns to the topic table with the completion, so the table can match the answer
    // to the change it handed out.
    transaction->SetChangeToken(change.m_Token);
    QueueSessionTransaction(transaction, PrioritySession);
}

// Routes a finished transaction by its type. Connect, subscribe and unsubscribe update the session
// or the topic table; whatever remains needs only the check for a missing answer.
void MQTTTagConnection::OnTransactionComplete(CChannelTrans* transaction)
{
    if (auto* connect = dynamic_cast<MQTTTransConnect*>(transaction)) {
        ProcessCompletedConnectTransaction(*connect);
        return;
    }
    CChannelTaskActive* task = GetActiveChannelTask();
    if (auto* subscribe = dynamic_cast<MQTTTransSubscribe*>(transaction)) {
        std::vector<std::pair<std::string, uint8_t>> codes;
        // The broker answers each topic of one request separately, so every topic is passed on
        // with its own return code.
        for (auto const& topic : subscribe->GetTopics())
            codes.emplace_back(topic.m_Topic, topic.m_ReturnCode);
        // The table is told of failures too, before any failover, so that the change does not stay
        // open in it.
        m_Topics.OnSubscribeComplete(subscribe->GetChangeToken(), subscribe->IsSuccess(), codes,
                                     CZVTimestamp::UTCNow());
        if (!subscribe->IsSuccess()) {
            // A lost link is already being dealt with.
            if (subscribe->GetCompletionCode() != TagCompletionCommunicationFailure && task != nullptr)
                task->FailOverIOHandlerConnection(ChannelStateFailed, subscribe->GetErrorText());
            return;
        }
        // A tag's result may change with the subscription state even before a message arrives, so
        // all tags are refreshed and only then is the next change sent.
        RefreshTags(m_Topics.GetTags());
        ScanTopicMapForChanges();
        return;
    }
    if (auto* unsubscribe = dynamic_cast<MQTTTransUnsubscribe*>(transaction)) {
        std::vector<std::string> topics;
        for (auto const& topic : unsubscribe->GetTopics())
            topics.push_back(topic.m_Topic);
        m_Topics.OnUnsubscribeComplete(unsubscribe->GetChangeToken(), unsubscribe->IsSuccess(), topics);
        // Unlike a failed subscribe, a failed unsubscribe costs the link only when the broker
        // stayed silent; the scan goes on in either case.
        FailOverWhenUnanswered(*unsubscribe);
        ScanTopicMapForChanges();
        return;
    }
    // A ping or a publish.
    FailOverWhenUnanswered(*transaction);
}

// Takes in a message the broker sent on its own. The size is checked before parsing: with the
// default limit of 4096, a frame of 4097 bytes is logged and dropped. Only the tags that the topic
// table returns for this topic are refreshed.
void MQTTTagConnection::ProcessUnsolicitedReply(MessageHintsReceive const&, IORxFrame const& frame)
{
    std::string topic;
    std::string payload;
    if (frame.GetLength() > m_Settings.m_MaxRxMessageSize || !MQTTPublishPacket::Parse(frame, topic, payload)) {
        PrintLog(DriverLogChannelDetail, "Unsolicited message of %u bytes dropped", frame.GetLength());
        return;
    }
    std::vector<CBaseTagDataPoint*> tags;
    if (!m_Topics.ProcessPublish(topic, payload.data(), payload.size(), CZVTimestamp::UTCNow(), tags))
        return;
    RefreshTags(tags);
}

void MQTTTagConnection::RefreshTags(std::vector<CBaseTagDataPoint*> const& tags)
{
    // Each data tag reads its topic's value again on its own task.
    UpdateTagsAfterGoodScan(tags);
}

// Two conditions must hold: the user's direct write right and the connection's EnableDirectWrite
// setting. On false the request is finished and the caller returns true without publishing.
bool MQTTTagConnection::CheckDirectWritePermission(TaskQueueReqTagCommand* request)
{
    if (!request->CheckUserRight(CSecuritySettingsAccessRights::DirectWrite))
        return false;
    if (!m_Settings.m_bEnableDirectWrite) {
        request->LogError(g_MQTTModule, MQTT_MSG_DIRECT_WRITE_DISABLED);
        request->SetCompletionCode(TagCompletionFailed);
        return false;
    }
    return true;
}

// Shared end of tag writes and direct write commands. True means the request is already finished,
// here always with an error; false means it was queued with the publish and completes later. The
// checks run before a packet identifier is taken, so a refused request does not use one up.
bool MQTTTagConnection::PublishForRequest(std::string const& topic, std::string const& text,
                                          TaskQueueReqTagCommand* request, int priority)
{
    if (!IsOnline()) {
        // As a read of the broker's topics reports it: no communication.
        request->LogError(g_MQTTModule, MQTT_MSG_SERVER_OFFLINE);
        request->SetCompletionCode(TagCompletionCommunicationFailure);
        return true;
    }
    if (!DataAddressMQTTTopic::IsValidTopicName(topic)) {
        request->LogError(g_MQTTModule, MQTT_MSG_PUBLISH_TOPIC_INVALID, topic.c_str());
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    unsigned int const maximum = m_Settings.m_MaxTxMessageSize;
    // Topic and text are measured together, so a long topic leaves less room for the data.
    if (!MQTTTransPublish::FitsMaximumSize(topic, text, maximum)) {
        request->LogError(g_MQTTModule, MQTT_MSG_PUBLISH_TOO_LONG);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    QueueSessionTransaction(new MQTTTransPublish(GetCollection(), GetIdentification(),
                                                 m_pPacketIds->GetNextIdentifier(), topic, text, maximum, request),
                            priority);
    return false;
}

// Returns true when the command is finished and false when a queued transaction will finish it.
// Commands not known here go to the base class.
bool MQTTTagConnection::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (request->IsFunction("CommCheck")) {
        if (!m_bConnected.load())
            return true;
        QueueSessionTransaction(new MQTTTransPing(GetCollection(), GetIdentification(), request), PriorityPing);
        // A ping sent on request counts in the ping timer's status like one sent by the timer.
        m_PingTimer.IncrementEventCount();
        return false;
    }
    if (request->IsFunction("DirectWriteString")) {
        if (!CheckDirectWritePermission(request))
            return true;
        std::string topic;
        std::string text;
        if (!request->GetInputArgAsString(0, topic) || !request->GetInputArgAsString(1, text)) {
            request->SetCompletionCode(TagCompletionFailed);
            return true;
        }
        return PublishForRequest(topic, text, request, PriorityPublish);
    }
    if (request->IsFunction("DirectWriteBit")) {
        if (!CheckDirectWritePermission(request))
            return true;
        std::string topic;
        CValue const* bit = request->GetInputArg(1);
        // Only a real BOOL is accepted; a number such as 1 is refused, not converted. The payload
        // is the text "True" or "False".
        if (!request->GetInputArgAsString(0, topic) || bit == nullptr || bit->GetType() != ET_BOOL) {
            request->SetCompletionCode(TagCompletionFailed);
            return true;
        }
        return PublishForRequest(topic, bit->GetBool() ? "True" : "False", request, PriorityPublish);
    }
    return CBaseTagChannelActive::ExecuteTagCommand(request);
}

// Enters the tag's read topic, has the tag evaluate its data source without waiting for a message,
// then lets the scan subscribe if needed. A tag whose address is not an MQTT topic is not entered
// in the table.
void MQTTTagConnection::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    if (auto const* address = dynamic_cast<DataAddressMQTTTopic const*>(GetDataAddress(dataPoint)))
        m_Topics.AddNewTopic(dataPoint, address->GetReadTopic(), CZVTimestamp::UTCNow());
    dataPoint->UpdateValueFromDataSource(false);
    ScanTopicMapForChanges();
}

void MQTTTagConnection::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    m_Topics.RemoveOldTopic(dataPoint);
    ScanTopicMapForChanges();
}

void MQTTTagConnection::OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint)
{
    // The old topic is released before the new one is entered, so the tag is not listed under
    // both. The single scan at the end then sees the net result.
    m_Topics.RemoveOldTopic(dataPoint);
    if (auto const* address = dynamic_cast<DataAddressMQTTTopic const*>(GetDataAddress(dataPoint)))
        m_Topics.AddNewTopic(dataPoint, address->GetReadTopic(), CZVTimestamp::UTCNow());
    dataPoint->UpdateValueFromDataSource(false);
    ScanTopicMapForChanges();
}

DataAddress* MQTTTagConnection::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    auto address = std::make_unique<DataAddressMQTTTopic>();
    TextInputZVString in(text, "DataAddress");
    // Ownership passes to the caller only on success; after a parse error the half-filled address
    // is freed and null is returned.
    return address->ParseAddress(in) ? address.release() : nullptr;
}

char const* MQTTTagConnection::TranslateTagConfigurationErrorCode(int code) const
{
    switch (code) {
    case MQTTTopicTable::ResultOffline:
        return "The MQTT Server is offline";
    case MQTTTopicTable::ResultUnparsable:
        return "The driver was unable to parse the topic data";
    case MQTTTopicTable::ResultSelectorError:
        return "The was an error evaluating the read selector";
    default:
        // Codes that are not specific to the topic table are left to the base class.
        return IODataSourceVMValue::TranslateTagConfigurationErrorCode(code);
    }
}

int MQTTTagConnection::GetIOItemNameValidationType(CBaseTagDataPoint const*) const
{
    return DataAddressKindMQTTTopic;
}

// Gives a tag the stored value of its topic without any traffic to the broker. Being offline is
// reported first, ahead of any address error.
int MQTTTagConnection::IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts)
{
    vqts.m_Status = 0;
    vqts.m_Timestamp = CZVTimestamp::UTCNow();
    if (!IsOnline()) {
        vqts.m_Quality = MQTTTopicTable::QualityCommFailure;
        return MQTTTopicTable::ResultOffline;
    }
    // Set in advance for the return just below; ReadTopic's status replaces it when the address is
    // usable.
    vqts.m_Quality = MQTTTopicTable::QualityConfigError;
    auto const* address = dynamic_cast<DataAddressMQTTTopic const*>(GetDataAddress(dataPoint));
    if (address == nullptr)
        return MQTTTopicTable::ResultNotSubscribed;
    IOQualityTimestampStatus status;
    int const result = m_Topics.ReadTopic(address->GetReadTopic(), address->GetReadSelector(), value, status);
    vqts.m_Quality = status.m_Quality;
    // A default timestamp means that the topic supplied none, and the time of this read is kept.
    if (status.m_Timestamp != CZVTimestamp())
        vqts.m_Timestamp = status.m_Timestamp;
    return result;
}

std::string MQTTTagConnection::FloatPayload(CValue const& value)
{
    // The shortest text that reads back as the same single or double: the
    // logic's text form rounds to 7 or 15 digits, which changes whole
    // numbers a single holds exactly (12345678) and turns the smallest
    // normal single into a subnormal one.
    char text[64];
    // The two types are converted separately on purpose: a single of 0.1 gives "0.1", while
    // widened to a double first it would give 0.10000000149011612. The shortest form of a double
    // takes at most 24 characters, so the buffer is large enough.
    auto const result = value.GetType() == ET_REAL ? std::to_chars(text, text + sizeof text, value.GetREAL())
                                                   : std::to_chars(text, text + sizeof text, value.GetLREAL());
    // to_chars writes no terminating null, so the end pointer sets the length.
    return std::string(text, result.ptr);
}

// Turns the value into payload text according to its type and publishes it to the tag's write
// topic. Strings go out as they are, floating point values through FloatPayload, and other types
// in the logic's own text form.
bool MQTTTagConnection::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value,
                                       TaskQueueReqTagCommand* request)
{
    auto const* address = dynamic_cast<DataAddressMQTTTopic const*>(GetDataAddress(dataPoint));
    // Without an MQTT address the topic is empty, and the topic check in PublishForRequest decides
    // on it.
    std::string const topic = address == nullptr ? std::string() : address->GetWriteTopic();
    std::string text;
    if (value.GetType() == ET_STRING || value.GetType() == ET_WSTRING) {
        value.GetStringValue(text);
    } else if (value.GetType() == ET_REAL || value.GetType() == ET_LREAL) {
        // NaN and the infinities have no number text a peer reads back (the
        // tag reading its own topic would take "nan" for a configuration
        // error): refused, and the topic keeps its last message.
        double const number = value.GetType() == ET_REAL ? double(value.GetREAL()) : value.GetLREAL();
        // Widening a single to a double keeps NaN and infinity as they are, so one test covers
        // both types.
        if (!std::isfinite(number)) {
            request->LogError(g_MQTTModule, MQTT_MSG_VALUE_NOT_FINITE, request->GetTagFullName().c_str(),
                              IOItemValue::ValueText(value).c_str());
            request->SetCompletionCode(TagCompletionOutOfRange);
            return true;
        }
        text = FloatPayload(value);
    } else {
        // The conversion works in place and the caller's value is const, so a copy is converted.
        CValue converted(value);
        ErrorLocationNull where;
        converted.ChangeTypeToWSTRING(request->GetErrorLog(), where);
        converted.GetStringValue(text);
    }
    return PublishForRequest(topic, text, request, PriorityPublish);
}
