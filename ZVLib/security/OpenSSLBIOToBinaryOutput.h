#pragma once

// An OpenSSL BIO that writes into a binary output stream, so that OpenSSL's
// PEM writers can put their data into the system's own streams.
#include <openssl/ossl_typ.h>

typedef struct bio_method_st BIO_METHOD;

#include "ZVLibExport.h"

class CBinaryOutput;

class ZVLIB_API OpenSSLBIOToBinaryOutput {
public:
    // BIO type number and name of the method.
    static constexpr int BIOType = 140;
    static constexpr char const* BIOName = "ZVBinaryOutput";

    // Creates the method and the BIO and attaches the stream (not owned; it
    // must outlive this object). GetBIO() is null when OpenSSL failed.
    explicit OpenSSLBIOToBinaryOutput(CBinaryOutput* output);
    ~OpenSSLBIOToBinaryOutput();
    OpenSSLBIOToBinaryOutput(OpenSSLBIOToBinaryOutput const&) = delete;
    OpenSSLBIOToBinaryOutput& operator=(OpenSSLBIOToBinaryOutput const&) = delete;

    // The BIO to hand to OpenSSL (owned by this object).
    BIO* GetBIO() const { return m_pBIO; }

    // The BIO's operations. write: n when the stream accepts all n bytes,
    // else 0; puts: the same with the text's length.
    static int Write(BIO* bio, char const* data, int n);
    static int Puts(BIO* bio, char const* text);
    static long Ctrl(BIO* bio, int command, long number, void* pointer);

private:
    BIO_METHOD* m_pMethod;
    BIO* m_pBIO;
};
