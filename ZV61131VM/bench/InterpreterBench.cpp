// The interpreter on hand-assembled loops: an integer sum, REAL arithmetic, a
// user-function call with its return and a TON call, each run for LoopCount iterations per
// benchmark iteration. Reported: instructions per second ("instructions"), and
// "x_native", the interpreter's time per loop iteration divided by that of the
// same loop written as plain C++, measured in the same run. A last case runs
// the program of a compiler fixture image (arrays, strings, structures,
// pointers and an edge detector, as the compiler emits them): instructions
// per second only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "../../TestSupport/VMAssembler.h"
#include "../../TestSupport/VMImageBuilder.h"
#include "BinaryInputFromReadOnlyData.h"
#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "VMFunctionBlockStandard.h"
#include "VirtualMachineExec.h"
#include "ZVBenchTiming.h"

namespace {

using ZVBenchTiming::NanosecondsPerCall;
using Clock = std::chrono::steady_clock;

constexpr int LoopCount = 10000;

// One loaded program and an interpreter for it.
class Program {
public:
    explicit Program(std::function<void(VMAssembler&)> const& assemble, unsigned globalBytes = 0)
    {
        VMImageBuilder builder;
        builder.m_GlobalData.assign(globalBytes, 0);
        VMAssembler a(builder.m_Code);
        assemble(a);
        a.Resolve();
        CErrorLogToString log;
        if (!builder.LoadInto(m_Image, log))
            Fail("image", log);
        Prepare();
    }

    // The program name of a saved image.
    Program(std::vector<unsigned char> const& image, std::string const& name)
    {
        CErrorLogToString log;
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, image.data(), static_cast<unsigned>(image.size()));
        if (!m_Image.LoadVMImage(log, in))
            Fail("image", log);
        if (!m_Image.FindProgram(name, m_Entry))
            Fail(name.c_str(), log);
        Prepare();
    }

    // Runs to the end; the number of instructions executed.
    unsigned Run()
    {
        long long const now = 0;
        m_VM->StartNewProgram(m_Entry, 0xFFFFFFFFu, 0, &now);
        if (m_VM->ExecuteUntilCompleteOrSuspended(m_Log) != 0) {
            std::fprintf(stderr, "run: %s\n", m_Log.GetErrorLog().c_str());
            std::abort();
        }
        return m_VM->GetInstructionCount();
    }

    CValue const& Result() const { return m_VM->GetFinalResult(); }
    unsigned char const* Globals() const { return m_Globals.GetVMData(); }

private:
    [[noreturn]] static void Fail(char const* what, CErrorLogToString const& log)
    {
        std::fprintf(stderr, "%s: %s\n", what, log.GetErrorLog().c_str());
        std::abort();
    }

    void Prepare()
    {
        m_Globals = m_Image.GetInitialGlobalData();
        m_VM = std::make_unique<CVirtualMachineExec>(m_Who, "Bench", &m_Image, &m_Globals, nullptr);
    }

    CVirtualMachine m_Image;
    unsigned m_Entry = 0;
    CMemoryBlock m_Globals;
    CClientAccessContext m_Who{"bench", 0};
    std::unique_ptr<CVirtualMachineExec> m_VM;
    CErrorLogToString m_Log;
};

template <typename Native>
void RunAgainstNative(benchmark::State& state, Program& program, Native&& native)
{
    unsigned long long instructions = 0;
    int runs = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        instructions += program.Run();
        ++runs;
    }
    double const ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / std::max(runs, 1);
    state.counters["instructions"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["x_native"] = ours / NanosecondsPerCall(native);
}

