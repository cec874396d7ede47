#pragma once

// A TLS context for a server or a client, and the one-time initialisation of
// OpenSSL for the process.
//
// A client context verifies the server's certificate chain against the
// system's trust store and, once AddTrustedCertificates has run, against the
// certificates of a "Certificates" folder; each connection made from it also
// checks the peer's host name (OpenSSLClientSocket). A server context accepts
// TLS 1.2 and later only; its owner loads certificate and key into
// GetContext() itself.
#include <openssl/ossl_typ.h>
#include <pthread.h>

#include <cstdint>

#include "ZVLibExport.h"

class COutputLog;
class CZVFilePath;

class ZVLIB_API OpenSSLContext {
public:
    // Runs InitializeOpenSSL, then makes a server context (TLS 1.2 or later)
    // or a client context (peer verification on, system trust store loaded).
    // GetContext() is null when OpenSSL could not make the context.
    explicit OpenSSLContext(bool server);
    ~OpenSSLContext();
    OpenSSLContext(OpenSSLContext const&) = delete;
    OpenSSLContext& operator=(OpenSSLContext const&) = delete;

    // A new session of this context (the caller frees it); null on failure.
    SSL* NewSSL();
    SSL_CTX* GetContext() const { return m_pContext; }
    bool IsServerContext() const { return m_bServer; }

    // Trusts, in addition to the system's trust store, every PEM certificate
    // in the files "*.cer" of the folder given with "Certificates" appended
    // (the folder CertificateAndKeyInFilePath keeps its files in). A missing
    // folder adds nothing and is not an error. Returns the number of
    // certificates added, or -1 when the folder could not be read; files that
    // hold no certificate are logged and skipped. Call it before sessions are
    // made from the context.
    int AddTrustedCertificates(CZVFilePath const& folder, COutputLog* log);

    // OpenSSL's one-line description of the session's current cipher, its
    // final line end removed, into buffer (at most size - 1 bytes, terminated).
    // Without a cipher "** No cipher **", without a session "** No SSL **";
    // both return false.
    static bool GetCipherName(SSL* ssl, char* buffer, uint32_t size);

    // Once per process: initialises the SSL library, loads the error strings,
    // adds all ciphers and digests and makes m_LockCount mutexes. Safe to call
    // from several threads.
    static void InitializeOpenSSL();
    // Destroys the mutexes and clears the flag. Nothing in the library calls it.
    static void CleanupOpenSSL();
    // Locking callback for OpenSSL versions that need one: locks mutex n when
    // bit 1 of mode is set, else unlocks it. OpenSSL 1.1 and later never call it.
    static void Win32LockingCallback(int mode, int n, char const* file, int line);

    static bool m_bOpenSSLInitialized;
    static int m_LockCount;
    static pthread_mutex_t* m_pLockMutex;

private:
    SSL_CTX* m_pContext;
    bool m_bServer;
};
