// The compiler on generated modules of 40,000 to 90,000 lines in Structured
// Text, in Instruction List and as sequential function charts: the time of
// each phase (parse, semantic check, link, image) and, as the baseline in the
// same run, the logic lexer reading the same text ("x_lexer" is a phase's
// time divided by the lexer's), with the lexer's speed and the lines compiled
// a second; each module's first compile is timed apart ("first_ms",
// "first_lines_per_s"). The scaling cases compile modules of growing size,
// Structured Text and many small TYPE and VAR_GLOBAL blocks among units. The module is
// parsed and checked phase by phase, as the driver's Compile does. A further
// benchmark compiles 1,000 standalone expressions on one module map and
// reports the time per expression.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "CodeGenerateOptions.h"
#include "ErrorLog.h"
#include "GeneratedModules.h"
#include "Expr.h"
#include "LogicModule.h"
#include "LogicModuleMap.h"
#include "LogicParseContext.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "OutputLog.h"
#include "SourceCodeLocator.h"
#include "TextInputZVString.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::string const& GeneratedProgram()
{
    static std::string const text = GeneratedModules::StructuredText();
    return text;
}

std::string const& GeneratedInstructionList()
{
    static std::string const text = GeneratedModules::InstructionList();
    return text;
}

std::string const& GeneratedCharts()
{
    static std::string const text = GeneratedModules::Charts();
    return text;
}

// The compiler's token reader (comments and pragmas taken out), as the
// parse reads the text.
double LexerMilliseconds(std::string const& text)
{
    auto start = Clock::now();
    TextInputZVString input(text, "Bench");
    COutputLogNull log;
    CLogicParseContextEx lexer(&input, &log);
    CLogicToken token;
    unsigned tokens = 0;
    while (lexer.GetToken(token) != ParseTokenEOF)
        ++tokens;
    benchmark::DoNotOptimize(tokens);
    return Milliseconds(start);
}

// A module map whose base scope the phases below start from.
class BenchMap : public CLogicModuleMap {
public:
    using CLogicModuleMap::CLogicModuleMap;
    CLogicScopeStack const& BaseScope() const { return m_BaseScope; }
};

// The milliseconds of each phase of one compile of text.
struct PhaseTimes {
    double m_Parse = 0, m_Check = 0, m_Link = 0, m_Image = 0;

    double Total() const { return m_Parse + m_Check + m_Link + m_Image; }
    void Add(PhaseTimes const& other)
    {
        m_Parse += other.m_Parse;
        m_Check += other.m_Check;
        m_Link += other.m_Link;
        m_Image += other.m_Image;
    }
};

PhaseTimes CompileOnce(std::string const& text)
{
    PhaseTimes times;
    COutputLogToString log;
    BenchMap map(nullptr, &log);
    CLogicModule* module = map.AddModule("Bench");
    TextInputZVString input(text, "Bench");
    auto start = Clock::now();
    {
        CLogicParseContextEx context(&map, &module->GetCommentList(), &module->GetUseModuleList(), &input, &log);
        if (!map.PreParseModule(context, module)) {
            std::fprintf(stderr, "%s\n", log.GetOutputLog().substr(0, 2000).c_str());
            std::abort();
        }
    }
    times.m_Parse = Milliseconds(start);

    start = Clock::now();
    CLogicSemanticContext semantic(&log);
    semantic.ScopeStack() = map.BaseScope();
    if (!module->SemanticCheck(semantic)) {
        std::fprintf(stderr, "%s\n", log.GetOutputLog().substr(0, 2000).c_str());
        std::abort();
    }
    times.m_Check = Milliseconds(start);

    start = Clock::now();
    if (!map.LinkImage(378, CCodeGenerateOptions()))
        std::abort();
    times.m_Link = Milliseconds(start);
    start = Clock::now();
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    map.GenerateCodeImage(378, out);
    benchmark::DoNotOptimize(out.GetTotalDataSize());
    times.m_Image = Milliseconds(start);
    return times;
}

