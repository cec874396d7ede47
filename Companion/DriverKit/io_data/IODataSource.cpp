/*
 * Keeps the data points attached to a source and carries new values and qualities to them. An
 * update runs directly when the caller is on the data point's task or that task is not running;
 * otherwise it is merged into the data point's PendingUpdate and RunPendingUpdate is posted to the
 * task. m_Attached holds the entries with their addresses, m_Pending finds the same update records
 * by data point, and m_Lock guards both. Typed reads and writes refuse by default, while
 * IODataSourceVMValue routes them through one read and one write of a CValue.
 */
#include "IODataSource.h"

#include "BaseTagDataPoint.h"
#include "DataAddress.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "IOItemValue.h"
#include "OutputLog.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVScopedLock.h"
#include "detail/DriverKitQuality.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

// The update waiting for one data point, shared by the source's lists and the posted function, so
// it outlives a detach. m_Mutex guards its fields. Where both locks are held, the source's m_Lock
// is taken first and m_Mutex second; the reverse order could deadlock.
struct IODataSource::PendingUpdate {
    std::mutex m_Mutex;
    // Both null once the data point left the source or the source went.
    IODataSource* m_pSource;
    CBaseTagDataPoint* m_pDataPoint;
    // A function for this update is queued on the data point's task.
    bool m_bQueued = false;
    // The data point is to read its value from the source when the posted function runs.
    bool m_bRead = false;
    // m_Quality and m_QualityTime count only while this is set, and they are applied after the
    // read.
    bool m_bQuality = false;
    uint16_t m_Quality = 0;
    CZVTimestamp m_QualityTime;

    PendingUpdate(IODataSource* source, CBaseTagDataPoint* dataPoint) : m_pSource(source), m_pDataPoint(dataPoint) {}
    void Forget()
    {
        // Both pointers go under one lock, so a posted function sees either the pair or nothing.
        std::lock_guard<std::mutex> const lock(m_Mutex);
        m_pSource = nullptr;
        m_pDataPoint = nullptr;
    }
};

IODataSource::~IODataSource()
{
    // A queued update must not reach the source once it is gone.
    CZVScopedLock const hold(m_Lock);
    // The records may live on in posted functions, which then find a null source and return.
    for (Attached const& entry : m_Attached)
        entry.m_pPending->Forget();
}

namespace {

struct AddressMetadataRegistry {
    std::mutex m_Mutex;
    // Keyed by the address of the type object, so lookups must use the same object that was
    // registered, not an equal copy.
    std::map<MetadataTagType const*, IODataSource::AddressMetadataFunction> m_Functions;
};

// Types register while static objects are built, so the registry is built on
// first use.
AddressMetadataRegistry& AddressMetadataFunctions()
{
    static AddressMetadataRegistry registry;
    return registry;
}

} // namespace

void IODataSource::RegisterAddressMetadata(MetadataTagType const& sourceType, AddressMetadataFunction function)
{
    AddressMetadataRegistry& registry = AddressMetadataFunctions();
    std::lock_guard<std::mutex> const lock(registry.m_Mutex);
    // Registering a type a second time replaces its function.
    registry.m_Functions[&sourceType] = function;
}

bool IODataSource::GetIODataSourceAddressMetadata(MetadataTagType const& sourceType,
                                                  TagConfiguration const& sourceConfiguration, uint8_t& addressKind,
                                                  uint8_t& addressFlags)
{
    // The function is copied out under the lock and called after its release, so it may use the
    // registry itself without a deadlock. A type without a function gives false and leaves both
    // outputs alone.
    AddressMetadataFunction function = nullptr;
    {
        AddressMetadataRegistry& registry = AddressMetadataFunctions();
        std::lock_guard<std::mutex> const lock(registry.m_Mutex);
        auto const it = registry.m_Functions.find(&sourceType);
        if (it != registry.m_Functions.end())
            function = it->second;
    }
    return function != nullptr && function(sourceConfiguration, addressKind, addressFlags);
}

