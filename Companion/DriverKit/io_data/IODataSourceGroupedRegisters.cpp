#include "IODataSourceGroupedRegisters.h"

#include "BaseTagDataPoint.h"
#include "BaseTagPLCDevice.h"
#include "ChannelTrans.h"
#include "DataAddressRegs.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <tuple>

// An item to read: its area (address type and the values of the fields that
// select a memory block, numbered) with the first unit it covers as one sort
// key, and the end of the units it covers.
struct IODataSourceGroupedRegisters::PlannedItem {
    uint64_t m_Key;
    uint64_t m_End;
    CBaseTagDataPoint* m_pDataPoint;
    void* m_pPoint;
    // The point's serial, shifted, with ItemBitArea and ItemPartRegister:
    // what grouping asks of the head without going back to the point.
    uint64_t m_Info;
};

IODataSourceGroupedRegisters::IODataSourceGroupedRegisters(CDriverInstanceCollection&, BaseTagPLCDevice& device)
    : m_Device(device)
{}

IODataSourceGroupedRegisters::~IODataSourceGroupedRegisters() = default;

IODataSourceGroupedRegisters::Point IODataSourceGroupedRegisters::MakePoint(DataAddressRegs const* address)
{
    Point point;
    point.m_pAddress = address;
    point.m_Serial = m_NextSerial++;
    if (address == nullptr)
        return point;
    point.m_pMetadata = address->GetDataAddressMetadata();
    for (int i = 0; i < point.m_pMetadata->m_FieldCount && i < DataAddressRegs::MaxFields; ++i)
        if (point.m_pMetadata->m_Fields[i].FieldDefinesType())
            point.m_Block[i] = address->GetFieldValue(i);
    point.m_BitOffset = address->GetBitOffset();
    point.m_bBitAddress = address->IsBitAddress();
    return point;
}

IODataSourceGroupedRegisters::Point const* IODataSourceGroupedRegisters::FindPoint(
    CBaseTagDataPoint const* dataPoint) const
{
    auto found = m_PointIndex.find(dataPoint);
    return found != m_PointIndex.end() ? &m_Points[found->second].second : nullptr;
}

void IODataSourceGroupedRegisters::SetPoint(CBaseTagDataPoint* dataPoint)
{
    Point point = MakePoint(dynamic_cast<DataAddressRegs const*>(GetDataAddress(dataPoint)));
    auto const [found, added] = m_PointIndex.try_emplace(dataPoint, m_Points.size());
    if (added)
        m_Points.emplace_back(dataPoint, point);
    else
        m_Points[found->second].second = point;
    m_bDirty = true;
}

void IODataSourceGroupedRegisters::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    SetPoint(dataPoint);
}

void IODataSourceGroupedRegisters::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    auto found = m_PointIndex.find(dataPoint);
    if (found != m_PointIndex.end()) {
        // The last point takes the removed one's place.
        size_t const index = found->second;
        m_PointIndex.erase(found);
        if (index + 1 != m_Points.size()) {
            m_Points[index] = m_Points.back();
            m_PointIndex[m_Points[index].first] = index;
        }
        m_Points.pop_back();
    }
    m_bDirty = true;
}

void IODataSourceGroupedRegisters::OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint)
{
    SetPoint(dataPoint);
}

DataAddressRegs const* IODataSourceGroupedRegisters::FindItemAddress(CBaseTagDataPoint const* dataPoint) const
{
    Point const* point = FindPoint(dataPoint);
    return point != nullptr ? point->m_pAddress : nullptr;
}

TagIdentification IODataSourceGroupedRegisters::GetWriteTransactionTag() const
{
    return m_Device.GetIdentification();
}

CZVTimestamp IODataSourceGroupedRegisters::Now() const
{
    CDriverTask* task = m_Device.GetTask();
    return task != nullptr ? task->GetClock().Now() : CZVTimestamp::UTCNow();
}

namespace {

constexpr uint64_t ItemBitArea = 1;
constexpr uint64_t ItemPartRegister = 2;
constexpr unsigned int ItemSerialShift = 2;

constexpr unsigned int AreaShift = 40;

struct AreaKey {
    DataAddressMetadata const* m_pMetadata;
    std::array<uint32_t, DataAddressRegs::MaxFields> m_Block;
    bool operator<(AreaKey const& other) const
    {
        return std::tie(m_pMetadata, m_Block) < std::tie(other.m_pMetadata, other.m_Block);
    }
    bool operator==(AreaKey const& other) const
    {
        return m_pMetadata == other.m_pMetadata && m_Block == other.m_Block;
    }
};

} // namespace

