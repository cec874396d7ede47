/*
 * Keeps the last reported value of each outstation point, keyed by point type and number, and
 * passes new values on to the tags attached to that point. Updates arrive with a DNP3 object
 * group, are mapped to a key, stored, pushed into the tags and then synchronised with the tag
 * database, in batches while a ResponseScope is open. Reads and browsing are answered from the
 * stored points, whereas writes go to the outstation or are refused here. The point map, the tag
 * registrations and the list of pushed tags are shared state guarded by the data source lock;
 * methods ending in Locked expect it to be held.
 */
#include "DNP3IODataSource.h"

#include "BaseTagDataPoint.h"
#include "DNP3Module.h"
#include "DNP3TagOutstation.h"
#include "OutputLog.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVScopedLock.h"

#include <memory>

namespace {

using PointType = DataAddressDNP3::PointType;

// Both ends are inclusive. Static and event groups share a row so that they update the same point:
// index 7 of group 1 and index 7 of group 2 both become binary input 7.
struct GroupRange {
    int m_First;
    int m_Last;
    PointType m_Type;
};

// Object groups whose values are points of the table.
constexpr GroupRange g_StoredGroups[] = {
    {1, 2, DataAddressDNP3::PointTypeBinaryInput},
    {3, 4, DataAddressDNP3::PointTypeDoubleBitBinaryInput},
    {10, 11, DataAddressDNP3::PointTypeBinaryOutput},
    {20, 23, DataAddressDNP3::PointTypeCounter},
    {30, 33, DataAddressDNP3::PointTypeAnalogInput},
    {40, 40, DataAddressDNP3::PointTypeAnalogOutput},
    {42, 43, DataAddressDNP3::PointTypeAnalogOutput},
    {110, 111, DataAddressDNP3::PointTypeString},
};

// Every point type a browse may list, in key order.
constexpr PointType g_PointTypes[] = {
    DataAddressDNP3::PointTypeBinaryInput,  DataAddressDNP3::PointTypeBinaryOutput,
    DataAddressDNP3::PointTypeDoubleBitBinaryInput, DataAddressDNP3::PointTypeAnalogInput,
    DataAddressDNP3::PointTypeAnalogOutput, DataAddressDNP3::PointTypeCounter,
    DataAddressDNP3::PointTypeString,
};

// Tags a response scope hands to the tag database at a time.
constexpr size_t PushedTagsBatch = 128;

// Writes the source refuses finish at once with this code.
constexpr uint8_t WriteFailedCode = 2;

// Returns true for a refusal as well: the failure is carried by the completion code in the
// request, not by the result. Without a request nothing is logged or set.
bool RefuseWith(TaskQueueReqTagCommand* request, unsigned id, char const* valueType = nullptr,
                char const* pointType = nullptr)
{
    if (request != nullptr) {
        if (valueType != nullptr)
            request->LogError(g_DriverDNP3Module, id, valueType, pointType);
        else
            request->LogError(g_DriverDNP3Module, id);
        request->SetCompletionCode(WriteFailedCode);
    }
    return true;
}

// A write to a point of another type: an input (binary, double-bit binary,
// analog, counter) has no control and is refused as an item that is not
// writable (access denied; over OPC UA Bad_UserAccessDenied); an output of
// the other kind fails.
bool RefuseWriteToType(TaskQueueReqTagCommand* request, char const* valueType, DataAddressDNP3::PointType pointType)
{
    bool const input = pointType == DataAddressDNP3::PointTypeBinaryInput ||
                       pointType == DataAddressDNP3::PointTypeDoubleBitBinaryInput ||
                       pointType == DataAddressDNP3::PointTypeAnalogInput ||
                       pointType == DataAddressDNP3::PointTypeCounter;
    RefuseWith(request, DNP3_MSG_CANNOT_WRITE_TYPE, valueType,
               DataAddressDNP3::GetPointTypeText(pointType));
    // Must follow RefuseWith(), which has just set the general failure code; for inputs the more
    // specific code comes last.
    if (input && request != nullptr)
        request->SetCompletionCode(TagCompletionAccessDenied);
    return true;
}

} // namespace

DNP3IODataSource::DNP3IODataSource(DNP3TagOutstation* outstation) : m_pOutstation(outstation) {}

DNP3IODataSource::~DNP3IODataSource() = default;

bool DNP3IODataSource::PointKeyFromDNP3Update(int group, uint32_t index, PointKey& key)
{
    // A group outside the rows, such as 12 or 41, returns false and its value is dropped by the
    // callers.
    for (GroupRange const& range : g_StoredGroups)
        if (group >= range.m_First && group <= range.m_Last) {
            key = {range.m_Type, index};
            return true;
        }
    return false;
}

