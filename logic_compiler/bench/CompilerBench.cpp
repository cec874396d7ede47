// The compiler on generated modules of 40,000 to 90,000 lines in Structured
// Text, in Instruction List and as sequential function charts: the time of
// each phase (parse, semantic check, link, image) and, as the baseline in the
// same run, the logic lexer reading the same text ("x_lexer" is a phase's
// time divided by the lexer's). The module is parsed and checked phase by phase, as the
// driver's Compile does. A second benchmark compiles 1,000 standalone expressions on
// one module map and reports the time per expression.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

double LexerMilliseconds(std::string const& text)
{
    auto start = Clock::now();
    TextInputZVString input(text, "Bench");
    COutputLogNull log;
    CLogicParseContext lexer(&input, &log);
    CLogicToken token;
    unsigned tokens = 0;
    while (lexer.GetNextLogicTokenAfterWhitespace(token) != ParseTokenEOF)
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

void CompilePhases(benchmark::State& state, std::string const& text)
{
    double parse = 0, check = 0, link = 0, image = 0, lexer = 0;
    int runs = 0;
    for (auto _ : state) {
        lexer += LexerMilliseconds(text);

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
        parse += Milliseconds(start);

        start = Clock::now();
        CLogicSemanticContext semantic(&log);
        semantic.ScopeStack() = map.BaseScope();
        if (!module->SemanticCheck(semantic)) {
            std::fprintf(stderr, "%s\n", log.GetOutputLog().substr(0, 2000).c_str());
            std::abort();
        }
        check += Milliseconds(start);

        start = Clock::now();
        if (!map.LinkImage(378, CCodeGenerateOptions()))
            std::abort();
        link += Milliseconds(start);
        start = Clock::now();
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        map.GenerateCodeImage(378, out);
        benchmark::DoNotOptimize(out.GetTotalDataSize());
        image += Milliseconds(start);
        ++runs;
    }
    double const n = runs > 0 ? runs : 1;
    state.counters["lexer_ms"] = lexer / n;
    state.counters["parse_ms"] = parse / n;
    state.counters["check_ms"] = check / n;
    state.counters["link_ms"] = link / n;
    state.counters["image_ms"] = image / n;
    state.counters["parse_x_lexer"] = parse / lexer;
    state.counters["check_x_lexer"] = check / lexer;
    state.counters["link_x_lexer"] = link / lexer;
    state.counters["image_x_lexer"] = image / lexer;
}

void BM_CompileGeneratedProgram(benchmark::State& state) { CompilePhases(state, GeneratedProgram()); }
BENCHMARK(BM_CompileGeneratedProgram)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompileGeneratedInstructionList(benchmark::State& state) { CompilePhases(state, GeneratedInstructionList()); }
BENCHMARK(BM_CompileGeneratedInstructionList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompileGeneratedCharts(benchmark::State& state) { CompilePhases(state, GeneratedCharts()); }
BENCHMARK(BM_CompileGeneratedCharts)->Unit(benchmark::kMillisecond)->Iterations(3);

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
