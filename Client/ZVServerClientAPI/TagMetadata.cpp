/*
 * Turns a server's serialized driver types and tag types into look-ups by name and by menu number,
 * and builds the new-tag menu from them. Load fills the nested lists in one pass, numbering tag
 * types as it goes, then derives the menu table from the name index. The menu builders add the
 * caller's first id to those numbers, and LookupNewTagMenu expects it subtracted again. Tag-type
 * and driver pointers handed out refer to the object's own lists, so they hold only until the next
 * Load, Clear or destruction.
 */
#include "TagMetadata.h"

#include <strings.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "BinaryInput.h"
#include "MenuLayout.h"

namespace {

// The fewest bytes one entry can take: a driver type (two empty texts and
// two u32), a tag type (six empty texts, two i32, two u8).
constexpr unsigned MinimumDriverTypeSize = 2 + 4 + 4;
constexpr unsigned MinimumTagTypeSize = 6 + 8 + 2;

uint32_t ReadCount(CBinaryInput& in, unsigned length, unsigned entrySize, char const* what)
{
    uint32_t count = 0;
    in >> count;
    unsigned const position = in.Tell();
    unsigned const left = length > position ? length - position : 0;
    // Dividing avoids the overflow that count * entrySize could have: with 80 bytes left and 16
    // per entry, 5 passes and 6 throws.
    if (count > left / entrySize)
        throw std::length_error(what);
    return count;
}

} // namespace

void CTagMetadataTagType::Load(CBinaryInput& in)
{
    in >> m_Name >> m_SecondText >> m_ThirdText >> m_Flags >> m_SecondValue >> m_bCreatable >> m_MenuGroup >>
        m_FourthText >> m_MenuText >> m_Category;
}

bool CTagMetadataTagType::CanOpenInOperatorInterface() const
{
    for (char const* category : {"Graphic", "Trend", "ValueDurationPlot", "Text"})
        if (strcasecmp(m_Category.c_str(), category) == 0)
            return true;
    return false;
}

// The index and menu table hold pointers into the driver types, so all three are emptied together.
// The timestamp stays.
void CTagMetadata::Clear()
{
    m_DriverTypes.clear();
    m_Index.clear();
    m_MenuTable.clear();
    m_HighestMenuNumber = -1;
}

void CTagMetadata::Load(CBinaryInput& in)
{
    Clear();
    try {
        unsigned const length = in.GetLength();
        unsigned menuNumber = 0;
        uint32_t const drivers = ReadCount(in, length, MinimumDriverTypeSize, "too many driver types");
        for (uint32_t d = 0; d < drivers; ++d) {
            DriverType& driver = m_DriverTypes.emplace_back();
            uint32_t value = 0;
            in >> driver.m_Name >> value >> driver.m_DisplayName;
            driver.m_Value = static_cast<int32_t>(value);
            uint32_t const types = ReadCount(in, length, MinimumTagTypeSize, "too many tag types");
            for (uint32_t t = 0; t < types; ++t) {
                // List nodes keep their address as more are added, so the pointer put in the index
                // below stays valid.
                CTagMetadataTagType& type = driver.m_TagTypes.emplace_back();
                type.Load(in);
                // Every tag type takes a number, creatable or not: drivers with 3 and 2 types get
                // 0 to 2 and 3 to 4.
                type.m_MenuNumber = menuNumber++;
                // A name met again in a later driver type keeps the first.
                m_Index.emplace(type.m_Name, &type);
            }
        }
        // A tag type left out of the index as a repeated name keeps a null slot, so a look-up
        // within the range can also give null.
        m_MenuTable.assign(menuNumber, nullptr);
        for (auto const& [name, type] : m_Index)
            m_MenuTable[type->m_MenuNumber] = type;
        m_HighestMenuNumber = static_cast<int>(menuNumber) - 1;
    } catch (...) {
        Clear();
        throw;
    }
}

CTagMetadataTagType const* CTagMetadata::FindTagType(std::string const& name) const
{
    auto const it = m_Index.find(name);
    return it != m_Index.end() ? it->second : nullptr;
}

void CTagMetadata::GetDataSourceTags(std::list<CTagMetadataTagType const*>& list) const
{
    list.clear();
    for (auto const& [name, type] : m_Index)
        if (type->IsDataSource())
            list.push_back(type);
}

CTagMetadata::DriverType const* CTagMetadata::FindCoreDriver() const
{
    for (DriverType const& driver : m_DriverTypes)
        if (driver.m_Name == CoreDriverName)
            return &driver;
    return nullptr;
}

MenuLayout* CTagMetadata::CreateNewTagMenu(unsigned firstId) const
{
    auto* menu = new MenuLayout;
    DriverType const* core = FindCoreDriver();
    if (core != nullptr) {
        menu->AddSubMenu(core->m_DisplayName, CreateDriverTypeNewTagSubMenu(firstId, core));
        menu->AddSeparator();
    }
    // Compared by address, so a further driver type that is also named "Core" is still listed
    // here.
    for (DriverType const& driver : m_DriverTypes)
        if (&driver != core)
            menu->AddSubMenu(driver.m_DisplayName, CreateDriverTypeNewTagSubMenu(firstId, &driver));
    return menu;
}

MenuLayout* CTagMetadata::CreateDriverTypeNewTagSubMenu(unsigned firstId, DriverType const* driver) const
{
    auto* menu = new MenuLayout;
    if (driver == nullptr)
        return menu;
    std::vector<CTagMetadataTagType const*> entries;
    for (CTagMetadataTagType const& type : driver->m_TagTypes)
        if (type.m_bCreatable)
            entries.push_back(&type);
    // Equal group and text keep their load order.
    std::stable_sort(entries.begin(), entries.end(), [](auto const* a, auto const* b) {
        return a->m_MenuGroup != b->m_MenuGroup ? a->m_MenuGroup < b->m_MenuGroup : a->m_MenuText < b->m_MenuText;
    });
    // No uint8_t group equals -1, so the first entry always starts a group.
    int group = -1;
    for (CTagMetadataTagType const* type : entries) {
        if (type->m_MenuGroup != group) {
            // The menu drops a separator at its start.
            menu->AddSeparator();
            group = type->m_MenuGroup;
        }
        menu->AddMenuEntry(type->m_MenuText, firstId + type->m_MenuNumber, MenuLayoutStringEntryPlain);
    }
    return menu;
}

CTagMetadataTagType const* CTagMetadata::LookupNewTagMenu(unsigned menuNumber) const
{
    // An id below firstId wraps to a huge unsigned number when subtracted, which this check also
    // turns into null.
    return menuNumber < m_MenuTable.size() ? m_MenuTable[menuNumber] : nullptr;
}
