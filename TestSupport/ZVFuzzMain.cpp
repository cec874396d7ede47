// libFuzzer's entry points for a folder's fuzz executable (ZVFuzzTarget.h):
// picks the target named by the file the process was started as, or by
// ZV_FUZZ_TARGET, and hands it libFuzzer's calls.
#include "ZVFuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

ZVFuzzTargetEntry* g_pTarget = nullptr;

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
    return g_pTarget->initialize ? g_pTarget->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    return g_pTarget->testOneInput(data, size);
}
