#pragma once

// The index of the tags that keep history. Each tag gets an id (from 1,
// never reused) and its own record table in a folder of the history folder
// named by the id, "Historic%06u" (never by the tag's name, so a rename
// moves nothing on disk). The index file in the history folder keeps names,
// ids and attributes across restarts; it is replaced atomically on every
// change.
//
// Records: {i64 time (100-ns units), u16 quality, u8 reason, value}, the
// value in the table's elementary type: 1, 2, 4 or 8 little-endian bytes for
// the fixed-size types; STRING as a u16 byte count and 160 bytes, WSTRING as
// a u16 count and 160 UTF-16 units (unused bytes zero).
//
// Locking: the index's critical section (GetHistoricCS) guards the maps and
// the attributes. Readers hold it only while they find a table (taking a
// reference), then the table's own read lock; FlushData and housekeeping
// write each table without holding the critical section.
#include "DriverKitExport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ElementaryType.h"
#include "TagScale.h"
#include "ZVCriticalSection.h"
#include "ZVFilePath.h"

class CBinaryInput;
class CBinaryOutput;
class CHistoricDataTable;
class COutputLog;
class CValue;
class HistoricTableErrorSummary;
class ZVFileSystemInterface;

// What the index knows of one tag's history.
struct HistoricTagAttributes {
    std::string m_Source;              // the tag's full name
    CTagScale m_Scale;
    ElementaryType m_Type = ET_UNDEFINED;
    uint32_t m_SampleCount = 0;        // records to keep; 0: the default
    std::string m_ValueExpression;     // SQL expression of the value column
    CHistoricDataTable* m_pTable = nullptr;   // one reference held by the index
};

class DRIVERKIT_API CHistoricDataIndex {
public:
    // The index file in the history folder.
    static constexpr char const* IndexFileName = "HistoricDataIndex.zvhix";
    // Records a table keeps when its tag sets no count.
    static constexpr uint32_t DefaultSampleCount = 100000;
    // Length of a table name ("Historic" and six or more digits).
    static constexpr unsigned MinTableNameLength = 14;
    // Value bytes of STRING (bytes) and WSTRING (UTF-16 units) records.
    static constexpr unsigned StringCapacity = 160;

    // One entry of the index file.
    struct IndexEntry {
        uint32_t m_Id = 0;
        std::string m_Name;
        ElementaryType m_Type = ET_UNDEFINED;
        uint32_t m_SampleCount = 0;
        CTagScale m_Scale;
        std::string m_ValueExpression;
    };

    // None of the three is owned; all must outlive the index.
    CHistoricDataIndex(ZVFileSystemInterface* fileSystem, HistoricTableErrorSummary* errorSummary, COutputLog* log);
    // Releases every table (cached records not flushed are counted as lost).
    ~CHistoricDataIndex();
    CHistoricDataIndex(CHistoricDataIndex const&) = delete;
    CHistoricDataIndex& operator=(CHistoricDataIndex const&) = delete;

    // Reads the index file of the folder (which must exist) and opens each
    // tag's table. A missing file is an empty index. A damaged one is logged
    // and kept aside as "<name>.corrupt-<UTC time>"; ids then continue after the
    // highest table folder found, so no history is mixed. False when the
    // index cannot be used (its file could not be kept aside).
    bool InitialiseHistoricData(CZVFilePath const& folder);

    // The tag's table with one more reference for the caller, and its id:
    // the existing one when the name is known with the same type, else a new
    // id (the history of a known name of another type is kept aside, as
    // KeepAsideHistoricTag keeps it). Null, id 0, for a type that history
    // cannot store or a folder that cannot be made.
    CHistoricDataTable* AddHistoricTag(std::string const& name, ElementaryType type, uint32_t& id);
    bool FindHistoricId(std::string const& name, uint32_t& id) const;
    // The history stays with the id under the new name. False when the old
    // name is unknown. A name belongs to the tag that has it now: when the
    // new name still names the history of another tag (a deleted one's),
    // that history is kept aside under a name of its own (KeptAsideName,
    // logged) and is never served as the renamed tag's.
    bool RenameHistoricTag(std::string const& oldName, std::string const& newName);
    // The name the history of id is kept aside under when a renamed tag
    // takes its name: "<name> <kept aside: Historic000012>", the name cut
    // so that the whole fits the index's longest name. No tag can have it
    // ('<' and '>' are no characters of tag names).
    static std::string KeptAsideName(std::string const& name, uint32_t id);
    // The history under the name (a deleted tag's, when a new tag takes the
    // name) is kept aside under KeptAsideName with its id and records, and
    // logged with because (why the name is taken). False when the name is
    // unknown.
    bool KeepAsideHistoricTag(std::string const& name, std::string const& because);
    // Removes the name from the index; its table folder stays on disk.
    bool RemoveHistoricTag(std::string const& name);
    // Sets the record count, scale and value column expression of an id.
    bool SetHistoricTagParameters(uint32_t id, uint32_t sampleCount, CTagScale const& scale,
                                  std::string const& valueExpression);
    // The attributes of an id; the caller holds GetHistoricCS.
    HistoricTagAttributes const* FindHistoricTagAttributes(uint32_t id) const;
    // The table of a name with one more reference for the caller, or null.
    CHistoricDataTable* GetHistoricTable(std::string const& name, uint32_t* id = nullptr);