// The iterator holds only while m_Lock is held and the list is unchanged; attaching or detaching
// can invalidate it.
std::vector<IODataSource::Attached>::iterator IODataSource::Find(CBaseTagDataPoint const* dataPoint)
{
    return std::find_if(m_Attached.begin(), m_Attached.end(),
                        [dataPoint](Attached const& entry) { return entry.m_pDataPoint == dataPoint; });
}

std::vector<IODataSource::Attached>::const_iterator IODataSource::Find(CBaseTagDataPoint const* dataPoint) const
{
    return std::find_if(m_Attached.begin(), m_Attached.end(),
                        [dataPoint](Attached const& entry) { return entry.m_pDataPoint == dataPoint; });
}

void IODataSource::AttachIODataTag(CBaseTagDataPoint* dataPoint, std::string const& itemName)
{
    CZVScopedLock const hold(m_Lock);
    // A null result is kept too: the data point is still attached, and GetTagConfigErrorCode then
    // reports ReadNoAddress for it.
    std::unique_ptr<DataAddress> address(ParseDataAddress(dataPoint, itemName));
    auto const it = Find(dataPoint);
    // Attaching again only replaces the address. The update record stays, so an update already
    // queued is not lost, but the hook below runs once more.
    if (it != m_Attached.end())
        it->m_pAddress = std::move(address);
    else {
        auto pending = std::make_shared<PendingUpdate>(this, dataPoint);
        // The map takes its share first, because the next line moves the pointer into the list.
        m_Pending[dataPoint] = pending;
        m_Attached.push_back({dataPoint, std::move(address), std::move(pending)});
    }
    // Called with the entry in place and m_Lock held, so an override can already look up the
    // address.
    OnAddIODataTag(dataPoint);
}

void IODataSource::DetachIODataTag(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const hold(m_Lock);
    // Takes m_Lock a second time on the same thread, so the lock has to be re-entrant.
    if (!IsAttached(dataPoint))
        return;
    // The hook still finds the entry and its address. The entry is searched afterwards, since an
    // iterator taken before the hook would break if the hook changed the list.
    OnRemoveIODataTag(dataPoint);
    auto const it = Find(dataPoint);
    if (it != m_Attached.end()) {
        // Erasing alone would not stop a posted function, which holds its own share of the record;
        // Forget makes it return without touching the data point.
        it->m_pPending->Forget();
        m_Pending.erase(dataPoint);
        m_Attached.erase(it);
    }
}

void IODataSource::ChangeIOItemName(CBaseTagDataPoint* dataPoint, std::string const& itemName)
{
    CZVScopedLock const hold(m_Lock);
    auto const it = Find(dataPoint);
    if (it == m_Attached.end())
        return;
    // Destroys the old address, so a pointer obtained earlier from GetDataAddress is dead from
    // here on. The hook runs afterwards and sees the new one.
    it->m_pAddress.reset(ParseDataAddress(dataPoint, itemName));
    OnIODataTagIOItemNameChange(dataPoint);
}

bool IODataSource::IsAttached(CBaseTagDataPoint const* dataPoint) const
{
    CZVScopedLock const hold(m_Lock);
    return Find(dataPoint) != m_Attached.end();
}

// The entry keeps ownership. The lock is released on return, so the pointer is good only until the
// data point is detached, attached again or renamed. Null means either not attached or no address.
DataAddress const* IODataSource::GetDataAddress(CBaseTagDataPoint const* dataPoint) const
{
    CZVScopedLock const hold(m_Lock);
    auto const it = Find(dataPoint);
    return it != m_Attached.end() ? it->m_pAddress.get() : nullptr;
}

void IODataSource::UpdateTagsAfterGoodScan()
{
    UpdateAttached(nullptr, true, false, 0, CZVTimestamp());
}

void IODataSource::UpdateTagsAfterGoodScan(std::vector<CBaseTagDataPoint*> const& dataPoints)
{
    UpdateAttached(&dataPoints, true, false, 0, CZVTimestamp());
}

