#pragma once

// A DiagnosticInfo of the binary encoding: an encoding mask and the parts it
// names, which may nest an inner DiagnosticInfo. The string-table indexes are
// -1 when absent.
#include "OpcUAString.h"
#include "OpcUaStackExport.h"

#include <cstdint>
#include <memory>
#include <optional>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class OPCUA_STACK_API OpcUADiagnosticInfo {
public:
    static constexpr uint32_t UADataType = 25;

    enum EncodingMask : uint8_t {
        MaskSymbolicId = 0x01,
        MaskNamespaceUri = 0x02,
        MaskLocalizedText = 0x04,
        MaskLocale = 0x08,
        MaskAdditionalInfo = 0x10,
        MaskInnerStatusCode = 0x20,
        MaskInnerDiagnosticInfo = 0x40,
    };

    int32_t m_SymbolicId = -1;
    int32_t m_NamespaceUri = -1;
    int32_t m_Locale = -1;
    int32_t m_LocalizedText = -1;
    OpcUAString m_AdditionalInfo;
    std::optional<uint32_t> m_InnerStatusCode;
    std::shared_ptr<OpcUADiagnosticInfo const> m_InnerDiagnosticInfo;

    // The mask of the parts present.
    uint8_t GetEncodingMask() const;

    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;

    bool operator==(OpcUADiagnosticInfo const& other) const;
};