    // "Historic%06u" into buffer (at least 16 bytes); returns its length.
    static unsigned GetHistoricTableName(uint32_t id, char* buffer);
    static std::string GetHistoricTableName(uint32_t id);
    // The folder of an id's table.
    CZVFilePath GetHistoricTablePath(uint32_t id) const;

    // --- SQL naming and walks (the history SQL tables)
    // The id a table name "Historic<digits>" stands for (letter case
    // ignored); false for any other name and for id 0.
    static bool GetHistoricIdFromTableName(std::string const& name, uint32_t& id);
    // "HistoricDataView" and the IEC name of the type ("HistoricDataViewLREAL").
    static std::string GetHistoricViewName(ElementaryType type);
    // The attributes of the first id after id, of that type unless the type
    // is ET_UNDEFINED; id moves to it. Null, id unchanged, when there is
    // none. The caller holds GetHistoricCS.
    HistoricTagAttributes const* FindNextHistoricTagAttributes(uint32_t& id,
                                                               ElementaryType type = ET_UNDEFINED) const;

    CZVCriticalSection& GetHistoricCS() const { return m_CS; }
    // Grows with every added, renamed or removed tag and every changed
    // parameter: users of the index's metadata compare it with the last seen.
    uint32_t GetChangeNumber() const;
    // Called after every change of the change number (a table made with a
    // tag's first record, a rename, the main's index applied on a standby),
    // on the changing thread and outside the critical section; an empty
    // hook stops the calls. The owner keeps its SQL catalog in step with it.
    void SetChangeHook(std::function<void()> hook);

    // Writes every table's cached records; returns how many were written.
    unsigned FlushData();
    // Records of every table still cached, not written by the last flush.
    size_t CountUnwrittenRecords() const;
    // Trims each table to its record count and splits large files.
    void HouseKeepHistoricFiles();

    // --- records
    // Bytes of a record of the type; 0 for a type history cannot store.
    static unsigned GetHistoricRecordSize(ElementaryType type);
    // Builds the record of a value converted to type; false (record cleared)
    // when the type cannot be stored or the value does not convert.
    static bool HistoricDataRecordFromVQT(ElementaryType type, CValue const& value, uint16_t quality,
                                          int64_t time, std::vector<unsigned char>& record, uint8_t reason = 0);
    // The value of a record of the type; false when size is not the type's
    // record size.
    static bool GetValueFromHistoricDataRecord(ElementaryType type, unsigned char const* record, unsigned size,
                                               CValue& value);

    // --- the index file: "ZVHI", u32 format 1, u32 next id, u32 count, then
    // per entry u32 id, the name, u32 type, u32 sample count, the scale, the
    // value expression (strings with 7-bit counts).
    static void SaveIndex(CBinaryOutput& out, uint32_t nextId, std::vector<IndexEntry> const& entries);
    // Throws on anything malformed: CBinaryInput::EOFException when it ends
    // early, std::length_error for a count the bytes left cannot hold (before
    // anything is allocated for it), std::runtime_error for a bad entry
    // (unknown type, id 0 or not below the next id, a repeated id or name).
    static void LoadIndex(CBinaryInput& in, uint32_t& nextId, std::vector<IndexEntry>& entries);

