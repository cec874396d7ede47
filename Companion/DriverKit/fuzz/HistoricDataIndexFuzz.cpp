// libFuzzer target for the reader of the history index file. Hostile input
// may only end in the stream's end-of-data, a refused count or length, or a
// refused entry; whatever loads must save and load back the same.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "HistoricDataIndex.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(HistoricDataIndexFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(HistoricDataIndexFuzz)(uint8_t const* data, size_t size)
{
    if (size > 1u << 20)
        return 0;
    uint32_t next = 0;
    std::vector<CHistoricDataIndex::IndexEntry> entries;
    try {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
        CHistoricDataIndex::LoadIndex(in, next, entries);
    } catch (CBinaryInput::EOFException const&) {
        return 0;
    } catch (std::length_error const&) {
        return 0;
    } catch (std::runtime_error const&) {
        return 0;
    }
    // What loaded saves to bytes that load and save to the same bytes (a
    // byte comparison: a NaN in a scale is equal to itself there).
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    CHistoricDataIndex::SaveIndex(out, next, entries);
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    BinaryInputFromReadOnlyData again(BinaryStringLength7Bit, bytes.get(), out.GetTotalDataSize());
    uint32_t nextAgain = 0;
    std::vector<CHistoricDataIndex::IndexEntry> reloaded;
    CHistoricDataIndex::LoadIndex(again, nextAgain, reloaded);
    BinaryOutputBuffer second(BinaryStringLength7Bit);
    CHistoricDataIndex::SaveIndex(second, nextAgain, reloaded);
    std::unique_ptr<unsigned char[]> secondBytes(second.ToByteArray());
    if (second.GetTotalDataSize() != out.GetTotalDataSize() ||
        std::memcmp(secondBytes.get(), bytes.get(), out.GetTotalDataSize()) != 0)
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
