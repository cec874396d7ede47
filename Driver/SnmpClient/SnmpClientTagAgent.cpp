/*
 * Implements the agent tag: a UDP channel that polls the OIDs of its registered data points and
 * answers their reads from a cached map. ChangeConfiguration loads the settings, retimes the scan
 * and installs socket and protocol. A new connection, the scan timer and the Refresh command lead
 * to BeginPollTransaction; its queued GetRequest returns through OnTransactionComplete, which
 * swaps in the new m_ValueMap and updates the data points. A successful write changes one entry of
 * that map. The I/O data source lock guards m_ValueMap and m_DataPoints, which several tasks use.
 */
#include "SnmpClientTagAgent.h"

#include "BaseTagDataPoint.h"
#include "ChannelIOSocketUDP.h"
#include "ChannelTask.h"
#include "ChannelTaskActive.h"
#include "CommProtocolSNMP.h"
#include "DataAddressOID.h"
#include "DriverInstanceCollection.h"
#include "ErrorLog.h"
#include "ErrorLocation.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeShowMenuList.h"
#include "OutputLog.h"
#include "PointerValue.h"
#include "SnmpClientDriver.h"
#include "SnmpClientModule.h"
#include "SnmpError.h"
#include "SnmpTransGetRequest.h"
#include "SnmpTransWrite.h"
#include "TagCompletionCodes.h"
#include "ValueQualityTimestampStatus.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TagUpgradeContext.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "ZVScopedLock.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVObject.h"
#include "ZVTimeInterval.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

char const* const AgentHelp = "/drivers/snmp-client/snmp-agent-connection.html";

// Configuration versions at which properties were added. GetConfigurationPartSize tests the same
// constants, so a new property needs a new version here and a new size there.
constexpr unsigned int VersionReadCommunity = 348;
constexpr unsigned int VersionWriteCommunity = 353;
constexpr unsigned int VersionMaxObjects = 378;
// A property that exists from first to last (inclusive).
constexpr unsigned int VersionRange(unsigned int first, unsigned int last)
{
    // The last version sits in the upper 16 bits and the first in the lower. For 103 to 347 this
    // gives 347 * 65536 + 103 = 22741095. A plain version such as 348 has zero upper bits, which
    // is how the properties without an end are declared.
    return (last << 16) | first;
}

// m_Type must stay the first member, because members are built in declaration order and the timer
// attaches itself to it.
struct AgentDataType {
    MetadataTagType m_Type{g_SnmpClientModule, "SnmpAgentData", 204, MetadataTagChannelActiveData(), nullptr,
                           SNMP_MSG_AGENT, AgentHelp, 0};
    CMetadataTagTimer m_ScanTimer{m_Type, 204, "ScanTimer", 1};
};

// The host text is what the agent's data points show as their source.
void PrintAgentDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    // Without a configuration nothing is printed.
    if (configuration == nullptr)
        return;
    out.WriteString(SnmpClientTagAgent::ReadSettings(*configuration).m_HostName);
}

// Agents read an OID address (kind 2) with no address flags.
bool AgentAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = 2;
    addressFlags = 0;
    return true;
}

