#pragma once

// An OPC UA qualified name: a name and the index of the namespace that
// defines it. Browse names are qualified names.
#include "OpcUAString.h"
#include "OpcUaStackExport.h"

#include <cstdint>
#include <utility>

class OPCUA_STACK_API OpcUAQualifiedName {
public:
    // Namespace 0, null name.
    OpcUAQualifiedName() = default;
    OpcUAQualifiedName(uint16_t namespaceIndex, OpcUAString name)
        : m_NamespaceIndex(namespaceIndex), m_Name(std::move(name))
    {
    }

    uint16_t GetNamespaceIndex() const { return m_NamespaceIndex; }
    OpcUAString const& GetName() const { return m_Name; }
    void SetNamespaceIndex(uint16_t namespaceIndex) { m_NamespaceIndex = namespaceIndex; }
    void SetName(OpcUAString name) { m_Name = std::move(name); }

    bool operator==(OpcUAQualifiedName const& other) const = default;

    // Binary encoding (OpcUAStringEncoding.cpp): UInt16 namespace index and the name.
    static constexpr uint32_t UADataType = 20;
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;

private:
    uint16_t m_NamespaceIndex = 0;
    OpcUAString m_Name;
};
