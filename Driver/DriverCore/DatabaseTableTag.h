#pragma once

// The run-time tag of a "DatabaseTable" tag: it flushes its user-defined
// data table to the table file every 10 s, on the "FlushNow" command and
// when its task ends, checks the file on "Validate", and shows in its data
// block whether the SQL data source exposes the table (quality 192, state
// 15) or why not (quality 4, the state and its text).
//
// Data block (270 bytes): time ms @0, quality @8, TableState u16 @10,
// ErrorMessage as a logic STRING (u16 byte count, 256 bytes) @12.
#include "BaseTag.h"
#include "DriverCoreExport.h"
#include "TimerEntry.h"

#include <array>
#include <cstdint>
#include <string>

class CTagGraphicBindingOptions;
class CZVLocale;
class MetadataTagType;
class SqlDataSourceCoreDatabaseTable;
class UserDefinedDataTable;

class DRIVER_CORE_API DatabaseTableTag : public CBaseTag, public CTimerBase {
public:
    static constexpr unsigned DataSize = 270;
    static constexpr unsigned ConfigurationSize = 20;
    static constexpr unsigned TableStateOffset = 10;
    static constexpr unsigned ErrorMessageOffset = 12;
    static constexpr unsigned ErrorMessageBytes = 256;
    static constexpr int64_t FlushIntervalMs = 10000;
    // Link versions above this one offer the "Embed SQL List" binding.
    static constexpr unsigned EmbedSqlListLinkVersion = 66;

    explicit DatabaseTableTag(TagCreationContext& context);
    ~DatabaseTableTag() override;

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void SyncTagDatabaseFromLocalCache() override;
    void OnTagTaskExit() override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    CTimerEntry const& GetFlushTimer() const { return m_FlushTimer; }
    std::array<uint8_t, DataSize> const& GetLocalData() const { return m_Data; }
    UserDefinedDataTable* GetDataTable() const { return m_pTable; }
    SqlDataSourceCoreDatabaseTable* GetDataTableSource() const { return m_pSource; }

    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    // "Embed SQL List" while the tag's table is exposed, its SQL command
    // naming the table as parsed (never the configured text itself).
    static void BindingOptions(CZVLocale const& locale, unsigned int linkVersion, std::string const& fullName,
                               std::string const& relativeName, CBaseTag const* tag,
                               CTagGraphicBindingOptions& options);

private:
    void FlushTable();

    CTimerEntry m_FlushTimer;
    SqlDataSourceCoreDatabaseTable* m_pSource;
    UserDefinedDataTable* m_pTable;
    CTagDataMemoryBlock* m_pDataBlock;
    std::string m_SqlTableName;
    std::array<uint8_t, DataSize> m_Data{};
    bool m_bDataChanged = false;
};

// The registered types "DatabaseTable" and "DatabaseTableData".
extern DRIVER_CORE_API MetadataTagType g_DatabaseTable;
extern DRIVER_CORE_API MetadataTagType g_DatabaseTableData;
