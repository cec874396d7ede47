/*
 * Finds a BACnet device by its instance number, learns its services, identity and objects, and
 * reads its tags on a scan timer. Discovery is a chain of transactions: OnTransactionComplete
 * takes each result and queues the next step, from Who-Is over the supported services and the
 * device query to the check that puts the device on line. The object list is read only when the
 * cached one is out of date. m_Info collects the results, with its writes made under m_InfoMutex,
 * and m_bFound decides whether the next check searches again. The data source resolves I/O tags
 * against m_Objects, which a tag file keeps between runs.
 */
#include "BACnetTagDevice.h"

#include "BACnetDriver.h"
#include "BACnetModule.h"
#include "BACnetTagChannel.h"
#include "BACnetTransactions.h"
#include "ChannelTransactionQueue.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVTimeInterval.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned int BACnetDeviceVersion = 378;
constexpr unsigned int BACnetDeviceDataVersion = 100;
char const* const BACnetDeviceHelp = "/drivers/bacnet/bacnet-tag-device.html";
// The tag file's flags as the tag database takes them.
constexpr unsigned int ObjectListFileFlags = 16;
// Device states of the discovery.
constexpr int BACnetStateNotFound = PLCDeviceStateNotChecked;
// Borrowed from the kit's states like the one above, so code that looks at the device state sees a
// value of the kit and not a separate BACnet one.
constexpr int BACnetStateQueryFailed = PLCDeviceStateWaitForConnection;

CValue BACnetDeviceMilliseconds(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

void BACnetDevicePrintDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    TagConfigurationFields const fields(*configuration, MetadataBACnetDevice());
    // Instance 1234 gives "Device 1234, ", and the base class then adds the channel's part. A
    // configuration without the field prints 0.
    out.Print("Device %u, ", fields.Number<uint32_t>("DeviceInstance", 0));
    BaseTagPLCDevice::GetChannelDataSourceText(fields.GetLayout(), *configuration, out);
}

bool BACnetDeviceAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t&)
{
    // The kind is the same for every device, so the configuration is not consulted and the last
    // argument stays as the caller set it.
    addressKind = BACnetTagDevice::DataSourceAddressKind;
    return true;
}

struct BACnetDeviceDataType {
    MetadataTagType m_Type{g_DriverBACnetModule,     "BACnetDeviceData", BACnetDeviceDataVersion,
                           MetadataTagPLCDeviceData(), nullptr,           BACNET_MSG_DEVICE,
                           BACnetDeviceHelp,           0};
    // The timer's data lies behind this string in the data block. SyncTagDatabaseFromLocalCache
    // uses the same size constant, so changing it moves both sides together.
    CZVObjPropertyType m_Address{m_Type,
                                 "DestinationAddress",
                                 BACnetDeviceDataVersion,
                                 &g_PropGroupData,
                                 BACNET_MSG_DESTINATION_ADDRESS,
                                 0xC,
                                 ET_STRING,
                                 static_cast<int>(BACnetTagDevice::AddressTextSize)};
    CMetadataTagTimer m_ScanTimer{m_Type, BACnetDeviceDataVersion, "TagScanTimer", 1};
};

// Members are built in the order they are declared, so m_Type has to stay ahead of the members
// that attach themselves to it.
struct BACnetDeviceType {
    // The body runs after all members are built, so m_Type is complete when it is registered,
    // although it is declared further down.
    BACnetDeviceType() { IODataSource::RegisterAddressMetadata(m_Type, BACnetDeviceAddressMetadata); }

