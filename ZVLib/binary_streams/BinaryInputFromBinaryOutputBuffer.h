#pragma once

// Reads back what a BinaryOutputBuffer holds, with the buffer's string-length
// mode. The buffer is not owned and must outlive the reader; clearing the
// buffer invalidates the reader until its next Seek.
#include <cstdint>
#include <list>

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"

class ZVLIB_API CBinaryInputFromBinaryOutputBuffer : public CBinaryInput {
public:
    explicit CBinaryInputFromBinaryOutputBuffer(BinaryOutputBuffer const* buffer);
    explicit CBinaryInputFromBinaryOutputBuffer(BinaryOutputBuffer const& buffer);
    CBinaryInputFromBinaryOutputBuffer(CBinaryInputFromBinaryOutputBuffer const&) = delete;
    CBinaryInputFromBinaryOutputBuffer& operator=(CBinaryInputFromBinaryOutputBuffer const&) = delete;

    unsigned GetLength() const override;
    // Copies block by block; past the data throws EOFException whose byte
    // count is the part still missing.
    void Read(void* buf, unsigned n) override;
    bool IsEOF() const override;
    unsigned Tell() const override { return m_Position; }
    // Restarts at the first block and walks forward; beyond the data it stops
    // at the end and returns false.
    bool Seek(unsigned p) override;

private:
    BinaryOutputBuffer const* m_Buffer;
    std::list<BinaryOutputBuffer::Block>::const_iterator m_Block;
    uint32_t m_Offset = 0;
    uint32_t m_Position = 0;
};