// Holds the source's lock for the whole life of the scope, so a response's values are stored
// without locking for each one. Scopes are counted, and only the outermost sets the common time
// and the owning thread.
DNP3IODataSource::ResponseScope::ResponseScope(DNP3IODataSource& source) : m_Source(source)
{
    m_Source.GetIODataSourceLock().Enter();
    if (m_Source.m_ResponseDepth++ == 0) {
        m_Source.m_ResponseTime = CZVTimestamp::UTCNow();
        m_Source.m_ScopeThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
}

DNP3IODataSource::ResponseScope::~ResponseScope()
{
    // The remaining tags are handed over while the lock is still held. The depth is already 0 and
    // the thread id cleared by then, so a value arriving during the hand-over is treated as one
    // outside a scope.
    if (--m_Source.m_ResponseDepth == 0) {
        m_Source.m_ScopeThread.store(std::thread::id(), std::memory_order_relaxed);
        if (!m_Source.m_PushedTags.empty())
            m_Source.HandOverPushedTagsLocked();
    }
    m_Source.GetIODataSourceLock().Leave();
}

void DNP3IODataSource::HandOverPushedTagsLocked()
{
    // The list handed over is the source's no longer: a tag that leaves the
    // source during the hand-over leaves an empty list, not the one walked.
    std::vector<CBaseTagDataPoint*> batch = std::move(m_PushedTags);
    // A moved-from vector has unspecified content; clearing gives it a known state before new tags
    // can be added.
    m_PushedTags.clear();
    SyncPushedDataPoints(batch);
    batch.clear();
    // Swapped only if nothing was pushed meanwhile; otherwise the new entries would end up in the
    // local batch and be lost.
    if (m_PushedTags.empty())
        m_PushedTags.swap(batch);   // keeps the storage for the next batch
}

void DNP3IODataSource::UpdateStaticValue(int group, uint32_t index, CValue const& value, uint16_t quality)
{
    PointKey key{};
    if (PointKeyFromDNP3Update(group, index, key))
        UpdateValue(key, value, quality, nullptr);
}

void DNP3IODataSource::UpdateEventValue(int group, uint32_t index, CValue const& value, uint16_t quality,
                                        CZVTimestamp const& time)
{
    PointKey key{};
    if (PointKeyFromDNP3Update(group, index, key))
        UpdateValue(key, value, quality, &time);
}

// A null time marks a static value, which gets the scope's common time or, outside a scope, the
// current time. An event keeps the time it came with.
void DNP3IODataSource::UpdateValue(PointKey const& key, CValue const& value, uint16_t quality,
                                   CZVTimestamp const* time)
{
    bool const event = time != nullptr;
    // The values of a response scope open on this thread: the lock is held.
    if (m_ScopeThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        StoreValueLocked(key, value, quality, event ? *time : m_ResponseTime, event);
        return;
    }
    CZVScopedLock const lock(GetIODataSourceLock());
    StoreValueLocked(key, value, quality, event ? *time : CZVTimestamp::UTCNow(), event);
}

// Finds a point through a per-type vector indexed by point number, and goes to the map only on a
// miss. The vectors hold plain pointers to map elements, so an entry must be cleared before its
// element is erased, as RemoveTag() does.
DNP3IODataSource::DNP3Point& DNP3IODataSource::FindOrMakePointLocked(PointKey const& key)
{
    std::vector<DNP3Point*>* index = nullptr;
    // Limits the vector's size: one high point number would otherwise allocate entries for all
    // numbers below it. Points at or above the limit use the map each time.
    if (key.m_PointType < std::size(m_PointIndex) && key.m_PointNumber < PointIndexLimit) {
        index = &m_PointIndex[key.m_PointType];
        if (key.m_PointNumber < index->size() && (*index)[key.m_PointNumber] != nullptr)
            return *(*index)[key.m_PointNumber];
    }
    // Returns the existing point if AddTag() has already created it, with its tags, and makes a
    // new one otherwise.
    DNP3Point& point = m_Points.try_emplace(key).first->second;
    if (index != nullptr) {
        // Point number 7 on an empty vector grows it to 8 entries, the first seven null, which
        // read as misses.
        if (index->size() <= key.m_PointNumber)
            index->resize(key.m_PointNumber + 1, nullptr);
        (*index)[key.m_PointNumber] = &point;
    }
    return point;
}

// Drops the cached pointers but no points; later updates fill the vectors again from the map.
void DNP3IODataSource::ClearPointIndex()
{
    for (std::vector<DNP3Point*>& index : m_PointIndex)
        index.clear();
}

// The point is updated before its tags, and also when it has none, so that a tag attached later or
// a browse finds the last value.
void DNP3IODataSource::StoreValueLocked(PointKey const& key, CValue const& value, uint16_t quality,
                                        CZVTimestamp const& time, bool event)
{
    DNP3Point& point = FindOrMakePointLocked(key);
    point.m_Value = value;
    point.m_Quality = quality;
    point.m_Timestamp = time;
    point.m_bEvent = event;
    if (point.m_Tags.empty())
        return;
    // A single tag is taken from the pointer in the point, without reading the vector's storage.
    // TagsChanged() must therefore run after each change of m_Tags, or this would use an outdated
    // pointer.
    CBaseTagDataPoint* const* const tags = point.m_pOnlyTag != nullptr ? &point.m_pOnlyTag : point.m_Tags.data();
    size_t const count = point.m_pOnlyTag != nullptr ? 1 : point.m_Tags.size();
    for (size_t i = 0; i < count; ++i)
        tags[i]->PushVQT(event, value, quality, time);
    // The tags changed their local copies at once; each one's own task
    // brings its copy to the tag database. In a scope they are handed over
    // in batches, while the batch's tags are still in the cache.
    if (m_ResponseDepth > 0) {
        for (size_t i = 0; i < count; ++i)
            m_PushedTags.push_back(tags[i]);
        // Checked after all tags of the point are added, so a batch can exceed the limit: 127
        // waiting tags and a point with three make 130.
        if (m_PushedTags.size() >= PushedTagsBatch)
            HandOverPushedTagsLocked();
    } else {
        SyncPushedDataPoints(point.m_Tags);
    }
}

// The given quality is used only when the state is not DeviceStateError.
void DNP3IODataSource::ProcessOutstationOffline(int deviceState, uint16_t deviceQuality)
{
    if (deviceState == DeviceStateError)
        UpdateTagsAfterGoodScan();
    else
        UpdateTagQuality(deviceQuality);
}

// Changes the quality of every stored point and its tags but leaves the stored values and
// timestamps. A later read thus returns the last value with its own time and the new quality,
// while the tags get the current time.
void DNP3IODataSource::UpdateTagQuality(uint16_t quality)
{
    CZVTimestamp const now = CZVTimestamp::UTCNow();
    IODataSource::UpdateTagQuality(quality, now);
    CZVScopedLock const lock(GetIODataSourceLock());
    for (auto& [key, point] : m_Points) {
        point.m_Quality = quality;
        for (CBaseTagDataPoint* tag : point.m_Tags)
            tag->SetQ(quality, now);
    }
}

// The copy is built before the lock is released. It holds the same tag pointers as the original,
// and these do not keep the tags alive.
DNP3IODataSource::PointMap DNP3IODataSource::GetPointsCopy() const
{
    CZVScopedLock const lock(GetIODataSourceLock());
    return m_Points;
}

DataAddressDNP3 const* DNP3IODataSource::AddressOf(CBaseTagDataPoint const* dataPoint) const
{
    // Gives null both for a tag without an address and for an address of another kind, so callers
    // need one check for both.
    return dynamic_cast<DataAddressDNP3 const*>(GetDataAddress(dataPoint));
}

// Registers the tag under the key its address has now. It does not look for an earlier
// registration, so callers run RemoveTag() first; otherwise the tag would be listed twice.
void DNP3IODataSource::AddTag(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    DataAddressDNP3 const* address = AddressOf(dataPoint);
    if (address == nullptr)
        return;
    PointKey const key{address->GetPointType(), address->GetPointNumber()};
    auto [found, created] = m_Points.try_emplace(key);
    // Only a new point starts as waiting; one the outstation has already reported keeps its value
    // and quality.
    if (created)
        found->second.m_Quality = QualityWaiting;
    found->second.m_Tags.push_back(dataPoint);
    found->second.TagsChanged();
    // Remembered apart from the address, because the address may have changed by the time the tag
    // is removed.
    m_TagKeys[dataPoint] = key;
}

// Works from the remembered key, not the current address, and does nothing for a tag that was
// never registered.
void DNP3IODataSource::RemoveTag(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    auto const registered = m_TagKeys.find(dataPoint);
    if (registered == m_TagKeys.end())
        return;
    auto const point = m_Points.find(registered->second);
    m_TagKeys.erase(registered);
    if (point == m_Points.end())
        return;
    std::erase(point->second.m_Tags, dataPoint);
    point->second.TagsChanged();
    // A scope holds the lock, so a depth above 0 here means this call runs on the scope's own
    // thread. The tag may wait several times in the list, once per update, and erase removes all
    // of its entries before the pointer can go stale.
    if (m_ResponseDepth > 0)
        std::erase(m_PushedTags, dataPoint);
    if (point->second.CanRemovePoint()) {
        // The key is a reference into the map element, so the index entry has to be cleared before
        // the erase below.
        PointKey const& key = point->first;
        if (key.m_PointType < std::size(m_PointIndex) && key.m_PointNumber < m_PointIndex[key.m_PointType].size())
            m_PointIndex[key.m_PointType][key.m_PointNumber] = nullptr;
        m_Points.erase(point);
    }
}

void DNP3IODataSource::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    // Attaching again replaces the address: the tag leaves its old point.
    RemoveTag(dataPoint);
    AddTag(dataPoint);
}

