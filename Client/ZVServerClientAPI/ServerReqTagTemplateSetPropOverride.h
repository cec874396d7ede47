#pragma once

// Tag Template Set Prop Override (type 80): whether a tag overrides one
// property of its template; the reply gives the property's value after the
// change.
#include "ServerReqTag.h"
#include "Value.h"

class CLIENT_API ServerReqTagTemplateSetPropOverride : public ServerReqTag {
public:
    static constexpr uint16_t Type = 80;

    ServerReqTagTemplateSetPropOverride(std::string tagName, std::string propertyName, bool overrideProperty)
        : ServerReqTag(0, std::move(tagName)), m_PropertyName(std::move(propertyName)),
          m_bOverride(overrideProperty)
    {
    }

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Tag Template Set Prop Override"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    CValue const& GetValue() const { return m_Value; }

private:
    std::string m_PropertyName;
    bool m_bOverride;
    CValue m_Value;
};
