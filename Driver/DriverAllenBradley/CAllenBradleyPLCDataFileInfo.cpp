/*
 * Keeps the raw configuration and I/O table of a data-file PLC and decodes them into names, file
 * records and modules. The configuration file type selects a layout, and the accessors read
 * through it straight from the bytes, giving 0 or empty values for what lies outside them. Each
 * block must be allocated before its pieces are copied in. The configuration comes first, since
 * GetIOTableSize takes the table's size from it; TranslateIOTable then builds the module list once
 * the table is filled.
 */
#include "CAllenBradleyPLCDataFileInfo.h"

#include "IORxFrame.h"
#include "OutputLog.h"

#include <algorithm>
#include <cstring>

// Where the parts of the configuration lie, by configuration file type.
struct CAllenBradleyPLCDataFileInfo::Layout {
    unsigned int m_GroupCount;
    // One little-endian 16-bit file count per group starts here.
    unsigned int m_CountsOffset;
    // The records of all groups lie here in one run, in group order, without marks between groups.
    unsigned int m_RecordsOffset;
    // 8 or 10 bytes; the longer record ends with one more 16-bit word.
    unsigned int m_RecordSize;
    // The subroutine password and where the checksum lies.
    bool m_bSubroutinePassword;
    unsigned int m_ChecksumOffset;
};

namespace {

constexpr unsigned int NameOffset = 0;
constexpr unsigned int NameSize = 8;
constexpr unsigned int PasswordOffset = 22;
constexpr unsigned int MasterPasswordOffset = 32;
constexpr unsigned int SubroutinePasswordOffset = 42;
constexpr unsigned int PasswordSize = 10;
// Index of the I/O table in both the file counts and g_GroupNames.
constexpr unsigned int IOTableGroup = 3;

// Indexed by the configuration file type, so the order of the rows matters. In the last row the
// subroutine password takes bytes 42 to 51, which moves the checksum, counts and records 10 bytes
// further than in the row before.
CAllenBradleyPLCDataFileInfo::Layout const g_Layouts[] = {
    {6, 44, 68, 8, false, 42},  // MicroLogix 1000
    {6, 44, 68, 10, false, 42}, // SLC 5/0x
    {8, 44, 92, 10, false, 42}, // MicroLogix 1100, 1200 and other models
    {8, 54, 102, 10, true, 52}, // MicroLogix 1400
};

char const* const g_GroupNames[] = {"Config", "Program", "Unknown #2", "I/O Table",
                                    "Data",   "Unknown #5", "Unknown #6", "Unknown #7"};

// Must stay sorted by module id, because FindModule does a binary search; put a new entry at its
// place, not at the end.
std::vector<CAllenBradleyPLCDataFileInfo::CatalogueEntry> const g_Catalogue = {
    {0x0001, "1746-IA4", 0},
    {0x0003, "1746-IA8", 0},
    {0x0005, "1746-IA16", 0},
    {0x0008, "1746-IO4", 0},
    {0x000B, "1746-IO8", 0},
    {0x000F, "1746-IO12", 0},
    {0x0019, "1746-OW4", 0},
    {0x001B, "1746-OW8", 0},
    {0x001D, "1746-OW16", 0},
    {0x0101, "1746-IM4", 0},
    {0x0103, "1746-IM8", 0},
    {0x0105, "1746-IM16", 0},
    {0x011B, "1746-OX8", 0},
    {0x0120, "1746-NIO4I", 0},
    {0x012C, "1746-NI4", 0},
    {0x0136, "1746-NO4I", 0},
    {0x0220, "1746-NIO4V", 0},
    {0x0236, "1746-NO4V", 0},
    {0x031B, "1746-OA8", 0},
    {0x031C, "1746-OAP12", 0},
    {0x031D, "1746-OA16", 0},
    {0x0368, "1746-NI16I", 0},
    {0x057F, "1746-HSCE", 0},
    {0x0603, "1746-IB8", 0},
    {0x0605, "1746-IB16", 0},
    {0x0607, "1746-IB32", 0},
    {0x0668, "1746-NI16V", 0},
    {0x0683, "1746-BAS/B", 0},
    {0x0705, "1746-IH16", 0},
    {0x087F, "1746-NR8", 0},
    {0x0905, "1746-IC16", 0},
    {0x0923, "1747-KE/B", 0},
    {0x092A, "1747-KE/A", 0},
    {0x0A05, "1746-IN16", 0},
    {0x0A23, "1746-NT4", 0},
    {0x0C0F, "1746-IO12DC", 0},
    {0x0C23, "1746-HSTP1", 0},
    {0x0C9F, "1746-HSCE2", 0},
    {0x0D1B, "1746-OB8", 0},
    {0x0D1D, "1746-OB16", 0},
    {0x0D1F, "1746-OB32", 0},
    {0x0D23, "1746-NR4", 0},
    {0x0E1B, "1746-OV8", 0},
    {0x0E1D, "1746-OV16", 0},
    {0x0E1F, "1746-OV32", 0},
    {0x0F05, "1746-IG16", 0},
    {0x0F1D, "1746-OG16", 0},
    {0x0F23, "1746-INT4", 0},
    {0x1023, "1203-SM1", 0},
    {0x1205, "1746-ITV16", 0},
    {0x1220, "1746-FIO4V", 0},
    {0x1305, "1746-ITB16", 0},
    {0x131A, "1746-OB6EI", 0},
    {0x1403, "1746-IV8", 0},
    {0x1405, "1746-IV16", 0},
    {0x1407, "1746-IV32", 0},
    {0x141D, "1746-OB16E", 0},
    {0x141F, "1746-OB32E", 0},
    {0x151B, "1746-OBP8", 0},
    {0x151D, "1746-OBP16", 0},
    {0x161D, "1746-OVP16", 0},
    {0x1766, "1746-BTM", 0},
    {0x1783, "1746-BAS-T", 0},
    {0x1820, "1746-FIO4I", 0},
    {0x1920, "1747-DCM1", 0},
    {0x1921, "1747-DCM2", 0},
    {0x1922, "1747-DCM3", 0},
    {0x1923, "1747-DCM4", 0},
    {0x1A7F, "1746-NI8", 0},
    {0x1B7F, "1746-NO8I", 0},
    {0x1B88, "1746-QS", 0},
    {0x1C7F, "1746-NO8V", 0},
    {0x2123, "1746-NT8", 0},
};

bool CopyFromFrame(std::vector<uint8_t>& block, unsigned int offset, unsigned int count, IORxFrame const& frame)
{
    // Comparing with the space left avoids an overflow in offset + count, and the first test keeps
    // that subtraction from wrapping. In a block of 100 bytes at offset 90, 10 bytes fit and 11
    // are refused. On failure nothing is copied.
    if (offset > block.size() || count > block.size() - offset || count > frame.GetLength())
        return false;
    if (count != 0)
        frame.GetBytes(0, count, block.data() + offset);
    return true;
}

} // namespace

