#pragma once

// The SQL data source of the user-defined data tables: every DatabaseTable
// tag's table appears in the schema "DatabaseTable" under the SQL name its
// tag configures, and statements act on its records through a
// SqlDataTableCoreDataTable cursor. The tag database owns one instance,
// reports each table's configuration, column changes and deletion to it,
// and the tag reads back whether its table is exposed.
//
// Several tables may ask for one name (compared without letter case): the
// first is exposed, the others wait in line (state 4) and the next in line
// is exposed when the one before it leaves.
#include "DriverCoreExport.h"
#include "SqlDataSource.h"
#include "SqlIdentifier.h"
#include "ZVCriticalSection.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CZVLocale;
class UserDefinedDataTable;

class DRIVER_CORE_API SqlDataSourceCoreDatabaseTable : public CSqlDataSource {
public:
    static constexpr char const* SchemaName = "DatabaseTable";
    static constexpr unsigned MaximumNameBytes = 128;

    // Exposure states of a table.
    enum TableState : uint16_t {
        StateInvalidName = 1,
        StateNoName = 2,
        StateNameTooLong = 3,
        StateNameInUse = 4,
        StateNotFound = 5,
        StateExposed = 15,
    };

    // The count starts at 0: the creator takes the first reference.
    SqlDataSourceCoreDatabaseTable();

    // The table of tag id: a new id is entered under its name; a known one
    // is entered again when its name changed and exposed again with new
    // remarks. The table takes the row limit and the name for its log lines.
    // State texts are in locale.
    void ProcessDataTableConfigurationChange(CZVLocale const& locale, uint32_t id, std::string const& name,
                                             std::string const& remarks, uint32_t rowLimit,
                                             UserDefinedDataTable* table);
    // The exposed table's SQL columns follow its new columns.
    void ProcessDataTableNewMetadata(uint32_t id, UserDefinedDataTable* table);
    // The table leaves the source (and its name, exposing the next in line).
    void ProcessDataTableDeletion(uint32_t id);
    // The state and its text; 5 and "Table not found in SQL Data Sources!"
    // for an unknown id.
    uint16_t LookupTableState(uint32_t id, std::string& text) const;
    // The exposed table's name as parsed; false when it is not exposed.
    bool GetExposedIdentifier(uint32_t id, CSqlIdentifier& identifier) const;
    // The table with one more reference for the caller, or null.
    UserDefinedDataTable* FindUserDefinedDataTable(uint32_t id) const;
    // Releases every table and takes them all out of the schema.
    void ProcessTagDatabaseShutdown();
    // Called, under the source's lock, each time a table enters or leaves
    // the schema or its columns change, so that the owner can mark its SQL
    // catalog changed; an empty hook stops the calls.
    void SetCatalogChangedHook(std::function<void()> hook);

    DataTable* CreateDataTable(CSqlExecuteContextEx& context, int id, std::string const& schema,
                               std::string const& table) const override;
    // "DatabaseTable schema missing from the SqlDataSourceCoreDatabaseTable"
    // and false when the schema is gone.
    bool ValidateSqlDataSource(COutputLog& log) const override;

    // --- Standby transfer (SqlDataSourceCoreDatabaseTableStandby.cpp) -------
    // A request holds, for each table, its id, the length of its update and
    // the update; the reply, for each table of the request, its id and 1
    // (applied) or 0 (the standby could not apply it, or has no such table:
    // the main sends the table whole). Both end with 0xFFFFFFFF.
    enum StandbyReplyOutcome { StandbyTablesApplied, StandbyTablesSendAgain, StandbyTablesFailed };
    // How often one transfer sends a table whole that the standby then
    // cannot apply before the transfer breaks off.
    static constexpr unsigned MaximumRefusalsPerTransfer = 3;
    // Main side. A transfer starts: its first request carries every table
    // the standby lacks something of.
    void MainBeginTransfer();
    // The next request of the transfer: the first one every table with
    // something to send, later ones each table the standby could not apply,
    // whole. False when there is none. onStandby, when given, says whether
    // the standby holds the configuration of the tag of an id: a table the
    // standby has not applied yet in this session and whose tag's
    // configuration has not reached it (a tag pasted after the transfer's
    // configuration went) waits for a later transfer. A table the standby
    // holds goes whatever edits of its tag are on their way.
    bool MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out,
                                   std::function<bool(uint32_t)> const& onStandby = {});
    // Each table the standby could not apply (or left unanswered) goes whole,
    // within this transfer (StandbyTablesSendAgain); StandbyTablesFailed,
    // logged, for a malformed reply or a table refused
    // MaximumRefusalsPerTransfer times.
    StandbyReplyOutcome MainProcessStandbyReply(COutputLog* log, unsigned short version, CBinaryInput& in);
    // Every table goes whole next.
    void MainResetTransferState();
    // Standby side: each table's update applied (a table replaced whole has
    // its SQL columns refreshed); {id, 1 applied or 0 not} into the reply
    // and the end marker. A table that cannot be applied does not keep the
    // others from theirs. False, logged, when the request's framing is
    // malformed, which ends the request; the reply stays whole.
    bool StandbyProcessUpdate(COutputLog* log, unsigned short version, CBinaryInput& in, CBinaryOutput& reply);

private:
    struct ReleaseTable {
        void operator()(UserDefinedDataTable* table) const;
    };
    bool m_bFirstRequestOfTransfer = true;
    // The ids of the last request, and those to send whole again.
    std::vector<uint32_t> m_SentTables;
    std::set<uint32_t> m_SendAgain;
    std::map<uint32_t, unsigned> m_Refusals;
    // The tables the standby applied since the session began.
    std::set<uint32_t> m_OnStandby;

protected:
    ~SqlDataSourceCoreDatabaseTable() override;

private:
    struct SqlDataTable {
        std::string m_Name;
        CSqlIdentifier m_Identifier;
        std::string m_Remarks;
        UserDefinedDataTable* m_pTable = nullptr;
        uint16_t m_State = StateNoName;
        std::string m_StateText;
    };

    void EnterInNameIndex(CZVLocale const& locale, uint32_t id, SqlDataTable& entry);
    void RemoveFromNameIndex(uint32_t id, SqlDataTable& entry);
    void Expose(SqlDataTable& entry);
    void Unexpose(SqlDataTable const& entry);

    std::map<uint32_t, SqlDataTable> m_Tables;
    std::map<std::string, std::list<uint32_t>, CompareStringNoCase> m_NameIndex;
    mutable CZVCriticalSection m_SourceLock;
    std::function<void()> m_CatalogChanged;
};
