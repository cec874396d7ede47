/*
 * Delivers inflated bytes through two buffers: Inflate refills the input buffer from the source,
 * lets zlib fill the output buffer and copies from there to the caller. m_OutOffset, m_OutFill and
 * m_OutRead describe the stretch of inflated data now in the output buffer, and m_Position equals
 * m_OutOffset + m_OutRead. Seek first tries that stretch; otherwise it inflates forward, after a
 * Restart when the target lies behind.
 */
#include "BinaryInputZlibInflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void ThrowZlibError()
{
    throw std::logic_error("ZLIB error");
}

} // namespace

BinaryInputZlibInflate::BinaryInputZlibInflate(BinaryStringLength mode, unsigned uncompressedLength,
                                               CBinaryInput* source)
    : CBinaryInput(mode),
      m_UncompressedLength(uncompressedLength),
      m_Source(source),
      m_CompressedLength(source != nullptr ? source->GetLength() : 0),
      m_Zlib(new z_stream{})
{
    // A failed initialisation (out of memory) is reported by the first Read.
    m_ZlibReady = source != nullptr && inflateInit(m_Zlib) == Z_OK;
}

BinaryInputZlibInflate::~BinaryInputZlibInflate()
{
    // inflateEnd belongs only to a stream that inflateInit has set up.
    if (m_ZlibReady)
        inflateEnd(m_Zlib);
    delete m_Zlib;
    delete m_Source;
}

void BinaryInputZlibInflate::Read(void* buf, unsigned n)
{
    // Never deliver more than the declared length, so that IsEOF stays true
    // once reached and a caller cannot read on into whatever follows.
    if (n > m_UncompressedLength - m_Position)
        RaiseEOFException(n);
    if (n == 0)
        return;
    Inflate(static_cast<unsigned char*>(buf), n);
}

void BinaryInputZlibInflate::Inflate(unsigned char* dst, unsigned n)
{
    // Bytes left from the last inflate go out first. n stays above 0 only when this empties the
    // buffer, so the refill below overwrites nothing unread.
    unsigned k = std::min(n, m_OutFill - m_OutRead);
    std::memcpy(dst, m_OutBuffer + m_OutRead, k);
    m_OutRead += k;
    m_Position += k;
    dst += k;
    n -= k;

    while (n > 0) {
        if (!m_ZlibReady)
            ThrowZlibError();
        if (m_Zlib->avail_in == 0) {
            unsigned chunk = std::min(m_CompressedLength - m_CompressedConsumed, ChunkSize);
            if (chunk > 0)
                m_Source->Read(m_InBuffer, chunk);
            m_CompressedConsumed += chunk;
            m_InChunkSize = chunk;
            m_Zlib->next_in = m_InBuffer;
            m_Zlib->avail_in = chunk;
        }
        m_Zlib->next_out = m_OutBuffer;
        m_Zlib->avail_out = ChunkSize;
        // With no input left and nothing pending, inflate answers Z_BUF_ERROR:
        // truncated data ends here rather than in a loop.
        int result = inflate(m_Zlib, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            ThrowZlibError();
        // The old stretch is used up, so the new one starts where it ended: offset 1024 with fill
        // 1024 moves on to 2048.
        m_OutOffset += m_OutFill;
        m_OutFill = ChunkSize - m_Zlib->avail_out;
        m_OutRead = 0;
        if (m_OutFill == 0 && result == Z_STREAM_END)
            RaiseEOFException(n); // the compressed data ends before the declared length

        k = std::min(n, m_OutFill);
        std::memcpy(dst, m_OutBuffer, k);
        m_OutRead = k;
        m_Position += k;
        dst += k;
        n -= k;
    }
}

bool BinaryInputZlibInflate::Restart()
{
    if (m_Source == nullptr || !m_Source->Seek(0))
        return false;
    // zlib's own memory must be released before the struct is zeroed, as the pointer to it is lost
    // then.
    if (m_ZlibReady)
        inflateEnd(m_Zlib);
    *m_Zlib = z_stream{};
    m_ZlibReady = inflateInit(m_Zlib) == Z_OK;
    m_CompressedConsumed = 0;
    m_Position = 0;
    m_InChunkSize = 0;
    m_OutOffset = 0;
    m_OutFill = 0;
    m_OutRead = 0;
    return true;
}

bool BinaryInputZlibInflate::Seek(unsigned p)
{
    if (p == m_Position)
        return true;
    if (p > m_UncompressedLength)
        return false;
    // The target is in the buffer, its end included, so only the read index moves: offset 1024,
    // fill 1024 and p = 1500 give m_OutRead = 476.
    if (p >= m_OutOffset && p - m_OutOffset <= m_OutFill) {
        m_OutRead = p - m_OutOffset;
        m_Position = p;
        return true;
    }
    if (p < m_Position && !Restart())
        return false;
    // Compressed data cannot be entered midway, so the bytes up to p are inflated and dropped.
    unsigned char scratch[256];
    while (m_Position < p)
        Inflate(scratch, std::min(p - m_Position, static_cast<unsigned>(sizeof scratch)));
    return true;
}