void DNP3IODataSource::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    RemoveTag(dataPoint);
}

void DNP3IODataSource::OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint)
{
    // The old registration is still found although the address has changed, since the key was
    // stored when the tag was added.
    RemoveTag(dataPoint);
    AddTag(dataPoint);
}

DataAddress* DNP3IODataSource::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    auto address = std::make_unique<DataAddressDNP3>();
    TextInputZVString in(text, "DataAddress");
    // On success the caller takes ownership of the address; on failure it is freed here and null
    // is returned.
    return address->ParseAddress(in) ? address.release() : nullptr;
}

// Reads the stored point without asking the outstation. On failure the same code goes into the
// status and the result, and neither value is touched.
int DNP3IODataSource::IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    DataAddressDNP3 const* address = AddressOf(dataPoint);
    if (address == nullptr) {
        vqts.m_Quality = QualityConfigError;
        vqts.m_Status = ReadNoAddress;
        return ReadNoAddress;
    }
    auto const found = m_Points.find({address->GetPointType(), address->GetPointNumber()});
    // A point created only because a tag refers to it has no value yet and counts as not reported.
    if (found == m_Points.end() || found->second.m_Value.IsUndefined()) {
        vqts.m_Quality = QualityWaiting;
        vqts.m_Status = ReadPointNotReported;
        return ReadPointNotReported;
    }
    DNP3Point const& point = found->second;
    value = point.m_Value;
    vqts.m_Value = point.m_Value;
    vqts.m_Quality = point.m_Quality;
    vqts.m_Timestamp = point.m_Timestamp;
    vqts.m_Status = CValueQualityStatus::StatusValid;
    return ReadOk;
}

