// libFuzzer target for object identifiers: dotted text from data addresses
// and raw content bytes from the wire. Text that parses must print back to
// the same identifier; raw content of any shape must be read without running
// past its end.
//
// Build and run (from the repository root, with clang):
//   CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DZV_BUILD_FUZZ=ON
//   cmake --build build-fuzz --target DEREncodedOIDFuzz
//   build-fuzz/ZVLib/DEREncodedOIDFuzz -max_total_time=20 -max_len=512
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DEREncodedOID.h"
#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_TARGET(DEREncodedOIDFuzz)(uint8_t const* data, size_t size)
{
    std::string text(reinterpret_cast<char const*>(data), size);
    DEREncodedOID parsed;
    if (parsed.Parse(text.c_str())) {
        CTextOutputString printed;
        parsed.Print(printed);
        DEREncodedOID again;
        if (!again.Parse(printed.GetCStr()) || !(again == parsed))
            std::abort();
        if (parsed.GetArcCount() < 2 || parsed.GetLength() > DEREncodedOID::MaxContentLength)
            std::abort();
    }

    DEREncodedOID raw;
    if (raw.SetData(data, static_cast<uint32_t>(size)) != (size <= DEREncodedOID::MaxContentLength))
        std::abort();
    uint32_t count = raw.GetArcCount();
    for (uint32_t i = 0; i <= count; ++i)
        (void)raw.GetArcValue(i);
    CTextOutputString printed;
    raw.Print(printed);
    DEREncodedOID copy(raw);
    if (!(copy == raw) || (copy < raw) || (raw < copy))
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
