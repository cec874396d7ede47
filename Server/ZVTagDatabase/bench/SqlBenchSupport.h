#pragma once

// What the SQL benchmarks share: running a statement as the server does and
// timing it against a baseline in the same run. The counter "ratio" is the
// baseline's time divided by ours (above 1.0: faster than the baseline).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "OutputLog.h"
#include "SqlCommandOnServer.h"
#include "SqlDataSourceList.h"

class CTagCommandList;

namespace SqlBench {

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rows the statement returned; -1 when it failed.
inline int64_t RunSql(CSqlDataSourceList& sources, std::string const& sql, CTagCommandList* commands = nullptr)
{
    auto* command = new SqlCommandOnServer(nullptr, "bench", INT64_MAX, 0, true);
    command->AddRef();
    COutputLogNull quiet;
    int64_t rows = -1;
    if (command->Prepare(sources, sql, false, &quiet) && command->Execute(nullptr, &quiet, commands, 0, nullptr))
        rows = command->GetResultRowCount();
    command->Release();
    return rows;
}

// Times ours (the iteration's manual time) and the baseline in each
// iteration; both must give expectedRows rows, give or take slack.
template <typename Ours, typename Baseline>
void Compare(benchmark::State& state, int64_t expectedRows, int64_t slack, Ours&& ours, Baseline&& baseline)
{
    auto const wrong = [&](int64_t rows) { return rows < expectedRows - slack || rows > expectedRows + slack; };
    double oursSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int64_t const rows = ours();
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        state.SetIterationTime(seconds);
        if (wrong(rows))
            state.SkipWithError("wrong number of rows");

        start = std::chrono::steady_clock::now();
        if (wrong(baseline()))
            state.SkipWithError("wrong number of baseline rows");
        baselineSeconds += SecondsSince(start);
    }
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

} // namespace SqlBench