// Handles binary outputs only; analog outputs are written through IOWriteVMValue(). The completion
// of an accepted write is left to the outstation, which receives the request.
bool DNP3IODataSource::IOWriteBOOL(CBaseTagDataPoint* dataPoint, bool value, TaskQueueReqTagCommand* request)
{
    DataAddressDNP3 const* address = AddressOf(dataPoint);
    if (address == nullptr)
        return RefuseWith(request, DNP3_MSG_INVALID_POINT);
    if (address->GetPointType() != DataAddressDNP3::PointTypeBinaryOutput)
        return RefuseWriteToType(request, "BOOL", address->GetPointType());
    return m_pOutstation->SendBinaryControl(address->GetPointNumber(), value, request);
}

bool DNP3IODataSource::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value,
                                      TaskQueueReqTagCommand* request)
{
    DataAddressDNP3 const* address = AddressOf(dataPoint);
    if (address == nullptr)
        return RefuseWith(request, DNP3_MSG_INVALID_POINT);
    // The type name of the value appears in the refusal message, so the log shows what was written
    // to which point type.
    if (address->GetPointType() != DataAddressDNP3::PointTypeAnalogOutput)
        return RefuseWriteToType(request, value.GetTypeName(false), address->GetPointType());
    return m_pOutstation->SendAnalogControl(address->GetPointNumber(), value, request);
}

bool DNP3IODataSource::IOWriteWSTRING(CBaseTagDataPoint*, std::string const&, TaskQueueReqTagCommand* request)
{
    return RefuseWith(request, DNP3_MSG_WRITE_NOT_SUPPORTED);
}

void DNP3IODataSource::AddBranch(PointType type, CTagPropertyEnumeration& entries) const
{
    entries.AddEnumValue(true, TagIconBranch, DataAddressDNP3::GetPointFullTypeName(type),
                         DataAddressDNP3::GetPointTypeText(type));
}

