// The SQL tokenizer and the LIKE matcher. Reported: tokens per second over a
// typical report query ("tokens"), and the time of a LIKE of fifty "%a"
// groups then "b" against 1,000 and 10,000 bytes of "a" — the pattern that
// takes exponential time with plain backtracking — with "x_strcmp", its
// time divided by that of one strcmp over the same text, measured in the
// same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "OutputLog.h"
#include "SqlMatchPattern.h"
#include "SqlParseContext.h"
#include "TextInputZVString.h"
#include "ZVBenchTiming.h"

namespace {

using ZVBenchTiming::NanosecondsPerCall;

std::string const g_Query =
    "SELECT ValueTime AS \"Time Stamp\", FORMAT_NUMBER( Value, '0.00' ) AS \"Value\", "
    "QUALITY_TO_STRING( Quality, TRUE ) FROM HistoricSchema.Historic000012 "
    "WHERE ValueTime >= Current_Timestamp - Interval '1' Day AND Source = 'Pump ''A''' "
    "ORDER BY ValueTime Desc, FileOffset Desc FETCH FIRST 100 ROWS ONLY -- trend\n"
    "/* pens */ SELECT 1.5E-3 || U&\"T\\0041G\" FROM TagCore WHERE Name LIKE 'P%' ESCAPE '\\'";

void BM_Tokenize(benchmark::State& state)
{
    int64_t tokens = 0;
    for (auto _ : state) {
        TextInputZVString input(g_Query, "Bench");
        COutputLogNull log;
        CSqlParseContext context(&input, &log);
        CParseToken token;
        while (context.GetNextSQLToken(token) != ParseTokenEOF)
            ++tokens;
    }
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tokenize);

std::string PercentGroups()
{
    std::string pattern;
    for (int i = 0; i < 50; ++i)
        pattern += "%a";
    return pattern + "b";
}

void BM_LikePercentGroups(benchmark::State& state)
{
    std::string const text(static_cast<size_t>(state.range(0)), 'a');
    std::string const pattern = PercentGroups();
    for (auto _ : state)
        benchmark::DoNotOptimize(SqlMatchPattern::WildcardMatch(text.c_str(), pattern.c_str()));
    std::string const other = text;
    auto const least = std::chrono::milliseconds(20);
    double const like = NanosecondsPerCall(
        [&] { benchmark::DoNotOptimize(SqlMatchPattern::WildcardMatch(text.c_str(), pattern.c_str())); }, least);
    double const baseline =
        NanosecondsPerCall([&] { benchmark::DoNotOptimize(std::strcmp(text.c_str(), other.c_str())); }, least);
    state.counters["us_per_match"] = like / 1000.0;
    state.counters["x_strcmp"] = like / baseline;
}
BENCHMARK(BM_LikePercentGroups)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
