#pragma once

// Helpers shared by the OpenSSL BIOs over the system's streams (not
// installed, not exported).
#include <openssl/bio.h>

// The create operation of the stream BIOs: the BIO is ready at once.
inline int StreamBIOCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

// The stream attached to a stream BIO.
template <typename Stream> Stream* StreamOfBIO(BIO* bio)
{
    return static_cast<Stream*>(BIO_get_app_data(bio));
}

// Creates the method (type, name) with StreamBIOCreate and the operations
// setOperations(method) sets (true when all were set), then the BIO with stream
// attached. On failure of OpenSSL, bio stays null; method is whatever was
// created, for the owner to free.
template <typename SetOperations>
void CreateStreamBIO(BIO_METHOD*& method, BIO*& bio, int type, char const* name, void* stream,
                     SetOperations setOperations)
{
    method = BIO_meth_new(type, name);
    if (method == nullptr)
        return;
    if (BIO_meth_set_create(method, StreamBIOCreate) != 1 || !setOperations(method))
        return;
    bio = BIO_new(method);
    if (bio != nullptr && BIO_set_app_data(bio, stream) != 1) {
        BIO_free(bio);
        bio = nullptr;
    }
}
