#include "MessageDecoder3964R.h"

#include "detail/AsciiControlCharacters.h"

namespace {

using AsciiControlCharacters::DLE;
using AsciiControlCharacters::ETX;

} // namespace

CMessageDecoder3964R::CMessageDecoder3964R() : m_pOutput(new unsigned char[OutputBufferSize])
{
}

CMessageDecoder3964R::~CMessageDecoder3964R()
{
    delete[] m_pOutput;
}

int CMessageDecoder3964R::Decode3964RMessage(unsigned int count, unsigned char const* bytes)
{
    if (count < 3)
        return BlockIncomplete;
    m_OutputLength = 0;
    // The closing DLE ETX contribute 0x10 ^ 0x03 to the check.
    unsigned char check = DLE ^ ETX;
    unsigned int i = 0;
    bool ended = false;
    for (; i < count - 2; ++i) {
        unsigned char const b = bytes[i];
        if (b == DLE) {
            ++i; // i <= count - 2: the byte is there
            if (bytes[i] != DLE) {
                ended = true;
                break;
            }
            // A doubled DLE is one data DLE; the pair leaves the check as it is.
        } else {
            check ^= b;
        }
        // The data of a block cannot outgrow the receive buffer it came from;
        // a caller passing more is refused rather than overrun.
        if (m_OutputLength == OutputBufferSize)
            return BlockFramingError;
        m_pOutput[m_OutputLength++] = b;
    }
    if (!ended)
        return BlockIncomplete;
    if (bytes[i] != ETX)
        return BlockFramingError;
    return bytes[i + 1] == check ? BlockComplete : BlockCheckError;
}
