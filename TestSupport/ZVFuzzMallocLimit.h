#pragma once

// For libFuzzer targets whose inputs are counts and lengths: call from
// LLVMFuzzerInitialize to run under a low malloc limit, so that a reader
// that allocates for a count before checking the bytes left is caught as a
// finding instead of passing unnoticed. A limit given on the command line
// wins.
#include <cstring>
#include <vector>

inline void ZVFuzzAddMallocLimit(int* argc, char*** argv, char const* limitArgument)
{
    for (int i = 0; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-malloc_limit_mb=", 17) == 0)
            return;
    // libFuzzer keeps the pointers for the whole run.
    static std::vector<char*> arguments;
    static std::vector<char> limit;
    limit.assign(limitArgument, limitArgument + std::strlen(limitArgument) + 1);
    arguments.assign(*argv, *argv + *argc);
    arguments.push_back(limit.data());
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
}
