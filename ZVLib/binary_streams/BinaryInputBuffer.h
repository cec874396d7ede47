#pragma once

// A binary input over a byte array that it owns and that its user fills in
// place (GetBuffer), then declares with SetDataLength.
#include <cstdint>

#include "BinaryInput.h"

class ZVLIB_API CBinaryInputBuffer : public CBinaryInput {
public:
    explicit CBinaryInputBuffer(BinaryStringLength mode);
    // Allocates capacity zeroed bytes; the data length is the capacity.
    CBinaryInputBuffer(BinaryStringLength mode, unsigned capacity);
    ~CBinaryInputBuffer() override;
    CBinaryInputBuffer(CBinaryInputBuffer const&) = delete;
    CBinaryInputBuffer& operator=(CBinaryInputBuffer const&) = delete;

    // Grows the array to at least n bytes (the content is not kept when it
    // grows) and rewinds the read position.
    void SetCapacity(unsigned n);
    // Declares how many bytes of the array hold data (at most the capacity).
    void SetDataLength(unsigned n);
    unsigned GetDataLength() const { return m_DataLength; }
    unsigned GetCapacity() const { return m_Capacity; }
    // The array at offset, for filling it directly; null beyond the capacity.
    unsigned char* GetBuffer(unsigned offset);

    unsigned GetLength() const override { return m_DataLength; }
    void Read(void* buf, unsigned n) override;
    bool IsEOF() const override { return m_Position >= m_DataLength; }
    unsigned Tell() const override { return m_Position; }
    // p beyond the data moves to its end and returns false.
    bool Seek(unsigned p) override;

private:
    uint32_t m_Capacity = 0;
    unsigned char* m_Data = nullptr;
    uint32_t m_DataLength = 0;
    uint32_t m_Position = 0;
};
