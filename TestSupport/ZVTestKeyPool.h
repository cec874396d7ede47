#pragma once

// Servers on fresh folders make an RSA key for their certificate, 0.1 to
// 0.4 s of CPU each, and a server-engine test program starts a few dozen
// of them. Test programs that start servers in their own process can take
// the keys of 2048 bits from a list made once instead:
//
//     ZV_TEST_KEY_POOL();   // at namespace scope, in one test source
//
// Each key of the list goes to one server only: every server of the
// process has a key of its own, as if made anew, so a partner, a stranger,
// a renewed certificate or a rebuilt folder never shows another's key.
// Once the list is used up, and for other sizes, keys are made anew. Hosts
// started as processes make their own keys.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "CertificateAndKey.h"

// 64 RSA keys of 2048 bits, PEM, made for these tests only.
inline constexpr char ZVTestKeyPoolFile[] = ZV_SOURCE_ROOT "/TestSupport/fixtures/rsa-2048-test-keys.pem";

inline EVP_PKEY* ZVTestPooledKey(uint32_t bits)
{
    static std::mutex mutex;
    static std::string pem;
    static size_t next = 0;
    static bool read = false;
    if (bits == CertificateAndKey::DefaultKeySize) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!read) {
            std::ifstream in(ZVTestKeyPoolFile, std::ios::binary);
            pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            read = true;
        }
        std::string const begin = "-----BEGIN PRIVATE KEY-----";
        size_t const at = pem.find(begin, next);
        if (at != std::string::npos) {
            size_t const end = pem.find(begin, at + begin.size());
            std::string const one = pem.substr(at, end == std::string::npos ? std::string::npos : end - at);
            next = end == std::string::npos ? pem.size() : end;
            BIO* bio = BIO_new_mem_buf(one.data(), static_cast<int>(one.size()));
            EVP_PKEY* key = bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
            BIO_free(bio);
            if (key != nullptr && EVP_PKEY_bits(key) == static_cast<int>(bits))
                return key;
            EVP_PKEY_free(key);
        }
    }
    return EVP_RSA_gen(bits);
}

inline bool ZVTestUseKeyPool()
{
    CertificateAndKey::SetKeySourceForTest(ZVTestPooledKey);
    return true;
}

#define ZV_TEST_KEY_POOL() [[maybe_unused]] bool const g_ZVTestKeyPool = ZVTestUseKeyPool()