    MetadataTagType m_Type{g_DriverBACnetModule, "BACnetDevice",    BACnetDeviceVersion, MetadataTagPLCDevice(),
                           &BACnetDriver(),      BACNET_MSG_DEVICE, BACnetDeviceHelp,    0x83};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14), BACnetTagDevice::GetSizes,
                                         BACnetTagDevice::Create};
    // Refers to the abstract channel type, not to the IP channel. AttachToParent matches this by
    // casting to BACnetTagChannel.
    CZVObjPropertyTypeRef m_Channel{m_Type,           "Channel", BACnetDeviceVersion,     &g_PropGroupProperties,
                                    BACNET_MSG_CHANNEL, 0x201,   &MetadataBACnetChannel()};
    CZVObjPropertyType m_Instance{m_Type,
                                  "DeviceInstance",
                                  BACnetDeviceVersion,
                                  &g_PropGroupProperties,
                                  BACNET_MSG_DEVICE_INSTANCE,
                                  0x401,
                                  CValue(0u, ET_UDINT)};
    // An interval of 0 switches the scan off; ConfigureScanTimer tests for it.
    CZVObjPropertyType m_ScanInterval{m_Type,
                                      "TagScanInterval",
                                      BACnetDeviceVersion,
                                      &g_PropGroupProperties,
                                      BACNET_MSG_TAG_SCAN_INTERVAL,
                                      0x1,
                                      BACnetDeviceMilliseconds(BACnetTagDevice::DefaultTagScanIntervalMs)};
    CZVObjPropertyType m_ScanOffset{m_Type,
                                    "TagScanOffset",
                                    BACnetDeviceVersion,
                                    &g_PropGroupProperties,
                                    BACNET_MSG_TAG_SCAN_OFFSET,
                                    0x1,
                                    BACnetDeviceMilliseconds(0)};
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, MetadataBACnetDeviceData()};
    MetadataTagTypeDataSource m_DataSource{m_Type, BACnetDevicePrintDataSource};
    // InitialiseTagsAfterLoadState reads the list from this file and OnQueryObjectsComplete writes
    // it, both by the same name constant.
    CMetadataTagFile m_ObjectList{m_Type,           BACnetTagDevice::ObjectListFile, 2, BACnetDeviceVersion,
                                  ObjectListFileFlags, BACNET_MSG_OBJECT_LIST};
    // ExecuteTagCommand recognises the command by this name, so the two texts must stay equal.
    CMetadataTagCommand m_Refresh{m_Type, "Refresh", 0, nullptr, nullptr, BACNET_MSG_REFRESH, 0};
};

// Registers the device when the library loads.
[[maybe_unused]] MetadataTagType const& g_BACnetDeviceAtLoad = MetadataBACnetDevice();

// The device information and object list go to the driver log line by line.
class BACnetDeviceLogLines : public COutputLog {
public:
    BACnetDeviceLogLines(CBaseTag& tag, int level) : m_Tag(tag), m_Level(level) {}
    // Lines already in the driver log are not taken back.
    void Clear() override {}
    void AppendMessage(LogType, int, char const* text, unsigned length) override
    {
        // The text comes with a length and need not end in a null character, hence the precision
        // in the format.
        m_Tag.PrintLog(m_Level, "%.*s", static_cast<int>(length), text);
    }

private:
    CBaseTag& m_Tag;
    int m_Level;
};

} // namespace

MetadataTagType& MetadataBACnetDeviceData()
{
    static BACnetDeviceDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataBACnetDevice()
{
    // Built on the first call, so other source files can ask for the type while the library loads,
    // in any order of initialisation.
    static BACnetDeviceType type;
    return type.m_Type;
}

// The tag files and the data block come from the context and may be null; each use below tests for
// that. The data source receives a reference to a device that is still being built.
BACnetTagDevice::BACnetTagDevice(TagCreationContext& context)
    : BaseTagPLCDevice(context), m_pTagFiles(context.m_pTagFiles), m_ScanTimer(this), m_pData(context.m_pData),
      m_pDataSource(std::make_unique<BACnetIODataSource>(*this))
{
}

BACnetTagDevice::~BACnetTagDevice() = default;

void BACnetTagDevice::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's device size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetPLCDeviceConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
    // This class's part follows the kit's, which is why SyncTagDatabaseFromLocalCache writes at
    // GetPLCDeviceDataSize().
    dataSize = GetPLCDeviceDataSize() + DataPartSize;
}

CBaseTag* BACnetTagDevice::Create(TagCreationContext& context)
{
    return new BACnetTagDevice(context);
}

