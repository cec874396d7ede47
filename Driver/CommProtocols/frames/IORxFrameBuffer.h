#pragma once

// A receive frame over a byte array it owns, allocated once at construction.
// Bytes are appended at the end (also through the ZVDataSink interface, so a
// stream or checksum routine can write into it) and consumed from the front.
// Invariant: processed count <= length <= capacity.
#include "CommProtocolsExport.h"
#include "IORxFrame.h"
#include "ZVDataSink.h"

class COMMPROTOCOLS_API IORxFrameBuffer : public IORxFrame, public ZVDataSink {
public:
    explicit IORxFrameBuffer(unsigned int capacity);
    ~IORxFrameBuffer() override;
    IORxFrameBuffer(IORxFrameBuffer const&) = delete;
    IORxFrameBuffer& operator=(IORxFrameBuffer const&) = delete;

    unsigned int GetLength() const override { return m_Length; }
    // Reads within the held bytes: "Offset outside of buffer" when offset is
    // not below the length, "Offset + Length outside of buffer" when the
    // range passes it (count 0 never throws).
    void GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const override;
    unsigned char GetUint8(unsigned int offset) const override;

    // Appends one byte when there is room, otherwise drops it silently.
    void AddByte(unsigned char byte) override;

    // Length and processed count to 0.
    void ResetBuffer();
    // Appends one byte; false (nothing stored) when the buffer is full.
    bool AddOctet(unsigned char byte);
    // Appends all count bytes, or none and false when they do not fit.
    bool AddOctets(unsigned char const* bytes, unsigned int count);

    // The first free byte and the room left, for callers that fill in place.
    unsigned char* GetWritePosition() { return m_pData + m_Length; }
    unsigned int GetWriteCapacity() const { return m_Capacity - m_Length; }

    // Removes count bytes from the front (the rest move down); at least the
    // whole length empties the buffer. The processed count becomes 0.
    void RemoveOctetsFromStartOfBuffer(unsigned int count);
    // Marks every held byte as consumed.
    void MarkAsProcessed() { m_ProcessedCount = m_Length; }
    unsigned int GetUnprocessedOctetCount() const { return m_Length - m_ProcessedCount; }

    // Feeds count held bytes from offset to the sink; checked as GetBytes.
    void CopyDataToDataSink(unsigned int offset, unsigned int count, ZVDataSink* sink) const;

private:
    void CheckRange(unsigned int offset, unsigned int count) const;

    unsigned int m_Capacity;
    unsigned char* m_pData;
    unsigned int m_Length = 0;
    unsigned int m_ProcessedCount = 0;
};
