#pragma once

// The tag database's side of the driver kit's instance collection: it owns
// the run-time tags that mirror the configured tags of the tree, and the
// tree's objects reach their run-time tags, log and settings through it.
//
// Each configured tag that has (or had) a run-time tag has an entry under its
// object id. A change of configuration is handed to the run-time tag in
// place when it can take it; otherwise the run-time tag is deleted and made
// again with a higher instance number, so that completions still addressed
// to the old one are never taken by the new one.
//
// Every operation but FindDriverTagEntry runs under the configuration write
// lock held by the caller; FindDriverTagEntry needs the read lock.
#include "ZVTagDatabaseExport.h"

#include "BaseTag.h"
#include "DriverInstanceCollection.h"

#include <map>
#include <set>
#include <string>

class CDatabaseTag;
class CHistoricDataIndex;
class CTagConfigurationAndData;
class ClientTagPropertyHost;
class MetadataTagType;
class TagFileCollection;
class SqlDataSourceCoreDatabaseTable;
class CSqlDataSourceList;
class UserDefinedDataTable;
// Logic function blocks.
class CVMFunctionBlock;
class IEC61131ObjectCollection;
class TagDatabaseIEC61131FBWorkQueue;

struct DriverTagEntry {
    CTagConfigurationAndData* m_pConfiguration = nullptr;
    MetadataTagType const* m_pTagType = nullptr;
    unsigned int m_DataSize = 0;
    // Null while the type makes no run-time tag (or its factory failed).
    CBaseTag* m_pDriverTag = nullptr;
    unsigned int m_Instance = 1;
    // Configurations handed to this run-time tag.
    unsigned int m_ChangeCount = 1;
};

class TAG_DATABASE_API CTagManager : public CDriverInstanceCollection {
public:
    CTagManager(CDriverManager& manager, DriverHostInformation const* host, CDataFormatSettings const& formatSettings,
                int driverLogLevel, COutputLog* log);
    ~CTagManager() override;

    // The tag's configuration has just been rebuilt (previous is the one it
    // had before): creates its run-time tag, hands the new configuration to
    // the one it has, or makes that one again when it cannot take it.
    void CreateOrUpdateTag(ClientTagPropertyHost* host, TagConfiguration const& previous, CDatabaseTag& tag,
                           TagConfigChangeReason reason);
    // Whether the change from the entry's state to the new type, data size
    // and configuration needs a new run-time tag; the reason is logged.
    bool CheckForReCreateTag(std::string const& fullName, DriverTagEntry const& entry, MetadataTagType const* newType,
                             unsigned int newDataSize, TagConfiguration const& previous,
                             CTagConfigurationAndData const& current);
    // Makes the entry's run-time tag through its type's factory; a type that
    // is not creatable, or a factory that fails (logged), leaves none.
    void ProcessCreateNewTag(std::string const& fullName, TagIdentification const& identification,
                             TagConfigChangeReason reason, ClientTagPropertyHost* host, TagFileCollection* tagFiles,
                             UserDefinedDataTable* dataTable, DriverTagEntry& entry);
    // Deletes the run-time tag of that full name and its entry; an unknown
    // name does nothing.
    void RemoveTag(std::string const& fullName);
    void RemoveTag(CDatabaseTag const& tag);
    // The run-time tags of the old full name and of every tag below it take
    // the new name in place of the old one.
    void RenameTag(std::string const& oldName, std::string const& newName);
    DriverTagEntry const* FindDriverTagEntry(unsigned int tagId) const;
    // After the start-up creation: each run-time tag's first OnParentChange,
    // then each driver instance's.
    void InitialiseDriverTags();
    // Every entry and every run-time tag.
    void DeleteAllTags();
    // Each driver instance's task writes the text into its log files (the
    // server's log until the task's own driver log is open).
    void SendTestCommentToLogFiles(char const* text);
    // Fills the set with every run-time tag of the collection and checks
    // each entry against them; each fault prints its line into the log. A
    // type that makes no run-time tag is expected to have none; a run-time
    // tag carrying another id is reported but is no fault.
    bool ValidateDriverTags(std::set<CBaseTag const*>& runtimeTags, COutputLog& log) const;
    // The history index the tags that keep history register with (not
    // owned; null: none).
    void SetHistoricDataIndex(CHistoricDataIndex* index) { m_pHistoricDataIndex = index; }
    // The data-table source that DatabaseTable tags are created with.
    void SetDataTableSource(SqlDataSourceCoreDatabaseTable* source) { m_pDataTableSource = source; }
    // What logic hosts are created with: the tag database's function blocks
    // and the objects they hand to programs; the queue whose commands of a
    // program go when its run-time tag is deleted or made again (none owned).
    void SetLogicFunctionBlocks(CVMFunctionBlock* blocks, IEC61131ObjectCollection* objects,
                                TagDatabaseIEC61131FBWorkQueue* queue)
    {
        m_pFunctionBlocks = blocks;
        m_pObjectCollection = objects;
        m_pFBWorkQueue = queue;
    }

    // The SQL data sources and the statement row limit that tags running
    // SQL statements (text reports) are created with (not owned).
    void SetSqlDataSources(CSqlDataSourceList const* sources, int64_t rowLimit)
    {
        m_pSqlDataSources = sources;
        m_SqlCommandLimit = rowLimit;
    }
    // The property host new tags get when their creator names none: logic
    // hosts resolve and read tag references through it (not owned).
    void SetDefaultPropertyHost(ClientTagPropertyHost* host) { m_pDefaultPropertyHost = host; }

private:
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

    std::map<unsigned int, DriverTagEntry> m_DriverTags;
    CHistoricDataIndex* m_pHistoricDataIndex = nullptr;
    SqlDataSourceCoreDatabaseTable* m_pDataTableSource = nullptr;
    // Logic function blocks.
    // Drops the work a program started (queued commands, URL requests)
    // before its run-time tag is deleted.
    void DeleteLogicWorkOfTag(CBaseTag* tag);
    CVMFunctionBlock* m_pFunctionBlocks = nullptr;
    IEC61131ObjectCollection* m_pObjectCollection = nullptr;
    TagDatabaseIEC61131FBWorkQueue* m_pFBWorkQueue = nullptr;
    CSqlDataSourceList const* m_pSqlDataSources = nullptr;
    int64_t m_SqlCommandLimit = 0;
    ClientTagPropertyHost* m_pDefaultPropertyHost = nullptr;
};
