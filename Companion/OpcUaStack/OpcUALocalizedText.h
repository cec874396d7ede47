#pragma once

// An OPC UA localized text: a text and the locale it is written in (for
// example "en"). Either part may be absent (null); the encoding mask says
// which are present.
#include "OpcUAString.h"
#include "OpcUaStackExport.h"

#include <cstdint>
#include <utility>

class OPCUA_STACK_API OpcUALocalizedText {
public:
    enum EncodingMask : uint8_t {
        MaskLocale = 0x01,
        MaskText = 0x02,
    };

    // Neither locale nor text.
    OpcUALocalizedText() = default;
    OpcUALocalizedText(OpcUAString locale, OpcUAString text) : m_Locale(std::move(locale)), m_Text(std::move(text))
    {
    }

    OpcUAString const& GetLocale() const { return m_Locale; }
    OpcUAString const& GetText() const { return m_Text; }
    void SetLocale(OpcUAString locale) { m_Locale = std::move(locale); }
    void SetText(OpcUAString text) { m_Text = std::move(text); }

    uint8_t GetEncodingMask() const
    {
        return static_cast<uint8_t>((m_Locale.IsNull() ? 0 : MaskLocale) | (m_Text.IsNull() ? 0 : MaskText));
    }

    bool operator==(OpcUALocalizedText const& other) const = default;

    // Binary encoding (OpcUAStringEncoding.cpp): the encoding mask, then the locale and the text it names.
    static constexpr uint32_t UADataType = 21;
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;

private:
    OpcUAString m_Locale;
    OpcUAString m_Text;
};
