/*
 * Lets OpenSSL write to a CBinaryOutput through a custom BIO. The method table carries the static
 * callbacks, and the output travels as the BIO's app data; it is not deleted here and must outlive
 * use of the BIO.
 */
#include "OpenSSLBIOToBinaryOutput.h"

#include <openssl/bio.h>

#include <cstring>

#include "BinaryOutput.h"

namespace {

int CreateBIO(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

CBinaryOutput* GetOutput(BIO* bio)
{
    return static_cast<CBinaryOutput*>(BIO_get_app_data(bio));
}

} // namespace

OpenSSLBIOToBinaryOutput::OpenSSLBIOToBinaryOutput(CBinaryOutput* output) : m_pMethod(nullptr), m_pBIO(nullptr)
{
    m_pMethod = BIO_meth_new(BIOType, BIOName);
    if (m_pMethod == nullptr)
        return;
    // If a callback cannot be registered, no BIO is created and m_pBIO stays null.
    if (BIO_meth_set_create(m_pMethod, CreateBIO) != 1 || BIO_meth_set_write(m_pMethod, Write) != 1 ||
        BIO_meth_set_puts(m_pMethod, Puts) != 1 || BIO_meth_set_ctrl(m_pMethod, Ctrl) != 1)
        return;
    m_pBIO = BIO_new(m_pMethod);
    if (m_pBIO != nullptr && BIO_set_app_data(m_pBIO, output) != 1) {
        BIO_free(m_pBIO);
        m_pBIO = nullptr;
    }
}

OpenSSLBIOToBinaryOutput::~OpenSSLBIOToBinaryOutput()
{
    // Freed before the method table it refers to.
    BIO_free(m_pBIO);
    BIO_meth_free(m_pMethod);
}

int OpenSSLBIOToBinaryOutput::Write(BIO* bio, char const* data, int n)
{
    CBinaryOutput* output = GetOutput(bio);
    if (output == nullptr || data == nullptr || n <= 0)
        return 0;
    // Reports all n bytes or 0, never a partial count.
    return output->Write(data, static_cast<unsigned>(n)) ? n : 0;
}

int OpenSSLBIOToBinaryOutput::Puts(BIO* bio, char const* text)
{
    if (text == nullptr)
        return 0;
    size_t length = std::strlen(text);
    // The byte count is passed and returned as int, so longer text is refused before the cast
    // could change its value.
    if (length > INT32_MAX)
        return 0;
    return Write(bio, text, static_cast<int>(length));
}

long OpenSSLBIOToBinaryOutput::Ctrl(BIO* bio, int command, long number, void* pointer)
{
    // Flush reports success without calling the output; other commands answer 0.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}