// Shared path of the good scan and quality calls. A null list means all attached data points; read
// asks them to fetch their value, and hasQuality says that quality and time are to be applied.
void IODataSource::UpdateAttached(std::vector<CBaseTagDataPoint*> const* dataPoints, bool read, bool hasQuality,
                                  uint16_t quality, CZVTimestamp const& time)
{
    // By index, looking each one up when its turn comes: a data point's read
    // may attach or detach another one.
    CZVScopedLock const hold(m_Lock);
    if (dataPoints == nullptr) {
        for (size_t i = 0; i < m_Attached.size(); ++i)
            UpdateDataPoint(m_Attached[i].m_pDataPoint, m_Attached[i].m_pPending, read, hasQuality, quality, time);
        return;
    }
    for (CBaseTagDataPoint* dataPoint : *dataPoints) {
        // Data points that are not attached to this source are skipped, and the map avoids a
        // search through the list for each one.
        auto const it = m_Pending.find(dataPoint);
        if (it != m_Pending.end())
            UpdateDataPoint(dataPoint, it->second, read, hasQuality, quality, time);
    }
}

// Updates one data point here or queues the update on its task. The record is taken by value, so
// it stays alive even if the data point's read detaches it and removes the list's share.
void IODataSource::UpdateDataPoint(CBaseTagDataPoint* dataPoint, std::shared_ptr<PendingUpdate> pending, bool read,
                                   bool hasQuality, uint16_t quality, CZVTimestamp const& time)
{
    CDriverTask* const task = dataPoint->GetTask();
    bool const onTask = task != nullptr && task->IsOnTaskThread();
    // The direct way serves a data point without a task, with a stopped task, or whose task is the
    // calling thread. The others are left to their own thread.
    if (!onTask && task != nullptr && task->IsRunning()) {
        bool post = false;
        {
            std::lock_guard<std::mutex> const lock(pending->m_Mutex);
            // A read gives the item's quality afresh, so it drops an older
            // quality; a quality after a read still applies.
            if (read) {
                // Example: a bad quality followed by a good scan leaves only the read to do; a
                // good scan followed by a bad quality leaves both, and the quality is applied
                // last.
                pending->m_bRead = true;
                pending->m_bQuality = false;
            }
            if (hasQuality) {
                pending->m_bQuality = true;
                pending->m_Quality = quality;
                pending->m_QualityTime = time;
            }
            // Only the first update posts. Three scans before the task gets to run make one posted
            // function and one read, which fetches the newest value.
            post = !pending->m_bQueued;
            pending->m_bQueued = true;
        }
        if (!post || task->Post([pending] { RunPendingUpdate(pending); }))
            return;
        // The task stopped in the meantime: update the data point here.
        std::lock_guard<std::mutex> const lock(pending->m_Mutex);
        // Nothing will run the queued function any more. If m_bQueued stayed set, later updates
        // would wait for it and never be posted.
        pending->m_bQueued = pending->m_bRead = pending->m_bQuality = false;
    }
    // The read comes first, as it brings the item's own quality, which an explicit quality must
    // override.
    if (read)
        dataPoint->UpdateValueFromDataSource(false);
    if (hasQuality)
        dataPoint->SetQ(quality, time);
    // The callback that runs this update on the task belongs to the source
    // and hands on only the source's own data: the data point's goes here.
    dataPoint->SyncTagDatabaseFromLocalCache();
}

// Runs on the data point's task and applies what has gathered in the record. It may find neither a
// read nor a quality, as after SyncPushedDataPoints, and then only syncs the data point.
void IODataSource::RunPendingUpdate(std::shared_ptr<PendingUpdate> const& pending)
{
    IODataSource* source;
    {
        // This lock is released before m_Lock is taken, because the updating side takes m_Lock
        // first.
        std::lock_guard<std::mutex> const lock(pending->m_Mutex);
        source = pending->m_pSource;
    }
    // Detaching runs on the data point's task and a source goes only under
    // the configuration write lock, so the source outlives this call.
    if (source == nullptr)
        return;
    CBaseTagDataPoint* dataPoint;
    {
        CZVScopedLock const hold(source->m_Lock);
        bool read;
        bool hasQuality;
        uint16_t quality;
        CZVTimestamp time;
        {
            std::lock_guard<std::mutex> const lock(pending->m_Mutex);
            // Looked up again under both locks, since the data point may have been detached after
            // the source was read above.
            dataPoint = pending->m_pDataPoint;
            if (dataPoint == nullptr)
                return;
            // Taken now: a scan from here on queues a new update.
            read = pending->m_bRead;
            hasQuality = pending->m_bQuality;
            quality = pending->m_Quality;
            time = pending->m_QualityTime;
            pending->m_bQueued = pending->m_bRead = pending->m_bQuality = false;
        }
        if (read)
            dataPoint->UpdateValueFromDataSource(false);
        if (hasQuality)
            dataPoint->SetQ(quality, time);
    }
    // Done after m_Lock is released, so the database update does not hold up others who use the
    // source.
    dataPoint->SyncTagDatabaseFromLocalCache();
}

