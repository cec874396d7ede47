#pragma once

// The data source of a device whose I/O tags name the device itself: the
// tags' addresses are grouped into block reads, made on the device's scan
// timer through the device's read transactions.
//
// Grouping: items of one address type and memory area, in address order,
// join the read before them while the gap between them costs fewer bytes
// than a request's framing (GetProtocolOverheadEstimate) and the read stays
// within the device's limit (GetMaxReadWords / GetMaxReadBits; twice the
// words in bytes for a byte device). A tag added, removed or given another
// item name regroups before the next scan; a read still under way for the
// old grouping is ignored when it ends.
#include "DataAddressRegs.h"
#include "DriverKitExport.h"
#include "IODataSourceRegisters.h"
#include "IORegisterData.h"
#include "ZVTimestamp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class BaseTagPLCDevice;
class CChannelTrans;
class CDriverInstanceCollection;

class DRIVERKIT_API IODataSourceGroupedRegisters : public IODataSourceRegisters {
public:
    IODataSourceGroupedRegisters(CDriverInstanceCollection& collection, BaseTagPLCDevice& device);
    ~IODataSourceGroupedRegisters() override;

    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint) override;

    // Queues a read for each group that has none under way: at priority 0
    // for a timer scan, 1 with the command, which completes with the last
    // read queued. The number queued.
    unsigned int StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request) override;
    // True when the transaction was one of the reads (its group takes the
    // data and its tags read again, or take the failure's quality).
    bool ProcessIODataSourceCompletedTransaction(CChannelTrans* transaction) override;
    // Forgets the reads under way; they are ignored when they end.
    void CancelIODataSourceReadTransactions() override;

    // The reads, in order: "<start address> <count>" (count in the read
    // type's units). Regroups first when the tags changed.
    std::vector<std::pair<std::string, unsigned int>> GetReadPlan();
    // Groups again now.
    void Regroup();

protected:
    BaseTagPLCDevice* GetRegisterDevice() const override { return &m_Device; }
    CIORegisterData const* FindRegisterImage(CBaseTagDataPoint const* dataPoint,
                                             IOQualityTimestampStatus& status) const override;
    TagIdentification GetWriteTransactionTag() const override;
    DataAddressRegs const* FindItemAddress(CBaseTagDataPoint const* dataPoint) const override;

private:
    struct Group {
        CIORegisterData m_Image;
        // The group's data points: m_Members[m_First, m_Last).
        size_t m_First = 0;
        size_t m_Last = 0;
        CChannelTrans* m_pInFlight = nullptr;
        // The plan key and the serial of the address the image was made
        // from: a regroup that makes the same group again keeps the image's
        // copy of the address.
        uint64_t m_Key = 0;
        uint64_t m_HeadSerial = 0;
        uint16_t m_Quality = 0;
        CZVTimestamp m_Time;
    };

    CZVTimestamp Now() const;

    BaseTagPLCDevice& m_Device;
    bool m_bDirty = true;
    // The attached data points with their parsed addresses (the source's
    // own look-up is by search) and their groups. What grouping needs of the
    // address is taken once, when the item name is set, so that a regroup
    // does not walk every address again.
    struct Point {
        DataAddressRegs const* m_pAddress = nullptr;
        // Its index among the items of the last regroup (SIZE_MAX: none).
        size_t m_Item = SIZE_MAX;
        // The area: address type and the fields that select a memory block.
        DataAddressMetadata const* m_pMetadata = nullptr;
        std::array<uint32_t, DataAddressRegs::MaxFields> m_Block{};
        long long m_BitOffset = 0;
        bool m_bBitAddress = false;
        // Tells this parse of the address from any other.
        uint64_t m_Serial = 0;
    };
    Point MakePoint(DataAddressRegs const* address);
    uint64_t m_NextSerial = 1;
    Point const* FindPoint(CBaseTagDataPoint const* dataPoint) const;
    void SetPoint(CBaseTagDataPoint* dataPoint);
    // The attached points in one array, which a regroup walks in order, and
    // each one's place in it.
    std::vector<std::pair<CBaseTagDataPoint const*, Point>> m_Points;
    std::unordered_map<CBaseTagDataPoint const*, size_t> m_PointIndex;
    std::vector<Group> m_Groups;
    // The groups of the plan before the last one, whose storage (images
    // included) the next regroup writes over.
    std::vector<Group> m_SpareGroups;
    std::vector<CBaseTagDataPoint*> m_Members;
    // The items of the last regroup, and their sort keys with their
    // indexes, kept so that a regroup allocates no lists of its own.
    struct PlannedItem;
    std::vector<PlannedItem> m_Items;
    std::vector<std::pair<uint64_t, uint32_t>> m_Order;
    std::vector<uint64_t> m_PackedOrder;
    // The group of each item of the last regroup. Kept apart from the
    // points so that grouping writes one dense array, not every point.
    std::vector<size_t> m_ItemGroups;
    std::unordered_map<CChannelTrans const*, size_t> m_InFlight;
};
