#pragma once

// An OPC UA string: UTF-8 text that may also be null (absent). The protocol
// tells a null string from an empty one, so the two are kept apart here.
#include "OpcUaStackExport.h"

#include <cstdint>
#include <string>
#include <utility>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class OPCUA_STACK_API OpcUAString {
public:
    // The null string.
    OpcUAString() = default;
    OpcUAString(std::string utf8) : m_Text(std::move(utf8)), m_bNull(false) {}
    // A null pointer gives the null string.
    OpcUAString(char const* utf8) : m_Text(utf8 != nullptr ? utf8 : ""), m_bNull(utf8 == nullptr) {}

    bool IsNull() const { return m_bNull; }
    // Null, or no characters.
    bool IsNullOrEmpty() const { return m_Text.empty(); }
    // The text; empty for the null string.
    std::string const& GetString() const { return m_Text; }

    void SetString(std::string utf8)
    {
        m_Text = std::move(utf8);
        m_bNull = false;
    }
    void SetNull()
    {
        m_Text.clear();
        m_bNull = true;
    }

    bool operator==(OpcUAString const& other) const = default;

    // Binary encoding (OpcUAStringEncoding.cpp): Int32 byte count and the
    // UTF-8 bytes, -1 for the null string.
    static constexpr uint32_t UADataType = 12;
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    // Quoted, or "null".
    void PrintUAItem(CTextOutput& out) const;

private:
    std::string m_Text;
    bool m_bNull = true;
};