CAllenBradleyPLCDataFileInfo::CAllenBradleyPLCDataFileInfo(CAllenBradleyPLCDataFileInfo const& other)
{
    *this = other;
}

CAllenBradleyPLCDataFileInfo& CAllenBradleyPLCDataFileInfo::operator=(CAllenBradleyPLCDataFileInfo const& other)
{
    if (this != &other) {
        m_ConfigFileType = other.m_ConfigFileType;
        m_Config = other.m_Config;
        m_IOTable = other.m_IOTable;
        // The module list is rebuilt from the copied table rather than copied, so the copy has its
        // modules even if the source was never translated.
        TranslateIOTable();
    }
    return *this;
}

void CAllenBradleyPLCDataFileInfo::Clear()
{
    // The configuration file type is kept, so the layout stays the same after clearing.
    m_Config.clear();
    m_IOTable.clear();
    m_Modules.clear();
}

void CAllenBradleyPLCDataFileInfo::AllocateConfigData(unsigned int size)
{
    // Zero filling means that parts not yet received read as 0 or as empty text.
    m_Config.assign(size, 0);
}

bool CAllenBradleyPLCDataFileInfo::SetConfigData(unsigned int offset, unsigned int count, IORxFrame const& frame)
{
    return CopyFromFrame(m_Config, offset, count, frame);
}

void CAllenBradleyPLCDataFileInfo::AllocateIOTableData(unsigned int size)
{
    m_IOTable.assign(size, 0);
    // The old modules described the previous table; the list stays empty until TranslateIOTable
    // runs on the new one.
    m_Modules.clear();
}

bool CAllenBradleyPLCDataFileInfo::SetIOTableData(unsigned int offset, unsigned int count, IORxFrame const& frame)
{
    return CopyFromFrame(m_IOTable, offset, count, frame);
}

