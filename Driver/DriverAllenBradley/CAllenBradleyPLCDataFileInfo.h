#pragma once

// The configuration file and I/O table of an SLC 500 or MicroLogix PLC, as
// the configuration-file read collects them: the raw bytes of both, the file
// directory the configuration holds (its layout set by the configuration
// file type, 0-3), and the I/O table translated into modules named from the
// module catalogue.
//
// Every read of the stored bytes is checked against their size: a short or
// malformed file yields empty fields, never a read past its end.
#include <cstdint>
#include <string>
#include <vector>

class COutputLog;
class IORxFrame;

class CAllenBradleyPLCDataFileInfo {
public:
    static constexpr unsigned int IOTableHeaderSize = 4;
    static constexpr unsigned int ModuleEntrySize = 6;

    struct CatalogueEntry {
        uint16_t m_ModuleId;
        char const* m_Name;
        // A class word nothing reads.
        uint32_t m_Class;
    };
    struct Module {
        uint8_t m_Entry[ModuleEntrySize];
        // Null for an id not in the catalogue.
        CatalogueEntry const* m_pCatalogue;

        uint8_t GetInputSize() const { return m_Entry[0]; }
        uint8_t GetInputOffset() const { return m_Entry[1]; }
        uint8_t GetOutputSize() const { return m_Entry[2]; }
        uint8_t GetOutputOffset() const { return m_Entry[3]; }
        uint16_t GetModuleId() const { return static_cast<uint16_t>(m_Entry[4] | m_Entry[5] << 8); }
    };
    // One record of the file directory.
    struct FileRecord {
        uint8_t m_Flags = 0;
        uint8_t m_Type = 0;
        uint16_t m_Length = 0;
        uint16_t m_Location = 0;
        uint16_t m_Unknown1 = 0;
        uint16_t m_Unknown2 = 0;
    };

    CAllenBradleyPLCDataFileInfo() = default;
    CAllenBradleyPLCDataFileInfo(CAllenBradleyPLCDataFileInfo const& other);
    // Copies both blocks and translates the I/O table again.
    CAllenBradleyPLCDataFileInfo& operator=(CAllenBradleyPLCDataFileInfo const& other);

    void Clear();
    void SetConfigFileType(uint8_t type) { m_ConfigFileType = type; }
    uint8_t GetConfigFileType() const { return m_ConfigFileType; }

    void AllocateConfigData(unsigned int size);
    // Copies count bytes of the frame (from its start) to the offset; false,
    // nothing copied, when they do not fit the block or the frame.
    bool SetConfigData(unsigned int offset, unsigned int count, IORxFrame const& frame);
    void AllocateIOTableData(unsigned int size);
    bool SetIOTableData(unsigned int offset, unsigned int count, IORxFrame const& frame);

    std::vector<uint8_t> const& GetConfigData() const { return m_Config; }
    std::vector<uint8_t> const& GetIOTableData() const { return m_IOTable; }

    // The number of file groups and the count of each, from the
    // configuration.
    unsigned int GetFileGroupCount() const;
    unsigned int GetFileCount(unsigned int group) const;
    // Record index (across all groups); a record beyond the configuration
    // reads as zero.
    FileRecord GetFileRecord(unsigned int index) const;
    // The length of the first record of the I/O table group; 0 when the
    // configuration has none.
    unsigned int GetIOTableSize() const;
    // Modules from the I/O table's entries after its 4-byte header.
    void TranslateIOTable();
    std::vector<Module> const& GetModules() const { return m_Modules; }

    // The header, the file directory and the module table, one log line
    // each. Passwords show as "***" and their length.
    void DumpConfig(COutputLog& log) const;

    static char const* GetFileGroupName(unsigned int index);
    // Binary search over the catalogue's 73 rows; null when not found.
    static CatalogueEntry const* FindModule(uint16_t id);
    static std::vector<CatalogueEntry> const& GetCatalogue();

    // Where the parts of the configuration lie for a file type.
    struct Layout;

private:
    Layout const& GetLayout() const;
    uint16_t ConfigUint16(unsigned int offset) const;
    std::string ConfigText(unsigned int offset, unsigned int size) const;
    unsigned int TextLength(unsigned int offset, unsigned int size) const;

    uint8_t m_ConfigFileType = 0;
    std::vector<uint8_t> m_Config;
    std::vector<uint8_t> m_IOTable;
    std::vector<Module> m_Modules;
};
