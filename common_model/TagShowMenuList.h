#pragma once

// The show entries of a tag's context menu, in the order they were added:
// SQL views, tag files and alarm lists. The setters act on the last entry
// added.
#include "CommonModelExport.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CZVLocale;
class CZVModule;

class COMMON_MODEL_API CTagShowMenuList {
public:
    enum MenuEntryType : uint32_t {
        MenuEntrySqlView = 0,
        MenuEntryTagFile = 1,
        MenuEntryAlarmList = 2,
    };

    struct MenuEntry {
        MenuEntryType m_Type = MenuEntrySqlView;
        std::string m_Text;
        std::string m_Title;          // SQL view
        std::string m_Sql;            // SQL view
        bool m_AutoUpdate = false;    // SQL view
        std::string m_TagFileFirst;   // tag file, printed before the ':'
        std::string m_TagFileSecond;  // tag file, printed after the ':'
        std::string m_AlarmListName;  // alarm list
        bool m_AlarmListIsFolder = false;
    };

    // Link version from which every entry type travels.
    static constexpr unsigned short AllEntryTypesVersion = 15;
    // Type byte that ends the list.
    static constexpr uint8_t EndOfList = 255;
    // Bytes of a formatted text or title, and of a formatted SQL text.
    static constexpr unsigned MaxTextBytes = 512;
    static constexpr unsigned MaxSqlBytes = 4096;

    CTagShowMenuList() = default;
    CTagShowMenuList(CTagShowMenuList const&) = default;
    CTagShowMenuList& operator=(CTagShowMenuList const&) = default;

    void AddShowMenuEntry(MenuEntryType type);
    // The text or title of the last entry: the module's message id for the
    // locale, formatted with the further arguments.
    void SetMenuEntryText(CZVLocale const& locale, CZVModule const& module, unsigned id, ...);
    void SetTitle(CZVLocale const& locale, CZVModule const& module, unsigned id, ...);
    void SetSql(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void SetSql(std::string&& sql);
    void SetAlarmList(std::string const& name, bool isFolder);
    void SetTagFileName(std::string const& first, std::string const& second);
    void SetAutoUpdate(bool autoUpdate);

    void Clear() { m_Entries.clear(); }
    bool IsEmpty() const { return m_Entries.empty(); }
    std::vector<MenuEntry> const& GetEntries() const { return m_Entries; }

    // From version 15 every entry ending with the type byte 255; before, a
    // u32 count and the SQL views only.
    void SaveShowMenuList(unsigned short version, CBinaryOutput& out) const;
    // Clears the list first.
    void LoadShowMenuList(unsigned short version, CBinaryInput& in);
    // One line "<text> (<details> )" per entry.
    void PrintShowMenuList(CTextOutput& out) const;

private:
    std::vector<MenuEntry> m_Entries;
};