    // --- the standby's copy
    // A main server keeps its standby's index and tables equal to its own,
    // one request and its reply at a time; version is the link's, passed on
    // to the tables. Request: u8 1 and the whole index in the index file's
    // form (sent first, and again whenever the index changed: new tags,
    // renames, new parameters), or u8 2, u32 table id and the table's own
    // replication request. Reply: u8 1; or u8 2, u32 id, u8 1 and the
    // table's reply, or u8 0 when the standby has no table of that id.

    // Main side. The next request into out; false when nothing is to be
    // sent now (a request still awaits its reply, or nothing changed).
    // Without indexMayGo a changed index waits, and the tables with it
    // (the standby's tag tree is behind the names it holds).
    bool MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out, bool indexMayGo = true);
    // The reply to the request outstanding; false (logged) when it is
    // malformed or answers another request. A table the standby does not
    // know starts over after the index is sent again.
    bool MainProcessStandbyReply(unsigned short version, CBinaryInput& in);
    // Everything goes again: the index and every table from the start.
    void MainResetTransferState();
    // Standby side: applies a request and writes its reply; records = the
    // records a table update brought. False (logged) for a malformed
    // request; what was applied before the fault stays.
    bool StandbyProcessUpdate(unsigned short version, CBinaryInput& in, CBinaryOutput& out, unsigned& records);

    // Cross-checks the name map against the entries (each name leads to an
    // entry of that name and back, every id below the next one) and prints
    // an error line for each mismatch; false when any was found.
    bool ValidateIndex(COutputLog& log) const;

private:
    // Calls the change hook when the change number moved while it lived;
    // declared before a method's lock, so that the hook runs after it.
    class ChangeNotice {
    public:
        explicit ChangeNotice(CHistoricDataIndex& index) : m_Index(index), m_Before(index.GetChangeNumber()) {}
        ~ChangeNotice() { m_Index.CallChangeHook(m_Before); }
        ChangeNotice(ChangeNotice const&) = delete;
        ChangeNotice& operator=(ChangeNotice const&) = delete;

    private:
        CHistoricDataIndex& m_Index;
        uint32_t m_Before;
    };
    void CallChangeHook(uint32_t before);

    // The standby takes the main's entries: ids, names and attributes; an id
    // that is new here or changes its type starts with an empty folder, ids
    // the main does not have leave the index. The caller holds the critical
    // section.
    void StandbyApplyIndex(uint32_t nextId, std::vector<IndexEntry> const& entries);
    // Removes the files of an id's table folder (never following links).
    void EmptyTableFolder(uint32_t id);
    // The entries of the index as its file holds them; the caller holds the
    // critical section.
    std::vector<IndexEntry> GetIndexEntries() const;

    // Main side of the copy, under the critical section.
    enum class StandbyRequest { None, Index, Table };
    StandbyRequest m_StandbyInFlight = StandbyRequest::None;
    uint32_t m_nStandbyInFlightId = 0;
    // The change number of the index the standby confirmed, and whether it
    // confirmed any.
    bool m_bStandbyHasIndex = false;
    uint32_t m_nStandbyIndexChangeNumber = 0;
    uint32_t m_nStandbyIndexSentNumber = 0;
    // The table served last: the next request looks at the tables after it
    // first, so that one busy table does not hold up the others.
    uint32_t m_nStandbyCursor = 0;

    // Case-insensitive order of tag names.
    struct NameLess {
        bool operator()(std::string const& a, std::string const& b) const;
    };

    // Moves the entry held to its kept-aside name and logs it; the caller
    // holds the critical section, counts the change and saves the index.
    void KeepAsideLocked(std::map<std::string, uint32_t, NameLess>::iterator held, std::string const& because);
    // Opens (making its folder) the table of an id; null when it cannot.
    CHistoricDataTable* OpenTable(uint32_t id, ElementaryType type);
    // Writes the index file; the caller holds the critical section.
    bool SaveIndexFile();
    uint32_t NextIdAfterTableFolders() const;
    void Log(char const* format, ...) __attribute__((format(printf, 2, 3)));

    ZVFileSystemInterface* m_pFileSystem;
    HistoricTableErrorSummary* m_pErrorSummary;
    COutputLog* m_pLog;
    CZVFilePath m_Folder;
    mutable CZVCriticalSection m_CS;
    std::map<std::string, uint32_t, NameLess> m_Names;
    std::map<uint32_t, HistoricTagAttributes> m_Attributes;
    uint32_t m_NextId = 1;
    uint32_t m_ChangeNumber = 0;
    std::function<void()> m_ChangeHook;   // under the critical section
};
