#pragma once

// One tag type the server offers, as the tag metadata lists it: its name
// (the index key), flags (bit 7: the tag type is a data source), whether a
// client may create it from its new-tag menu, the menu group and text, and
// the category that tells whether a tag opens in the operator interface.
// The other texts and values are the server's; the client only keeps them.
#include <cstdint>
#include <string>

#include "ZVServerClientAPIExport.h"

class CBinaryInput;

class CLIENT_API CTagMetadataTagType {
public:
    static constexpr int32_t DataSourceFlag = 0x80;

    // name, second and third text, flags, second value, creatable, menu
    // group, fourth text, menu text, category.
    void Load(CBinaryInput& in);

    bool IsDataSource() const { return (m_Flags & DataSourceFlag) != 0; }
    // Pages, trends, value-duration plots and texts open in the operator
    // interface (the category compared without regard to case).
    bool CanOpenInOperatorInterface() const;

    std::string m_Name;
    std::string m_SecondText;
    std::string m_ThirdText;
    int32_t m_Flags = 0;
    int32_t m_SecondValue = 0;
    bool m_bCreatable = false;
    uint8_t m_MenuGroup = 0;
    std::string m_FourthText;
    std::string m_MenuText;
    std::string m_Category;
    // Given in load order over all driver types.
    unsigned m_MenuNumber = 0;
};