// Describes the agent's properties, commands and callbacks to the platform. The order of members
// matters: the groups and m_Type are built first, since the properties below refer to them. The
// property names are also the keys that ReadSettings looks up, so a rename must be made in both
// places.
struct AgentType {
    CZVObjPropertyGroup m_GroupScan{g_SnmpClientModule, SNMP_MSG_GROUP_SCAN, 10, 0};
    CZVObjPropertyGroup m_GroupAgent{g_SnmpClientModule, SNMP_MSG_GROUP_AGENT, 11, 2};
    CZVObjPropertyGroup m_GroupCommunity{g_SnmpClientModule, SNMP_MSG_GROUP_COMMUNITY, 12, 0};
    CZVObjPropertyGroup m_GroupV3{g_SnmpClientModule, SNMP_MSG_GROUP_V3, 13, 2};
    MetadataTagType m_Type{g_SnmpClientModule, "SnmpAgent", 103, MetadataTagChannelActive(), &SnmpClientDriver(),
                           SNMP_MSG_AGENT, AgentHelp, 129};
    // The default is in milliseconds: 15000 is a scan every 15 seconds.
    CZVObjPropertyType m_ScanInterval{m_Type, "ScanInterval", 103, &m_GroupScan, SNMP_MSG_SCAN_INTERVAL, 1,
                                      CValue(15000LL, ET_TIME)};
    CZVObjPropertyType m_ScanOffset{m_Type, "ScanOffset", 103, &m_GroupScan, SNMP_MSG_SCAN_OFFSET, 1,
                                    CValue(0LL, ET_TIME)};
    CZVObjPropertyType m_HostName{m_Type, "HostName", 103, &m_GroupAgent, SNMP_MSG_HOST_NAME, 1041,
                                  CValue("", ET_WSTRING)};
    CZVObjPropertyType m_PortNumber{m_Type, "PortNumber", 103, &m_GroupAgent, SNMP_MSG_PORT_NUMBER, 1041,
                                    CValue("161", ET_WSTRING)};
    // The stored value is the position in this list: 0 for V1, 1 for V2c, 2 for V3. The conditions
    // below build on it, so "SnmpVersion < 2" covers V1 and V2c, and "SnmpVersion = 2" means V3.
    // Reordering the list would change the meaning of stored configurations.
    CZVObjPropertyTypeEnum m_SnmpVersion{m_Type, "SnmpVersion", 103, &m_GroupAgent, SNMP_MSG_SNMP_VERSION, 1025,
                                         ET_USINT, 3, SNMP_MSG_VERSION_V1, SNMP_MSG_VERSION_V2C, SNMP_MSG_VERSION_V3};
    // Holds the read community in versions 103 to 347. From 348 on ReadCommunity takes its place,
    // and UpgradeTag carries the text across.
    CZVObjPropertyType m_Password{m_Type,
                                  "Password",
                                  VersionRange(103, VersionReadCommunity - 1),
                                  &m_GroupCommunity,
                                  SNMP_MSG_READ_COMMUNITY,
                                  17,
                                  "SnmpVersion < 2",
                                  CValue("kestra", ET_STRING)};
    CZVObjPropertyType m_ReadCommunity{m_Type,         "ReadCommunity", VersionReadCommunity, &m_GroupCommunity,
                                       SNMP_MSG_READ_COMMUNITY, 17, "SnmpVersion < 2", CValue("kestra", ET_STRING)};
    CZVObjPropertyType m_V3UserName{m_Type, "V3UserName", VersionReadCommunity, &m_GroupV3, SNMP_MSG_V3_USER, 17,
                                    "SnmpVersion = 2", CValue("", ET_WSTRING)};
    CZVObjPropertyTypeEnum m_V3AuthProtocol{m_Type,
                                            "V3AuthProtocol",
                                            VersionReadCommunity,
                                            &m_GroupV3,
                                            SNMP_MSG_V3_AUTH_PROTOCOL,
                                            1,
                                            "SnmpVersion = 2",
                                            ET_USINT,
                                            3,
                                            SNMP_MSG_AUTH_NONE,
                                            SNMP_MSG_AUTH_MD5,
                                            SNMP_MSG_AUTH_SHA1};
    // Applies to V3 with an authentication protocol other than None, which is value 0 of
    // V3AuthProtocol.
    CZVObjPropertyTypePassword m_V3AuthPassword{m_Type,
                                                "V3AuthPassword",
                                                VersionReadCommunity,
                                                &m_GroupV3,
                                                SNMP_MSG_V3_AUTH_PASSWORD,
                                                1,
                                                "SnmpVersion = 2 AND V3AuthProtocol <> 0"};
    CZVObjPropertyType m_WriteCommunity{m_Type,         "WriteCommunity", VersionWriteCommunity, &m_GroupCommunity,
                                        SNMP_MSG_WRITE_COMMUNITY, 17, "SnmpVersion < 2", CValue("wombate", ET_STRING)};
    // The condition leaves out V1, for which GetPollBlockSize ignores this setting and uses 1.
    CZVObjPropertyType m_GetRequestMaxObjects{m_Type,
                                              "GetRequestMaxObjects",
                                              VersionMaxObjects,
                                              &m_GroupAgent,
                                              SNMP_MSG_GET_REQUEST_MAX,
                                              1,
                                              "SnmpVersion > 0",
                                              CValue(static_cast<unsigned short>(10))};
    // Fetching the runtime data type here builds it on demand, so the two types need no fixed
    // order of initialisation.
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, MetadataSnmpClientTagAgentData()};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), SnmpClientTagAgent::GetSizes,
                                         SnmpClientTagAgent::Create};
    CMetadataTagCommand m_Refresh{m_Type, "Refresh", SnmpClientTagAgent::RefreshRight, nullptr, nullptr,
                                  SNMP_MSG_CMD_REFRESH, 0};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintAgentDataSource};
    MetadataTagTypeShowMenuList m_ShowMenu{m_Type, IODataSource::AddTagDataPointShowMenu};
    MetadataTagTypeVersionChange m_VersionChange{m_Type, SnmpClientTagAgent::UpgradeTag};

    AgentType() { IODataSource::RegisterAddressMetadata(m_Type, AgentAddressMetadata); }
};

