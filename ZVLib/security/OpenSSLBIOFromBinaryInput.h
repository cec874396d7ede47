#pragma once

// An OpenSSL BIO that reads from a binary input stream, so that OpenSSL's PEM
// readers can take their data from the system's own streams.
#include <openssl/ossl_typ.h>

typedef struct bio_method_st BIO_METHOD;

#include "ZVLibExport.h"

class CBinaryInput;

class ZVLIB_API OpenSSLBIOFromBinaryInput {
public:
    // BIO type number and name of the method.
    static constexpr int BIOType = 140;
    static constexpr char const* BIOName = "ZVBinaryInput";

    // Creates the method and the BIO and attaches the stream (not owned; it
    // must outlive this object). GetBIO() is null when OpenSSL failed.
    explicit OpenSSLBIOFromBinaryInput(CBinaryInput* input);
    ~OpenSSLBIOFromBinaryInput();
    OpenSSLBIOFromBinaryInput(OpenSSLBIOFromBinaryInput const&) = delete;
    OpenSSLBIOFromBinaryInput& operator=(OpenSSLBIOFromBinaryInput const&) = delete;

    // The BIO to hand to OpenSSL (owned by this object).
    BIO* GetBIO() const { return m_pBIO; }

    // The BIO's operations. read: 0 at the end of the stream, else n cut to
    // the bytes left, returned when the stream delivers them all (else 0).
    // gets: copies bytes until a line feed has been copied, size - 1 bytes
    // have been copied or the stream ends; terminates and returns the count.
    static int Read(BIO* bio, char* buffer, int n);
    static int Gets(BIO* bio, char* buffer, int size);
    static long Ctrl(BIO* bio, int command, long number, void* pointer);

private:
    BIO_METHOD* m_pMethod;
    BIO* m_pBIO;
};
