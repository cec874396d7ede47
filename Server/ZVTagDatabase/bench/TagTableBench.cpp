// SQL over the tag tables with 100,000 analog tags (100 folders of 1,000),
// each against a baseline measured in the same run (the counter "ratio" is
// the baseline's time divided by ours: 1.0 means as fast as the baseline).
//
// SelectWhereValue: "SELECT FullName, Value ... WHERE Value > x" against a
// plain walk of the tree that reads the same two fields of the same tags
// under the same lock. PrimaryKeyLookup: one tag by its full name against
// the full scan of the same table that finds it by value.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DatabaseTagSearch.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "FolderTag.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SqlBenchSupport.h"
#include "TagCommandList.h"
#include "Value.h"

namespace {

constexpr unsigned Folders = 100;
constexpr unsigned TagsPerFolder = 1000;
constexpr unsigned Tags = Folders * TagsPerFolder;
// Values 0 .. Tags - 1: "Value > Threshold" keeps the top tenth.
constexpr unsigned Threshold = Tags - Tags / 10;

class AnalogTree {
public:
    AnalogTree() : m_Database(m_Drivers, nullptr, m_Formats, m_Parameters, nullptr)
    {
        m_Drivers.RegisterDriverType(ZVGetDriverType());
        m_pType = m_Drivers.FindCreatableTagType("InternalAnalog");
        unsigned value = 0;
        for (unsigned f = 0; f < Folders; ++f) {
            auto folder = std::make_unique<CDatabaseTagFolder>(&m_Database, nullptr);
            folder->SetName("Area" + std::to_string(f));
            folder->PopulateDynamicFieldList(&g_Folder);
            CDatabaseTagFolder* const parent = folder.get();
            m_Database.InsertTag(folder.release());
            parent->UpdateParentFolder("");
            for (unsigned t = 0; t < TagsPerFolder; ++t) {
                auto tag = std::make_unique<CDatabaseTagDriver>(m_pType, &m_Database, nullptr);
                tag->SetName("Tag" + std::to_string(t));
                tag->SetObjectType(m_pType);
                CDatabaseTagDriver* const added = tag.get();
                parent->InsertTag(tag.release());
                added->UpdateParentFolder(parent->GetFullName());
                added->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, m_Database.GetMemoryLayoutCache());
                SetValue(*added, value++);
            }
        }
        m_Database.SetupSqlDataSourceList();
    }

    CDatabase& Database() { return m_Database; }
    MetadataTagType const& Type() const { return *m_pType; }

private:
    static void SetValue(CDatabaseTag& tag, double value)
    {
        CTagConfigurationAndData& block = tag.GetTagConfigurationAndData();
        for (auto const& field : block.GetDataLayout()->GetFields())
            if (field.m_Name == "Value")
                block.GetData().UpdateData(field.m_Offset, reinterpret_cast<uint8_t const*>(&value), sizeof value);
    }

    CDriverManager m_Drivers;
    CDataFormatSettings m_Formats;
    DatabaseParameters m_Parameters;
    CDatabase m_Database;
    MetadataTagType const* m_pType = nullptr;
};

AnalogTree& Tree()
{
    static AnalogTree tree;
    return tree;
}

// Rows the statement returned over the database's sources; -1 when it
// failed.
int64_t RunSql(CDatabase& database, std::string const& sql)
{
    CTagCommandList commands;
    return SqlBench::RunSql(database.GetSqlDataSourceList(), sql, &commands);
}

// The baseline: the pre-order walk reading FullName and Value of each tag of
// the type, keeping those above the threshold.
int64_t PlainWalk(CDatabase& database, MetadataTagType const& type)
{
    CConfigurationReadLock lock(database.GetTagManager().GetConfigurationLock());
    DatabaseTagSearch search(&database);
    int64_t kept = 0;
    for (CDatabaseTag* tag = search.FirstTag(); tag != nullptr; tag = search.NextTag()) {
        if (!tag->IsTypeOfTag(&type))
            continue;
        CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
        std::string name = tag->GetFullName();
        benchmark::DoNotOptimize(name);
        CValue value;
        for (auto const& field : block.GetDataLayout()->GetFields())
            if (field.m_Name == "Value")
                block.GetDataField(field, value);
        if (value.GetLREAL() > Threshold)
            ++kept;
    }
    return kept;
}

template <typename Ours, typename Baseline>
void Compare(benchmark::State& state, int64_t expectedRows, Ours&& ours, Baseline&& baseline)
{
    SqlBench::Compare(state, expectedRows, 0, ours, baseline);
}

void BM_SelectWhereValue(benchmark::State& state)
{
    AnalogTree& tree = Tree();
    std::string const sql = "SELECT FullName, Value FROM InternalAnalog WHERE Value > " + std::to_string(Threshold);
    Compare(
        state, Tags - Threshold - 1, [&] { return RunSql(tree.Database(), sql); },
        [&] { return PlainWalk(tree.Database(), tree.Type()); });
}

void BM_PrimaryKeyLookup(benchmark::State& state)
{
    AnalogTree& tree = Tree();
    // Area57.Tag321 holds 57,321.
    Compare(
        state, 1,
        [&] { return RunSql(tree.Database(), "SELECT FullName, Value FROM InternalAnalog WHERE FullName = 'Area57.Tag321'"); },
        [&] { return RunSql(tree.Database(), "SELECT FullName, Value FROM InternalAnalog WHERE Value = 57321"); });
}

} // namespace

BENCHMARK(BM_SelectWhereValue)->UseManualTime()->Unit(benchmark::kMillisecond);
// The reported time is the lookup's alone while each iteration also scans
// the whole table: a fixed count keeps the run short.
BENCHMARK(BM_PrimaryKeyLookup)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
