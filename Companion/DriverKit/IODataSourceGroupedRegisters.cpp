/*
 * Reads the registers of many data points with few device transactions. Attach, detach and rename
 * only mark the plan dirty; the next GetReadPlan or StartIODataSourceReadTransactions rebuilds it
 * with Regroup, which merges nearby items of one area into groups. Start queues one read per idle
 * group, and ProcessIODataSourceReadTransactions matches a finished transaction to its group
 * through m_InFlight, stores the data in the group's image and lets the members update. Data
 * points get at that image through FindRegisterImage, which relies on m_GroupOf and on a plan that
 * is not dirty.
 */
#include "IODataSourceGroupedRegisters.h"

#include "BaseTagDataPoint.h"
#include "BaseTagPLCDevice.h"
#include "ChannelTrans.h"
#include "DataAddressRegs.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"

#include <algorithm>
#include <array>
#include <tuple>

IODataSourceGroupedRegisters::IODataSourceGroupedRegisters(CDriverInstanceCollection&, BaseTagPLCDevice& device)
    : m_Device(device)
{}

IODataSourceGroupedRegisters::~IODataSourceGroupedRegisters() = default;

void IODataSourceGroupedRegisters::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    m_Points.insert(dataPoint);
    m_bDirty = true;
}

void IODataSourceGroupedRegisters::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    m_Points.erase(dataPoint);
    m_GroupOf.erase(dataPoint);
    m_bDirty = true;
}

void IODataSourceGroupedRegisters::OnIODataTagIOItemNameChange(CBaseTagDataPoint*)
{
    m_bDirty = true;
}

TagIdentification IODataSourceGroupedRegisters::GetWriteTransactionTag() const
{
    return m_Device.GetIdentification();
}

CZVTimestamp IODataSourceGroupedRegisters::Now() const
{
    // Uses the task's clock when the device has a task, so group timestamps follow the same clock
    // as that task; without one it falls back to system UTC.
    CDriverTask* task = m_Device.GetTask();
    return task != nullptr ? task->GetClock().Now() : CZVTimestamp::UTCNow();
}

namespace {

// An item to read: its area (address type and the values of the fields that
// select a memory block) and the units it covers.
struct PlannedItem {
    DataAddressRegs const* m_pAddress;
    CBaseTagDataPoint* m_pDataPoint;
    // Compared by pointer, so two items share an area only if their addresses return the same
    // metadata object.
    DataAddressMetadata const* m_pArea;
    std::array<uint32_t, DataAddressRegs::MaxFields> m_Block;
    // Start and end form a half-open range counted in read units (bits, bytes or 16-bit
    // registers), not in bits.
    uint64_t m_Start;
    uint64_t m_End;
};

bool AreaLess(PlannedItem const& a, PlannedItem const& b)
{
    // Orders by metadata pointer, which only serves to bring items of one area together; the order
    // between areas carries no meaning.
    return std::tie(a.m_pArea, a.m_Block) < std::tie(b.m_pArea, b.m_Block);
}

bool SameArea(PlannedItem const& a, PlannedItem const& b)
{
    return a.m_pArea == b.m_pArea && a.m_Block == b.m_Block;
}

} // namespace

