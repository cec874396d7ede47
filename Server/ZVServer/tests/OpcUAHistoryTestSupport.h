#pragma once

// An OPC UA server of OpcUAServerHarness with one history: an LREAL table
// "Plant.Flow" of the tag database's history index, reached as the node
// (1, "Plant.Flow.Value"); the node (1, "Plant") keeps none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUAServerHarness.h"
#include "Value.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"

namespace zvsvrtest {

// 2024-03-15 12:00:00 UTC, and one second, in 100-ns units.
constexpr int64_t HistoryT0 = 133549776000000000LL;
constexpr int64_t HistorySecond = 10000000;

inline int64_t HistoryAt(double seconds)
{
    return HistoryT0 + static_cast<int64_t>(std::llround(seconds * HistorySecond));
}

// A node whose value keeps the given history.
class OpcUAHistoryNode : public OpcUANodeInterface {
public:
    explicit OpcUAHistoryNode(CHistoricDataTable* table) : m_Table(table) {}
    CHistoricDataTable* OpcUAGetHstoricDataTable() override
    {
        m_Table->AddRef();
        return m_Table;
    }

private:
    CHistoricDataTable* m_Table;
};

struct OpcUAServerWithHistory {
    OpcUAServerHarness harness;
    ZVTestTempDir dir;
    HistoricTableErrorSummary errors;
    CHistoricDataIndex index {ZVFileSystem::GetInstance(), &errors, nullptr};
    CHistoricDataTable* table = nullptr;
    OpcUANodeId const flow {1, "Plant.Flow.Value"};
    OpcUANodeId const folder {1, "Plant"};

    OpcUAServerWithHistory()
    {
        uint32_t id = 0;
        if (index.InitialiseHistoricData(CZVFilePath(dir.Path())))
            table = index.AddHistoricTag("Plant.Flow", ET_LREAL, id);
        EXPECT_NE(table, nullptr);
        if (table == nullptr)
            return;
        OpcUANamespace* tags = harness.UAServer()->FindNamespace(1);
        tags->RegisterNode(flow, [this](CClientAccessContext const&) { return std::make_unique<OpcUAHistoryNode>(table); });
        tags->RegisterNode(folder, [](CClientAccessContext const&) { return std::make_unique<OpcUANodeInterface>(); });
    }
    ~OpcUAServerWithHistory()
    {
        if (table != nullptr)
            table->Release();
    }
    // Records at the times (seconds), valued 1, 2, 3 ... in that order.
    // Values 1, 2, 3 ... at those times, of quality 192 unless qualities
    // gives others (by position).
    void Write(std::vector<double> const& seconds, std::vector<uint16_t> const& qualities = {})
    {
        double value = 0;
        for (size_t i = 0; i < seconds.size(); ++i) {
            double const s = seconds[i];
            uint16_t const quality = i < qualities.size() ? qualities[i] : 192;
            std::vector<unsigned char> record;
            ASSERT_TRUE(
                CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(++value), quality, HistoryAt(s), record));
            table->WriteNewRecord(HistoryAt(s), record.data());
        }
        index.FlushData();
    }
};

} // namespace zvsvrtest
