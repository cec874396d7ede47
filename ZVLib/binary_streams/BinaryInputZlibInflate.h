#pragma once

// A binary input that inflates zlib data (RFC 1950 header and trailer) read
// from another input in 1024-byte pieces. Seeking backwards inflates again
// from the start. Corrupt or truncated compressed data throws
// std::logic_error("ZLIB error").
#include <cstdint>

#include "BinaryInput.h"

struct z_stream_s;

class ZVLIB_API BinaryInputZlibInflate : public CBinaryInput {
public:
    // Takes ownership of source (deleted with this stream). The compressed
    // length is source->GetLength() now; uncompressedLength is the length of
    // the inflated data that this stream delivers.
    BinaryInputZlibInflate(BinaryStringLength mode, unsigned uncompressedLength, CBinaryInput* source);
    ~BinaryInputZlibInflate() override;
    BinaryInputZlibInflate(BinaryInputZlibInflate const&) = delete;
    BinaryInputZlibInflate& operator=(BinaryInputZlibInflate const&) = delete;

    unsigned GetLength() const override { return m_UncompressedLength; }
    // Reading beyond uncompressedLength throws EOFException.
    void Read(void* buf, unsigned n) override;
    bool IsEOF() const override { return m_Position >= m_UncompressedLength; }
    unsigned Tell() const override { return m_Position; }
    // A position beyond the uncompressed length returns false and does not move.
    bool Seek(unsigned p) override;

    static constexpr unsigned ChunkSize = 1024;

private:
    bool Restart();
    void Inflate(unsigned char* buf, unsigned n);

    uint32_t m_UncompressedLength;
    CBinaryInput* m_Source;
    uint32_t m_CompressedLength;
    z_stream_s* m_Zlib;
    bool m_ZlibReady = false;
    uint32_t m_CompressedConsumed = 0;
    uint32_t m_Position = 0;
    unsigned char m_InBuffer[ChunkSize];
    uint32_t m_InChunkSize = 0;
    unsigned char m_OutBuffer[ChunkSize];
    uint32_t m_OutOffset = 0;
    uint32_t m_OutFill = 0;
    uint32_t m_OutRead = 0;
};
