// libFuzzer target for the OPC UA binary decoders. The first byte picks one
// of the structures that travel in messages (every request and response
// among them); the rest is decoded as that structure. What decodes is
// printed and saved; the saved bytes must decode again and save as the same
// bytes. Hostile input may only end in the stream's end-of-data exception.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "OpcUAType.h"
#include "TextOutputNull.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

std::unique_ptr<OpcUAType> Decode(OpcUATypeInfo const& info, uint8_t const* data, size_t size)
{
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, data, static_cast<unsigned>(size));
    std::unique_ptr<OpcUAType> value = info.m_Create();
    try {
        value->LoadUAItem(in);
    } catch (CBinaryInput::EOFException const&) {
        return nullptr;
    }
    return value;
}

std::string Encode(OpcUAType const& value)
{
    OpcUABinaryStringOutput out;
    value.SaveUAItem(out);
    return out.GetBytes();
}

ZV_FUZZ_INITIALIZE(OpcUaDecodeFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(OpcUaDecodeFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    auto const infos = OpcUAAllTypeInfos();
    OpcUATypeInfo const& info = *infos[data[0] % infos.size()];
    std::unique_ptr<OpcUAType> const first = Decode(info, data + 1, size - 1);
    if (first == nullptr)
        return 0;
    CTextOutputNull out;
    first->PrintUAItem(out);
    std::string const saved = Encode(*first);
    std::unique_ptr<OpcUAType> const second =
        Decode(info, reinterpret_cast<uint8_t const*>(saved.data()), saved.size());
    if (second == nullptr || Encode(*second) != saved)
        __builtin_trap();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
