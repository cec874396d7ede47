// Reading content through a scanner's content holder against the parsers
// alone, in the same run, reported in the counter "ratio" (holder time
// divided by the bare parser's): a 10 MB CSV and a 10 MB JSON document
// (goal: at most 1.2), and 10,000 JSONata reads through GetValue against bare
// JSONataExpr::Evaluate (goal: at most 1.5).
#include "../tests/FileScannerFixture.h"
#include "CSVDocument.h"
#include "DataAddress.h"
#include "ErrorLog.h"
#include "JSONParseContext.h"
#include "JSONValue.h"
#include "JSONataExpr.h"
#include "OutputLog.h"
#include "RetrievedDataFile.h"
#include "TextInputFromRawData.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// A lower bound rather than an exact size: the generators below stop at the first whole row that
// reaches it, so a text runs over by less than one row, plus the closing brackets in JSON.
constexpr size_t DocumentBytes = 10 * 1024 * 1024;

// Builds rows of number, name and decimal value. Row 100, for example, starts with "100,pump 3,"
// because 100 % 97 is 3, and ends with the text of 50.0.
std::string Csv()
{
    std::string text;
    // The size is tested before a row is added, never inside one, so the last row is always
    // complete.
    for (int row = 0; text.size() < DocumentBytes; ++row)
        text += std::to_string(row) + ",pump " + std::to_string(row % 97) + "," + std::to_string(row * 0.5) + "\n";
    return text;
}

std::string Json()
{
    std::string text = "{\"rows\":[";
    // The comma goes in front of each row but the first, which keeps the array valid wherever the
    // size limit ends the loop.
    for (int row = 0; text.size() < DocumentBytes; ++row)
        text += (row ? "," : "") + std::string("{\"id\":") + std::to_string(row) + ",\"name\":\"pump\",\"v\":" +
                std::to_string(row * 0.5) + "}";
    return text + "]}";
}

// Both sides of a benchmark build their input through this function inside the timed call, so its
// cost counts equally for holder and parser.
TextInputFromRawData Input(std::string const& text)
{
    return TextInputFromRawData(reinterpret_cast<unsigned char const*>(text.data()),
                                static_cast<unsigned>(text.size()), "bench");
}

// Times both in each iteration and reports holder / bare as "ratio".
template <typename Holder, typename Bare>
void ReportRatio(benchmark::State& state, Holder const& holder, Bare const& bare)
{
    // Each iteration overwrites both times, so the counter shows the last pair and not a mean.
    double holderNs = 0;
    double bareNs = 0;
    for (auto _ : state) {
        holderNs = ZVBenchTiming::NanosecondsPerCall(holder);
        bareNs = ZVBenchTiming::NanosecondsPerCall(bare);
    }
    state.counters["ratio"] = holderNs / bareNs;
}

// The order of the members matters: the initialiser of tag uses runtime, which must therefore be
// constructed first.
struct Scanner {
    file_scanner_testing::ScannerRuntime runtime;
    // The runtime is never started here, so the scanner's content comes only from the benchmark
    // that feeds it.
    CCSVFile* tag = runtime.Add<CCSVFile>(MetadataCSVFile(), "Bench", {});
};

void BM_ReadCsvDocument(benchmark::State& state)
{
    // Generated before the lambdas, so that building 10 MB of text is not part of either time.
    std::string const text = Csv();
    Scanner scanner;
    RetrievedDataFile& file = scanner.tag->GetDataFile();
    file.SetFileType(RetrievedDataFile::FileTypeCSV);
    auto holder = [&] {
        TextInputFromRawData input = Input(text);
        file.ReadContentAndReportResult(input);
    };
    // The document is a local of the lambda, so building and destroying it is timed with the
    // parsing.
    auto bare = [&] {
        TextInputFromRawData input = Input(text);
        CSVDocument document;
        document.ReadCSVFileContent(input);
        benchmark::DoNotOptimize(document.GetMaxRows());
    };
    ReportRatio(state, holder, bare);
}
BENCHMARK(BM_ReadCsvDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadJsonDocument(benchmark::State& state)
{
    std::string const text = Json();
    Scanner scanner;
    RetrievedDataFile& file = scanner.tag->GetDataFile();
    file.SetFileType(RetrievedDataFile::FileTypeJSON);
    auto holder = [&] {
        TextInputFromRawData input = Input(text);
        file.ReadContentAndReportResult(input);
    };
    // The parsed tree is released within the call, so its destruction is timed too and repeated
    // calls do not pile up documents.
    auto bare = [&] {
        TextInputFromRawData input = Input(text);
        COutputLogNull discarded;
        JSONParseContext context(&input, &discarded);
        JSONValue* value = JSONValue::ParseProperty(context);
        if (value != nullptr)
            value->Release();
    };
    ReportRatio(state, holder, bare);
}
BENCHMARK(BM_ReadJsonDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TenThousandJsonataReads(benchmark::State& state)
{
    // A small document keeps the lookup itself cheap, so that whatever GetValue adds to it shows
    // in the ratio. The address "rows[1].v" picks the second row and yields 3.5.
    std::string const text = "{\"rows\":[{\"id\":1,\"v\":2.5},{\"id\":2,\"v\":3.5}],\"plant\":{\"name\":\"north\"}}";
    Scanner scanner;
    RetrievedDataFile& file = scanner.tag->GetDataFile();
    file.SetFileType(RetrievedDataFile::FileTypeJSON);
    TextInputFromRawData input = Input(text);
    file.ReadContentAndReportResult(input);
    // Parsed once ahead of the timing, just as the expression is for the bare side: the ratio
    // compares evaluation alone, not the parsing of addresses.
    std::unique_ptr<DataAddress> const address(file.ParseDataAddress("rows[1].v"));
    TextInputFromRawData documentInput = Input(text);
    COutputLogNull discarded;
    JSONParseContext documentContext(&documentInput, &discarded);
    JSONValue* document = JSONValue::ParseProperty(documentContext);
    std::string const expressionText = "rows[1].v";
    TextInputFromRawData expressionInput = Input(expressionText);
    JSONParseContext expressionContext(&expressionInput, &discarded);
    JSONataExpr expression;
    expression.ParseJSONataExpr(expressionContext);
    CErrorLog log(&discarded);
    auto holder = [&] {
        for (int i = 0; i < 10000; ++i) {
            CValue value;
            benchmark::DoNotOptimize(file.GetValue(address.get(), value, log));
        }
    };
    // Evaluate hands back a reference that has to be released in each round, so that cost belongs
    // to the bare time.
    auto bare = [&] {
        for (int i = 0; i < 10000; ++i) {
            JSONValue* result = expression.Evaluate(document, log);
            benchmark::DoNotOptimize(result);
            if (result != nullptr)
                result->Release();
        }
    };
    ReportRatio(state, holder, bare);
    // Only after ReportRatio, because the bare lambda evaluates against this document.
    document->Release();
}
// With Iterations(1) the loop in ReportRatio runs once, so a single pair of timings makes the
// ratio.
BENCHMARK(BM_TenThousandJsonataReads)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
