// What an I/O tag pays per read of a program variable: GetValue of the
// expression g.arr[i].x over the program's global memory, against reading
// the same DINT straight through a CMemoryRef. Reported: "x_direct", the
// expression's time per read divided by the direct read's, measured in the
// same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "DebugEvaluationContext.h"
#include "DebugExpr.h"
#include "DebugInfo.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "Value.h"
#include "VirtualMachineGlobalMem.h"

namespace {

using Clock = std::chrono::steady_clock;

// Global memory: i : INT at 0, g at 4 = STRUCT arr : ARRAY[0..9] OF
// STRUCT y : INT at 0; x : DINT at 2 END_STRUCT END_STRUCT (6 bytes each).
constexpr unsigned GAddress = 4;
constexpr unsigned ElementSize = 6;
constexpr short Index = 7;

void Elementary(CBinaryOutput& out, ElementaryType type, unsigned size)
{
    out << static_cast<unsigned char>(type) << size;
}

void Composite(CBinaryOutput& out, unsigned size, char kind)
{
    out << static_cast<unsigned char>(ET_COMPOSITE) << size << static_cast<unsigned char>(kind);
}

void Member(CBinaryOutput& out, char const* name, unsigned offset)
{
    out << name << "" << offset;
}

void VariableHead(CBinaryOutput& out, char const* name, unsigned address)
{
    out << name << static_cast<unsigned char>(1) << address << 0u << 0u << "";
}

BinaryOutputBuffer DebugImage()
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << static_cast<unsigned short>(0x4944) << static_cast<unsigned short>(8) << 0u << 2u;
    VariableHead(out, "g", GAddress);
    Composite(out, 10 * ElementSize, 'S');
    out << false << 1u;
    Member(out, "arr", 0);
    Composite(out, 10 * ElementSize, 'A');
    out << 1u;
    out.WriteInt64(0);
    out.WriteInt64(9);
    out.WriteInt64(1);
    out.WriteInt64(10);
    Composite(out, ElementSize, 'S');
    out << false << 2u;
    Member(out, "x", 2);
    Elementary(out, ET_DINT, 4);
    Member(out, "y", 0);
    Elementary(out, ET_INT, 2);
    VariableHead(out, "i", 0);
    Elementary(out, ET_INT, 2);
    out << 64u << 0u << 0u << 0u;
    return out;
}

// Nanoseconds per call of body, averaged over enough calls to be stable.
template <typename Body> double NanosecondsPerCall(Body&& body)
{
    int calls = 0;
    auto start = Clock::now();
    Clock::duration elapsed{};
    do {
        body();
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(50));
    return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

void BM_ExpressionRead(benchmark::State& state)
{
    BinaryOutputBuffer const image = DebugImage();
    CBinaryInputFromBinaryOutputBuffer in(image);
    CDebugInfo info;
    if (!info.Load(in)) {
        std::fprintf(stderr, "the debug image does not load\n");
        std::abort();
    }
    CMemoryBlock data;
    data.AllocateNewData(128);
    CMemoryRef const global(&data, 0);
    global.SetINTAtOffset(0, Index);
    unsigned const xAt = GAddress + Index * ElementSize + 2;
    global.SetDINTAtOffset(xAt, 1234567);
    CMemoryBlock constants;
    CVirtualMachineGlobalMem memory(&constants, &data, nullptr);
    CDebugEvaluationContext context(&info, &memory);
    TextInputZVString text("g.arr[i].x", "Bench");
    COutputLogNull log;
    CDebugExpr* expr = info.ParseExpression(&text, &log);
    if (expr == nullptr) {
        std::fprintf(stderr, "the expression does not parse\n");
        std::abort();
    }
    CErrorLogToNull errors;
    CValue value;
    int reads = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        if (!expr->GetValue(context, value, errors) || value.GetDINT() != 1234567)
            std::abort();
        ++reads;
    }
    double const ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / std::max(reads, 1);
    double const direct = NanosecondsPerCall([&] {
        CValue read;
        CMemoryRef(&data, xAt).GetValueAtOffset(0, ET_DINT, 4, read);
        benchmark::DoNotOptimize(read);
    });
    state.counters["x_direct"] = ours / direct;
    expr->Release();
}
BENCHMARK(BM_ExpressionRead);

} // namespace
