// SQL over the history tables, each against a baseline measured in the same
// run (the counter "ratio" is the baseline's time divided by ours: above 1.0
// means faster than the baseline).
//
// OneDayOfAWeek: "SELECT Value ... WHERE ValueTime >= a AND ValueTime < a
// day later" over one tag's table holding a week at 1 s (604,800 records in
// the files the historian's housekeeping makes), against the same statement
// over a table that does not take the time range (the executor filters
// every record of the week).
// ViewOverHundredTables: "SELECT Value FROM HistoricDataViewLREAL"
// over 100 LREAL tables of 1,000 records, against "SELECT Value FROM
// Historic%06u" run for each table in turn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HistoricDataIndex.h"
#include "HistoricDataStore.h"
#include "HistoricDataTable.h"
#include "SqlDataSourceHistoricData.h"
#include "SqlDataSourceList.h"
#include "SqlDataTableTimestampData.h"
#include "SqlBenchSupport.h"
#include "TagScale.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVScopedLock.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

namespace {

constexpr long long Second = 10000000;
constexpr long long WeekRecords = 7LL * 24 * 3600;
// The week ends on the whole second before the process started: statements
// give times relative to now, and the day they ask for lies well inside it.
long long const WeekStart = CZVTimestamp::UTCNow().GetValue() / Second * Second - WeekRecords * Second;
constexpr char const* OneDay = "SELECT Value FROM HistoricSchema.Historic000001 WHERE ValueTime >= "
                               "Current_Timestamp - INTERVAL '3' DAY AND ValueTime < Current_Timestamp - INTERVAL '2' DAY";
// The two bounds are read a moment apart: a record may fall on either side.
constexpr int64_t DayRecords = 24 * 3600;
constexpr int64_t DayRecordsSlack = 1;
constexpr unsigned ViewTables = 100;
constexpr unsigned RecordsPerViewTable = 1000;

// A per-tag table that leaves the time range to the executor.
class TableWithoutRange : public SqlDataTableHistoricData {
public:
    using SqlDataTableHistoricData::SqlDataTableHistoricData;
    bool SetDirectColumnRangeFilter(CSqlExecuteContext&, CSqlColumnRange*) override { return false; }
};

class SourceWithoutRange : public CSqlDataSourceHistoricData {
public:
    explicit SourceWithoutRange(CHistoricDataStore& historian)
        : CSqlDataSourceHistoricData(historian), m_Index(historian.GetIndex())
    {
    }
    DataTable* CreateDataTable(CSqlExecuteContextEx&, int id, std::string const&,
                               std::string const& table) const override
    {
        uint32_t historicId = 0;
        if (!CHistoricDataIndex::GetHistoricIdFromTableName(table, historicId))
            return nullptr;
        CZVScopedLock lock(m_Index.GetHistoricCS());
        HistoricTagAttributes const* tag = m_Index.FindHistoricTagAttributes(historicId);
        return tag != nullptr ? new TableWithoutRange(id, tag->m_pTable, historicId, tag->m_Type) : nullptr;
    }

private:
    CHistoricDataIndex& m_Index;
};

// A historian over a folder of its own, with the lists of SQL sources that
// the statements run against.
class Historian {
public:
    Historian() : m_Store(ZVFileSystem::GetInstance(), nullptr, nullptr)
    {
        m_Store.InitialiseHistoricDataStore(CZVFilePath(m_Folder.File("history")));
    }
    CHistoricDataIndex& Index() { return m_Store.GetIndex(); }
    // Our source, or the one without the time range.
    CSqlDataSourceList& Sources(bool withRange)
    {
        CSqlDataSourceList& list = withRange ? m_WithRange : m_WithoutRange;
        if (list.GetDataSourceCount() == 0) {
            CSqlDataSource* source = withRange ? new CSqlDataSourceHistoricData(m_Store)
                                               : new SourceWithoutRange(m_Store);
            source->AddRef();
            list.AddDataSource(source);
            source->Release();
        }
        return list;
    }

private:
    ZVTestTempDir m_Folder;
    CHistoricDataStore m_Store;
    CSqlDataSourceList m_WithRange;
    CSqlDataSourceList m_WithoutRange;
};

void WriteRecords(CHistoricDataIndex& index, std::string const& name, long long count, long long step)
{
    uint32_t id = 0;
    CHistoricDataTable* table = index.AddHistoricTag(name, ET_LREAL, id);
    // Keep every record: housekeeping then only splits the files.
    index.SetHistoricTagParameters(id, static_cast<uint32_t>(count), CTagScale(), "");
    std::vector<unsigned char> record;
    for (long long i = 0; i < count; ++i) {
        long long const t = WeekStart + i * step;
        CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(static_cast<double>(i % 977)), 192, t, record);
        table->WriteNewRecord(t, record.data());
        if (i % 100000 == 0)
            index.FlushData();
    }
    index.FlushData();
    table->Release();
}

Historian& Week()
{
    static Historian historian;
    static bool const written = [] {
        WriteRecords(historian.Index(), "Plant.Flow", WeekRecords, Second);
        // Each pass splits the largest file: until the files are of the
        // housekeeping's size.
        for (int pass = 0; pass < 64; ++pass)
            historian.Index().HouseKeepHistoricFiles();
        return true;
    }();
    (void)written;
    return historian;
}

Historian& HundredTables()
{
    static Historian historian;
    static bool const written = [] {
        for (unsigned t = 0; t < ViewTables; ++t)
            WriteRecords(historian.Index(), "Plant.Tag" + std::to_string(t), RecordsPerViewTable, Second);
        return true;
    }();
    (void)written;
    return historian;
}

using SqlBench::Compare;
using SqlBench::RunSql;

void BM_OneDayOfAWeek(benchmark::State& state)
{
    Historian& week = Week();
    Compare(
        state, DayRecords, DayRecordsSlack, [&] { return RunSql(week.Sources(true), OneDay); },
        [&] { return RunSql(week.Sources(false), OneDay); });
}

void BM_ViewOverHundredTables(benchmark::State& state)
{
    Historian& tables = HundredTables();
    Compare(
        state, int64_t(ViewTables) * RecordsPerViewTable, 0,
        [&] { return RunSql(tables.Sources(true), "SELECT Value FROM HistoricDataViewLREAL"); },
        [&] {
            int64_t rows = 0;
            for (uint32_t id = 1; id <= ViewTables; ++id)
                rows += RunSql(tables.Sources(true), "SELECT Value FROM " + CHistoricDataIndex::GetHistoricTableName(id));
            return rows;
        });
}

} // namespace

// Each iteration reads a week through the baseline: a fixed count keeps the
// run short.
BENCHMARK(BM_OneDayOfAWeek)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOverHundredTables)->UseManualTime()->Unit(benchmark::kMillisecond);