// Registers the agent when the library loads.
[[maybe_unused]] MetadataTagType const& g_AgentAtLoad = MetadataSnmpClientTagAgent();

} // namespace

MetadataTagType& MetadataSnmpClientTagAgentData()
{
    static AgentDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataSnmpClientTagAgent()
{
    // A local static is built on the first call, whichever caller comes first: the load-time
    // reference above or ReadSettings. Its constructor must not call this function again, as it
    // would re-enter its own initialisation.
    static AgentType type;
    return type.m_Type;
}

unsigned int SnmpClientTagAgent::GetConfigurationPartSize(unsigned int version)
{
    // Tested from newest to oldest, so the first match wins: version 360 fails the test for 378,
    // passes the one for 353 and gets 66. The step from 66 to 68 is the two bytes of the 16-bit
    // GetRequestMaxObjects.
    if (version >= VersionMaxObjects)
        return 68;
    if (version >= VersionWriteCommunity)
        return 66;
    if (version >= VersionReadCommunity)
        return 58;
    return 41;
}

void SnmpClientTagAgent::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) +
                        GetConfigurationPartSize(version);
    // The agent's own part of the data follows the channel's. SyncTagDatabaseFromLocalCache writes
    // the timer state at exactly that offset.
    dataSize = GetTagChannelActiveDataSize() + DataPartSize;
}

CBaseTag* SnmpClientTagAgent::Create(TagCreationContext& context)
{
    return new SnmpClientTagAgent(context);
}

SnmpClientTagAgent::Settings SnmpClientTagAgent::ReadSettings(TagConfiguration const& configuration)
{
    // Fields are looked up by name through the metadata, and the numeric ones carry a fallback
    // passed beside the name.
    TagConfigurationFields const fields(configuration, MetadataSnmpClientTagAgent());
    Settings settings;
    settings.m_ScanIntervalMS = fields.Number<int64_t>("ScanInterval", settings.m_ScanIntervalMS);
    settings.m_ScanOffsetMS = fields.Number<int64_t>("ScanOffset", 0);
    settings.m_HostName = fields.Text("HostName");
    settings.m_PortNumber = fields.Text("PortNumber");
    settings.m_Params.Version = fields.Number<uint8_t>("SnmpVersion", 0);
    // Versions before 348 know the read community as Password, so the configuration's own version
    // picks the name.
    settings.m_Params.ReadCommunity =
        fields.Text(configuration.GetVersion() >= VersionReadCommunity ? "ReadCommunity" : "Password");
    settings.m_Params.UserName = fields.Text("V3UserName");
    settings.m_Params.AuthMethod = static_cast<SnmpV3AuthMethod>(fields.Number<uint8_t>("V3AuthProtocol", 0));
    std::string const password = fields.Text("V3AuthPassword");
    // The password is stored as Base64 text. An empty text is not decoded, and AuthPassword keeps
    // its initial state.
    if (!password.empty())
        settings.m_Params.AuthPassword.SetFromBase64String(password);
    settings.m_Params.WriteCommunity = fields.Text("WriteCommunity");
    settings.m_GetRequestMaxObjects = fields.Number<uint16_t>("GetRequestMaxObjects", DefaultGetRequestMaxObjects);
    return settings;
}

