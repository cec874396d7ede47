// Compile time of one long additive chain: parse, check and code of
// "x + 1 + 1 ..." with 10,000 and 100,000 terms. The operand lists keep the
// cost linear in the number of terms; the counter reports time per term.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "CodeGenerateOptions.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "LogicModuleMap.h"
#include "OutputLog.h"
#include "SourceCodeLocator.h"
#include "TextInputZVString.h"

namespace {

void BM_ExpressionChain(benchmark::State& state)
{
    class Library : public SourceCodeLocator {
    public:
        CTextInput* GetTextInputForModule(std::string const&) const override
        {
            return new TextInputZVString("VAR_GLOBAL x : DINT; END_VAR", "Lib");
        }
    } sources;
    long const terms = state.range(0);
    std::string text = "x";
    for (long k = 1; k < terms; ++k)
        text += " + 1";
    double seconds = 0;
    for (auto _ : state) {
        COutputLogNull log;
        CLogicModuleMap map(&sources, &log);
        map.AddModule("Lib");
        if (!map.Compile("Root.Host", nullptr, false))
            std::abort();
        auto const start = std::chrono::steady_clock::now();
        TextInputZVString input(text, "Expr");
        CErrorLogToNull errors;
        std::unique_ptr<CExpr> expr(map.ParseStandaloneExpression("Field", nullptr, &input, errors, ET_UNDEFINED));
        if (expr == nullptr || !map.AddStandaloneExpression("Field", expr.get(), 1) ||
            !map.LinkImage(378, CCodeGenerateOptions()))
            std::abort();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us_per_term"] = seconds * 1e6 / (static_cast<double>(terms) * state.iterations());
}
BENCHMARK(BM_ExpressionChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
