#pragma once

#include "ZVLibExport.h"

#include <vector>

// A consumer of bytes: checksums and frame buffers. Sinks are never deleted
// through this interface, so it has no virtual destructor.
class ZVLIB_API ZVDataSink {
public:
    virtual void AddByte(unsigned char byte) = 0;

    // Gives the n bytes to AddByte, in order.
    void AddBytes(unsigned char const* data, unsigned n);

protected:
    ZVDataSink() = default;
    ZVDataSink(ZVDataSink const&) = default;
    ZVDataSink& operator=(ZVDataSink const&) = default;
    ~ZVDataSink() = default;
};

// A sink that appends the bytes to a vector it does not own.
class ZVDataSinkToVector final : public ZVDataSink {
public:
    explicit ZVDataSinkToVector(std::vector<unsigned char>& bytes) : m_Bytes(bytes) {}
    void AddByte(unsigned char byte) override { m_Bytes.push_back(byte); }

private:
    std::vector<unsigned char>& m_Bytes;
};
