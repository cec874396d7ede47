/*
 * Lets OpenSSL read from a CBinaryInput through a custom BIO. The constructor registers the static
 * callbacks in a method table, creates the BIO from it and stores the input as the BIO's app data,
 * where each callback finds it again. The input is not deleted here and must outlive use of the
 * BIO.
 */
#include "OpenSSLBIOFromBinaryInput.h"

#include <openssl/bio.h>

#include "BinaryInput.h"

namespace {

int CreateBIO(BIO* bio)
{
    // OpenSSL refuses to read from a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

CBinaryInput* GetInput(BIO* bio)
{
    return static_cast<CBinaryInput*>(BIO_get_app_data(bio));
}

} // namespace

OpenSSLBIOFromBinaryInput::OpenSSLBIOFromBinaryInput(CBinaryInput* input) : m_pMethod(nullptr), m_pBIO(nullptr)
{
    m_pMethod = BIO_meth_new(BIOType, BIOName);
    // Each failure in the constructor leaves m_pBIO null, and the destructor releases whatever was
    // created.
    if (m_pMethod == nullptr)
        return;
    if (BIO_meth_set_create(m_pMethod, CreateBIO) != 1 || BIO_meth_set_read(m_pMethod, Read) != 1 ||
        BIO_meth_set_gets(m_pMethod, Gets) != 1 || BIO_meth_set_ctrl(m_pMethod, Ctrl) != 1)
        return;
    m_pBIO = BIO_new(m_pMethod);
    if (m_pBIO != nullptr && BIO_set_app_data(m_pBIO, input) != 1) {
        BIO_free(m_pBIO);
        m_pBIO = nullptr;
    }
}

OpenSSLBIOFromBinaryInput::~OpenSSLBIOFromBinaryInput()
{
    // The BIO refers to the method table, so it has to go first.
    BIO_free(m_pBIO);
    BIO_meth_free(m_pMethod);
}

int OpenSSLBIOFromBinaryInput::Read(BIO* bio, char* buffer, int n)
{
    CBinaryInput* input = GetInput(bio);
    if (input == nullptr || buffer == nullptr || n <= 0 || input->IsEOF())
        return 0;
    unsigned length = input->GetLength();
    unsigned position = input->Tell();
    if (position >= length)
        return 0;
    unsigned left = length - position;
    // A request beyond the end is cut to what is left: 100 bytes asked at position 90 of 120 reads
    // 30.
    if (static_cast<unsigned>(n) > left)
        n = static_cast<int>(left);
    return input->TryRead(buffer, static_cast<unsigned>(n)) ? n : 0;
}

int OpenSSLBIOFromBinaryInput::Gets(BIO* bio, char* buffer, int size)
{
    CBinaryInput* input = GetInput(bio);
    if (input == nullptr || buffer == nullptr || size <= 0)
        return 0;
    int count = 0;
    if (!input->IsEOF()) {
        // One byte stays reserved for the terminator, so a size of 1 yields an empty string. The
        // newline is kept in the buffer and counted.
        while (count < size - 1) {
            char c;
            if (!input->TryRead(&c, 1))
                break;
            buffer[count++] = c;
            if (c == '\n')
                break;
        }
    }
    buffer[count] = 0;
    return count;
}

long OpenSSLBIOFromBinaryInput::Ctrl(BIO* bio, int command, long number, void* pointer)
{
    switch (command) {
    case BIO_CTRL_EOF: {
        CBinaryInput* input = GetInput(bio);
        return input == nullptr || input->IsEOF() ? 1 : 0;
    }
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}
