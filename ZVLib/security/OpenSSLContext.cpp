/*
 * Builds the OpenSSL context from which TLS sessions are made, for either the server or the client
 * role, and lets PEM certificates from a folder be added to its trust store. The constructor first
 * runs the process-wide library set-up, which a mutex and a flag limit to one run until
 * CleanupOpenSSL resets the flag. A context that could not be built stays null, and NewSSL and
 * AddTrustedCertificates then report failure through their results. The certificate folder should
 * be read before the handshakes that depend on it.
 */
#include "OpenSSLContext.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "OpenSSLBase.h"
#include "OutputLog.h"
#include "ZVError.h"
#include "ZVFilePath.h"

bool OpenSSLContext::m_bOpenSSLInitialized = false;
// Sizes the array, ends both loops over it and bounds the callback's index, so it must not change
// while m_pLockMutex is allocated.
int OpenSSLContext::m_LockCount = 1;
pthread_mutex_t* OpenSSLContext::m_pLockMutex = nullptr;

namespace {

// Guards the initialisation, which two threads might otherwise run at once.
std::mutex g_InitMutex;

void LogOpenSSLErrors(COutputLog* log)
{
    OpenSSLBase().LogSSLErrors(log);
}

} // namespace

OpenSSLContext::OpenSSLContext(bool server) : m_pContext(nullptr), m_bServer(server)
{
    InitializeOpenSSL();
    if (server) {
        m_pContext = SSL_CTX_new(TLS_server_method());
        // A server context that cannot enforce the TLS 1.2 minimum is dropped, so no session can
        // be made from it with a lower limit.
        if (m_pContext != nullptr && SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION) != 1) {
            SSL_CTX_free(m_pContext);
            m_pContext = nullptr;
        }
    } else {
        m_pContext = SSL_CTX_new(TLS_client_method());
        if (m_pContext != nullptr) {
            // The server must prove who it is. A trust store that cannot be
            // loaded leaves nothing trusted, so verification fails safely.
            SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER, nullptr);
            SSL_CTX_set_default_verify_paths(m_pContext);
        }
    }
    // OpenSSL's error queue belongs to the thread; entries left here would turn up in the result
    // or log of a later, unrelated TLS call.
    ERR_clear_error();
}

OpenSSLContext::~OpenSSLContext()
{
    SSL_CTX_free(m_pContext);
}

SSL* OpenSSLContext::NewSSL()
{
    return m_pContext != nullptr ? SSL_new(m_pContext) : nullptr;
}

// Returns the number of certificates added, 0 when the folder does not exist, or -1 when there is
// no context or store or the folder cannot be read. A bad file is logged and does not stop the
// others.
int OpenSSLContext::AddTrustedCertificates(CZVFilePath const& folder, COutputLog* log)
{
    if (m_pContext == nullptr)
        return -1;
    // The store still belongs to the context, so it is not freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(m_pContext);
    if (store == nullptr)
        return -1;
    CZVFilePath path(folder);
    path.AppendFileName("Certificates");
    DIR* dir = ::opendir(path.GetPathCStr());
    if (dir == nullptr) {
        if (errno == ENOENT)
            return 0;
        char text[256];
        ZVFormatMessage(errno, text, sizeof text);
        if (log != nullptr)
            log->PrintError("Could not read certificates folder '%s': %s", path.GetPathCStr(), text);
        return -1;
    }
    int added = 0;
    while (dirent* entry = ::readdir(dir)) {
        CZVFilePath file(path);
        file.AppendFileName(entry->d_name);
        if (entry->d_name[0] == '.' || !file.IsFileOfType(".cer"))
            continue;
        BIO* bio = OpenSSLBase::BIONewFileFromFilePath(file, "r");
        if (bio == nullptr) {
            if (log != nullptr)
                log->PrintError("Could not open trusted certificate '%s'", file.GetPathCStr());
            LogOpenSSLErrors(log);
            continue;
        }
        int inFile = 0;
        // One file may hold several certificates: with three, the fourth read returns null and
        // ends the loop with inFile at 3.
        while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, certificate) == 1)
                ++inFile;
            // The store takes its own reference, so this one must be released whether or not the
            // add succeeded.
            X509_free(certificate);
        }
        BIO_free(bio);
        // The end of the file shows as a "no start line" error: expected
        // after at least one certificate.
        unsigned long last = ERR_peek_last_error();
        if (inFile > 0 && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) {
            ERR_clear_error();
        } else if (inFile == 0) {
            if (log != nullptr)
                log->PrintError("No certificate in '%s'", file.GetPathCStr());
            LogOpenSSLErrors(log);
        } else {
            // Two good certificates followed by a damaged one end up here: the errors are logged,
            // yet the two still count.
            LogOpenSSLErrors(log);
        }
        added += inFile;
        if (log != nullptr && inFile > 0)
            log->Print("Trusted certificate '%s'", file.GetPathCStr());
    }
    ::closedir(dir);
    return added;
}

