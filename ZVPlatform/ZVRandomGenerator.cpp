#include "ZVRandomGenerator.h"

#include <openssl/rand.h>

#include <string.h>

bool ZVRandomGenerator::GenerateRandom(int count, void* buf)
{
    if (count < 0)
        return false;
    if (count == 0)
        return true;
    // RAND_bytes returns 1 on success; 0 or -1 mean that the bytes are not
    // random (source not seeded, or not supported), which must not pass as
    // success.
    return RAND_bytes(static_cast<unsigned char*>(buf), count) == 1;
}

void ZVRandomGenerator::ClearMemory(void* p, unsigned size)
{
    if (p != nullptr && size != 0)
        explicit_bzero(p, size);
}
