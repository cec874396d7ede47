#pragma once

// An OPC UA byte string: a sequence of bytes that may also be null (absent),
// which the protocol tells apart from an empty one.
#include <cstdint>
#include <utility>
#include <vector>

class OpcUAByteString {
public:
    // The null byte string.
    OpcUAByteString() = default;
    explicit OpcUAByteString(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)), m_bNull(false) {}

    bool IsNull() const { return m_bNull; }
    // The bytes; none for the null byte string.
    std::vector<uint8_t> const& GetBytes() const { return m_Bytes; }

    void SetBytes(std::vector<uint8_t> bytes)
    {
        m_Bytes = std::move(bytes);
        m_bNull = false;
    }
    void SetNull()
    {
        m_Bytes.clear();
        m_bNull = true;
    }

    bool operator==(OpcUAByteString const& other) const = default;

private:
    std::vector<uint8_t> m_Bytes;
    bool m_bNull = true;
};
