// libFuzzer's entry points for a folder's fuzz executable (ZVFuzzTarget.h):
// picks the target named by the file the process was started as, or by
// ZV_FUZZ_TARGET, and hands it libFuzzer's calls.
//
// ZV_FUZZ_MILLISECONDS=N (set by CTest, see cmake/ZVFuzz.cmake) ends the run
// N milliseconds after the seed corpus has run, the seeds' time not counted.
// libFuzzer's own -max_total_time counts whole seconds from the process's
// start, so a share of 1.5 s fuzzed until about 2 s after the start, and a
// target whose seeds take longer than its share was not fuzzed at all. The
// end of the seeds is the first call of the mutator: libFuzzer mutates only
// once every seed has run. The mutator is libFuzzer's own (LLVMFuzzerMutate).
#include "ZVFuzzTarget.h"

#include <chrono>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

ZVFuzzTargetEntry* g_pTarget = nullptr;

// The fuzzing time after the seeds (-1: libFuzzer's flags alone decide).
long g_FuzzMilliseconds = -1;
bool g_bFuzzing = false;
std::chrono::steady_clock::time_point g_FuzzStart;
unsigned long g_Mutations = 0;

char const* BaseName(char const* path)
{
    char const* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

ZVFuzzTargetEntry* FindTarget(char const* name)
{
    for (ZVFuzzTargetEntry* entry = ZVFuzzTargets(); entry; entry = entry->next)
        if (std::strcmp(entry->name, name) == 0 && entry->testOneInput)
            return entry;
    return nullptr;
}

// With a custom mutator libFuzzer tries inputs up to -max_len at once
// instead of growing them from small ones (-len_control=0); the mutator here
// is libFuzzer's own, so its default, 100, stays unless given.
void KeepLengthControl(int* argc, char*** argv)
{
    for (int i = 0; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-len_control=", 13) == 0)
            return;
    // libFuzzer keeps the pointers for the whole run.
    static char lengthControl[] = "-len_control=100";
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.push_back(lengthControl);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    char const* chosen = std::getenv("ZV_FUZZ_TARGET");
    g_pTarget = FindTarget(chosen && *chosen ? chosen : BaseName((*argv)[0]));
    if (!g_pTarget) {
        std::fprintf(stderr, "No fuzz target \"%s\" in this executable. Start it as one of these, or set ZV_FUZZ_TARGET:\n",
                     chosen && *chosen ? chosen : BaseName((*argv)[0]));
        for (ZVFuzzTargetEntry* entry = ZVFuzzTargets(); entry; entry = entry->next)
            std::fprintf(stderr, "  %s\n", entry->name);
        std::exit(2);
    }
    if (char const* milliseconds = std::getenv("ZV_FUZZ_MILLISECONDS"); milliseconds && *milliseconds)
        g_FuzzMilliseconds = std::strtol(milliseconds, nullptr, 10);
    KeepLengthControl(argc, argv);
    return g_pTarget->initialize ? g_pTarget->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    return g_pTarget->testOneInput(data, size);
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int /*seed*/)
{
    if (g_FuzzMilliseconds >= 0) {
        auto const now = std::chrono::steady_clock::now();
        if (!g_bFuzzing) {
            g_bFuzzing = true;
            g_FuzzStart = now;
        }
        auto const fuzzed = std::chrono::duration_cast<std::chrono::milliseconds>(now - g_FuzzStart).count();
        if (fuzzed >= g_FuzzMilliseconds) {
            // Outside the target's call, so libFuzzer takes it as the end of
            // the run; the sanitizers' checks at exit run as usual.
            std::fprintf(stderr, "Done: %lu mutated inputs in %lld ms after the seeds (ZV_FUZZ_MILLISECONDS=%ld)\n",
                         g_Mutations, static_cast<long long>(fuzzed), g_FuzzMilliseconds);
            std::exit(0);
        }
        ++g_Mutations;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