void DNP3IODataSource::AddLeaf(PointKey const& key, CTagPropertyEnumeration& entries) const
{
    auto const type = static_cast<PointType>(key.m_PointType);
    char const* text = DataAddressDNP3::GetPointTypeText(type);
    entries.AddEnumValue(false, static_cast<TagIcon>(DataAddressDNP3::TagIconFromPointType(type)),
                         std::to_string(key.m_PointNumber), std::string(text) + " " + std::to_string(key.m_PointNumber));
}

bool DNP3IODataSource::GetIOItemNameEnum(int browseType, std::string const& position, TagIcon,
                                         CTagPropertyEnumeration& entries)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // Resolves a given address into its path, branch first and then leaf. The stored points are
    // not consulted, so an address not yet reported resolves too.
    if (browseType == BrowsePath) {
        DataAddressDNP3 address;
        TextInputZVString in(position, "DataAddress");
        if (address.ParseAddress(in)) {
            AddBranch(address.GetPointType(), entries);
            AddLeaf({address.GetPointType(), address.GetPointNumber()}, entries);
        }
        return true;
    }
    if (browseType != BrowseItems)
        return true;
    if (position.empty()) {
        for (PointType type : g_PointTypes) {
            // Keys sort by type and then number, so the first key not below {type, 0} belongs to
            // this type exactly when the type has a point.
            auto const first = m_Points.lower_bound({type, 0});
            if (first != m_Points.end() && first->first.m_PointType == type)
                AddBranch(type, entries);
        }
        return true;
    }
    PointType const type = DataAddressDNP3::PointTypeFromTypeName(position.c_str());
    if (type == DataAddressDNP3::PointTypeUnknown)
        return true;
    // Points without a value are left out, while the branch test above counts them. A type whose
    // points are all still waiting therefore shows a branch with no leaves.
    for (auto it = m_Points.lower_bound({type, 0}); it != m_Points.end() && it->first.m_PointType == type; ++it)
        if (!it->second.m_Value.IsUndefined())
            AddLeaf(it->first, entries);
    return true;
}

int DNP3IODataSource::GetIOItemNameValidationType(CBaseTagDataPoint const*) const
{
    CZVScopedLock const lock(GetIODataSourceLock());
    return m_Points.empty() ? ValidationNoPoints : ValidationPoints;
}

std::string DNP3IODataSource::OutstationName() const
{
    return m_pOutstation != nullptr ? m_pOutstation->GetFullName() : std::string();
}

// Compares each tag's current address with the key it is registered under. Checking goes on after
// a problem, so one run logs all mismatches; a tag with both a wrong type and a wrong number gives
// two messages.
bool DNP3IODataSource::ValidateIODataSource(COutputLog& log)
{
    bool valid = IODataSourceVMValue::ValidateIODataSource(log);
    CZVScopedLock const lock(GetIODataSourceLock());
    std::string const outstation = OutstationName();
    for (auto const& [key, point] : m_Points) {
        if (point.CanRemovePoint()) {
            log.PrintError("Outstation Tag '%s', Data Point for PointType %d PointNumber %d exists, but "
                           "CanRemovePoint() returns true.",
                           outstation.c_str(), static_cast<int>(key.m_PointType), static_cast<int>(key.m_PointNumber));
            valid = false;
        }
        for (CBaseTagDataPoint const* tag : point.m_Tags) {
            DataAddressDNP3 const* address = AddressOf(tag);
            if (address == nullptr) {
                log.PrintError("Outstation Tag '%s', DNP3 tag '%s' does not have a DNP3 data address.",
                               outstation.c_str(), tag->GetFullName().c_str());
                valid = false;
                // The comparisons below dereference the address, so this tag ends here.
                continue;
            }
            if (address->GetPointType() != key.m_PointType) {
                log.PrintError("Outstation Tag '%s', DNP3 tag '%s' is point type %d, but is registered in the "
                               "outstation as point type %d.",
                               outstation.c_str(), tag->GetFullName().c_str(),
                               static_cast<int>(address->GetPointType()), static_cast<int>(key.m_PointType));
                valid = false;
            }
            if (address->GetPointNumber() != key.m_PointNumber) {
                log.PrintError("Outstation Tag '%s', DNP3 tag '%s' is point number %d, but is registered in the "
                               "outstation as point number %d.",
                               outstation.c_str(), tag->GetFullName().c_str(),
                               static_cast<int>(address->GetPointNumber()), static_cast<int>(key.m_PointNumber));
                valid = false;
            }
        }
    }
    return valid;
}

void DNP3IODataSource::GetIODataSourceTagStatusReport(CTagStatusReport&) {}
