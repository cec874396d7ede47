#pragma once

// An OpenSSL cipher context freed however the scope is left.
#include <openssl/evp.h>

#include <memory>

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
