#pragma once

// Servers on fresh folders make an RSA key for each of their certificates,
// a good part of a second each under AddressSanitizer, and a test program
// starts hundreds of them. Test programs that start servers in their own
// process hand them keys from a small pool instead, made once per size and
// handed out in turn, each server its own copy:
//
//     ZV_TEST_KEY_POOL();   // at namespace scope, in one test source
//
// Servers started one after the other get different keys (the pool holds
// eight), so a partner, a renewed certificate or a rebuilt folder still
// shows a key other than the last one. Hosts started as processes make
// their own keys.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CertificateAndKey.h"

inline EVP_PKEY* ZVTestPooledKey(uint32_t bits)
{
    constexpr size_t PoolSize = 8;
    static std::mutex mutex;
    static std::map<uint32_t, std::vector<std::string>> pools;
    static std::map<uint32_t, size_t> next;
    std::string der;
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string>& pool = pools[bits];
        size_t const index = next[bits]++ % PoolSize;
        if (index >= pool.size()) {
            EVP_PKEY* made = EVP_RSA_gen(bits);
            if (made == nullptr)
                return nullptr;
            unsigned char* bytes = nullptr;
            int const length = i2d_PrivateKey(made, &bytes);
            EVP_PKEY_free(made);
            if (length <= 0)
                return nullptr;
            pool.emplace_back(reinterpret_cast<char const*>(bytes), static_cast<size_t>(length));
            OPENSSL_free(bytes);
        }
        der = pool[index];
    }
    unsigned char const* in = reinterpret_cast<unsigned char const*>(der.data());
    return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &in, static_cast<long>(der.size()));
}

inline bool ZVTestUseKeyPool()
{
    CertificateAndKey::SetKeySourceForTest(ZVTestPooledKey);
    return true;
}

#define ZV_TEST_KEY_POOL() [[maybe_unused]] bool const g_ZVTestKeyPool = ZVTestUseKeyPool()