void SnmpClientTagAgent::UpgradeTag(CTagUpgradeContext& context)
{
    // Acts only when the upgrade crosses version 348. Going from 340 to 353 copies the community,
    // while 350 to 378 returns here because ReadCommunity already exists.
    if (context.GetOldVersion() >= VersionReadCommunity || context.GetNewVersion() < VersionReadCommunity)
        return;
    CZVObject* tag = context.GetObject();
    if (tag == nullptr)
        return;
    std::string community;
    // The old value is read under the old version, where Password is still defined, and written
    // under the new one, where ReadCommunity is.
    tag->GetPropertyValue(context.GetOldVersion(), "Password", community);
    // Setting a property needs an error log. This one collects into a local list that is dropped
    // on return.
    COutputLogToRawList discarded;
    CErrorLog errors(&discarded);
    tag->SetConfigurationProperty(context.GetNewVersion(), ErrorLocationNull(), "ReadCommunity",
                                  CValue(community.c_str(), ET_STRING), errors);
}

SnmpClientTagAgent::SnmpClientTagAgent(TagCreationContext& context)
    : CBaseTagChannelActive(context), m_ScanTimer(this), m_pDataBlock(context.m_pData)
{
    CreateActiveChannelTask(context.m_pDriverInstance);
    AddTagTimer(m_ScanTimer);
}

SnmpClientTagAgent::~SnmpClientTagAgent() = default;

MetadataTagType const& SnmpClientTagAgent::GetMetadataTagType() const
{
    return MetadataSnmpClientTagAgent();
}

// Applies a new configuration. The settings are read before the timer and the protocol, which both
// take their values from m_Settings.
void SnmpClientTagAgent::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    m_Settings = ReadSettings(configuration);
    m_ScanTimer.ChangeTimerConfiguration(m_Settings.m_ScanIntervalMS, m_Settings.m_ScanOffsetMS);
    // The timer state is copied and flagged here. SyncTagDatabaseFromLocalCache writes it out
    // later.
    m_TimerState = m_ScanTimer.GetTimerState();
    m_bTimerStateChanged = true;
    CChannelTaskActive* task = GetActiveChannelTask();
    if (task == nullptr)
        return;
    // The socket and protocol are created only while the channel task is not running. With a
    // running task the present handler stays, and just the protocol parameters below are replaced.
    if (!IsChannelTaskRunning()) {
        auto* io = new ChannelIOSocketUDPConnected(task, m_Settings.m_HostName, m_Settings.m_PortNumber);
        io->SetCommProtocol(new CommProtocolSNMP(io, io, m_Settings.m_HostName,
                                                 GetCollection().IsDriverLogLevelVerbose(DriverLogProtocol), nullptr,
                                                 GetCollection().GetPasswordMasterKey()));
        SetIOHandler(io, m_Settings.m_HostName);
    }
    // Runs for a new handler as well as an existing one. A protocol created just above gets its
    // version and credentials here, so this step must come after SetIOHandler.
    if (ChannelIO* io = task->GetIOHandler())
        if (auto* protocol = dynamic_cast<CommProtocolSNMP*>(io->GetCommProtocol()))
            protocol->SetProtocolParams(m_Settings.m_Params);
}

bool SnmpClientTagAgent::IsAgentOnline() const
{
    CChannelTaskActive const* task = GetActiveChannelTask();
    return task != nullptr && task->GetChannelState() == ChannelStateOnline;
}

// Returns true when the command is finished and false when a queued transaction will complete it
// later. Commands other than Refresh go to the base class.
bool SnmpClientTagAgent::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (!request->IsFunction("Refresh"))
        return CBaseTagChannelActive::ExecuteTagCommand(request);
    if (!request->CheckUserRight(RefreshRight))
        return true;
    if (!IsChannelTaskRunning()) {
        request->SetCompletionCode(TagCompletionNotRunning);
        return true;
    }
    // A manual refresh counts as a scan event, so the changed timer state is flagged for saving
    // too.
    m_ScanTimer.IncrementEventCount();
    m_TimerState = m_ScanTimer.GetTimerState();
    m_bTimerStateChanged = true;
    // The result is inverted: BeginPollTransaction returns true for a queued poll, which means the
    // command is still pending.
    return !BeginPollTransaction(request, PriorityRefresh);
}

