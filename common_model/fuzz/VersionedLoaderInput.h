#pragma once

// The input layout of the versioned loader fuzz targets of this folder: byte
// 0 picks one of the target's readers, byte 1 is the format version, the rest
// is the record. Each target names the exceptions its loaders may throw for
// bad input (besides end of data); anything else reaches the fuzzer.
#include <cstddef>
#include <cstdint>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "TextOutputString.h"

template <typename Body> void RunTolerating(Body body) { body(); }

template <typename Refused, typename... More, typename Body> void RunTolerating(Body body)
{
    try {
        RunTolerating<More...>(body);
    } catch (Refused const&) {
    }
}

// Calls run(selector, version, input, text) with selector below readers.
template <typename... Refused, typename Run>
int RunVersionedLoaderInput(uint8_t const* data, size_t size, unsigned readers, Run run)
{
    if (size < 2)
        return 0;
    unsigned const selector = data[0] % readers;
    unsigned short const version = data[1];
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data + 2, static_cast<unsigned>(size - 2));
    CTextOutputString text;
    RunTolerating<CBinaryInput::EOFException, Refused...>([&] { run(selector, version, in, text); });
    return 0;
}
