#pragma once

// An OPC UA byte string: a sequence of bytes that may also be null (absent),
// which the protocol tells apart from an empty one.
#include "OpcUaStackExport.h"

#include <cstdint>
#include <utility>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class OPCUA_STACK_API OpcUAByteString {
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

    // Binary encoding and random bytes (OpcUAByteString.cpp): Int32 length
    // and the bytes, -1 for the null byte string.
    static constexpr uint32_t UADataType = 15;
    // n bytes from the OpenSSL random generator; false (and a null byte
    // string) when the generator fails.
    bool SetRandomBytes(unsigned n);
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    // The bytes in hexadecimal, or "null".
    void PrintUAItem(CTextOutput& out) const;

private:
    std::vector<uint8_t> m_Bytes;
    bool m_bNull = true;
};