// Empty default, like the two hooks below it; all three are called with m_Lock held.
void IODataSource::OnAddIODataTag(CBaseTagDataPoint*) {}

void IODataSource::OnRemoveIODataTag(CBaseTagDataPoint*) {}

void IODataSource::OnIODataTagIOItemNameChange(CBaseTagDataPoint*) {}

char const* IODataSource::TranslateTagConfigurationErrorCode(int) const
{
    return nullptr;
}

int IODataSource::GetTagConfigErrorCode(CBaseTagDataPoint const* dataPoint) const
{
    // ReadNoAddress covers an item name without a usable address as well as a data point that is
    // not attached.
    return GetDataAddress(dataPoint) == nullptr ? ReadNoAddress : 0;
}

bool IODataSource::GetIOItemNameEnum(int, std::string const&, TagIcon, CTagPropertyEnumeration&)
{
    return true;
}

unsigned int IODataSource::GetStringIODataSizeInBits(CBaseTagDataPoint const*) const
{
    // Counts 16 bits for each unit of the longest string the string data point can hold, whatever
    // the current length is.
    return 16 * CBaseTagDataPointString::MaxUnits;
}

void IODataSource::UpdateTagQuality(uint16_t quality, CZVTimestamp const& time)
{
    // Without a read, the data points keep their value and change only quality and time.
    UpdateAttached(nullptr, false, true, quality, time);
}

void IODataSource::UpdateTagQuality(std::vector<CBaseTagDataPoint*> const& dataPoints, uint16_t quality,
                                    CZVTimestamp const& time)
{
    UpdateAttached(&dataPoints, false, true, quality, time);
}

// For data points whose values are already in place: nothing is read from the source, and each one
// only hands its data on to the tag database, on its own task when that is running on another
// thread.
void IODataSource::SyncPushedDataPoints(std::vector<CBaseTagDataPoint*> const& dataPoints)
{
    CZVScopedLock const hold(m_Lock);
    for (CBaseTagDataPoint* dataPoint : dataPoints) {
        auto const it = m_Pending.find(dataPoint);
        if (it == m_Pending.end())
            continue;
        CDriverTask* const task = dataPoint->GetTask();
        // On the task the source's callback runs, which hands on only the
        // source's own data: the data point's goes at once.
        bool const onTask = task != nullptr && task->IsOnTaskThread();
        if (!onTask && task != nullptr && task->IsRunning()) {
            PendingUpdate& pending = *it->second;
            bool post = false;
            {
                std::lock_guard<std::mutex> const lock(pending.m_Mutex);
                // A quality still waiting is older than the pushed value and would overwrite its
                // quality. A waiting read is left in place and still happens.
                pending.m_bQuality = false;
                post = !pending.m_bQueued;
                pending.m_bQueued = true;
            }
            // The posted function takes its own share of the record, as the reference above is
            // good only while the map entry exists.
            if (!post || task->Post([shared = it->second] { RunPendingUpdate(shared); }))
                continue;
            // The task stopped in the meantime: sync here.
            std::lock_guard<std::mutex> const lock(pending.m_Mutex);
            // As in UpdateDataPoint, a flag left set would block later posts.
            pending.m_bQueued = pending.m_bRead = pending.m_bQuality = false;
        }
        dataPoint->SyncTagDatabaseFromLocalCache();
    }
}