CAllenBradleyPLCDataFileInfo::Layout const& CAllenBradleyPLCDataFileInfo::GetLayout() const
{
    // Types above 3 share the third row, the one for other models.
    return g_Layouts[m_ConfigFileType < 4 ? m_ConfigFileType : 2];
}

uint16_t CAllenBradleyPLCDataFileInfo::ConfigUint16(unsigned int offset) const
{
    if (offset + 2 > m_Config.size())
        return 0;
    // The low byte comes first: 0x34 followed by 0x12 gives 0x1234.
    return static_cast<uint16_t>(m_Config[offset] | m_Config[offset + 1] << 8);
}

unsigned int CAllenBradleyPLCDataFileInfo::TextLength(unsigned int offset, unsigned int size) const
{
    unsigned int length = 0;
    // Stops at a zero byte, the field's end or the end of the data, so a name that fills all 8
    // bytes needs no terminator.
    while (length < size && offset + length < m_Config.size() && m_Config[offset + length] != 0)
        ++length;
    return length;
}

std::string CAllenBradleyPLCDataFileInfo::ConfigText(unsigned int offset, unsigned int size) const
{
    unsigned int const length = TextLength(offset, size);
    // A length above 0 proves that the offset lies inside the data; for 0 the element must not be
    // touched.
    return length == 0 ? std::string() : std::string(reinterpret_cast<char const*>(&m_Config[offset]), length);
}

unsigned int CAllenBradleyPLCDataFileInfo::GetFileGroupCount() const
{
    return GetLayout().m_GroupCount;
}

unsigned int CAllenBradleyPLCDataFileInfo::GetFileCount(unsigned int group) const
{
    Layout const& layout = GetLayout();
    return group < layout.m_GroupCount ? ConfigUint16(layout.m_CountsOffset + 2 * group) : 0;
}

CAllenBradleyPLCDataFileInfo::FileRecord CAllenBradleyPLCDataFileInfo::GetFileRecord(unsigned int index) const
{
    Layout const& layout = GetLayout();
    FileRecord record;
    // Computed in 64 bits so that a large index cannot wrap back into the data. With 10-byte
    // records from offset 68, index 3 starts at 98 and needs 108 bytes of configuration; with
    // fewer, a default record is returned.
    unsigned long long const start = layout.m_RecordsOffset + static_cast<unsigned long long>(index) * layout.m_RecordSize;
    if (start + layout.m_RecordSize > m_Config.size())
        return record;
    auto const at = static_cast<unsigned int>(start);
    record.m_Flags = m_Config[at];
    record.m_Type = m_Config[at + 1];
    record.m_Length = ConfigUint16(at + 2);
    record.m_Location = ConfigUint16(at + 4);
    record.m_Unknown1 = ConfigUint16(at + 6);
    if (layout.m_RecordSize > 8)
        record.m_Unknown2 = ConfigUint16(at + 8);
    return record;
}

unsigned int CAllenBradleyPLCDataFileInfo::GetIOTableSize() const
{
    if (GetFileCount(IOTableGroup) == 0)
        return 0;
    // The group's first record comes after those of all earlier groups: with counts of 1, 2 and 3
    // for groups 0 to 2, it is record 6. Further files of the I/O group are not looked at.
    unsigned int index = 0;
    for (unsigned int group = 0; group < IOTableGroup; ++group)
        index += GetFileCount(group);
    return GetFileRecord(index).m_Length;
}

void CAllenBradleyPLCDataFileInfo::TranslateIOTable()
{
    m_Modules.clear();
    // A table shorter than its header would make the subtraction below wrap. One that is exactly
    // the header gives no modules.
    if (m_IOTable.size() <= IOTableHeaderSize - 1)
        return;
    // Bytes at the end that do not fill a whole entry are ignored.
    size_t const count = (m_IOTable.size() - IOTableHeaderSize) / ModuleEntrySize;
    m_Modules.resize(count);
    for (size_t i = 0; i < count; ++i) {
        Module& module = m_Modules[i];
        std::memcpy(module.m_Entry, &m_IOTable[IOTableHeaderSize + i * ModuleEntrySize], ModuleEntrySize);
        // Null for an id that is not in the catalogue, so users of a module must test the pointer.
        module.m_pCatalogue = FindModule(module.GetModuleId());
    }
}