std::string BACnetTagDevice::PrintDestinationAddress(BACnetDeviceAddress const& address)
{
    char text[AddressTextSize + 1];
    // The buffer has one byte more than the longest text, for the terminator. The reported length
    // is cut to AddressTextSize, so a length larger than the buffer cannot make the string read
    // past its end.
    unsigned const length = address.PrintDeviceAddress(text, sizeof text);
    return std::string(text, std::min<unsigned>(length, AddressTextSize));
}

MetadataTagType const& BACnetTagDevice::GetMetadataTagType() const
{
    return MetadataBACnetDevice();
}

void BACnetTagDevice::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    BaseTagPLCDevice::ChangeConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataBACnetDevice());
    uint32_t const instance = fields.Number<uint32_t>("DeviceInstance", 0);
    // Another device: found again from the start.
    if (instance != m_DeviceInstance)
        m_bFound = false;
    // Stored only after the comparison above. With m_bFound cleared, the next check sends a Who-Is
    // instead of asking at the old device's address; an unchanged instance keeps the known
    // address.
    m_DeviceInstance = instance;
    m_ScanIntervalMs = fields.Int64("TagScanInterval");
    m_ScanOffsetMs = fields.Int64("TagScanOffset");
    ConfigureScanTimer();
}

// Called for a new configuration and for a change of the in-service state, since the timer depends
// on both.
void BACnetTagDevice::ConfigureScanTimer()
{
    AddTagTimer(m_ScanTimer);
    // The scan runs only in service and with an interval above 0. Otherwise the timer is disabled
    // but still receives the interval and offset.
    m_ScanTimer.ChangeTimerConfiguration(IsInService() && m_ScanIntervalMs > 0, m_ScanIntervalMs, m_ScanOffsetMs);
    RefreshTimerStatus();
}

void BACnetTagDevice::RefreshTimerStatus()
{
    // Only a copy is taken here; the next SyncTagDatabaseFromLocalCache writes it to the tag
    // database.
    m_ScanTimerStatus = m_ScanTimer.GetTimerState();
    m_bDataChanged = true;
}

bool BACnetTagDevice::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // A parent that is not a BACnet channel gives null, and SetDeviceChannel decides whether that
    // is accepted.
    auto* channel = dynamic_cast<BACnetTagChannel*>(parent);
    if (!SetDeviceChannel(name, channel))
        return false;
    // Has to be set before the check is started, because CreateCommCheckTransaction returns null
    // as long as there is no channel.
    m_pBACnetChannel = channel;
    BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Attach to parent");
    return true;
}

void BACnetTagDevice::RemoveFromParent(TagConfigChangeReason reason)
{
    // The order matters. With the pointer cleared first, a completion that still arrives queues no
    // further discovery step. The reads are cancelled before the base class detaches the device,
    // and the data source gets the quality last, when the base class has settled it.
    m_pBACnetChannel = nullptr;
    m_pDataSource->CancelIODataSourceReadTransactions();
    BaseTagPLCDevice::RemoveFromParent(reason);
    m_pDataSource->UpdateTagQuality(GetDeviceQuality());
}

void BACnetTagDevice::OnChangeInServiceState(bool inService)
{
    // The base class goes first, so that IsInService gives the new state when ConfigureScanTimer
    // asks for it.
    BaseTagPLCDevice::OnChangeInServiceState(inService);
    ConfigureScanTimer();
}

void BACnetTagDevice::GetTagStatusReport(CTagStatusReport& report) const
{
    BaseTagPLCDevice::GetTagStatusReport(report);
    report.AddZVString("BACnet Address", m_AddressText);
    // Read from the timer directly, so the report does not depend on when the cached status was
    // last refreshed.
    ZVTimerStatus const state = m_ScanTimer.GetTimerState();
    report.AddTimerStatus(nullptr, "Data Point Tag Scan", CZVTimeInterval(m_ScanIntervalMs * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_ScanOffsetMs * CZVTimeInterval::Millisecond), &state);
}