// True only for a real cipher description; otherwise the buffer receives a marker text. A null
// buffer or zero size skips the copy but not the result.
bool OpenSSLContext::GetCipherName(SSL* ssl, char* buffer, uint32_t size)
{
    char description[256];
    bool found = false;
    if (ssl == nullptr) {
        std::strcpy(description, "** No SSL **");
    } else if (SSL_CIPHER const* cipher = SSL_get_current_cipher(ssl)) {
        if (SSL_CIPHER_description(cipher, description, sizeof description) == nullptr) {
            std::strcpy(description, "** No cipher **");
        } else {
            size_t n = std::strlen(description);
            while (n > 0 && (description[n - 1] == '\n' || description[n - 1] == '\r'))
                description[--n] = 0;
            found = true;
        }
    } else {
        std::strcpy(description, "** No cipher **");
    }
    if (buffer != nullptr && size > 0) {
        size_t n = std::strlen(description);
        // Leaves room for the terminator: with size 8, "** No cipher **" is cut to its first 7
        // characters.
        if (n > size - 1)
            n = size - 1;
        std::memcpy(buffer, description, n);
        buffer[n] = 0;
    }
    return found;
}

void OpenSSLContext::InitializeOpenSSL()
{
    std::lock_guard<std::mutex> guard(g_InitMutex);
    if (m_bOpenSSLInitialized)
        return;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    m_pLockMutex = new (std::nothrow) pthread_mutex_t[m_LockCount];
    if (m_pLockMutex != nullptr) {
        for (int i = 0; i < m_LockCount; ++i)
            pthread_mutex_init(&m_pLockMutex[i], nullptr);
    }
    // Set even when the mutex array could not be allocated; the locking callback then does
    // nothing.
    m_bOpenSSLInitialized = true;
}

// Undoes only the mutex array and the flag, so the next constructor initialises again. No thread
// may still hold one of the mutexes, since destroying a locked one is undefined.
void OpenSSLContext::CleanupOpenSSL()
{
    std::lock_guard<std::mutex> guard(g_InitMutex);
    if (m_pLockMutex != nullptr) {
        for (int i = 0; i < m_LockCount; ++i)
            pthread_mutex_destroy(&m_pLockMutex[i]);
        delete[] m_pLockMutex;
        m_pLockMutex = nullptr;
    }
    m_bOpenSSLInitialized = false;
}

void OpenSSLContext::Win32LockingCallback(int mode, int n, char const* file, int line)
{
    if (m_pLockMutex == nullptr || n < 0 || n >= m_LockCount)
        return;
    // Bit 0 selects locking: mode 5 locks, mode 6 unlocks.
    if (mode & 1)
        pthread_mutex_lock(&m_pLockMutex[n]);
    else
        pthread_mutex_unlock(&m_pLockMutex[n]);
}
