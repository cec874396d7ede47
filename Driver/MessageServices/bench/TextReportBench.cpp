// The text report engine against baselines measured in the same run, each
// reported in the counter "ratio" (the report's time divided by the
// baseline's; goal: at most 1.5):
// - a report of 100,000 SQL rows in CSV form against running the same
//   statement and printing its rows to the same kind of output directly;
// - a template of 1,000 ST expressions against running the same compiled
//   image's expressions on the tag's execution and printing their values.
#include "../tests/TextReportFixture.h"

#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "SqlCommandOnServer.h"
#include "TextOutputToBinaryOutput.h"
#include "VMInstructionSet.h"
#include "VirtualMachineExec.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <string>

namespace {

constexpr int ReportRowCount = 100000;
constexpr int ReportExpressionCount = 1000;

// Times GenerateReport on a single CSV statement against a hand-written loop over the same rows.
// The template is parsed and the direct statement prepared before timing starts, while the report
// builds its plan in its first timed call.
void BM_ReportOf100000CsvRows(benchmark::State& state)
{
    text_report_test::ReportFixture f({}, 378, INT64_MAX);
    // A reference into the fixture's own source, so the rows filled in here are what the statement
    // reads.
    auto& rows = f.sources.m_pSource->Rows("Plant", "Pumps").m_Rows;
    rows.clear();
    // Every third name, starting with row 0, contains a comma, which makes 33,334 of the 100,000
    // values.
    for (int32_t i = 0; i < ReportRowCount; ++i)
        rows.push_back({CSqlValue(i, ET_DINT), CSqlValue(i % 3 == 0 ? "Pump, north" : "Pump", ET_STRING)});
    std::string const statement = "SELECT Id, Name FROM Plant.Pumps";
    if (!f.SetTemplate("<?SQL CSV " + statement + " ?>")) {
        state.SkipWithError("the template did not parse");
        return;
    }
    // Each call writes to a new buffer, so output from earlier calls does not add up. The 50000 is
    // the instruction limit for expressions and plays no part here, as the template has none.
    auto report = [&] {
        BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
        CTextOutputToBinaryOutput out(&buffer);
        COutputLogToRawList errors;
        f.report->GenerateReport(50000, out, &errors);
        benchmark::DoNotOptimize(buffer.GetTotalDataSize());
    };
    // INT64_MAX stands where the report passes its own row limit. The reference added next is
    // released on the failure path or after the measurements.
    auto* command = new SqlCommandOnServer(&f.collection.GetDataFormatSettings(), "bench", INT64_MAX, 0, true);
    command->AddRef();
    COutputLogToRawList prepared;
    if (!command->Prepare(f.sources.m_List, statement, false, &prepared)) {
        command->Release();
        state.SkipWithError("the statement did not prepare");
        return;
    }
    CDataFormatSettings const& settings = f.collection.GetDataFormatSettings();
    // Follows the CSV loop of GenerateSqlCommand, with the two columns of the SELECT fixed, but
    // sends the display text straight to the output without the buffer and PrintCSVValue.
    auto direct = [&] {
        BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
        CTextOutputToBinaryOutput out(&buffer);
        COutputLogToRawList errors;
        command->Execute(nullptr, &errors, nullptr, 0, nullptr);
        uint32_t const count = command->GetResultRowCount();
        for (uint32_t row = 1; row <= count; ++row) {
            command->MoveToResultRow(row);
            for (uint32_t column = 0; column < 2; ++column) {
                if (column > 0)
                    out.WriteString(",", 1);
                CSqlValue value;
                if (command->GetResultColumnValue(column, value) == SqlColumnValueOk && !value.IsNull())
                    value.GetDisplayText(&settings, out);
            }
            out.PrintLine();
        }
        benchmark::DoNotOptimize(buffer.GetTotalDataSize());
    };
    double reportNs = 0;
    double directNs = 0;
    // Both sides are timed in the same iteration. The values are overwritten each time, so the
    // counters show the last of the three iterations.
    for (auto _ : state) {
        reportNs = ZVBenchTiming::NanosecondsPerCall(report);
        directNs = ZVBenchTiming::NanosecondsPerCall(direct);
    }
    // Released only after the loop, because the direct lambda uses the command through a captured
    // reference.
    command->Release();
    state.counters["ratio"] = reportNs / directNs;
    state.counters["report_ms"] = reportNs / 1e6;
    state.counters["direct_ms"] = directNs / 1e6;
}
BENCHMARK(BM_ReportOf100000CsvRows)->Iterations(3)->Unit(benchmark::kMillisecond);

// Measures what the report adds around the virtual machine: walking tokens, writing the text runs
// between instructions and setting up each expression.
void BM_ReportOf1000Expressions(benchmark::State& state)
{
    text_report_test::ReportFixture f;
    std::string text;
    // LEN(CONCAT('pump', 'x')) is 5, so expression i yields 5 * i, from 0 up to 4995. The line end
    // after each instruction becomes a text run of the template.
    for (int i = 0; i < ReportExpressionCount; ++i)
        text += "<?ST LEN(CONCAT('pump', 'x')) * " + std::to_string(i) + " ?>\n";
    if (!f.SetTemplate(text)) {
        state.SkipWithError("the template did not parse");
        return;
    }
    // Collects the code entries in template order from the tokens, so the direct side runs the
    // same compiled code in the same sequence.
    std::vector<uint32_t> entries;
    for (auto const& token : f.report->GetReportTokens())
        for (auto const* expression : token.m_Expressions)
            entries.push_back(expression->m_CodeEntry);
    auto report = [&] {
        BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
        CTextOutputToBinaryOutput out(&buffer);
        COutputLogToRawList errors;
        f.report->GenerateReport(50000, out, &errors);
        benchmark::DoNotOptimize(buffer.GetTotalDataSize());
    };
    CZVTimeZone const* zone = f.collection.GetDriverTimeZone();
    // Runs on the report's own execution object with the same limit of 50000. One error log serves
    // all entries here, whereas GenerateExpression creates one per call.
    auto direct = [&] {
        BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
        CTextOutputToBinaryOutput out(&buffer);
        COutputLogToRawList errors;
        CErrorLog log(&errors);
        CVirtualMachineExec* exec = f.report->GetExecution();
        for (uint32_t entry : entries) {
            exec->StartNewProgram(entry, 50000, 0, nullptr);
            // The results are numbers, so GetAsText matches the branch the report takes for them.
            // PrintLine below stands in for the template's line ends.
            if (exec->ExecuteUntilCompleteOrSuspended(log) == VM_RUN_COMPLETE)
                exec->GetFinalResult().GetAsText(zone, out);
            out.PrintLine();
        }
        benchmark::DoNotOptimize(buffer.GetTotalDataSize());
    };
    double reportNs = 0;
    double directNs = 0;
    for (auto _ : state) {
        reportNs = ZVBenchTiming::NanosecondsPerCall(report);
        directNs = ZVBenchTiming::NanosecondsPerCall(direct);
    }
    // Both times are in nanoseconds per call, so the ratio has no unit; dividing by 1e3 gives the
    // microseconds of the other two counters.
    state.counters["ratio"] = reportNs / directNs;
    state.counters["report_us"] = reportNs / 1e3;
    state.counters["direct_us"] = directNs / 1e3;
}
BENCHMARK(BM_ReportOf1000Expressions)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
