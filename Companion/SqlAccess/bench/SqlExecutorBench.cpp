// Speed of the SQL executor, each as a ratio against a baseline timed in the
// same run: a WHERE scan of 100,000 fake rows against a hand-written loop
// over the same cursor, an index look-up against that scan, Prepare of a
// ten-line SELECT against tokenizing the same text, and Prepare of a SET
// list repeating one column 6,000 times against 1,000 times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>
#include <memory>
#include <string>

#include "OutputLog.h"
#include "ParseToken.h"
#include "SqlCommandOnServer.h"
#include "SqlExecuteContext.h"
#include "SqlParseContext.h"
#include "TextInputZVString.h"
#include "ZVBenchTiming.h"
#include "ZVTestSqlTables.h"

namespace {

using ZVBenchTiming::NanosecondsPerCall;

constexpr int RowCount = 100000;

// Plant.Pumps (Id, Name, Speed, Starts) with a unique index on Id.
FakeSqlTables::SourceList& Sources()
{
    static FakeSqlTables::SourceList* sources = [] {
        auto* list = new FakeSqlTables::SourceList;
        auto& pumps = list->m_pSource->AddSqlTable("Plant", "Pumps", SqlTableTypeTable);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Name", CSqlValueType(ET_STRING, 32), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Speed", CSqlValueType(ET_LREAL), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Starts", CSqlValueType(ET_DINT), 0);
        pumps.m_Indexes.AddIndex("PK", true, 0);
        auto& settings = list->m_pSource->AddSqlTable("Plant", "Settings", SqlTableTypeTable);
        settings.m_Metadata.m_bUpdateAllowed = true;
        settings.m_Metadata.m_bInsertAndDeleteAllowed = true;
        settings.m_Columns.AddColumn(&settings.m_Metadata, "B", CSqlValueType(ET_DINT), 4);
        FakeSqlTables::Table& rows = list->m_pSource->Rows("Plant", "Pumps");
        rows.m_IndexColumns = {{0}};
        for (int i = 0; i < RowCount; ++i)
            rows.m_Rows.push_back({CSqlValue(int32_t(i), ET_DINT), CSqlValue("Pump", ET_STRING),
                                   CSqlValue(double(i % 100)), CSqlValue(int32_t(i % 7), ET_DINT)});
        return list;
    }();
    return *sources;
}

// Prepares once and returns the nanoseconds of one Execute.
double ExecuteNs(std::string const& sql, uint32_t& rows)
{
    COutputLogNull log;
    auto* command = new SqlCommandOnServer(nullptr, "bench", INT64_MAX, 0, true);
    command->AddRef();
    if (!command->Prepare(Sources().m_List, sql, false, &log))
        abort();
    double const ns = NanosecondsPerCall([&] {
        if (!command->Execute(nullptr, &log, nullptr, 0, nullptr))
            abort();
    });
    rows = command->GetResultRowCount();
    command->Release();
    return ns;
}

char const* const g_Scan = "SELECT Id FROM Plant.Pumps WHERE Starts = 3 AND Speed > 50";

void BM_WhereScanAgainstHandLoop(benchmark::State& state)
{
    uint32_t rows = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ExecuteNs(g_Scan, rows));
    double const executor = ExecuteNs(g_Scan, rows);
    // The same filter written by hand over a cursor of the same table.
    CSqlExecuteContextEx context(nullptr, "UTC", nullptr, nullptr, 0, true);
    double const hand = NanosecondsPerCall([&] {
        std::unique_ptr<DataTable> table(Sources().m_pSource->CreateDataTable(context, 0, "Plant", "Pumps"));
        std::vector<CSqlValue> kept;
        CSqlValue starts, speed, id;
        for (bool more = table->FirstRecord(); more; more = table->NextRecord()) {
            table->GetValue(nullptr, 0, 3, starts);
            table->GetValue(nullptr, 0, 2, speed);
            if (starts.GetDINT() == 3 && speed.GetLREAL() > 50) {
                table->GetValue(nullptr, 0, 0, id);
                kept.push_back(id);
            }
        }
        benchmark::DoNotOptimize(kept.data());
    });
    state.counters["rows"] = rows;
    state.counters["ms_per_scan"] = executor / 1e6;
    state.counters["x_hand_loop"] = executor / hand;
}
BENCHMARK(BM_WhereScanAgainstHandLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IndexLookupAgainstScan(benchmark::State& state)
{
    uint32_t rows = 0;
    char const* const lookup = "SELECT Id FROM Plant.Pumps WHERE Id = 99999 AND Speed > 50";
    for (auto _ : state)
        benchmark::DoNotOptimize(ExecuteNs(lookup, rows));
    double const indexed = ExecuteNs(lookup, rows);
    // The same condition where no index applies: IN is not pushed down.
    double const scanned = ExecuteNs("SELECT Id FROM Plant.Pumps WHERE Speed > 50 AND Id IN (99999)", rows);
    state.counters["x_scan"] = indexed / scanned;
}
BENCHMARK(BM_IndexLookupAgainstScan)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string const g_TenLines =
    "SELECT ValueTime AS \"Time Stamp\",\n"
    "       FORMAT_NUMBER(Speed, '0.00') AS \"Value\",\n"
    "       ROUNDSD(Speed, 3) AS Rounded,\n"
    "       QUALITY_TO_STRING(Starts, TRUE) AS Quality,\n"
    "       'Pump ' || Name AS Label\n"
    "FROM TagDB.Plant.Pumps\n"
    "WHERE Speed >= 1.5 AND Starts IN (1, 2, 3) AND Name LIKE 'P%'\n"
    "  AND NOT (Speed BETWEEN 10 AND 20) AND Starts IS NOT NULL\n"
    "ORDER BY Speed DESC, Id\n"
    "FETCH FIRST 100 ROWS ONLY";

void BM_PrepareAgainstTokenizing(benchmark::State& state)
{
    // ValueTime is not a column of the bench table: use Id instead.
    std::string sql = g_TenLines;
    sql.replace(sql.find("ValueTime"), 9, "Id");
    COutputLogNull log;
    auto const prepare = [&] {
        auto* command = new SqlCommandOnServer(nullptr, "bench", INT64_MAX, 0, true);
        command->AddRef();
        if (!command->Prepare(Sources().m_List, sql, false, &log))
            abort();
        command->Release();
    };
    for (auto _ : state)
        prepare();
    double const prepared = NanosecondsPerCall(prepare);
    double const tokenized = NanosecondsPerCall([&] {
        TextInputZVString input(sql, "Bench");
        CSqlParseContext context(&input, &log);
        CParseToken token;
        while (context.GetNextSQLToken(token) != ParseTokenEOF)
            benchmark::DoNotOptimize(token.Type());
    });
    state.counters["statements_per_s"] = 1e9 / prepared;
    state.counters["x_tokenize"] = prepared / tokenized;
}
BENCHMARK(BM_PrepareAgainstTokenizing);

// "UPDATE Plant.Settings SET B=1,B=1,..." with n pairs, and "INSERT INTO
// Plant.Settings (B,B,...) VALUES (1,1,...)" alike: Prepare refuses both,
// reporting the column once. The
// check's cost must grow with the text, not with the square of the pairs:
// x_6000_over_1000 stays near 6.
void BM_RepeatedColumnsAgainstFewer(benchmark::State& state)
{
    auto const statement = [](bool insert, int pairs) {
        std::string sql = insert ? "INSERT INTO Plant.Settings (" : "UPDATE Plant.Settings SET ";
        std::string values = ") VALUES (";
        for (int i = 0; i < pairs; ++i) {
            sql += std::string(i == 0 ? "" : ",") + (insert ? "B" : "B=1");
            values += i == 0 ? "1" : ",1";
        }
        return insert ? sql + values + ")" : sql;
    };
    // Both sizes run on a warm heap: memory freed by one Prepare is kept for
    // the next instead of being returned to the system, whose page faults
    // would otherwise weigh on the larger statement alone.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    bool const insert = state.range(0) != 0;
    std::string const few = statement(insert, 1000);
    std::string const many = statement(insert, 6000);
    auto const prepare = [](std::string const& sql) {
        COutputLogNull log;
        auto* command = new SqlCommandOnServer(nullptr, "bench", INT64_MAX, 0, true);
        command->AddRef();
        if (command->Prepare(Sources().m_List, sql, false, &log))
            abort();
        command->Release();
    };
    for (auto _ : state)
        prepare(many);
    double const fewNs = ZVBenchTiming::CpuNanosecondsPerCall([&] { prepare(few); });
    double const manyNs = ZVBenchTiming::CpuNanosecondsPerCall([&] { prepare(many); });
    state.counters["ms_6000"] = manyNs / 1e6;
    state.counters["x_6000_over_1000"] = manyNs / fewNs;
}
BENCHMARK(BM_RepeatedColumnsAgainstFewer)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