unsigned int SnmpClientTagAgent::GetPollBlockSize(Settings const& settings)
{
    // An SNMP V1 agent answers a request with one unreadable object with an error for the whole
    // request. Asking for one object at a time keeps the values of the others. For V2c and V3 the
    // configured maximum applies, 10 by default.
    return settings.m_Params.Version == 0 ? 1 : settings.m_GetRequestMaxObjects;
}

// Builds a read of the registered OIDs and queues it. The request is the waiting Refresh command,
// or null for polls started by the timer or by a new connection. Returns false if there was
// nothing to queue.
bool SnmpClientTagAgent::BeginPollTransaction(TaskQueueReqTagCommand* request, int priority)
{
    auto transaction = std::make_unique<SnmpTransGetRequest>(GetCollection(), GetIdentification(),
                                                             GetPollBlockSize(m_Settings), request);
    for (DEREncodedOID const& oid : GetDataPointOIDs())
        transaction->AddOID(oid);
    if (transaction->GetValueMap().IsEmpty()) {
        // Nothing to read: done at once, without a request. Deleting the
        // transaction completes the command with its code.
        transaction->SetCompletionCodeSuccess();
        CZVScopedLock const lock(GetIODataSourceLock());
        // The empty map replaces the cached one, so values of data points removed since the last
        // poll do not linger.
        m_ValueMap.Swap(transaction->GetValueMap());
        return false;
    }
    // Ownership passes to the queue. The transaction comes back in OnTransactionComplete.
    AddTransactionToChannelTaskTransactionQueue(transaction.release(), priority);
    return true;
}

// Takes the results of polls and writes into the cache. The casts tell the two kinds apart, and
// another kind of transaction is ignored.
void SnmpClientTagAgent::OnTransactionComplete(CChannelTrans* transaction)
{
    if (auto* read = dynamic_cast<SnmpTransGetRequest*>(transaction)) {
        // A Report fails the poll with the objects' errors in the map; a poll
        // that got no answer leaves every object offline.
        if (!read->IsSuccess() && read->GetCompletionCode() != TagCompletionReplyFormatError) {
            for (auto& [oid, entry] : read->GetValueMap().GetValues()) {
                entry.m_Quality = OfflineQuality;
                entry.m_ErrorCode = CSnmpError::ErrorAgentOffline;
                entry.m_ErrorSubCode = 0;
            }
        }
        // The data points read the map on their own tasks, under this lock.
        CZVScopedLock const lock(GetIODataSourceLock());
        // Must come before the swap, while m_ValueMap is still the previous poll's map. Afterwards
        // the two names stand for each other's contents, and the types known so far would be on
        // the wrong side.
        read->GetValueMap().KeepWireTypes(m_ValueMap);
        m_ValueMap.Swap(read->GetValueMap());
        UpdateDataPoints();
        return;
    }
    if (auto* write = dynamic_cast<SnmpTransWrite*>(transaction)) {
        // A failed write leaves the cached value as it was.
        if (!write->IsSuccess())
            return;
        CZVScopedLock const lock(GetIODataSourceLock());
        // The object keeps the type it was read as.
        m_ValueMap.Add(write->GetOID()).SetValue(write->GetValue());
        UpdateDataPoints();
    }
}

void SnmpClientTagAgent::UpdateDataPoints()
{
    // OnTransactionComplete already holds this lock when it calls here, so the code relies on a
    // lock that the same thread may take again.
    CZVScopedLock const lock(GetIODataSourceLock());
    UpdateTagsAfterGoodScan();
}

void SnmpClientTagAgent::OnChannelConnected()
{
    CBaseTagChannelActive::OnChannelConnected();
    PrintLog(DriverLogChannelEvents, "Channel is now connected");
    // With a scan interval of 0 a new connection starts no poll. Refresh still reads the agent on
    // demand.
    if (m_Settings.m_ScanIntervalMS != 0)
        BeginPollTransaction(nullptr, PriorityConnected);
}