void IODataSourceGroupedRegisters::Regroup()
{
    m_bDirty = false;
    // The previous plan's groups, whose images a group with the same head
    // takes over, become the spare ones; the new plan is written over the
    // groups of the plan before, so that a regroup makes and frees no images
    // (only the groups beyond the plan's size are made or freed).
    m_Groups.swap(m_SpareGroups);
    std::vector<Group>& previous = m_SpareGroups;
    size_t groupCount = 0;
    size_t reusable = 0;
    m_Members.clear();
    m_InFlight.clear();
    // A point's size may come from its own image (strings): until the new
    // groups stand, FindRegisterImage finds none.
    m_ItemGroups.clear();

    int const readType = m_Device.GetReadTransactionType();
    std::map<AreaKey, uint64_t> areas;
    std::vector<PlannedItem>& items = m_Items;
    items.clear();
    items.reserve(m_Points.size());
    // Tags of one device mostly share a few areas: the last one found is
    // tried before the map.
    AreaKey lastArea{nullptr, {}};
    uint64_t lastAreaId = 0;
    // The tags live apart from the points: a tag's size is asked for while
    // the next few are already on their way to the cache.
    constexpr size_t PrefetchAhead = 8;
    for (size_t p = 0; p < m_Points.size(); ++p) {
        if (p + PrefetchAhead < m_Points.size())
            __builtin_prefetch(m_Points[p + PrefetchAhead].first);
        auto& [attached, point] = m_Points[p];
        point.m_Item = SIZE_MAX;
        if (point.m_pAddress == nullptr)
            continue;
        point.m_Item = items.size();
        AreaKey const area{point.m_pMetadata, point.m_Block};
        if (areas.empty() || !(area == lastArea)) {
            auto known = areas.find(area);
            if (known == areas.end())
                known = areas.emplace(area, areas.size()).first;
            lastArea = area;
            lastAreaId = known->second;
        }
        bool const bitArea = point.m_bBitAddress && readType == PLCReadWordsOrBits;
        unsigned int const unit = bitArea ? 1 : (readType == PLCReadBytes ? 8 : 16);
        uint64_t const bits = std::max(1u, attached->GetIODataSizeInBits());
        uint64_t const start = static_cast<uint64_t>(std::max(0LL, point.m_BitOffset)) / unit;
        uint64_t const units = std::max<uint64_t>(1, (bits + unit - 1) / unit);
        // A register read that starts inside a register starts at the whole one.
        bool const partRegister = !point.m_bBitAddress && static_cast<uint64_t>(point.m_BitOffset) % unit != 0;
        items.push_back({lastAreaId << AreaShift | start, start + units, const_cast<CBaseTagDataPoint*>(attached),
                         &point,
                         point.m_Serial << ItemSerialShift | (bitArea ? ItemBitArea : 0) |
                             (partRegister ? ItemPartRegister : 0)});
    }
    // Areas in the order of their keys, so that plans do not depend on the
    // order the tags came in.
    // (With one area its number is already its rank.)
    if (areas.size() > 1) {
        std::vector<uint64_t> areaRank(areas.size());
        uint64_t rank = 0;
        for (auto const& [area, id] : areas)
            areaRank[id] = rank++;
        for (PlannedItem& item : items)
            item.m_Key = areaRank[item.m_Key >> AreaShift] << AreaShift | (item.m_Key & ((1ull << AreaShift) - 1));
    }

    unsigned int const overhead = m_Device.GetProtocolOverheadEstimate();
    bool const bigEndian = m_Device.MultiRegisterDataIsBigEndian();
    uint64_t const maxWords = m_Device.GetMaxReadWords();
    uint64_t const maxBits = m_Device.GetMaxReadBits();
    m_Members.reserve(items.size());
    m_ItemGroups.resize(items.size());
    // Groups the items in the order sortedCount, keyAt(n) and indexAt(n)
    // give: the n-th item's key and its index in items.
    auto const makeGroups = [&](auto keyAt, auto indexAt) {
        size_t first = 0;
        while (first < items.size()) {
            PlannedItem const& head = items[indexAt(first)];
            uint64_t const headSerial = head.m_Info >> ItemSerialShift;
            uint64_t const area = head.m_Key >> AreaShift;
            bool const bitArea = (head.m_Info & ItemBitArea) != 0;
            unsigned int const unitBits = bitArea ? 1 : (readType == PLCReadBytes ? 8 : 16);
            uint64_t const limit = bitArea ? maxBits : (readType == PLCReadBytes ? 2 * maxWords : maxWords);
            uint64_t const start = head.m_Key & ((1ull << AreaShift) - 1);
            uint64_t end = head.m_End;
            size_t last = first + 1;
            for (; last < items.size() && keyAt(last) >> AreaShift == area; ++last) {
                uint64_t const next = keyAt(last) & ((1ull << AreaShift) - 1);
                uint64_t const gapBytes = next > end ? ((next - end) * unitBits + 7) / 8 : 0;
                uint64_t const newEnd = std::max(end, items[indexAt(last)].m_End);
                if (gapBytes >= overhead || newEnd - start > limit)
                    break;
                end = newEnd;
            }

            if (groupCount == m_Groups.size())
                m_Groups.emplace_back();
            Group& group = m_Groups[groupCount++];
            group.m_pInFlight = nullptr;
            group.m_Quality = 0;
            group.m_Time = CZVTimestamp();
            group.m_Key = head.m_Key;
            group.m_HeadSerial = headSerial;
            // Groups keep their order: the previous one with this key, if
            // any, is at or after the last one taken.
            while (reusable < previous.size() && previous[reusable].m_Key < head.m_Key)
                ++reusable;
            if (reusable < previous.size() && previous[reusable].m_Key == head.m_Key &&
                previous[reusable].m_HeadSerial == headSerial &&
                previous[reusable].m_Image.GetReadType() == readType) {
                // The same address parsed the same way: only the count may differ.
                group.m_Image.Swap(previous[reusable].m_Image);
                group.m_Image.ResetCount(static_cast<unsigned int>(end - start), readType);
            } else if ((head.m_Info & ItemPartRegister) != 0) {
                std::unique_ptr<DataAddressRegs> address(
                    static_cast<Point const*>(head.m_pPoint)->m_pAddress->CloneDataAddressRegs());
                address->DisableBitOffset();
                group.m_Image.SetExternalBuffer(*address, static_cast<unsigned int>(end - start), readType, nullptr);
            } else {
                group.m_Image.SetExternalBuffer(*static_cast<Point const*>(head.m_pPoint)->m_pAddress,
                                                static_cast<unsigned int>(end - start), readType, nullptr);
            }
            group.m_Image.SetBigEndian(bigEndian);
            group.m_First = m_Members.size();
            for (size_t i = first; i < last; ++i) {
                size_t const index = indexAt(i);
                m_Members.push_back(items[index].m_pDataPoint);
                m_ItemGroups[index] = groupCount - 1;
            }
            group.m_Last = m_Members.size();
            first = last;
        }
    };

    // Sorted as (key, index) pairs: moving these is far cheaper than moving
    // whole items, and equal keys keep the order the items were listed in.
    // When the keys leave room for the index below them (the usual case: a
    // few areas of 16-bit registers), each pair is sorted as one number and
    // grouped straight from the sorted numbers.
    unsigned int const indexBits = static_cast<unsigned int>(std::bit_width(items.size()));
    uint64_t highestKey = 0;
    for (PlannedItem const& planned : items)
        highestKey = std::max(highestKey, planned.m_Key);
    if (!items.empty() && indexBits < 64 && highestKey >> (64 - indexBits) == 0) {
        m_PackedOrder.resize(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            m_PackedOrder[i] = items[i].m_Key << indexBits | i;
        std::sort(m_PackedOrder.begin(), m_PackedOrder.end());
        uint64_t const indexMask = (uint64_t{1} << indexBits) - 1;
        makeGroups([&](size_t n) { return m_PackedOrder[n] >> indexBits; },
                   [&](size_t n) { return static_cast<size_t>(m_PackedOrder[n] & indexMask); });
    } else {
        m_Order.resize(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            m_Order[i] = {items[i].m_Key, static_cast<uint32_t>(i)};
        std::sort(m_Order.begin(), m_Order.end());
        makeGroups([&](size_t n) { return m_Order[n].first; },
                   [&](size_t n) { return static_cast<size_t>(m_Order[n].second); });
    }
    // Groups beyond this plan's size go; the previous plan's stay spare.
    m_Groups.erase(m_Groups.begin() + static_cast<std::ptrdiff_t>(groupCount), m_Groups.end());
}

std::vector<std::pair<std::string, unsigned int>> IODataSourceGroupedRegisters::GetReadPlan()
{
    if (m_bDirty)
        Regroup();
    std::vector<std::pair<std::string, unsigned int>> plan;
    for (Group const& group : m_Groups) {
        char text[32];
        plan.emplace_back(group.m_Image.GetAddress()->GetAddress(text), group.m_Image.GetCount());
    }
    return plan;
}

unsigned int IODataSourceGroupedRegisters::StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request)
{
    if (m_bDirty)
        Regroup();
    size_t last = m_Groups.size();
    for (size_t i = 0; i < m_Groups.size(); ++i)
        if (m_Groups[i].m_pInFlight == nullptr)
            last = i;
    unsigned int started = 0;
    for (size_t i = 0; i < m_Groups.size(); ++i) {
        Group& group = m_Groups[i];
        if (group.m_pInFlight != nullptr)
            continue;
        DataAddressRegs const& address = *group.m_Image.GetAddress();
        int const count = static_cast<int>(group.m_Image.GetCount());
        // Reads of one priority run in the order queued, so the command
        // rides on the last one and completes when every read is done.
        TaskQueueReqTagCommand* carried = i == last ? request : nullptr;
        CChannelTrans* transaction =
            m_Device.GetReadTransactionType() == PLCReadBytes
                ? m_Device.CreateReadByteTransaction(m_Device.GetIdentification(), address, count, carried)
                : m_Device.CreateReadWordTransaction(m_Device.GetIdentification(), address, count, carried);
        if (transaction == nullptr)
            continue;
        group.m_pInFlight = transaction;
        m_InFlight[transaction] = i;
        ++started;
        m_Device.AddTransaction(transaction, request != nullptr ? PLCDevicePriorityCommandScan : PLCDevicePriorityScan);
    }
    return started;
}

bool IODataSourceGroupedRegisters::ProcessIODataSourceCompletedTransaction(CChannelTrans* transaction)
{
    auto found = m_InFlight.find(transaction);
    if (found == m_InFlight.end())
        return false;
    Group& group = m_Groups[found->second];
    m_InFlight.erase(found);
    group.m_pInFlight = nullptr;
    group.m_Time = Now();
    if (!transaction->IsSuccess()) {
        group.m_Quality = m_Device.OnReadTransactionFailed(*transaction);
        // A member that left since the grouping is no longer there to tell;
        // the others take the quality on their own tasks.
        std::vector<CBaseTagDataPoint*> present;
        for (size_t i = group.m_First; i < group.m_Last; ++i)
            if (m_PointIndex.count(m_Members[i]) != 0)
                present.push_back(m_Members[i]);
        UpdateTagQuality(present, group.m_Quality, group.m_Time);
        return true;
    }
    if (auto const* words = dynamic_cast<CChannelTransArrayOfWord const*>(transaction))
        group.m_Image.StoreWords(0, words->GetWords().data(), words->GetWords().size());
    else if (auto const* bytes = dynamic_cast<CChannelTransArrayOfByte const*>(transaction))
        group.m_Image.StoreBytes(0, bytes->GetBytes().data(), bytes->GetBytes().size());
    group.m_Quality = PLCDeviceQualityGood;
    // A copy: a data point's read may detach it (and regroup later). Each
    // reads on its own task; one that left is skipped.
    std::vector<CBaseTagDataPoint*> const members(m_Members.begin() + static_cast<std::ptrdiff_t>(group.m_First),
                                                  m_Members.begin() + static_cast<std::ptrdiff_t>(group.m_Last));
    UpdateTagsAfterGoodScan(members);
    return true;
}

void IODataSourceGroupedRegisters::CancelIODataSourceReadTransactions()
{
    m_InFlight.clear();
    for (Group& group : m_Groups)
        group.m_pInFlight = nullptr;
}

CIORegisterData const* IODataSourceGroupedRegisters::FindRegisterImage(CBaseTagDataPoint const* dataPoint,
                                                                      IOQualityTimestampStatus& status) const
{
    status.m_Quality = m_Device.GetDeviceQuality();
    status.m_Timestamp = Now();
    Point const* point = FindPoint(dataPoint);
    if (point == nullptr || point->m_Item >= m_ItemGroups.size() || m_bDirty)
        return nullptr;
    Group const& group = m_Groups[m_ItemGroups[point->m_Item]];
    if (!group.m_Image.HasData())
        return nullptr;
    status.m_Quality = group.m_Quality;
    status.m_Timestamp = group.m_Time;
    return &group.m_Image;
}
