#pragma once

// A byte array for keys, IVs and plain text that is wiped before it is
// freed, and the reader of a length-prefixed one from an untrusted stream.
#include <cstdint>
#include <stdexcept>

#include "BinaryInput.h"
#include "ZVRandomGenerator.h"
#include "InputBytesLeft.h"

class WipedBytes {
public:
    WipedBytes() = default;
    explicit WipedBytes(int32_t length) : m_pData(length > 0 ? new unsigned char[length] : nullptr), m_Length(length) {}
    WipedBytes(WipedBytes const&) = delete;
    WipedBytes& operator=(WipedBytes const&) = delete;
    ~WipedBytes() { Reset(); }

    // Wipes the first Length() bytes and frees the array.
    void Reset()
    {
        if (m_pData != nullptr) {
            ZVRandomGenerator::ClearMemory(m_pData, static_cast<unsigned>(m_Length));
            delete[] m_pData;
        }
        m_pData = nullptr;
        m_Length = 0;
    }
    // A new array of length bytes (none for 0 or less) in place of the old.
    void Allocate(int32_t length)
    {
        Reset();
        m_pData = length > 0 ? new unsigned char[length] : nullptr;
        m_Length = length;
    }
    unsigned char* Data() const { return m_pData; }
    int32_t Length() const { return m_Length; }
    // The bytes in use, at most the allocated length.
    void SetLength(int32_t length) { m_Length = length; }
    // Hands the array (new[]) to the caller, who wipes and frees it.
    unsigned char* Release()
    {
        unsigned char* data = m_pData;
        m_pData = nullptr;
        m_Length = 0;
        return data;
    }

private:
    unsigned char* m_pData = nullptr;
    int32_t m_Length = 0;
};

// An int32 length and that many bytes. A negative length throws
// std::length_error, a length beyond the stream's end its end-of-data
// exception, before anything is allocated.
inline void ReadLengthAndBytes(CBinaryInput& in, WipedBytes& bytes)
{
    int32_t length;
    in >> length;
    if (length < 0)
        throw std::length_error("length out of bound");
    RequireInputBytes(in, static_cast<uint32_t>(length));
    bytes.Allocate(length);
    if (length > 0)
        in.Read(bytes.Data(), static_cast<unsigned>(length));
}