void SnmpClientTagAgent::OnChannelDisconnected()
{
    CBaseTagChannelActive::OnChannelDisconnected();
    PrintLog(DriverLogChannelEvents, "Channel is not or is no longer connected");
    CZVScopedLock const lock(GetIODataSourceLock());
    // The data points are marked offline at once, with one common timestamp. The cached map is
    // kept, but IOReadVMValue does not consult it while the agent is offline.
    UpdateTagQuality(OfflineQuality, CZVTimestamp::UTCNow());
}

void SnmpClientTagAgent::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTagChannelActive::GetTagStatusReport(report);
    ZVTimerStatus const timer = m_ScanTimer.GetTimerState();
    // The settings hold milliseconds, and the factor converts them to the unit of CZVTimeInterval.
    report.AddTimerStatus(nullptr, "Scan Timer", CZVTimeInterval(m_Settings.m_ScanIntervalMS * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_Settings.m_ScanOffsetMS * CZVTimeInterval::Millisecond), &timer);
}

void SnmpClientTagAgent::SyncTagDatabaseFromLocalCache()
{
    CBaseTagChannelActive::SyncTagDatabaseFromLocalCache();
    // Writes only after a change, and only if the tag has a data block.
    if (m_pDataBlock == nullptr || !m_bTimerStateChanged)
        return;
    uint8_t bytes[DataPartSize];
    // The state is stored as raw bytes. A change in the size of ZVTimerStatus stops the build here
    // instead of shifting the stored layout.
    static_assert(sizeof(ZVTimerStatus) == DataPartSize);
    std::memcpy(bytes, &m_TimerState, sizeof bytes);
    m_pDataBlock->UpdateData(GetTagChannelActiveDataSize(), bytes, sizeof bytes);
    m_bTimerStateChanged = false;
}

void SnmpClientTagAgent::OnTimeout(CTimerEntry*, CZVTimestamp const&, int)
{
    // The timer state is recorded even when the agent is offline; only the poll is skipped then.
    m_TimerState = m_ScanTimer.GetTimerState();
    m_bTimerStateChanged = true;
    if (IsAgentOnline())
        BeginPollTransaction(nullptr, PriorityScan);
}

// Returns copies made under the lock, so the caller can build its request after the lock is
// released. Data points without a usable OID are left out, and two data points with the same OID
// yield it twice.
std::vector<DEREncodedOID> SnmpClientTagAgent::GetDataPointOIDs() const
{
    std::vector<DEREncodedOID> oids;
    CZVScopedLock const lock(GetIODataSourceLock());
    for (CBaseTagDataPoint const* dataPoint : m_DataPoints)
        if (DEREncodedOID const* oid = FindOID(dataPoint))
            oids.push_back(*oid);
    return oids;
}

DEREncodedOID const* SnmpClientTagAgent::FindOID(CBaseTagDataPoint const* dataPoint) const
{
    auto const* address = dynamic_cast<DataAddressOID const*>(GetDataAddress(dataPoint));
    // Null stands for a missing address, one of another kind, or an empty OID. Otherwise the
    // pointer leads into the data point's own address and is valid only as long as that address
    // is.
    return address == nullptr || address->GetOID().IsEmpty() ? nullptr : &address->GetOID();
}

DataAddress* SnmpClientTagAgent::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    auto address = std::make_unique<DataAddressOID>();
    TextInputZVString in(text, "ObjectIdentifier");
    // On success the caller receives the raw pointer. If the text does not parse, the address is
    // freed here and null is returned.
    return address->ParseAddress(in) ? address.release() : nullptr;
}

int SnmpClientTagAgent::GetIOItemNameValidationType(CBaseTagDataPoint const*) const
{
    // Item names are checked as object identifiers.
    return 2;
}

char const* SnmpClientTagAgent::TranslateTagConfigurationErrorCode(int code) const
{
    // Codes below ErrorPDUStatus belong to the base class. That code and those above it are
    // translated as SNMP errors, so new SNMP codes must not be numbered below it.
    if (code < CSnmpError::ErrorPDUStatus)
        return IODataSourceVMValue::TranslateTagConfigurationErrorCode(code);
    return CSnmpError::TranslateSNMPErrorCode(code);
}

