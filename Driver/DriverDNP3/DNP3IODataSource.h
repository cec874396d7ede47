#pragma once

// The point table of one outstation: the last value, quality and time of
// every DNP3 point the outstation reported or an I/O tag asked for, keyed by
// point type and point number. It feeds the I/O tags whose item name is a
// DNP3 point address ("AI 7"), turns their writes into the outstation's
// controls, and answers the editor's browse requests.
//
// Values arrive on the channel's task while the tag database attaches,
// detaches and reads tags on other threads: the map and its points are
// guarded by the source's recursive lock (GetIODataSourceLock), which is held
// while values are pushed to the tags.
#include "DataAddressDNP3.h"
#include "IODataSource.h"
#include "Value.h"
#include "ZVTimestamp.h"

#include <atomic>
#include <cstdint>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

class CBaseTagDataPoint;
class DNP3TagOutstation;

class DNP3IODataSource : public IODataSourceVMValue {
public:
    struct PointKey {
        uint32_t m_PointType;
        uint32_t m_PointNumber;
    };
    // By point type, then point number.
    struct ComparePointKey {
        bool operator()(PointKey const& a, PointKey const& b) const
        {
            return a.m_PointType != b.m_PointType ? a.m_PointType < b.m_PointType : a.m_PointNumber < b.m_PointNumber;
        }
    };
    struct DNP3Point {
        CValue m_Value;              // undefined until a value arrives
        uint16_t m_Quality = 192;    // 32 for a point made for a tag
        CZVTimestamp m_Timestamp;
        bool m_bEvent = false;       // the last value came from an event
        std::vector<CBaseTagDataPoint*> m_Tags;
        // m_Tags' only tag, null unless it holds exactly one: the usual
        // point's tag, reached without a look at the list's storage.
        CBaseTagDataPoint* m_pOnlyTag = nullptr;

        void TagsChanged() { m_pOnlyTag = m_Tags.size() == 1 ? m_Tags.front() : nullptr; }

        bool CanRemovePoint() const { return m_Value.IsUndefined() && m_Tags.empty(); }
    };
    using PointMap = std::map<PointKey, DNP3Point, ComparePointKey>;

    // Read results and the qualities that go with them.
    static constexpr int ReadPointNotReported = 11;
    static constexpr uint16_t QualityWaiting = 32;
    static constexpr uint16_t QualityConfigError = 4;
    // Validation types the editor applies to a typed item name: no point is
    // known yet / some are.
    static constexpr int ValidationNoPoints = 12;
    static constexpr int ValidationPoints = 13;
    // The device state whose going off line keeps the tags' values good.
    static constexpr int DeviceStateError = 14;

    // Holds the source's lock over the values of one response: its static
    // values take one time, the response's arrival, and the tags they
    // reached go to the tag database in batches of a hundred or so while
    // they are still in the processor's cache, the rest when the scope ends
    // (instead of a lock, a clock read and a hand-off for every point).
    // Scopes nest.
    class ResponseScope {
    public:
        explicit ResponseScope(DNP3IODataSource& source);
        ~ResponseScope();
        ResponseScope(ResponseScope const&) = delete;
        ResponseScope& operator=(ResponseScope const&) = delete;

    private:
        DNP3IODataSource& m_Source;
    };

    explicit DNP3IODataSource(DNP3TagOutstation* outstation);
    ~DNP3IODataSource() override;

    // The point an object group and index stand for; false for a group
    // that is not stored (controls, time, files, anything outside 1-111).
    static bool PointKeyFromDNP3Update(int group, uint32_t index, PointKey& key);

    // A static value: stored with the quality and the current UTC time (in a
    // response scope, the scope's) and pushed to every tag of the point.
    void UpdateStaticValue(int group, uint32_t index, CValue const& value, uint16_t quality);
    // An event value: stored with its own time and marked as an event.
    void UpdateEventValue(int group, uint32_t index, CValue const& value, uint16_t quality, CZVTimestamp const& time);
    // The outstation went off line: state 14 refreshes the tags as after a
    // good scan; any other state gives every point and tag the device's
    // quality.
    void ProcessOutstationOffline(int deviceState, uint16_t deviceQuality);
    void UpdateTagQuality(uint16_t quality);

    // For the validation and the tests: a copy of the map's keys and
    // points, taken under the lock.
    PointMap GetPointsCopy() const;

    // --- IODataSource
    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint) override;
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    bool GetIOItemNameEnum(int browseType, std::string const& position, TagIcon icon,
                           CTagPropertyEnumeration& entries) override;
    int GetIOItemNameValidationType(CBaseTagDataPoint const* dataPoint) const override;
    bool ValidateIODataSource(COutputLog& log) override;
    void GetIODataSourceTagStatusReport(CTagStatusReport& report) override;

    int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) override;
    bool IOWriteBOOL(CBaseTagDataPoint* dataPoint, bool value, TaskQueueReqTagCommand* request) override;
    bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;

protected:
    // The map itself, for a caller that holds the lock.
    // (The caller may erase points: the point index is dropped. A caller
    // that changes a point's m_Tags calls its TagsChanged.)
    PointMap& PointsLocked()
    {
        ClearPointIndex();
        return m_Points;
    }

private:
    // The data point's DNP3 address; null when its item name gave none.
    DataAddressDNP3 const* AddressOf(CBaseTagDataPoint const* dataPoint) const;
    // time null: a static value, at the response's time or now.
    void UpdateValue(PointKey const& key, CValue const& value, uint16_t quality, CZVTimestamp const* time);
    // The same with the lock held and the time chosen.
    void StoreValueLocked(PointKey const& key, CValue const& value, uint16_t quality, CZVTimestamp const& time,
                          bool event);
    // The point of the key, made when the map has none (under the lock).
    DNP3Point& FindOrMakePointLocked(PointKey const& key);
    void ClearPointIndex();
    // Hands the tags pushed to in the open scope to the tag database.
    void HandOverPushedTagsLocked();
    void AddTag(CBaseTagDataPoint* dataPoint);
    void RemoveTag(CBaseTagDataPoint* dataPoint);
    void AddBranch(DataAddressDNP3::PointType type, CTagPropertyEnumeration& entries) const;
    void AddLeaf(PointKey const& key, CTagPropertyEnumeration& entries) const;
    std::string OutstationName() const;

    DNP3TagOutstation* m_pOutstation;
    PointMap m_Points;
    // The points of the map by type and number (numbers below
    // PointIndexLimit), filled as values look their points up: a response's
    // values reach their points without a search of the map. A null entry
    // says nothing; an erased point leaves its entry null.
    static constexpr uint32_t PointIndexLimit = 65536;
    std::vector<DNP3Point*> m_PointIndex[DataAddressDNP3::PointTypeUnknown];
    // The key each tag is registered under, so that a tag whose item name
    // changed leaves the point of its old address.
    std::map<CBaseTagDataPoint*, PointKey> m_TagKeys;
    // The open response scopes, the time of the outermost one and the tags
    // its values were pushed to (under the lock).
    int m_ResponseDepth = 0;
    // The thread whose open scope holds the lock (its updates need not take
    // it again); a default id while none is open.
    std::atomic<std::thread::id> m_ScopeThread{};
    CZVTimestamp m_ResponseTime;
    std::vector<CBaseTagDataPoint*> m_PushedTags;
};
