#pragma once

// Cryptographically random bytes and wiping of secrets.
#include "ZVPlatformExport.h"

class ZVPLATFORM_API ZVRandomGenerator {
public:
    // Fills buf with count random bytes from OpenSSL. Returns false when the
    // random source fails (or count is negative); the bytes of buf are then
    // not random and must not be used.
    [[nodiscard]] static bool GenerateRandom(int count, void* buf);
    // Overwrites size bytes at p with zeros in a way the compiler cannot drop
    // as a dead store.
    static void ClearMemory(void* p, unsigned size);
};