bool IODataSource::GetIOItemNameEnum(CBaseTagDataPoint* dataPoint, TagIcon icon,
                                     TaskQueueReqTagGetPropertyEnum* request)
{
    // The mode decides what is answered: both browse modes enumerate items from a position,
    // validation returns just a type, and an unknown mode succeeds without adding anything.
    int const browseType = request->GetMode();
    switch (browseType) {
    case BrowseItems:
    case BrowsePath: {
        std::string position;
        CValue const& text = request->GetCurrentValue();
        // Only text can serve as a position; with a value of another type it stays empty.
        if (text.GetType() == ET_STRING || text.GetType() == ET_WSTRING)
            text.GetStringValue(position);
        return RequestIOItemNameEnum(dataPoint, browseType, position, icon, request);
    }
    case BrowseValidation:
        request->SetValidationType(GetIOItemNameValidationType(dataPoint));
        return true;
    default:
        return true;
    }
}

bool IODataSource::RequestIOItemNameEnum(CBaseTagDataPoint*, int browseType, std::string const& position,
                                         TagIcon icon, TaskQueueReqTagGetPropertyEnum* request)
{
    // The default passes on just the enumeration. A source that needs the data point or the
    // request itself has to override this method.
    return GetIOItemNameEnum(browseType, position, icon, request->GetEnumeration());
}

int IODataSource::GetIOItemNameValidationType(CBaseTagDataPoint const*) const
{
    return 0;
}

unsigned int IODataSource::StartIODataSourceReadTransactions(TaskQueueReqTagCommand*)
{
    return 0;
}

bool IODataSource::ProcessIODataSourceCompletedTransaction(CChannelTrans*)
{
    // Fits the default above, which starts no transactions whose completion could belong here.
    return false;
}

void IODataSource::CancelIODataSourceReadTransactions() {}

bool IODataSource::ValidateIODataSource(COutputLog& log)
{
    CZVScopedLock const hold(m_Lock);
    bool valid = true;
    for (Attached const& entry : m_Attached) {
        // Checks the link from the other side: each listed data point must name this source as its
        // own. The loop goes on after a mismatch, so each one is logged.
        if (entry.m_pDataPoint->GetAttachedIODataSource() != this) {
            log.PrintError("Data point tag '%s' is in the data source's list but is not attached to it.",
                           entry.m_pDataPoint->GetFullName().c_str());
            valid = false;
        }
    }
    return valid;
}

void IODataSource::GetIODataSourceTagStatusReport(CTagStatusReport& report)
{
    CZVScopedLock const hold(m_Lock);
    // Both numbers are taken under one lock and so fit together; a data point without an address
    // is counted in both.
    size_t const withoutAddress = static_cast<size_t>(std::count_if(
        m_Attached.begin(), m_Attached.end(), [](Attached const& entry) { return entry.m_pAddress == nullptr; }));
    report.AddStatus("Data Point Tags", "%zu", m_Attached.size());
    report.AddStatus("Data Point Tags Without Address", "%zu", withoutAddress);
}

namespace {

using DriverKitQuality::ConfigErrorQuality;

// Common answer of the default reads. It sets a configuration error and the current time, so a
// refused read does not leave an old quality in status.
int NoItemsOfType(IOQualityTimestampStatus& status)
{
    status.m_Quality = ConfigErrorQuality;
    status.m_Timestamp = CZVTimestamp::UTCNow();
    return IODataSource::ReadNotConvertible;
}

} // namespace

