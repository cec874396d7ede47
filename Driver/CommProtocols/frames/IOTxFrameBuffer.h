#pragma once

// The transmit frame that is actually sent: a growable store of 4096-byte
// blocks (block i holds frame offsets i * 4096 to i * 4096 + 4095) with
// random-access patching, copy and move, a checksum feed and one redacted
// zone that hides a secret from logs.
//
// A frame is reused: ResetTxFrame before each message keeps the first block
// and the table, so short messages allocate nothing. The redacted zone lives
// until the next reset; every block it touches is zeroed before it is
// released (reset, ClearBuffers, destruction, assignment), and the first
// block is zeroed whole at a reset.
#include "CommProtocolsExport.h"
#include "CopyDataToZVDataSink.h"
#include "IOTxFrame.h"

class CTextOutput;

class COMMPROTOCOLS_API IOTxFrameBuffer : public IOTxFrame, public CopyDataToZVDataSink {
public:
    static constexpr unsigned int BlockSize = 4096;

    // Receives a printed frame: runs of visible bytes and, in place of the
    // redacted zone, the count of hidden bytes.
    class COMMPROTOCOLS_API DataPrinter {
    public:
        virtual void PrintTxData(unsigned char const* bytes, unsigned int count) = 0;
        virtual void PrintRedactedData(unsigned int count) = 0;

    protected:
        ~DataPrinter() = default;
    };

    // Called with each block just before it is freed; tests install one to
    // check that secrets were wiped. Null (the default) for none.
    using BlockReleaseHook = void (*)(unsigned char const* block);
    static void SetBlockReleaseHook(BlockReleaseHook hook);

    // Empty: no table, no blocks.
    IOTxFrameBuffer() = default;
    // The copy gets the length, the zone, a table of the same size and new
    // blocks for the first `length` bytes; later entries are null.
    IOTxFrameBuffer(IOTxFrameBuffer const& other);
    // Takes over everything; the source is left empty.
    IOTxFrameBuffer(IOTxFrameBuffer&& other) noexcept;
    IOTxFrameBuffer& operator=(IOTxFrameBuffer const& other);
    IOTxFrameBuffer& operator=(IOTxFrameBuffer&& other) noexcept;
    ~IOTxFrameBuffer() override;

    // Prepares the frame for a new message: length 0, blocks after the first
    // released; with a redacted zone, the first block is zeroed and the zone
    // removed. Without a table, allocates a table of one entry and one block.
    void ResetTxFrame();

    // Writes at the current offset, then advances it.
    void PutUint8(unsigned char byte) override;
    // The same as PutUint8 for each byte, a block at a time.
    void PutBytes(unsigned char const* bytes, unsigned int count);
    // Overwrite bytes at any offset, allocating blocks as needed; the
    // current offset does not change.
    void PutUint8AtOffset(unsigned int offset, unsigned char byte);
    void PutUint16BEAtOffset(unsigned int offset, unsigned short value);
    void PutUint16LEAtOffset(unsigned int offset, unsigned short value);
    void PutUint32BEAtOffset(unsigned int offset, unsigned int value);

    // The byte at offset; std::out_of_range "Offset out of range" when its
    // block does not exist. Bytes past the length inside an existing block
    // are not checked.
    unsigned char GetByte(unsigned int offset) const;
    // The current offset: the bytes appended.
    unsigned int GetLength() const { return m_CurrentOffset; }
    // Block `index`, or null when the table has no such entry.
    unsigned char const* GetBuffer(unsigned int index) const;
    // The first block (null before the first reset or write).
    unsigned char const* GetFirstBuffer() const { return GetBuffer(0); }

    // Feeds count bytes from offset to the sink in order, across blocks;
    // std::out_of_range "Offset out of range" on a missing block.
    void CopyDataToDataSink(unsigned int offset, unsigned int count, ZVDataSink* sink) const override;

    // Marks the bytes of a secret; length 0 removes the zone.
    void SetRedactedZone(unsigned int offset, unsigned int length);
    // Prints [offset, offset + count) with the redacted zone replaced by one
    // notice of its overlapping byte count. Each visible run comes in one
    // PrintTxData call, also across blocks; a missing block throws as
    // CopyDataToDataSink.
    void PrintTxDataWithRedaction(unsigned int offset, unsigned int count, DataPrinter* printer) const;
    // One diagnostic line: "CurrentOffset %d, BufferCount %d", the table as
    // ", ppBuffers [*..]" ("*" allocated, "." empty) or ", ppBuffers nullptr",
    // and with a zone ", RedactedOffset %d, Length %d". The caller ends the
    // line.
    void PrintBufferState(CTextOutput& output) const;

    // Releases every block (the redacted zone's blocks zeroed first) and the
    // table; block count 0.
    void ClearBuffers();

private:
    unsigned char* BlockFor(unsigned int offset);
    unsigned char const* ExistingBlock(unsigned long long offset) const;
    void ReleaseBlock(unsigned int index);
    void WipeRedactedBlocks();
    void PrintRun(unsigned long long offset, unsigned long long count, DataPrinter* printer) const;
    void TakeOver(IOTxFrameBuffer& other) noexcept;

    unsigned int m_CurrentOffset = 0;
    unsigned char** m_ppBuffers = nullptr;
    unsigned int m_BufferCount = 0;
    unsigned int m_RedactedOffset = 0;
    unsigned int m_RedactedLength = 0;
};
