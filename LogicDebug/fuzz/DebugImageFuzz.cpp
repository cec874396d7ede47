// libFuzzer target for the readers of liblogic_debug. Every input goes three
// ways: as a debug image through CDebugInfo::Load (what loads has its line
// table listed and searched), as expression text through
// CDebugExpr::ParseNewExpr (what parses is printed, saved, loaded back and
// compared), and as a saved expression record through LoadNewExpr. Hostile
// input may only end in the stream's end-of-data or a refused length.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DebugCodeInfo.h"
#include "DebugExpr.h"
#include "DebugInfo.h"
#include "LogicParseContext.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "TextOutputNull.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

void LoadImage(uint8_t const* data, size_t size)
{
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
    CDebugInfo info;
    try {
        if (!info.Load(in))
            return;
    } catch (CBinaryInput::EOFException const&) {
        return;
    } catch (std::length_error const&) {
        return;
    }
    CTextOutputNull out;
    info.GetDebugCodeInfo()->PrintDebugLineInfo(out);
    std::string module;
    int line = 0;
    info.FindSourceFileAndLineFromPCLocation(static_cast<unsigned>(size), module, line);
}

void ParseText(uint8_t const* data, size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    TextInputZVString input(text, "Fuzz");
    COutputLogNull log;
    CLogicParseContext context(&input, &log);
    CDebugExpr* expr = CDebugExpr::ParseNewExpr(context);
    if (expr == nullptr)
        return;
    CTextOutputNull out;
    expr->Format(out);
    BinaryOutputBuffer saved(BinaryStringLength7Bit);
    expr->SaveDebugExpr(1, saved);
    unsigned char* raw = saved.GetAsByteArray();
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, raw, saved.GetTotalDataSize());
    CDebugExpr* loaded = CDebugExpr::LoadNewExpr(1, in);
    if (loaded == nullptr || !loaded->Compare(expr))
        __builtin_trap();
    loaded->Release();
    delete[] raw;
    expr->Release();
}

void LoadRecord(uint8_t const* data, size_t size)
{
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
    try {
        CDebugExpr* expr = CDebugExpr::LoadNewExpr(1, in);
        if (expr == nullptr)
            return;
        CTextOutputNull out;
        expr->Format(out);
        expr->Compare(expr);
        expr->Release();
    } catch (CBinaryInput::EOFException const&) {
    } catch (std::length_error const&) {
    }
}

ZV_FUZZ_INITIALIZE(DebugImageFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(DebugImageFuzz)(uint8_t const* data, size_t size)
{
    LoadImage(data, size);
    ParseText(data, size);
    LoadRecord(data, size);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