size_t LineCount(std::string const& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

void CompilePhases(benchmark::State& state, std::string const& text)
{
    // The first compile of the process touches its memory for the first
    // time, and a fresh page costs far more than the compile's own work on
    // it (on a virtual machine about 20 µs a page): it is timed and
    // reported on its own, and the phases are timed on the compiles after it.
    double const lines = static_cast<double>(LineCount(text));
    PhaseTimes const first = CompileOnce(text);
    state.counters["first_ms"] = first.Total();
    state.counters["first_lines_per_s"] = lines * 1e3 / first.Total();

    PhaseTimes sum;
    double lexer = 0;
    int runs = 0;
    for (auto _ : state) {
        lexer += LexerMilliseconds(text);
        sum.Add(CompileOnce(text));
        ++runs;
    }
    double const n = runs > 0 ? runs : 1;
    state.counters["lexer_ms"] = lexer / n;
    state.counters["lexer_MB_per_s"] = static_cast<double>(text.size()) * n / 1e3 / lexer;
    state.counters["parse_ms"] = sum.m_Parse / n;
    state.counters["check_ms"] = sum.m_Check / n;
    state.counters["link_ms"] = sum.m_Link / n;
    state.counters["image_ms"] = sum.m_Image / n;
    state.counters["lines_per_s"] = lines * n * 1e3 / sum.Total();
    state.counters["parse_x_lexer"] = sum.m_Parse / lexer;
    state.counters["check_x_lexer"] = sum.m_Check / lexer;
    state.counters["link_x_lexer"] = sum.m_Link / lexer;
    state.counters["image_x_lexer"] = sum.m_Image / lexer;
}

void BM_CompileGeneratedProgram(benchmark::State& state) { CompilePhases(state, GeneratedProgram()); }
BENCHMARK(BM_CompileGeneratedProgram)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompileGeneratedInstructionList(benchmark::State& state) { CompilePhases(state, GeneratedInstructionList()); }
BENCHMARK(BM_CompileGeneratedInstructionList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompileGeneratedCharts(benchmark::State& state) { CompilePhases(state, GeneratedCharts()); }
BENCHMARK(BM_CompileGeneratedCharts)->Unit(benchmark::kMillisecond)->Iterations(3);

// The processor time (user and system) of this process so far, in ms.
double ProcessorMilliseconds(struct rusage const& usage)
{
    auto const ms = [](struct timeval const& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The counters of both scaling cases, from the phase times summed over runs
// compiles of a module of lines lines, the pages they touched first and the
// peak resident size. cpuMs (when known) is the processor time of the
// compiles, the map's release after them included: on a loaded machine the
// wall time also holds the time the compiling thread waited for a core,
// which "cpu_us_per_line" leaves out.
void ReportScaling(benchmark::State& state, PhaseTimes const& sum, int runs, double lines, long faults, long peakKB,
                   double cpuMs = 0)
{
    double const n = runs > 0 ? runs : 1;
    if (cpuMs > 0) {
        state.counters["cpu_us_per_line"] = cpuMs * 1e3 / n / lines;
        state.counters["cpu_lines_per_s"] = lines * n * 1e3 / cpuMs;
    }
    state.counters["lines"] = lines;
    state.counters["parse_ms"] = sum.m_Parse / n;
    state.counters["check_ms"] = sum.m_Check / n;
    state.counters["link_ms"] = sum.m_Link / n;
    state.counters["image_ms"] = sum.m_Image / n;
    state.counters["us_per_line"] = sum.Total() * 1e3 / n / lines;
    state.counters["lines_per_s"] = lines * n * 1e3 / sum.Total();
    state.counters["faults_per_line"] = static_cast<double>(faults) / n / lines;
    state.counters["peak_rss_MB"] = static_cast<double>(peakKB) / 1024.0;
}

// Structured Text modules of about 10,000, 50,000 and 200,000 lines: the
// compile time per line (parse + check + link + image) should not grow with
// the module. "peak_rss_MB" is the process's peak resident size so far, from
// getrusage; the largest module runs last, so its figure covers that compile.
// "faults_per_line" counts the pages the compiles touched for the first time:
// a module that needs more memory than earlier cases freed pays for each new
// page, which on a virtual machine can cost more than the compile's own work.
void BM_CompileLinesScaling(benchmark::State& state)
{
    std::string const text = GeneratedModules::StructuredText(static_cast<int>(state.range(0)) / 99);
    PhaseTimes sum;
    int runs = 0;
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        sum.Add(CompileOnce(text));
        ++runs;
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    ReportScaling(state, sum, runs, static_cast<double>(LineCount(text)), usage.ru_minflt - before.ru_minflt,
                  usage.ru_maxrss);
}
BENCHMARK(BM_CompileLinesScaling)->Arg(10000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One module of about `lines` lines compiled in this process; its figures on
// one line of stdout (phase times in ms, page faults and peak resident KB of
// the compile, lines, processor ms of the compile and of the map's release).
// The parent cases below start a process per size.
int CompileLinesInThisProcess(std::string const& text)
{
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    PhaseTimes const times = CompileOnce(text);
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    std::printf("%.6f %.6f %.6f %.6f %ld %ld %zu %.6f\n", times.m_Parse, times.m_Check, times.m_Link, times.m_Image,
                after.ru_minflt - before.ru_minflt, after.ru_maxrss, LineCount(text),
                ProcessorMilliseconds(after) - ProcessorMilliseconds(before));
    return 0;
}

// The same sizes, each compiled in a process of its own, as at a server's
// start: every size begins from the same memory state, so the per-line times
// compare the compiler's work (and the fresh memory each size needs), not
// what earlier cases left in this process's heap for the small module.
void CompileInFreshProcesses(benchmark::State& state, char const* option)
{
    char self[4096];
    ssize_t const length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        state.SkipWithError("/proc/self/exe cannot be read");
        return;
    }
    self[length] = 0;
    std::string const command = "'" + std::string(self) + "' " + option + " " + std::to_string(state.range(0));
    PhaseTimes sum;
    long faults = 0;
    long peakKB = 0;
    size_t lines = 0;
    double cpuMs = 0;
    int runs = 0;
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        PhaseTimes times;
        long childFaults = 0;
        long childPeakKB = 0;
        double childCpuMs = 0;
        int const read = child == nullptr ? 0
                                          : std::fscanf(child, "%lf %lf %lf %lf %ld %ld %zu %lf", &times.m_Parse,
                                                        &times.m_Check, &times.m_Link, &times.m_Image, &childFaults,
                                                        &childPeakKB, &lines, &childCpuMs);
        if (child == nullptr || pclose(child) != 0 || read != 8) {
            state.SkipWithError("the compiling process failed");
            return;
        }
        sum.Add(times);
        faults += childFaults;
        peakKB = std::max(peakKB, childPeakKB);
        cpuMs += childCpuMs;
        ++runs;
    }
    ReportScaling(state, sum, runs, static_cast<double>(lines), faults, peakKB, cpuMs);
}

void BM_CompileLinesScalingFreshProcess(benchmark::State& state) { CompileInFreshProcesses(state, "--compile-lines"); }
BENCHMARK(BM_CompileLinesScalingFreshProcess)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Modules of many small TYPE and VAR_GLOBAL blocks among FUNCTIONs, function
// blocks and PROGRAMs (20 lines a group, three blocks each), of about 10,000,
// 100,000 and 1,000,000 lines, each in a process of its own: a name resolves
// in the same time however many blocks the module has, so the time per line
// should not grow with the module.
void BM_CompileMixedBlocksFreshProcess(benchmark::State& state) { CompileInFreshProcesses(state, "--compile-mixed"); }
BENCHMARK(BM_CompileMixedBlocksFreshProcess)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_StandaloneExpressions(benchmark::State& state)
{
    class Library : public SourceCodeLocator {
    public:
        CTextInput* GetTextInputForModule(std::string const&) const override
        {
            return new TextInputZVString("VAR_GLOBAL level, limit : DINT; gain : REAL; END_VAR", "Lib");
        }
    } sources;
    double perExpression = 0;
    int runs = 0;
    for (auto _ : state) {
        COutputLogNull log;
        CLogicModuleMap map(&sources, &log);
        map.AddModule("Lib");
        if (!map.Compile("Root.Host", nullptr, false))
            std::abort();
        std::vector<std::unique_ptr<CExpr>> expressions;
        auto start = Clock::now();
        for (unsigned id = 0; id < 1000; ++id) {
            TextInputZVString input("level * gain + limit / 2 - 1", "Expr");
            CErrorLogToNull errors;
            CExpr* expr = map.ParseStandaloneExpression("Field", nullptr, &input, errors, ET_LREAL);
            if (expr == nullptr)
                std::abort();
            expressions.emplace_back(expr);
            map.AddStandaloneExpression("Field", expr, id);
        }
        if (!map.LinkImage(378, CCodeGenerateOptions()))
            std::abort();
        perExpression += std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 1000;
        ++runs;
    }
    state.counters["us_per_expression"] = perExpression / (runs > 0 ? runs : 1);
}
BENCHMARK(BM_StandaloneExpressions)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

// "--compile-lines N" and "--compile-mixed N" compile one module of about N
// lines in this process for the fresh process cases; anything else runs the
// benchmarks.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--compile-lines") == 0)
        return CompileLinesInThisProcess(GeneratedModules::StructuredText(std::atoi(argv[2]) / 99));
    if (argc == 3 && std::strcmp(argv[1], "--compile-mixed") == 0)
        return CompileLinesInThisProcess(GeneratedModules::MixedBlocks(std::atoi(argv[2]) / 20));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
