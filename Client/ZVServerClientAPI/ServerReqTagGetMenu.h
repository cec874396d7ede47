#pragma once

// Tag Get Menu (type 25): the commands, file commands, show options and the
// other menu sections of a tag that the menu options ask for.
#include "ServerReqTag.h"
#include "TagMenuData.h"

class CLIENT_API ServerReqTagGetMenu : public ServerReqTag {
public:
    static constexpr uint16_t Type = 25;
    // Link version above which the request carries the flag byte.
    static constexpr uint16_t FlagAbove = 63;

    // options: the CTagMenuData option bits of the sections wanted.
    ServerReqTagGetMenu(std::string tagName, uint8_t flag, uint8_t options);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Tag Get Menu"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    CTagMenuData& GetMenuData() { return m_Menu; }

private:
    uint8_t m_Flag;
    CTagMenuData m_Menu;
};