// These defaults leave the value untouched, so a caller must look at the returned code before
// using it. A source overrides the types it can deliver.
int IODataSource::IOReadBOOL(CBaseTagDataPoint*, bool&, IOQualityTimestampStatus& status) { return NoItemsOfType(status); }
int IODataSource::IOReadWORD(CBaseTagDataPoint*, uint16_t&, IOQualityTimestampStatus& status) { return NoItemsOfType(status); }
int IODataSource::IOReadDWORD(CBaseTagDataPoint*, uint32_t&, IOQualityTimestampStatus& status) { return NoItemsOfType(status); }
int IODataSource::IOReadLWORD(CBaseTagDataPoint*, uint64_t&, IOQualityTimestampStatus& status) { return NoItemsOfType(status); }
int IODataSource::IOReadREAL(CBaseTagDataPoint*, float&, IOQualityTimestampStatus& status) { return NoItemsOfType(status); }
int IODataSource::IOReadLREAL(CBaseTagDataPoint*, double&, IOQualityTimestampStatus& status) { return NoItemsOfType(status); }
int IODataSource::IOReadWSTRING(CBaseTagDataPoint*, std::string&, IOQualityTimestampStatus& status) { return NoItemsOfType(status); }

// Reads the same 16 bits as IOReadWORD and reinterprets them: 0xFFFE becomes -2. A source that
// overrides only the WORD read serves INT items too. If the read fails without setting the bits,
// value becomes 0.
int IODataSource::IOReadINT(CBaseTagDataPoint* d, int16_t& value, IOQualityTimestampStatus& status)
{
    uint16_t bits = 0;
    int const code = IOReadWORD(d, bits, status);
    value = static_cast<int16_t>(bits);
    return code;
}

// The same by way of the 32-bit read: 0xFFFFFFFF becomes -1.
int IODataSource::IOReadDINT(CBaseTagDataPoint* d, int32_t& value, IOQualityTimestampStatus& status)
{
    uint32_t bits = 0;
    int const code = IOReadDWORD(d, bits, status);
    value = static_cast<int32_t>(bits);
    return code;
}

// Ends the request as failed, with a logged message naming the data point and the command. The
// result is true even so; the failure is in the completion code, not in the return value.
bool IODataSource::RefuseWrite(CBaseTagDataPoint* dataPoint, TaskQueueReqTagCommand* request)
{
    request->LogError(g_DriverKitModule, DK_MSG_COMMAND_NOT_SUPPORTED, dataPoint->GetFullName().c_str(),
                      request->GetCommandName().c_str());
    request->SetCompletionCode(TagCompletionFailed);
    return true;
}

bool IODataSource::IOWriteBOOL(CBaseTagDataPoint* d, bool, TaskQueueReqTagCommand* r) { return RefuseWrite(d, r); }
bool IODataSource::IOWriteWORD(CBaseTagDataPoint* d, uint16_t, TaskQueueReqTagCommand* r) { return RefuseWrite(d, r); }
bool IODataSource::IOWriteDWORD(CBaseTagDataPoint* d, uint32_t, TaskQueueReqTagCommand* r) { return RefuseWrite(d, r); }
bool IODataSource::IOWriteLWORD(CBaseTagDataPoint* d, uint64_t, TaskQueueReqTagCommand* r) { return RefuseWrite(d, r); }
bool IODataSource::IOWriteREAL(CBaseTagDataPoint* d, float, TaskQueueReqTagCommand* r) { return RefuseWrite(d, r); }
bool IODataSource::IOWriteLREAL(CBaseTagDataPoint* d, double, TaskQueueReqTagCommand* r) { return RefuseWrite(d, r); }
bool IODataSource::IOWriteWSTRING(CBaseTagDataPoint* d, std::string const&, TaskQueueReqTagCommand* r)
{
    return RefuseWrite(d, r);
}

// Passes the bit pattern on, so -2 arrives at IOWriteWORD as 65534, the counterpart of IOReadINT.
bool IODataSource::IOWriteINT(CBaseTagDataPoint* d, int16_t value, TaskQueueReqTagCommand* r)
{
    return IOWriteWORD(d, static_cast<uint16_t>(value), r);
}

bool IODataSource::IOWriteDINT(CBaseTagDataPoint* d, int32_t value, TaskQueueReqTagCommand* r)
{
    return IOWriteDWORD(d, static_cast<uint32_t>(value), r);
}

void IODataSource::OnWriteTransactionComplete(CBaseTagDataPoint*, DataAddress const*, CChannelTrans*) {}

// --- logic values -------------------------------------------------------------