void IODataSourceGroupedRegisters::Regroup()
{
    m_bDirty = false;
    m_Groups.clear();
    m_GroupOf.clear();
    // Reads still outstanding belong to the old groups and their indexes mean nothing now. Once
    // forgotten here, their completion makes ProcessIODataSourceReadTransactions return false
    // instead of filling a wrong group.
    m_InFlight.clear();

    int const readType = m_Device.GetReadTransactionType();
    std::vector<PlannedItem> items;
    items.reserve(m_Points.size());
    for (CBaseTagDataPoint* point : m_Points) {
        // A point without an address, or with one that is not a register address, joins no group,
        // so FindRegisterImage returns null for it.
        auto const* address = dynamic_cast<DataAddressRegs const*>(GetDataAddress(point));
        if (address == nullptr)
            continue;
        PlannedItem item{address, point, address->GetDataAddressMetadata(), {}, 0, 0};
        DataAddressMetadata const* meta = address->GetDataAddressMetadata();
        for (int i = 0; i < meta->m_FieldCount && i < DataAddressRegs::MaxFields; ++i)
            if (meta->m_Fields[i].FieldDefinesType())
                item.m_Block[i] = address->GetFieldValue(i);
        bool const bitArea = address->IsBitAddress() && readType == PLCReadWordsOrBits;
        // A word-reading device with a 32-bit item at bit offset 32 gives unit 16, start 32 / 16 =
        // 2 and end 2 + (32 + 15) / 16 = 4, that is registers 2 and 3. Sizes of 0 count as one bit
        // and negative offsets as 0, so an item covers at least one unit.
        unsigned int const unit = bitArea ? 1 : (readType == PLCReadBytes ? 8 : 16);
        uint64_t const bits = std::max(1u, point->GetIODataSizeInBits());
        long long const offset = std::max(0LL, address->GetBitOffset());
        item.m_Start = static_cast<uint64_t>(offset) / unit;
        item.m_End = item.m_Start + std::max<uint64_t>(1, (bits + unit - 1) / unit);
        items.push_back(item);
    }
    // The merge below needs the items of an area next to each other and in rising start order;
    // otherwise it would split groups needlessly and miscount gaps.
    std::sort(items.begin(), items.end(), [](PlannedItem const& a, PlannedItem const& b) {
        if (!SameArea(a, b))
            return AreaLess(a, b);
        return a.m_Start < b.m_Start;
    });

    unsigned int const overhead = m_Device.GetProtocolOverheadEstimate();
    size_t first = 0;
    while (first < items.size()) {
        PlannedItem const& head = items[first];
        bool const bitArea = head.m_pAddress->IsBitAddress() && readType == PLCReadWordsOrBits;
        unsigned int const unitBits = bitArea ? 1 : (readType == PLCReadBytes ? 8 : 16);
        // The limit is in the same unit as the ranges: bits for bit areas, registers for word
        // reads, and two bytes per word for byte reads.
        uint64_t const limit = bitArea ? m_Device.GetMaxReadBits()
                                       : (readType == PLCReadBytes ? 2ull : 1ull) * m_Device.GetMaxReadWords();
        uint64_t const start = head.m_Start;
        uint64_t end = head.m_End;
        size_t last = first + 1;
        for (; last < items.size() && SameArea(items[last], head); ++last) {
            PlannedItem const& next = items[last];
            // Reading unused registers is worthwhile while they cost fewer bytes than another
            // request. With 16-bit units, a group ending at 4 and an item starting at 10 leave 6
            // registers, 12 bytes, so they merge only if the overhead estimate is above 12.
            uint64_t const gapBytes = next.m_Start > end ? ((next.m_Start - end) * unitBits + 7) / 8 : 0;
            // The maximum matters when an item lies inside the range already covered: after 0 to
            // 10, an item 2 to 4 must not shrink the end to 4.
            uint64_t const newEnd = std::max(end, next.m_End);
            if (gapBytes >= overhead || newEnd - start > limit)
                break;
            end = newEnd;
        }

        Group& group = m_Groups.emplace_back();
        // Works on a clone because the group's start may need its bit offset removed, while the
        // data point's own address must stay as parsed.
        std::unique_ptr<DataAddressRegs> address(head.m_pAddress->CloneDataAddressRegs());
        // A group of registers starts at a whole register.
        if (!address->IsBitAddress() && static_cast<uint64_t>(address->GetBitOffset()) % unitBits != 0)
            address->DisableBitOffset();
        group.m_Image.SetExternalBuffer(*address, static_cast<unsigned int>(end - start), readType, nullptr);
        group.m_Image.SetBigEndian(m_Device.MultiRegisterDataIsBigEndian());
        for (size_t i = first; i < last; ++i) {
            group.m_Members.push_back(items[i].m_pDataPoint);
            // Stores an index rather than a pointer, since m_Groups may move its elements as it
            // grows.
            m_GroupOf[items[i].m_pDataPoint] = m_Groups.size() - 1;
        }
        first = last;
    }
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

unsigned int IODataSourceGroupedRegisters::StartIODataSourceReadTransactions()
{
    if (m_bDirty)
        Regroup();
    unsigned int started = 0;
    for (size_t i = 0; i < m_Groups.size(); ++i) {
        Group& group = m_Groups[i];
        // A group has at most one read outstanding; a slow device is not flooded with repeats, and
        // such a group is not counted in the result.
        if (group.m_pInFlight != nullptr)
            continue;
        DataAddressRegs const& address = *group.m_Image.GetAddress();
        int const count = static_cast<int>(group.m_Image.GetCount());
        CChannelTrans* transaction =
            m_Device.GetReadTransactionType() == PLCReadBytes
                ? m_Device.CreateReadByteTransaction(m_Device.GetIdentification(), address, count, nullptr)
                : m_Device.CreateReadWordTransaction(m_Device.GetIdentification(), address, count, nullptr);
        if (transaction == nullptr)
            continue;
        group.m_pInFlight = transaction;
        // Recorded before the transaction is handed to the device, so its completion can be
        // matched from then on.
        m_InFlight[transaction] = i;
        ++started;
        m_Device.AddTransaction(transaction, PLCDevicePriorityScan);
    }
    return started;
}

bool IODataSourceGroupedRegisters::ProcessIODataSourceReadTransactions(CChannelTrans* transaction)
{
    auto found = m_InFlight.find(transaction);
    if (found == m_InFlight.end())
        return false;
    Group& group = m_Groups[found->second];
    // Cleared before any data point runs, so the group is already free for its next read.
    m_InFlight.erase(found);
    group.m_pInFlight = nullptr;
    group.m_Time = Now();
    if (!transaction->IsSuccess()) {
        // The image is left as it was. If it holds data from an earlier read, FindRegisterImage
        // still returns it, but with this failure quality.
        group.m_Quality = PLCDeviceQualityCommFailure;
        for (CBaseTagDataPoint* point : group.m_Members)
            point->SetQ(group.m_Quality, group.m_Time);
        return true;
    }
    if (auto const* words = dynamic_cast<CChannelTransArrayOfWord const*>(transaction))
        group.m_Image.StoreWords(0, words->GetWords().data(), words->GetWords().size());
    else if (auto const* bytes = dynamic_cast<CChannelTransArrayOfByte const*>(transaction))
        group.m_Image.StoreBytes(0, bytes->GetBytes().data(), bytes->GetBytes().size());
    group.m_Quality = PLCDeviceQualityGood;
    // By index: a data point's read may detach it (and regroup later).
    std::vector<CBaseTagDataPoint*> const members = group.m_Members;
    for (CBaseTagDataPoint* point : members)
        if (m_Points.count(point) != 0)
            point->UpdateValueFromDataSource(false);
    return true;
}

void IODataSourceGroupedRegisters::CancelIODataSourceReadTransactions()
{
    // Only forgets the transactions, without deleting them. A late completion is no longer
    // recognised, and the next start may queue every group again.
    m_InFlight.clear();
    for (Group& group : m_Groups)
        group.m_pInFlight = nullptr;
}

CIORegisterData const* IODataSourceGroupedRegisters::FindRegisterImage(CBaseTagDataPoint const* dataPoint,
                                                                      IOQualityTimestampStatus& status) const
{
    // Device quality and the current time are the answer when there is no image to return; the
    // group's own values replace them only once it has data.
    status.m_Quality = m_Device.GetDeviceQuality();
    status.m_Timestamp = Now();
    auto found = m_GroupOf.find(dataPoint);
    // A dirty plan may place the point at an outdated address, so no image is given out until the
    // next Regroup.
    if (found == m_GroupOf.end() || m_bDirty)
        return nullptr;
    Group const& group = m_Groups[found->second];
    if (!group.m_Image.HasData())
        return nullptr;
    status.m_Quality = group.m_Quality;
    status.m_Timestamp = group.m_Time;
    return &group.m_Image;
}
