#pragma once

// The tag metadata of a server: its driver types ("Core" is the built-in
// one), each with the tag types it offers, an index by tag-type name and the
// menu numbers of the new-tag menu. Loaded from the Get Metadata content as
// the server's driver manager writes it.
//
// Content (integers little-endian, texts in the stream's string form):
// u32 driver-type count; per driver type its name, u32 value, display name,
// u32 tag-type count and the tag types (CTagMetadataTagType::Load).
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "TagMetadataTagType.h"
#include "ZVServerClientAPIExport.h"
#include "ZVTimestamp.h"

class CBinaryInput;
class MenuLayout;

class CLIENT_API CTagMetadata {
public:
    struct DriverType {
        std::string m_Name;
        int32_t m_Value = 0;
        std::string m_DisplayName;
        std::list<CTagMetadataTagType> m_TagTypes;
    };

    static constexpr char const* CoreDriverName = "Core";

    CTagMetadata() = default;
    // The index and menu table point into the driver types.
    CTagMetadata(CTagMetadata const&) = delete;
    CTagMetadata& operator=(CTagMetadata const&) = delete;

    // Clears, then reads the content. Every count is checked against the
    // bytes left before anything is made for it: a count that cannot fit
    // throws std::length_error, a short stream the stream's end-of-data
    // exception, leaving the metadata empty.
    void Load(CBinaryInput& in);
    void Clear();

    std::list<DriverType> const& GetDriverTypes() const { return m_DriverTypes; }
    // The first tag type of that name, or null.
    CTagMetadataTagType const* FindTagType(std::string const& name) const;
    // Every indexed tag type that is a data source, in name order.
    void GetDataSourceTags(std::list<CTagMetadataTagType const*>& list) const;
    DriverType const* FindCoreDriver() const;

    // The new-tag menu (the caller owns it): the "Core" driver type's
    // sub-menu and a separator first, then every other driver type's in load
    // order, each titled with its display name. A command's id is firstId
    // plus the tag type's menu number.
    MenuLayout* CreateNewTagMenu(unsigned firstId) const;
    // The creatable tag types of one driver type, grouped by menu group
    // (ascending, a separator between groups) and by menu text within one.
    MenuLayout* CreateDriverTypeNewTagSubMenu(unsigned firstId, DriverType const* driver) const;
    // The tag type of a menu number (a command id minus firstId); null
    // beyond the highest number.
    CTagMetadataTagType const* LookupNewTagMenu(unsigned menuNumber) const;
    // -1 when nothing is loaded.
    int GetHighestMenuNumber() const { return m_HighestMenuNumber; }
    // The start of the server the metadata came from.
    CZVTimestamp GetTimestamp() const { return m_Timestamp; }
    void SetTimestamp(CZVTimestamp timestamp) { m_Timestamp = timestamp; }

private:
    CZVTimestamp m_Timestamp;
    std::list<DriverType> m_DriverTypes;
    std::map<std::string, CTagMetadataTagType const*> m_Index;
    std::vector<CTagMetadataTagType const*> m_MenuTable;
    int m_HighestMenuNumber = -1;
};
