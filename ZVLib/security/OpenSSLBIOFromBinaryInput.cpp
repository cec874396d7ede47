/*
 * Feeds OpenSSL from a stream through a custom BIO method. The constructor registers the callbacks
 * and binds the stream; OpenSSL then calls them, and each finds the stream again through the BIO.
 * The stream's own position is the only read state, so block reads and line reads continue where
 * the other stopped.
 */
#include "OpenSSLBIOFromBinaryInput.h"

#include <openssl/bio.h>

#include "BinaryInput.h"
#include "detail/OpenSSLBIODetail.h"

OpenSSLBIOFromBinaryInput::OpenSSLBIOFromBinaryInput(CBinaryInput* input) : m_pMethod(nullptr), m_pBIO(nullptr)
{
    CreateStreamBIO(m_pMethod, m_pBIO, BIOType, BIOName, input, [](BIO_METHOD* method) {
        return BIO_meth_set_read(method, Read) == 1 && BIO_meth_set_gets(method, Gets) == 1 &&
               BIO_meth_set_ctrl(method, Ctrl) == 1;
    });
}

OpenSSLBIOFromBinaryInput::~OpenSSLBIOFromBinaryInput()
{
    // The BIO goes first because it still points to its method.
    BIO_free(m_pBIO);
    BIO_meth_free(m_pMethod);
}

int OpenSSLBIOFromBinaryInput::Read(BIO* bio, char* buffer, int n)
{
    CBinaryInput* input = StreamOfBIO<CBinaryInput>(bio);
    if (input == nullptr || buffer == nullptr || n <= 0 || input->IsEOF())
        return 0;
    unsigned length = input->GetLength();
    unsigned position = input->Tell();
    if (position >= length)
        return 0;
    unsigned left = length - position;
    // TryRead is asked for no more than is left: for a request of 100 with 30 left, it reads 30
    // and 30 is returned.
    if (static_cast<unsigned>(n) > left)
        n = static_cast<int>(left);
    return input->TryRead(buffer, static_cast<unsigned>(n)) ? n : 0;
}

int OpenSSLBIOFromBinaryInput::Gets(BIO* bio, char* buffer, int size)
{
    CBinaryInput* input = StreamOfBIO<CBinaryInput>(bio);
    if (input == nullptr || buffer == nullptr || size <= 0)
        return 0;
    int count = 0;
    if (!input->IsEOF()) {
        // One byte stays reserved for the terminator: a size of 5 copies at most 4 bytes, and a
        // size of 1 gives an empty string.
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
        CBinaryInput* input = StreamOfBIO<CBinaryInput>(bio);
        return input == nullptr || input->IsEOF() ? 1 : 0;
    }
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}