// Answers a data point from the cache without any network traffic. The checks run in order: agent
// offline, no entry for the OID, then the entry's own error. The value is assigned only if none
// applies. The entry belongs to m_ValueMap and must not be used across a swap by a finished poll.
int SnmpClientTagAgent::IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts)
{
    // Set first, so failed reads carry a time too. It is the time of this read, not of the poll
    // that fetched the value.
    vqts.m_Timestamp = CZVTimestamp::UTCNow();
    if (!IsAgentOnline()) {
        vqts.m_Quality = OfflineQuality;
        vqts.m_Status = CSnmpError::ErrorAgentOffline;
        return CSnmpError::ErrorAgentOffline;
    }
    DEREncodedOID const* oid = FindOID(dataPoint);
    CSnmpValueMap::TagValue const* entry = oid == nullptr ? nullptr : m_ValueMap.Find(*oid);
    if (entry == nullptr) {
        vqts.m_Quality = CSnmpValueMap::ErrorQuality;
        vqts.m_Status = ReadNoAddress;
        return ReadNoAddress;
    }
    vqts.m_Quality = entry->m_Quality;
    vqts.m_Status = entry->m_ErrorCode;
    if (entry->m_ErrorCode != 0)
        return entry->m_ErrorCode;
    value = entry->m_Value;
    vqts.m_Value = entry->m_Value;
    return ReadOk;
}

// Starts a write to the agent. Returns true if the request is finished, here always with an error,
// and false once a transaction is queued that will complete it.
bool SnmpClientTagAgent::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value,
                                        TaskQueueReqTagCommand* request)
{
    if (!IsAgentOnline()) {
        // As a read of the agent reports it: no communication.
        request->LogError(g_SnmpClientModule, SNMP_MSG_AGENT_OFFLINE);
        request->SetCompletionCode(TagCompletionCommunicationFailure);
        return true;
    }
    DEREncodedOID const* oid = FindOID(dataPoint);
    if (oid == nullptr) {
        request->LogError(g_SnmpClientModule, SNMP_MSG_INVALID_OID);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    SnmpValueCodec::WireType objectType;
    {
        // The type from the last read is copied out under the lock, since a finished poll may
        // replace the entry once the lock is released. It is passed on so the value can be encoded
        // to suit the object.
        CZVScopedLock const lock(GetIODataSourceLock());
        if (CSnmpValueMap::TagValue const* entry = m_ValueMap.Find(*oid))
            objectType = entry->m_WireType;
    }
    auto transaction =
        std::make_unique<SnmpTransWrite>(GetCollection(), GetIdentification(), request, *oid, value, objectType);
    // A value that cannot be encoded is rejected before anything is sent. The transaction was not
    // queued, so it is failed here and freed on return.
    if (!transaction->IsEncoded()) {
        request->LogError(g_SnmpClientModule, SNMP_MSG_CANNOT_WRITE_TYPE, CValueType::GetTypeName(value.GetType(), false));
        request->SetCompletionCode(TagCompletionFailed);
        transaction->FailTransaction(TagCompletionFailed, std::string());
        return true;
    }
    AddTransactionToChannelTaskTransactionQueue(transaction.release(), PriorityWrite);
    return false;
}

// Registers a data point for polling; adding the same one twice has no further effect. A new OID
// has no entry in m_ValueMap until a poll or a successful write brings one.
void SnmpClientTagAgent::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        if (std::find(m_DataPoints.begin(), m_DataPoints.end(), dataPoint) == m_DataPoints.end())
            m_DataPoints.push_back(dataPoint);
    }
    // Called after the inner scope has released the lock, so the data point updates itself without
    // this method holding the list.
    dataPoint->UpdateValueFromDataSource(false);
}

void SnmpClientTagAgent::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // The list does not own its data points. Erasing the pointer keeps GetDataPointOIDs from
    // following it later, and a data point that is not listed changes nothing.
    m_DataPoints.erase(std::remove(m_DataPoints.begin(), m_DataPoints.end(), dataPoint), m_DataPoints.end());
}