bool IODataSourceVMValue::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const&, TaskQueueReqTagCommand* request)
{
    // A source of this kind is read-only until it overrides this method, since the typed writes
    // below all end here.
    return RefuseWrite(dataPoint, request);
}

// Reads the item once as a CValue and converts it in place to the requested type. The typed reads
// below go through here, so the rules for conversion and quality are the same for all of them.
int IODataSourceVMValue::ReadAs(CBaseTagDataPoint* dataPoint, ElementaryType type, CValue& value,
                                IOQualityTimestampStatus& status)
{
    CValueQualityTimestampStatus vqts;
    int const code = IOReadVMValue(dataPoint, value, vqts);
    // Copied before the code is checked, so a failed read also reports the source's quality and
    // time.
    status.m_Quality = vqts.m_Quality;
    status.m_Timestamp = vqts.m_Timestamp;
    status.m_Status = vqts.m_Status;
    if (code != ReadOk)
        return code;
    // Nothing to convert: the source has no value for the item yet.
    if (value.GetType() == ET_UNDEFINED)
        return ReadNoValueYet;
    // Conversion messages are thrown away; the caller learns the outcome from the code and the
    // quality.
    COutputLogToRawList discarded;
    CErrorLog log(&discarded);
    ErrorLocationNull where;
    // Text items take the display form of the value and so bypass the exact conversion that the
    // other types go through.
    if (type == ET_WSTRING) {
        if (value.ChangeTypeToDisplayWString(nullptr, log, where))
            return ReadOk;
        status.m_Quality = ConfigErrorQuality;
        return ReadNotConvertible;
    }
    // Read exactly or not at all: a value the item's type cannot hold
    // (a negative number for an unsigned item, a fraction for a whole one)
    // never reads as another number with the source's quality.
    switch (IOItemValue::Convert(value, type, log)) {
    case IOItemValue::Conversion::Done:
        return ReadOk;
    // Example: 70000 does not fit ET_UINT, which ends at 65535. The quality that came from the
    // source is replaced, while its timestamp stays.
    case IOItemValue::Conversion::NotHeld:
        status.m_Quality = ConfigErrorQuality;
        return ReadOutOfRange;
    default:
        status.m_Quality = ConfigErrorQuality;
        return ReadNotConvertible;
    }
}

namespace {

// The item read as type into out (the value's payload; BOOL from its flag,
// WSTRING as its text).
template <typename T>
int ReadTyped(IODataSourceVMValue& source, CBaseTagDataPoint* dataPoint, ElementaryType type, T& out,
              IOQualityTimestampStatus& status)
{
    CValue value;
    // On failure out is left as the caller passed it.
    int const code = source.ReadAs(dataPoint, type, value, status);
    if (code != IODataSource::ReadOk)
        return code;
    if constexpr (std::is_same_v<T, std::string>) {
        out.clear();
        value.GetStringValue(out);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = value.GetBool();
    } else {
        // Copies raw bytes, so the size of T must match the payload of type: uint16_t goes with
        // ET_UINT, double with ET_LREAL. A new caller must keep such a pair.
        std::memcpy(&out, value.GetValue(), sizeof out);
    }
    return code;
}

} // namespace

int IODataSourceVMValue::IOReadBOOL(CBaseTagDataPoint* d, bool& value, IOQualityTimestampStatus& status)
{
    return ReadTyped(*this, d, ET_BOOL, value, status);
}

int IODataSourceVMValue::IOReadWORD(CBaseTagDataPoint* d, uint16_t& value, IOQualityTimestampStatus& status)
{
    // The unsigned type accepts 40000 but refuses -1, which would otherwise read as 65535.
    return ReadTyped(*this, d, ET_UINT, value, status);
}

int IODataSourceVMValue::IOReadDWORD(CBaseTagDataPoint* d, uint32_t& value, IOQualityTimestampStatus& status)
{
    return ReadTyped(*this, d, ET_UDINT, value, status);
}

