#pragma once

// The in-memory binary output of links and replication: a list of 8192-byte
// blocks that never move once created, so that a link can send them in place
// (BeginRead / ReadNoCopy / ReadAdvance) and fill a header reserved in front
// of the body after writing the body (ClearAndReserveHeader). Also a byte sink.
// Not thread-safe: even the const reading operations move a shared cursor.
#include <cstdint>
#include <list>

#include "BinaryOutput.h"
#include "ZVDataSink.h"

class ZVLIB_API BinaryOutputBuffer : public CBinaryOutput, public ZVDataSink {
public:
    static constexpr unsigned BlockSize = 8192;

    struct Block {
        explicit Block(uint32_t start) : m_StartOffset(start) {}
        uint32_t m_StartOffset;    // position of the block's first byte in the data
        uint32_t m_Used = 0;       // 0..BlockSize
        unsigned char m_Data[BlockSize]; // left uninitialised until written
    };

    explicit BinaryOutputBuffer(BinaryStringLength mode);
    // Copies mode, blocks and total; the read cursor starts unset.
    BinaryOutputBuffer(BinaryOutputBuffer const& other);
    // Takes mode, blocks and total; the source is left empty (no blocks) and
    // starts a fresh block if it is written again.
    BinaryOutputBuffer(BinaryOutputBuffer&& other) noexcept;
    BinaryOutputBuffer& operator=(BinaryOutputBuffer const&) = delete;
    BinaryOutputBuffer& operator=(BinaryOutputBuffer&&) = delete;
    ~BinaryOutputBuffer() override;

    // Appends n bytes; always true.
    bool Write(void const* data, unsigned n) override;
    void AddByte(unsigned char byte) override;

    unsigned GetTotalDataSize() const { return m_TotalSize; }
    // One empty block remains; reading starts again with BeginRead.
    void Clear();
    // Zeroes every block's bytes, then Clear.
    void SecureClearBuffer();
    // Clear, then marks the first n (at most BlockSize) bytes as written and
    // returns them so that the caller fills the header after the body.
    unsigned char* ClearAndReserveHeader(unsigned n);
    // A new[] array (the caller delete[]s it) of GetTotalDataSize() bytes
    // holding all data.
    unsigned char* ToByteArray() const;
    unsigned char* GetAsByteArray() const;

    // No-copy reading: BeginRead, then ReadNoCopy / ReadAdvance until
    // ReadNoCopy returns false. ReadNoCopy gives the unread bytes of the
    // current block without moving the cursor.
    void BeginRead() const;
    bool ReadNoCopy(unsigned char const*& data, unsigned& length) const;
    void ReadAdvance(unsigned n) const;
    bool IsEof() const;

    // Gives each block's bytes, in order, to the sink's AddBytes.
    void CopyAllDataToDataSink(ZVDataSink& sink) const;
    // Writes each block's bytes, in order, to the output.
    void CopyAllDataToBinaryOutput(CBinaryOutput& out) const;

private:
    friend class CBinaryInputFromBinaryOutputBuffer;

    Block& AppendBlock();

    std::list<Block> m_Blocks;
    uint32_t m_TotalSize = 0;
    mutable std::list<Block>::const_iterator m_ReadBlock;
    mutable uint32_t m_ReadOffset = 0;
};
