#pragma once

// A folder's libFuzzer targets share one executable, <library>_fuzz, which
// is cheaper to build than one executable each: its sources are compiled in
// one unity batch, so the library's headers are parsed once, and it is
// linked once. Each target keeps its own name: the build makes a symbolic
// link <Name> to the executable for every fuzz/<Name>.cpp, and the
// executable runs the target named by the file it was started as (or by
// ZV_FUZZ_TARGET when started under another name).
//
// A fuzz source defines its target with
//
//   ZV_FUZZ_TARGET(Name)(uint8_t const* data, size_t size) { ... return 0; }
//
// and, when it needs set-up before the first input, with
//
//   ZV_FUZZ_INITIALIZE(Name)(int* argc, char*** argv) { ... return 0; }
//
// Name is the source's file name. Everything else in the source sits in
// namespace ZV_TEST_FILE_ID, as in the test sources, so that two targets'
// helpers of the same name stay apart in the batch.
#include <cstddef>
#include <cstdint>

using ZVFuzzTestOneInput = int (*)(uint8_t const* data, size_t size);
using ZVFuzzInitialize = int (*)(int* argc, char*** argv);

struct ZVFuzzTargetEntry {
    char const* name;
    ZVFuzzTestOneInput testOneInput;
    ZVFuzzInitialize initialize;
    ZVFuzzTargetEntry* next;
};

// The executable's targets, in a list built by static initialisers.
inline ZVFuzzTargetEntry*& ZVFuzzTargets()
{
    static ZVFuzzTargetEntry* first = nullptr;
    return first;
}

inline ZVFuzzTargetEntry& ZVFuzzFindOrAddTarget(char const* name)
{
    for (ZVFuzzTargetEntry* entry = ZVFuzzTargets(); entry; entry = entry->next) {
        char const* a = entry->name;
        char const* b = name;
        while (*a && *a == *b)
            ++a, ++b;
        if (*a == *b)
            return *entry;
    }
    // Lives for the whole process, as the targets do.
    ZVFuzzTargetEntry* entry = new ZVFuzzTargetEntry{name, nullptr, nullptr, ZVFuzzTargets()};
    ZVFuzzTargets() = entry;
    return *entry;
}

struct ZVFuzzRegisterTestOneInput {
    ZVFuzzRegisterTestOneInput(char const* name, ZVFuzzTestOneInput function)
    {
        ZVFuzzFindOrAddTarget(name).testOneInput = function;
    }
};

struct ZVFuzzRegisterInitialize {
    ZVFuzzRegisterInitialize(char const* name, ZVFuzzInitialize function)
    {
        ZVFuzzFindOrAddTarget(name).initialize = function;
    }
};

#define ZV_FUZZ_TARGET(Name)                                                                        \
    static int ZVFuzzTestOneInput_##Name(uint8_t const* data, size_t size);                        \
    static ZVFuzzRegisterTestOneInput const ZVFuzzTestOneInputRegistration_##Name(#Name,           \
                                                                                  &ZVFuzzTestOneInput_##Name); \
    static int ZVFuzzTestOneInput_##Name

#define ZV_FUZZ_INITIALIZE(Name)                                                                    \
    static int ZVFuzzInitialize_##Name(int* argc, char*** argv);                                   \
    static ZVFuzzRegisterInitialize const ZVFuzzInitializeRegistration_##Name(#Name,               \
                                                                              &ZVFuzzInitialize_##Name); \
    static int ZVFuzzInitialize_##Name