// sum := sum + i for i = LoopCount down to 1. Stack: 0 sum, 1 i.
void BM_IntegerSum(benchmark::State& state)
{
    Program program([](VMAssembler& a) {
        auto loop = a.NewLabel();
        a.LdDINT(0).Push().LdDINT(LoopCount);
        a.Bind(loop).Push().LdStack(0).Push().LdStack(1).Binary(CValue::BINARY_ADD).StStack(0).Pop();
        a.Push().LdDINT(1).Binary(CValue::BINARY_SUB).JmpNZ(loop);
        a.Pop().Ret();
    });
    program.Run();
    if (program.Result().GetDINT() != LoopCount * (LoopCount + 1) / 2)
        std::abort();
    RunAgainstNative(state, program, [] {
        int sum = 0;
        for (int i = LoopCount; i != 0; --i) {
            sum += i;
            benchmark::DoNotOptimize(sum);
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_IntegerSum);

// x := x * 0.5 + 1.0 in REAL, LoopCount times. Stack: 0 x, 1 counter.
void BM_RealArithmetic(benchmark::State& state)
{
    Program program([](VMAssembler& a) {
        auto loop = a.NewLabel();
        a.Ld(CValue(0.0f)).Push().LdDINT(LoopCount);
        a.Bind(loop).Push().LdStack(0).Push().Ld(CValue(0.5f)).Binary(CValue::BINARY_MUL);
        a.Push().Ld(CValue(1.0f)).Binary(CValue::BINARY_ADD).StStack(0).Pop();
        a.Push().LdDINT(1).Binary(CValue::BINARY_SUB).JmpNZ(loop);
        a.Pop().Ret();
    });
    program.Run();
    if (program.Result().GetType() != ET_REAL || program.Result().GetREAL() != 2.0f)
        std::abort();
    RunAgainstNative(state, program, [] {
        float x = 0.0f;
        for (int i = LoopCount; i != 0; --i) {
            x = x * 0.5f + 1.0f;
            benchmark::DoNotOptimize(x);
        }
    });
}
BENCHMARK(BM_RealArithmetic);

__attribute__((noinline)) int PlusOne(int v)
{
    benchmark::DoNotOptimize(v);
    return v + 1;
}

// acc := F(acc) LoopCount times, where the user function F returns its
// argument plus one. Stack: 0 acc, 1 counter; F's frame: 0 result, 1 argument.
void BM_CallReturn(benchmark::State& state)
{
    Program program([](VMAssembler& a) {
        auto loop = a.NewLabel();
        auto f = a.NewLabel();
        a.LdDINT(0).Push().LdDINT(LoopCount);
        a.Bind(loop).Push().Push().LdStack(0).Call(2, f).StStack(0).Pop();
        a.Push().LdDINT(1).Binary(CValue::BINARY_SUB).JmpNZ(loop);
        a.Pop().Ret();
        a.Bind(f).Push().LdStack(1).Push().LdDINT(1).Binary(CValue::BINARY_ADD).StStack(0).Ret();
    });
    program.Run();
    if (program.Result().GetDINT() != LoopCount)
        std::abort();
    RunAgainstNative(state, program, [] {
        int acc = 0;
        for (int i = LoopCount; i != 0; --i)
            acc = PlusOne(acc);
        benchmark::DoNotOptimize(acc);
    });
}
BENCHMARK(BM_CallReturn);

// A TON timer called LoopCount times with IN TRUE and PT T#1s, its outputs
// written to global variables. Global data: the instance at 0, IN at 40, ENO
// at 41, Q at 42, ET at 48.
struct NativeTon {
    bool m_In = false;
    bool m_Q = false;
    long long m_Start = 0;
    long long m_Elapsed = 0;
};

__attribute__((noinline)) void RunNativeTon(NativeTon& t, bool in, long long preset, long long now)
{
    if (in && !t.m_In) {
        t.m_Start = now;
        t.m_Q = false;
        t.m_Elapsed = 0;
    } else if (in) {
        long long elapsed = now - t.m_Start;
        t.m_Elapsed = elapsed < preset ? elapsed : preset;
        t.m_Q = elapsed >= preset;
    } else {
        t.m_Q = false;
        t.m_Elapsed = 0;
    }
    t.m_In = in;
}

void BM_TONCall(benchmark::State& state)
{
    constexpr unsigned Instance = 0, In = 40, Eno = 41, Q = 42, Et = 48;
    Program program(
        [](VMAssembler& a) {
            auto loop = a.NewLabel();
            a.LdDINT(LoopCount);
            a.Bind(loop).Push();
            a.LdBOOL(true)
                .Push().LdAddr(PointerValue::Global, Eno)
                .Push().LdAddr(PointerValue::Global, In).PtrLd(ET_BOOL, 1)
                .Push().Ld(CValue(1000LL, ET_TIME))
                .Push().LdAddr(PointerValue::Global, Q)
                .Push().LdAddr(PointerValue::Global, Et)
                .Push().LdAddr(PointerValue::Global, Instance)
                .CallFunctionBlock(FB_GROUP_STANDARD, CVMFunctionBlockStandard::FB_TON, 7, 29);
            a.Pop().Push().LdDINT(1).Binary(CValue::BINARY_SUB).JmpNZ(loop);
            a.Ret();
        },
        64);
    program.Run();
    if (program.Globals()[Eno] != 1 || program.Globals()[Instance] != 1)
        std::abort();
    RunAgainstNative(state, program, [] {
        NativeTon timer;
        for (int i = LoopCount; i != 0; --i)
            RunNativeTon(timer, true, 1000, 0);
        benchmark::DoNotOptimize(timer);
    });
}
BENCHMARK(BM_TONCall);

// The compiler's fixture program of composite types: nested FOR loops over a
// two-dimensional array, element and member access through pointers,
// characters of a STRING, a WSTRING and an R_EDGE variable. The global data
// carries over from run to run, as in a program tag.
void BM_CompositeTypesFixture(benchmark::State& state)
{
    std::ifstream file(ZV_SOURCE_ROOT "/logic_compiler/tests/fixtures/CompositeTypes.image", std::ios::binary);
    std::vector<unsigned char> const image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Program program(image, "Main");
    unsigned long long instructions = 0;
    for (auto _ : state)
        instructions += program.Run();
    state.counters["instructions"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompositeTypesFixture);

} // namespace