void CAllenBradleyPLCDataFileInfo::DumpConfig(COutputLog& log) const
{
    Layout const& layout = GetLayout();
    // Passwords are never written out: only their length.
    char const* const pad = layout.m_bSubroutinePassword ? " " : "";
    log.Print("PLCName:   %s%s", pad, ConfigText(NameOffset, NameSize).c_str());
    log.Print("Password:  %s*** (%u)", pad, TextLength(PasswordOffset, PasswordSize));
    log.Print("MasterPwd: %s*** (%u)", pad, TextLength(MasterPasswordOffset, PasswordSize));
    if (layout.m_bSubroutinePassword)
        log.Print("SubRoutPwd: *** (%u)", TextLength(SubroutinePasswordOffset, PasswordSize));
    log.Print("ProgCSum:  %s%04Xh", pad, ConfigUint16(layout.m_ChecksumOffset));
    // Only records that lie in the configuration are listed: the counts of
    // a damaged file may name tens of thousands.
    unsigned int const stored = m_Config.size() > layout.m_RecordsOffset
                                    ? static_cast<unsigned int>(m_Config.size() - layout.m_RecordsOffset) /
                                          layout.m_RecordSize
                                    : 0;
    // Runs on across the groups, while i starts again at 0 in each. Once it reaches the stored
    // records, the remaining groups print just their heading, still with the count from the
    // configuration.
    unsigned int index = 0;
    for (unsigned int group = 0; group < layout.m_GroupCount; ++group) {
        unsigned int const count = GetFileCount(group);
        log.Print("%s %d file(s):", GetFileGroupName(group), static_cast<int>(count));
        for (unsigned int i = 0; i < count && index < stored; ++i, ++index) {
            FileRecord const record = GetFileRecord(index);
            if (layout.m_RecordSize == 8)
                log.Print("\t%2d) Flags 0x%02X, Type 0x%02X, Len %d, Loc %04Xh, Unk %04Xh", static_cast<int>(i),
                          record.m_Flags, record.m_Type, record.m_Length, record.m_Location, record.m_Unknown1);
            else
                log.Print("\t%2d) Flags 0x%02X, Type 0x%02X, Len %d, Loc %04Xh, Unk1 %04Xh, Unk2 %04Xh",
                          static_cast<int>(i), record.m_Flags, record.m_Type, record.m_Length, record.m_Location,
                          record.m_Unknown1, record.m_Unknown2);
        }
    }
    log.Print("     | Input     | Output");
    log.Print("Slot | Size Offs | Size Offs | Module");
    log.Print("=====+===========+===========+=======");
    // The slot number is the entry's position in the I/O table. Before a translation the list is
    // empty and just the heading appears.
    for (size_t slot = 0; slot < m_Modules.size(); ++slot) {
        Module const& module = m_Modules[slot];
        log.Print("%4d | %4d %4d | %4d %4d | %04X (%s)", static_cast<int>(slot), module.GetInputSize(),
                  module.GetInputOffset(), module.GetOutputSize(), module.GetOutputOffset(), module.GetModuleId(),
                  module.m_pCatalogue != nullptr ? module.m_pCatalogue->m_Name : "???");
    }
}

char const* CAllenBradleyPLCDataFileInfo::GetFileGroupName(unsigned int index)
{
    // An index out of range gives an empty text, not null, so the result can be printed directly.
    return index < sizeof g_GroupNames / sizeof g_GroupNames[0] ? g_GroupNames[index] : "";
}

CAllenBradleyPLCDataFileInfo::CatalogueEntry const* CAllenBradleyPLCDataFileInfo::FindModule(uint16_t id)
{
    // Finds the first id that is not smaller, which may be a different one: 0x0002 lands on
    // 0x0003, so the equality test below turns it into null. A found pointer refers to the
    // constant catalogue and must not be freed.
    auto const found = std::lower_bound(g_Catalogue.begin(), g_Catalogue.end(), id,
                                        [](CatalogueEntry const& entry, uint16_t key) { return entry.m_ModuleId < key; });
    return found != g_Catalogue.end() && found->m_ModuleId == id ? &*found : nullptr;
}

std::vector<CAllenBradleyPLCDataFileInfo::CatalogueEntry> const& CAllenBradleyPLCDataFileInfo::GetCatalogue()
{
    return g_Catalogue;
}