// True means the command is finished, false that it stays open. If three reads are started for a
// Refresh, the result is false and the request waits for them; if none is started, it is done at
// once.
bool BACnetTagDevice::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (!request->IsFunction("Refresh"))
        return BaseTagPLCDevice::ExecuteTagCommand(request);
    // A user without the right ends the command here, as does a device that cannot process it; no
    // read is started in either case.
    if (!request->CheckUserRight(RefreshRight))
        return true;
    if (!CanProcessTagCommand(request))
        return true;
    // Nothing to read: done now; otherwise the read completes the command.
    return m_pDataSource->StartIODataSourceReadTransactions(request) == 0;
}

IODataSource* BACnetTagDevice::GetIODataSource()
{
    return m_pDataSource.get();
}

unsigned int BACnetTagDevice::GetProtocolOverheadEstimate()
{
    return 0;
}

BACnetDeviceInformation BACnetTagDevice::GetBACnetDeviceInformation() const
{
    // The caller gets a copy made under the lock and can go on using it while discovery writes new
    // values.
    std::lock_guard<std::mutex> lock(m_InfoMutex);
    return m_Info;
}

// The counter belongs to the channel, so devices on the same channel draw their invoke ids from
// one sequence. It is null while the device is not attached, and the pointer must not be kept
// beyond the attachment.
BACnetInvokeIDCounter* BACnetTagDevice::GetBACnetInvokeIDCounter()
{
    return m_pBACnetChannel != nullptr ? &m_pBACnetChannel->GetInvokeIDCounter() : nullptr;
}

void BACnetTagDevice::QueueBACnetTransaction(CChannelTrans* transaction, int priority)
{
    AddTransaction(transaction, priority);
}

bool BACnetTagDevice::CancelBACnetTransaction(CChannelTrans* transaction)
{
    ChannelTransactionQueue* queue = GetTransactionQueue();
    // False also when there is no queue, so a caller cannot take the transaction as cancelled in
    // that case.
    return queue != nullptr && queue->CancelTransaction(transaction);
}

// --- discovery -------------------------------------------------------------------------

CChannelTrans* BACnetTagDevice::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool)
{
    if (m_pBACnetChannel == nullptr)
        return nullptr;
    if (m_bFound)
        return new BACnetTransCSRDeviceCommCheck(GetTransactionHost(), GetIdentification(), request, m_Info,
                                                 m_pBACnetChannel->GetInvokeIDCounter(), m_DeviceInstance);
    BACnetConnectionInformation const& connection = m_pBACnetChannel->GetConnectionInfo();
    // Tested only before a search, because the Who-Is is built from the connection data, which
    // says where broadcasts go.
    if (!connection.IsConfigured()) {
        SetDeviceState(PLCDeviceStateConfigError, PLCDeviceQualityConfigError,
                       "The BACnetNetwork is not configured correctly on the channel");
        // Follows SetDeviceState, since it passes the quality just set on to the I/O tags.
        GoOffline();
        return nullptr;
    }
    return new BACnetTransUSRWhoIs(GetTransactionHost(), GetIdentification(), request, connection,
                                   m_DeviceInstance);
}

// A transaction need not carry a request, and a request need not be a tag command; null stands for
// both cases. Each discovery step hands the result to the next one, so a command that started the
// search stays tied to it.
TaskQueueReqTagCommand* BACnetTagDevice::CommandOf(CChannelTrans* transaction) const
{
    auto* associated = dynamic_cast<ChannelTransAssociatedWithTaskQueueReq*>(transaction);
    return associated != nullptr ? dynamic_cast<TaskQueueReqTagCommand*>(associated->GetTaskQueueReq()) : nullptr;
}

void BACnetTagDevice::QueueDiscoveryStep(CChannelTrans* transaction)
{
    AddTransaction(transaction, PriorityDiscovery);
}

// State and quality must be set before the call, because the data source is given whatever
// GetDeviceQuality returns at this moment.
void BACnetTagDevice::GoOffline()
{
    DeviceNowOffline();
    // The kit tells only a grouped-register source; the BACnet source keeps
    // its last values with the device's quality.
    m_pDataSource->UpdateTagQuality(GetDeviceQuality());
}

// Leaves m_bFound alone. FailQuery clears it first, for failures that come after the device was
// found.
void BACnetTagDevice::FailDiscovery(int state, uint16_t quality, std::string const& text)
{
    SetDeviceState(state, quality, text);
    GoOffline();
}

