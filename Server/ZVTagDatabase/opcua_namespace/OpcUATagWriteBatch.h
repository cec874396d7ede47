#pragma once

// The value writes of one OPC UA Write, gathered so that they reach the tag
// database a batch at a time (one hold of the configuration lock, one queueing
// per task: CDatabase::ExecuteTagCommands) instead of as one tag command
// each. A tag property node given a batch as the callback of its write adds
// the write to it; the batch is the callback of every write it carries, so
// the caller sees each completion as if the write had been posted alone.
// Writes go out whenever a batch is full (so that the tasks start on them
// while the rest are gathered) and at Flush.
//
// Used on one thread (the one that gathers); completions come on others.
#include "ZVTagDatabaseExport.h"

#include "DriverInstanceCollection.h"
#include "TagRequestCallback.h"

#include <memory>
#include <string>
#include <vector>

class CClientAccessContext;
class CDatabase;
class CValue;

class TAG_DATABASE_API OpcUATagWriteBatch : public CTagRequestCallback {
public:
    // Writes queued together at most.
    static constexpr size_t kWritesPerBatch = 64;

    // The writes run as the client of the context (the one whose rights
    // the nodes checked).
    explicit OpcUATagWriteBatch(CClientAccessContext const& context);

    // Adds the write command of the tag (its id and its full name) with the
    // value as its one argument; it completes with the argument. The tag is
    // found again by its id when the batch is queued, not by its name.
    void AddTagWrite(CDatabase& database, uint32_t tagId, std::string const& fullName, std::string const& command,
                     CValue const& value, TagRequestCallbackArg const& argument);
    // Queues the writes gathered so far.
    void Flush();

protected:
    ~OpcUATagWriteBatch();

private:
    // Copied once for all the writes.
    std::shared_ptr<CClientAccessContext const> m_pContext;
    CDatabase* m_pDatabase = nullptr;
    std::vector<TagCommandRequest> m_Writes;
};
