#include "StandbyTransferKinds.h"

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "EventLogStore.h"
#include "HistoricDataIndex.h"
#include "ServerStateManager.h"
#include "TagManager.h"
#include "SqlDataSourceCoreDatabaseTable.h"

#include <memory>
#include <utility>

namespace {

// The tag tree: names, types, places and the main's ids. Sent whenever it
// changed, before anything else of the transfer, and once more within the
// transfer when an edit changed it meanwhile; edits after that wait for the
// next transfer, so that edits that keep coming (a script renaming tags
// one after the other) never hold a transfer back from its end: each one
// would send the hierarchy, and the kinds before the tables, again.
class HierarchyTransferKind : public StandbyTransferKind {
public:
    static constexpr unsigned kMostPerTransfer = 2;

    // sent counts the hierarchies sent (the configuration kind reads it).
    explicit HierarchyTransferKind(std::shared_ptr<unsigned> sent) : m_pSent(std::move(sent)) {}
    uint8_t GetUpdateType() const override { return ServerStateManager::UpdateHierarchy; }
    char const* GetName() const override { return "hierarchy"; }
    void ResetForNewSession(CDatabase& database) override
    {
        database.GetDatabaseHierarchyState().SetModified();
        m_SentInTransfer = 0;
    }
    void BeginTransfer(CDatabase&) override { m_SentInTransfer = 0; }
    bool BuildNextRequest(CDatabase& database, uint16_t version, BinaryOutputBuffer& out) override
    {
        if (!database.GetDatabaseHierarchyState().IsModified() || m_SentInTransfer >= kMostPerTransfer)
            return false;
        database.SaveDatabaseHierarchyForMerge(version, out);
        ++*m_pSent;
        ++m_SentInTransfer;
        return true;
    }
    ReplyOutcome ProcessReply(CDatabase& database, uint16_t, CBinaryInput&, COutputLog*) override
    {
        database.SaveDatabaseHierarchyForMergeCompleted(true);
        return ReplyApplied;
    }
    void RequestRefused(CDatabase& database) override { database.SaveDatabaseHierarchyForMergeCompleted(false); }

private:
    std::shared_ptr<unsigned> m_pSent;
    unsigned m_SentInTransfer = 0;
};

// The tags' configuration and stored files, a batch of tags per request.
// Whether the transfer carries any is decided when the kind's turn comes,
// after the hierarchy went: a tag the hierarchy found renamed or moved is
// marked whole by then. An edit made after that turn (a tag pasted or
// renamed while the transfer runs) sends the hierarchy again within the
// transfer: the configuration then goes again too, before the kinds after
// it, so that the standby never holds a tag placed without its
// configuration (a table tag without its table).
class ConfigurationTransferKind : public StandbyTransferKind {
public:
    explicit ConfigurationTransferKind(std::shared_ptr<unsigned const> hierarchiesSent)
        : m_pHierarchiesSent(std::move(hierarchiesSent))
    {
    }
    uint8_t GetUpdateType() const override { return ServerStateManager::UpdateConfiguration; }
    char const* GetName() const override { return "configuration changes"; }
    void ResetForNewSession(CDatabase& database) override
    {
        // Every tag's configuration, stored files and values, and the
        // hierarchy: one walk of the tree marks them all.
        database.MarkConfigurationForTransfer();
        m_bStarted = false;
        m_bDone = false;
        m_Cursor = -1;
    }
    void BeginTransfer(CDatabase&) override
    {
        m_bStarted = false;
        m_bDone = false;
        m_Cursor = -1;
    }
    bool BuildNextRequest(CDatabase& database, uint16_t version, BinaryOutputBuffer& out) override
    {
        if (m_bStarted && *m_pHierarchiesSent != m_HierarchiesSentAtStart) {
            m_bStarted = false;
            m_Cursor = -1;
        }
        if (!m_bStarted) {
            m_bStarted = true;
            m_HierarchiesSentAtStart = *m_pHierarchiesSent;
            m_bDone = !database.GetDatabaseConfigState().IsModified();
            database.GetDatabaseConfigState().SetTransferStarted();
        }
        if (m_bDone)
            return false;
        if (database.SaveConfigurationChanges(version, m_Cursor, out))
            return true;
        m_bDone = true;
        return false;
    }
    ReplyOutcome ProcessReply(CDatabase& database, uint16_t version, CBinaryInput& reply, COutputLog*) override
    {
        // What the standby refused is marked again and goes in the next
        // transfer (the tag's own states).
        database.SaveConfigurationChangesCompleted(version, reply);
        return ReplyApplied;
    }

private:
    std::shared_ptr<unsigned const> m_pHierarchiesSent;
    unsigned m_HierarchiesSentAtStart = 0;
    bool m_bStarted = false;
    bool m_bDone = false;
    int m_Cursor = -1;
};

// The tags' values, a batch of tags per request, every transfer.
class DataTransferKind : public StandbyTransferKind {
public:
    uint8_t GetUpdateType() const override { return ServerStateManager::UpdateData; }
    char const* GetName() const override { return "data changes"; }
    // The tags' values were marked whole with their configuration.
    void ResetForNewSession(CDatabase& database) override { BeginTransfer(database); }
    void BeginTransfer(CDatabase&) override
    {
        m_bDone = false;
        m_Cursor = -1;
    }
    bool BuildNextRequest(CDatabase& database, uint16_t version, BinaryOutputBuffer& out) override
    {
        if (m_bDone)
            return false;
        if (database.SaveDataChanges(version, m_Cursor, out))
            return true;
        m_bDone = true;
        return false;
    }
    ReplyOutcome ProcessReply(CDatabase& database, uint16_t version, CBinaryInput& reply, COutputLog*) override
    {
        database.SaveDataChangesCompleted(version, reply);
        return ReplyApplied;
    }

private:
    bool m_bDone = false;
    int m_Cursor = -1;
};

class EventLogTransferKind : public StandbyTransferKind {
public:
    uint8_t GetUpdateType() const override { return ServerStateManager::UpdateEventLog; }
    char const* GetName() const override { return "event log data"; }
    void ResetForNewSession(CDatabase& database) override
    {
        if (database.GetEventLogStore() != nullptr)
            database.GetEventLogStore()->MainResetTransferState();
    }
    void BeginTransfer(CDatabase&) override {}
    bool BuildNextRequest(CDatabase& database, uint16_t version, BinaryOutputBuffer& out) override
    {
        return database.GetEventLogStore() != nullptr &&
               database.GetEventLogStore()->MainGetNextStandbyRequest(version, out);
    }
    ReplyOutcome ProcessReply(CDatabase& database, uint16_t version, CBinaryInput& reply, COutputLog*) override
    {
        if (database.GetEventLogStore() != nullptr)
            database.GetEventLogStore()->MainProcessTransferRequestCompleted(version, reply);
        return ReplyApplied;
    }
};

class HistoryTransferKind : public StandbyTransferKind {
public:
    uint8_t GetUpdateType() const override { return ServerStateManager::UpdateHistory; }
    char const* GetName() const override { return "historic data"; }
    void ResetForNewSession(CDatabase& database) override
    {
        database.GetHistoricDataStore().GetIndex().MainResetTransferState();
    }
    void BeginTransfer(CDatabase&) override {}
    bool BuildNextRequest(CDatabase& database, uint16_t version, BinaryOutputBuffer& out) override
    {
        // The index names the tags as the main's tree does now: while an
        // edit (a rename, a move) has not reached the standby's tree yet,
        // it waits for the next transfer, or the standby would keep a
        // history under a name its tree does not have yet, and serve it
        // so after a take-over. The tree changes and the index's names
        // change under the configuration's lock.
        CConfigurationReadLock lock(database.GetTagManager().GetConfigurationLock());
        bool const treeSent = !database.GetDatabaseHierarchyState().IsModified();
        return database.GetHistoricDataStore().MainGetNextStandbyRequest(version, out, treeSent);
    }
    ReplyOutcome ProcessReply(CDatabase& database, uint16_t version, CBinaryInput& reply, COutputLog*) override
    {
        // A table the standby does not know starts over (the index's own
        // rule).
        database.GetHistoricDataStore().GetIndex().MainProcessStandbyReply(version, reply);
        return ReplyApplied;
    }
};

// The user-defined data tables: every table that changed in one request,
// then, within the same transfer, each table the standby could not apply,
// whole.
class DataTablesTransferKind : public StandbyTransferKind {
public:
    uint8_t GetUpdateType() const override { return ServerStateManager::UpdateDataTables; }
    char const* GetName() const override { return "user defined data tables"; }
    void ResetForNewSession(CDatabase& database) override
    {
        if (database.GetDataTableSource() != nullptr)
            database.GetDataTableSource()->MainResetTransferState();
    }
    void BeginTransfer(CDatabase& database) override
    {
        if (database.GetDataTableSource() != nullptr)
            database.GetDataTableSource()->MainBeginTransfer();
    }
    bool BuildNextRequest(CDatabase& database, uint16_t version, BinaryOutputBuffer& out) override
    {
        // A table the standby does not hold yet goes once its tag's
        // configuration is there: a table tag pasted after the hierarchy's
        // last check of this transfer waits with its table for the next one
        // (sent before, the standby had no table to apply it to and left its
        // transfer). Edits of a table's tag do not hold a held table back.
        return database.GetDataTableSource() != nullptr &&
               database.GetDataTableSource()->MainGetNextStandbyRequest(
                   version, out, [&database](uint32_t id) {
                       return database.IsTagConfigurationOnStandby(static_cast<int>(id));
                   });
    }
    ReplyOutcome ProcessReply(CDatabase& database, uint16_t version, CBinaryInput& reply, COutputLog* log) override
    {
        if (database.GetDataTableSource() == nullptr)
            return ReplyApplied;
        switch (database.GetDataTableSource()->MainProcessStandbyReply(log, version, reply)) {
        case SqlDataSourceCoreDatabaseTable::StandbyTablesApplied:
            return ReplyApplied;
        case SqlDataSourceCoreDatabaseTable::StandbyTablesSendAgain:
            return ReplySendAgain;
        default:
            return ReplyFailed;
        }
    }
    void RequestRefused(CDatabase& database) override { ResetForNewSession(database); }
};

} // namespace

StandbyTransferKindList MakeStandbyTransferKinds()
{
    StandbyTransferKindList kinds;
    auto const hierarchiesSent = std::make_shared<unsigned>(0);
    kinds.push_back(std::make_unique<HierarchyTransferKind>(hierarchiesSent));
    kinds.push_back(std::make_unique<ConfigurationTransferKind>(hierarchiesSent));
    kinds.push_back(std::make_unique<DataTransferKind>());
    kinds.push_back(std::make_unique<EventLogTransferKind>());
    kinds.push_back(std::make_unique<HistoryTransferKind>());
    kinds.push_back(std::make_unique<DataTablesTransferKind>());
    return kinds;
}