void BACnetTagDevice::FailQuery(CChannelTrans const& transaction)
{
    // Found again from the start at the next check.
    m_bFound = false;
    // A device that does not answer is a communication failure; one that
    // answers with an error, a device that is not set up as expected.
    uint8_t const code = transaction.GetCompletionCode();
    if (code == TagCompletionNoResponse || code == TagCompletionCommunicationFailure)
        FailDiscovery(PLCDeviceStateCommFailed, PLCDeviceQualityCommFailure, transaction.GetErrorText());
    else
        FailDiscovery(BACnetStateQueryFailed, PLCDeviceQualityConfigError, transaction.GetErrorText());
}

// Each discovery step is recognised by its class, and its success queues the next one. The channel
// can be gone by the time a result arrives, since RemoveFromParent clears the pointer, so the
// steps that queue another transaction test it first.
void BACnetTagDevice::OnTransactionComplete(CChannelTrans* transaction)
{
    // Reads of the data source end here and have no part in the discovery or the device state.
    if (m_pDataSource->ProcessIODataSourceCompletedTransaction(transaction))
        return;
    // The state is decided here, not by the kit.
    TakeCompletedCommCheck(transaction);
    if (auto* whoIs = dynamic_cast<BACnetTransUSRWhoIs*>(transaction)) {
        OnWhoIsComplete(*whoIs);
    } else if (auto* services = dynamic_cast<BACnetTransCSRReadSupportedServices*>(transaction)) {
        if (!services->IsSuccess()) {
            // Found again from the start: a device checked only by its
            // system-status would run on defaults, its objects never read.
            FailQuery(*services);
        } else if (m_pBACnetChannel != nullptr) {
            {
                // The lock covers just the two writes and is released before the next transaction
                // is built.
                std::lock_guard<std::mutex> lock(m_InfoMutex);
                m_Info.SetSupportsReadPropertyMultiple(services->SupportsReadPropertyMultiple());
                m_Info.SetSupportsReadRange(services->SupportsReadRange());
            }
            // Must come after the block above, because the query is built from m_Info with the
            // service flags just learned.
            QueueDiscoveryStep(new BACnetTransCSRQueryDevice(GetTransactionHost(), GetIdentification(),
                                                             CommandOf(transaction), m_Info,
                                                             m_pBACnetChannel->GetInvokeIDCounter(),
                                                             m_DeviceInstance));
        }
    } else if (auto* query = dynamic_cast<BACnetTransCSRQueryDevice*>(transaction)) {
        OnQueryDeviceComplete(*query);
    } else if (auto* objects = dynamic_cast<BACnetTransCSRQueryObjects*>(transaction)) {
        OnQueryObjectsComplete(*objects);
    } else if (auto* properties = dynamic_cast<BACnetTransCSRQueryProperties*>(transaction)) {
        // The properties are only counted for the log. A failure is passed over, and the device
        // state does not change.
        if (properties->IsSuccess())
            PrintLog(DriverLogTransactions, "Device property list: %u properties",
                     static_cast<unsigned>(properties->GetProperties().size()));
    } else if (dynamic_cast<BACnetTransCSRDeviceCommCheck*>(transaction) != nullptr) {
        // Both the discovery and every later check of a found device end here. A single failed
        // check sends the device off line and back to the search.
        if (transaction->IsSuccess()) {
            DeviceNowOnline();
        } else {
            FailQuery(*transaction);
        }
    } else {
        BaseTagPLCDevice::OnTransactionComplete(transaction);
    }
}

