#pragma once

// A literal piece of a subscribed name.
#include "IndirectProperty.h"

class COMMON_MODEL_API IndirectPropertyText : public IndirectProperty {
public:
    explicit IndirectPropertyText(std::string const& text);
    ~IndirectPropertyText() override;

    std::string const& GetText() const { return m_Text; }

    // Nothing to locate: true.
    bool FindIndirectPropertyLocation(ClientTagPropertyHost const* host) override;
    // Status 0, quality 192, the text as a WSTRING.
    void GetIndirectPropertyVQS(ClientTagPropertyHost const* host, CValueQualityStatus& out) const override;
    // The line "Text '<text>'".
    void DumpIndirectProperty(CTextOutput& out) const override;

private:
    std::string m_Text;
};
