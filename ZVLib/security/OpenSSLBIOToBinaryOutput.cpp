/*
 * Passes what OpenSSL writes straight on to a stream through a custom BIO method. No data is
 * buffered in the BIO, and a text put takes the same way as a block write once its length is
 * known.
 */
#include "OpenSSLBIOToBinaryOutput.h"

#include <openssl/bio.h>

#include <cstring>

#include "BinaryOutput.h"
#include "detail/OpenSSLBIODetail.h"

OpenSSLBIOToBinaryOutput::OpenSSLBIOToBinaryOutput(CBinaryOutput* output) : m_pMethod(nullptr), m_pBIO(nullptr)
{
    CreateStreamBIO(m_pMethod, m_pBIO, BIOType, BIOName, output, [](BIO_METHOD* method) {
        return BIO_meth_set_write(method, Write) == 1 && BIO_meth_set_puts(method, Puts) == 1 &&
               BIO_meth_set_ctrl(method, Ctrl) == 1;
    });
}

OpenSSLBIOToBinaryOutput::~OpenSSLBIOToBinaryOutput()
{
    BIO_free(m_pBIO);
    BIO_meth_free(m_pMethod);
}

int OpenSSLBIOToBinaryOutput::Write(BIO* bio, char const* data, int n)
{
    CBinaryOutput* output = StreamOfBIO<CBinaryOutput>(bio);
    if (output == nullptr || data == nullptr || n <= 0)
        return 0;
    return output->Write(data, static_cast<unsigned>(n)) ? n : 0;
}

int OpenSSLBIOToBinaryOutput::Puts(BIO* bio, char const* text)
{
    if (text == nullptr)
        return 0;
    size_t length = std::strlen(text);
    // Write takes an int, so a longer text is refused rather than turned into a wrong length.
    if (length > INT32_MAX)
        return 0;
    return Write(bio, text, static_cast<int>(length));
}

long OpenSSLBIOToBinaryOutput::Ctrl(BIO* bio, int command, long number, void* pointer)
{
    // Nothing is held back here, so a flush simply reports success; other commands get 0.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}