void BACnetTagDevice::OnWhoIsComplete(BACnetTransUSRWhoIs& whoIs)
{
    if (!whoIs.IsSuccess()) {
        // A Who-Is is sent only while m_bFound is false, so there is no flag to clear and
        // FailDiscovery is enough.
        FailDiscovery(BACnetStateNotFound, PLCDeviceQualityCommFailure, whoIs.GetErrorText());
        return;
    }
    // Set as soon as the device has answered, before its services are known. FailQuery takes it
    // back if one of the next steps fails.
    m_bFound = true;
    BACnetDeviceInformation const& found = whoIs.GetFoundDevice();
    {
        std::lock_guard<std::mutex> lock(m_InfoMutex);
        // Only the addresses are taken over. Identity, limits and service flags in m_Info stay
        // until the later steps replace them, and without a network address in the answer the
        // earlier one stays as well.
        m_Info.SetDestination(found.GetDestination(), found.GetDestinationLength());
        if (found.HasNetworkAddress())
            m_Info.SetNetworkAddress(found.GetNetworkAddress());
    }
    // Printed once here and cached, for both the status report and the data block.
    m_AddressText = PrintDestinationAddress(found.GetNetworkAddress());
    m_bDataChanged = true;
    if (m_pBACnetChannel != nullptr)
        QueueDiscoveryStep(new BACnetTransCSRReadSupportedServices(GetTransactionHost(), GetIdentification(),
                                                                   CommandOf(&whoIs), m_Info,
                                                                   m_pBACnetChannel->GetInvokeIDCounter(),
                                                                   m_DeviceInstance));
}

void BACnetTagDevice::OnQueryDeviceComplete(BACnetTransCSRQueryDevice& query)
{
    if (!query.IsSuccess()) {
        FailQuery(query);
        return;
    }
    if (m_pBACnetChannel == nullptr)
        return;
    // The destination and services are the device's own; the query brings
    // the identity and limits.
    {
        std::lock_guard<std::mutex> lock(m_InfoMutex);
        // Replaces the whole record. This relies on the query having started from the m_Info given
        // to its constructor; otherwise the address and service flags found earlier would be lost.
        m_Info = query.GetQueriedDevice();
    }
    BACnetDeviceLogLines log(*this, DriverLogTransactions);
    m_Info.DumpDeviceInformation(&log);
    SetConnectedModelName(m_Info.GetVendorAndModel());
    TaskQueueReqTagCommand* request = CommandOf(&query);
    BACnetInvokeIDCounter& invokeIds = m_pBACnetChannel->GetInvokeIDCounter();
    // Queued ahead of the object list and at the same priority, since going on line depends on
    // this check and not on the list.
    QueueDiscoveryStep(new BACnetTransCSRDeviceCommCheck(GetTransactionHost(), GetIdentification(), request, m_Info,
                                                         invokeIds, m_DeviceInstance));
    PrintLog(DriverLogTransactions, "Cached ObjectList DatabaseRevision = %u, ObjectCount = %u",
             m_Objects.GetDatabaseRevision(), static_cast<unsigned>(m_Objects.GetObjectCount()));
    // One difference is enough to read the list again. With revision 7 and 120 objects cached, a
    // device that reports 7 and 120 keeps the cache, while 8 and 120 or 7 and 121 does not.
    if (m_Info.m_DatabaseRevision != m_Objects.GetDatabaseRevision() ||
        m_Info.m_ObjectCount != m_Objects.GetObjectCount()) {
        QueueDiscoveryStep(new BACnetTransCSRQueryObjects(GetTransactionHost(), GetIdentification(), request, m_Info,
                                                          invokeIds, m_DeviceInstance));
        // Type 8 is the BACnet device object. Standard identifiers hold the type above a 22-bit
        // instance, so device 1234 is 8 * 4194304 + 1234 = 33555666.
        if (m_Info.SupportsPropertyList())
            QueueDiscoveryStep(new BACnetTransCSRQueryProperties(
                GetTransactionHost(), GetIdentification(), request, m_Info, invokeIds, m_DeviceInstance,
                BACnetDeviceObjects::MakeObjectIdentifier(8, m_DeviceInstance)));
    } else {
        PrintLog(DriverLogTransactions, "Cached ObjectList is up to date:");
        LogObjectList();
    }
}

