#pragma once

// Every client TLS context loads the system's trust store when it is made
// (SSL_CTX_set_default_verify_paths: some 150 certificates parsed), about
// 0.1 s of CPU under AddressSanitizer. Test programs that make many such
// contexts without ever verifying a peer by the system's store (every
// CServer makes one for its partner link) point OpenSSL at an empty store
// instead, once, before any thread starts:
//
//     ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();   // at namespace scope, in one test source
//
// Peers the tests trust are added to a context explicitly, as before; the
// variable also reaches the processes the tests start.
#include <cstdlib>

inline bool ZVTestUseEmptySystemTrustStore()
{
    return setenv("SSL_CERT_FILE", "/dev/null", 1) == 0 && setenv("SSL_CERT_DIR", "/dev/null", 1) == 0;
}

#define ZV_TEST_EMPTY_SYSTEM_TRUST_STORE() \
    [[maybe_unused]] bool const g_ZVTestEmptySystemTrustStore = ZVTestUseEmptySystemTrustStore()