// Overrides the base method, which goes through IOReadWORD. That way would fail here for negative
// numbers, as -2 cannot be held as ET_UINT; asking for ET_INT keeps it.
int IODataSourceVMValue::IOReadINT(CBaseTagDataPoint* d, int16_t& value, IOQualityTimestampStatus& status)
{
    return ReadTyped(*this, d, ET_INT, value, status);
}

// Asks for the signed type directly, for the same reason as IOReadINT.
int IODataSourceVMValue::IOReadDINT(CBaseTagDataPoint* d, int32_t& value, IOQualityTimestampStatus& status)
{
    return ReadTyped(*this, d, ET_DINT, value, status);
}

int IODataSourceVMValue::IOReadLWORD(CBaseTagDataPoint* d, uint64_t& value, IOQualityTimestampStatus& status)
{
    return ReadTyped(*this, d, ET_ULINT, value, status);
}

int IODataSourceVMValue::IOReadREAL(CBaseTagDataPoint* d, float& value, IOQualityTimestampStatus& status)
{
    return ReadTyped(*this, d, ET_REAL, value, status);
}

int IODataSourceVMValue::IOReadLREAL(CBaseTagDataPoint* d, double& value, IOQualityTimestampStatus& status)
{
    return ReadTyped(*this, d, ET_LREAL, value, status);
}

int IODataSourceVMValue::IOReadWSTRING(CBaseTagDataPoint* d, std::string& value, IOQualityTimestampStatus& status)
{
    return ReadTyped(*this, d, ET_WSTRING, value, status);
}

// This and the following writes wrap the value in a CValue of the matching type and leave the
// rest, including the outcome of the request, to IOWriteVMValue.
bool IODataSourceVMValue::IOWriteBOOL(CBaseTagDataPoint* d, bool value, TaskQueueReqTagCommand* r)
{
    return IOWriteVMValue(d, CValue(value), r);
}

bool IODataSourceVMValue::IOWriteWORD(CBaseTagDataPoint* d, uint16_t value, TaskQueueReqTagCommand* r)
{
    return IOWriteVMValue(d, CValue(static_cast<unsigned short>(value)), r);
}

bool IODataSourceVMValue::IOWriteDWORD(CBaseTagDataPoint* d, uint32_t value, TaskQueueReqTagCommand* r)
{
    return IOWriteVMValue(d, CValue(static_cast<unsigned int>(value)), r);
}

bool IODataSourceVMValue::IOWriteLWORD(CBaseTagDataPoint* d, uint64_t value, TaskQueueReqTagCommand* r)
{
    // The type is named explicitly here, as for text, instead of following from the C++ type
    // alone.
    return IOWriteVMValue(d, CValue(static_cast<unsigned long long>(value), ET_ULINT), r);
}

bool IODataSourceVMValue::IOWriteREAL(CBaseTagDataPoint* d, float value, TaskQueueReqTagCommand* r)
{
    return IOWriteVMValue(d, CValue(value), r);
}

bool IODataSourceVMValue::IOWriteLREAL(CBaseTagDataPoint* d, double value, TaskQueueReqTagCommand* r)
{
    return IOWriteVMValue(d, CValue(value), r);
}

bool IODataSourceVMValue::IOWriteWSTRING(CBaseTagDataPoint* d, std::string const& value, TaskQueueReqTagCommand* r)
{
    // The length goes along with the pointer, so it does not have to be found from the terminator.
    return IOWriteVMValue(d, CValue(value.c_str(), static_cast<unsigned>(value.size()), ET_WSTRING), r);
}

// Keeps the sign: -2 reaches IOWriteVMValue as -2, where the base method would have sent 65534 by
// way of IOWriteWORD.
bool IODataSourceVMValue::IOWriteINT(CBaseTagDataPoint* d, int16_t value, TaskQueueReqTagCommand* r)
{
    return IOWriteVMValue(d, CValue(static_cast<short>(value)), r);
}

// Likewise for 32 bits, where the base method would turn -2 into 4294967294.
bool IODataSourceVMValue::IOWriteDINT(CBaseTagDataPoint* d, int32_t value, TaskQueueReqTagCommand* r)
{
    return IOWriteVMValue(d, CValue(static_cast<int>(value)), r);
}