void BACnetTagDevice::OnQueryObjectsComplete(BACnetTransCSRQueryObjects& query)
{
    // A failed or partial query leaves the cache as it was.
    if (!query.IsSuccess()) {
        PrintLog(DriverLogTransactions, "ObjectList not updated: %s", query.GetErrorText().c_str());
        return;
    }
    PrintLog(DriverLogTransactions, "Updating ObjectList...");
    m_Objects = query.GetObjects();
    // The I/O tags are resolved against the new list before it is written to the file.
    m_pDataSource->UpdateDeviceObjectList(m_Objects);
    LogObjectList();
    // Reached only after a complete read, so the file does not receive part of a list. After a
    // restart the stored revision and count can spare the device another full read.
    if (m_pTagFiles != nullptr)
        m_Objects.FlushDeviceObjectList(m_pTagFiles, ObjectListFile);
}

void BACnetTagDevice::LogObjectList()
{
    CTextOutputString text;
    m_Objects.PrintDeviceObjectList(text);
    std::string const& lines = text.GetString();
    size_t start = 0;
    // Logs one line per pass. For "A\r\nB" the first pass finds the newline at 2, drops the
    // carriage return, logs "A" and goes on at 3. The second finds no newline, logs "B" up to the
    // end at 4 and sets start to 5, which ends the loop.
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        std::string line = lines.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        PrintLog(DriverLogTransactions, "%s", line.c_str());
        start = end + 1;
    }
}

// --- load, scan and data ----------------------------------------------------------------

void BACnetTagDevice::InitialiseTagsAfterLoadState()
{
    // Cleared first, so that without tag files the list is empty and not left over from before.
    m_Objects.Clear();
    if (m_pTagFiles != nullptr)
        m_Objects.InitialiseDeviceObjectList(m_pTagFiles, ObjectListFile);
    // The I/O tags resolve against the cached names until the device is read.
    m_pDataSource->UpdateDeviceObjectList(m_Objects);
    // Comes last, so that the cached names are in place when the base class initialises the tags.
    BaseTagPLCDevice::InitialiseTagsAfterLoadState();
}

void BACnetTagDevice::OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason)
{
    if (entry != &m_ScanTimer) {
        BaseTagPLCDevice::OnTimeout(entry, slotTime, reason);
        return;
    }
    // The two reasons for skipping a scan are tested apart only to log which one applied. The null
    // request marks a scan that has no command to complete.
    if (!IsAttachedToOnlineChannel())
        PrintLog(DriverLogProtocol, "Timeout with no online channel. Tag Scan transaction not queued.");
    else if (GetDeviceState() == PLCDeviceStateOnline)
        m_pDataSource->StartIODataSourceReadTransactions(nullptr);
    else
        PrintLog(DriverLogProtocol, "Timeout with device offline. Tag Scan transaction not queued.");
    // Also done for a skipped scan, because the timer's status changes with every event.
    RefreshTimerStatus();
}

void BACnetTagDevice::SyncTagDatabaseFromLocalCache()
{
    BaseTagPLCDevice::SyncTagDatabaseFromLocalCache();
    if (!m_bDataChanged || m_pData == nullptr)
        return;
    // Cleared before the values are copied, so a change marked after this point is written at the
    // next sync.
    m_bDataChanged = false;
    uint8_t bytes[DataPartSize] = {};
    // The data starts with a 16-bit length and a text field of fixed size. An address of 11
    // characters stores 11, fills bytes 2 to 12 and leaves the rest of the field zero.
    auto const count = static_cast<uint16_t>(std::min<size_t>(m_AddressText.size(), AddressTextSize));
    std::memcpy(bytes, &count, sizeof count);
    std::memcpy(bytes + 2, m_AddressText.data(), count);
    // The timer's place depends on the size of the text field, not on the length of the address,
    // and its 16 bytes have the same layout as the channel's timer.
    uint8_t* timer = bytes + 2 + AddressTextSize;
    std::memcpy(timer, &m_ScanTimerStatus.EventCount, 4);
    std::memcpy(timer + 4, &m_ScanTimerStatus.MissedEvents, 4);
    std::memcpy(timer + 8, &m_ScanTimerStatus.NextEventTime, 8);
    // A block too small for the kit's part plus this one is left alone, since the write would run
    // past its end.
    if (m_pData->GetSize() >= GetPLCDeviceDataSize() + DataPartSize)
        m_pData->UpdateData(GetPLCDeviceDataSize(), bytes, DataPartSize);
}
