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
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "CertificateAndKey.h"
#include "ZVTestFileText.h"

// 64 RSA keys of 2048 bits, PEM, made for these tests only.
inline constexpr char ZVTestKeyPoolFile[] = ZV_SOURCE_ROOT "/TestSupport/fixtures/rsa-2048-test-keys.pem";

inline EVP_PKEY* ZVTestPooledKey(uint32_t bits)
{
    if (bits == CertificateAndKey::DefaultKeySize) {
        // The list's keys are read one after another, each once.
        static std::mutex mutex;
        static std::string const pem = ZVTestReadFile(ZVTestKeyPoolFile);
        static BIO* const list = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        std::lock_guard<std::mutex> lock(mutex);
        if (EVP_PKEY* key = list != nullptr ? PEM_read_bio_PrivateKey(list, nullptr, nullptr, nullptr) : nullptr)
            return key;
        // The end of the list leaves its "no start line" on the thread's
        // error queue, where the server would read it as its own.
        ERR_clear_error();
    }
    return EVP_RSA_gen(bits);
}

inline bool ZVTestUseKeyPool()
{
    CertificateAndKey::SetKeySourceForTest(ZVTestPooledKey);
    return true;
}

#define ZV_TEST_KEY_POOL() [[maybe_unused]] bool const g_ZVTestKeyPool = ZVTestUseKeyPool()
