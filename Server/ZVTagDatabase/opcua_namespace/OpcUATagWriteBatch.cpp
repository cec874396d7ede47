/*
 * Collects tag writes into a list and hands the list to the database when it is full, when the
 * database changes or on Flush.
 */
#include "OpcUATagWriteBatch.h"

#include "ClientAccessContext.h"
#include "Database.h"
#include "Value.h"

OpcUATagWriteBatch::OpcUATagWriteBatch(CClientAccessContext const& context)
    : m_pContext(std::make_shared<CClientAccessContext const>(context))
{
}

OpcUATagWriteBatch::~OpcUATagWriteBatch() = default;

void OpcUATagWriteBatch::AddTagWrite(CDatabase& database, uint32_t tagId, std::string const& fullName,
                                     std::string const& command, CValue const& value,
                                     TagRequestCallbackArg const& argument)
{
    // A batch goes to one database.
    if (m_pDatabase != &database)
        Flush();
    m_pDatabase = &database;
    TagCommandRequest& write = m_Writes.emplace_back();
    write.m_TagId = tagId;
    write.m_FullName = fullName;
    write.m_Command = command;
    write.m_Arguments.push_back(value);
    write.m_Argument = argument;
    if (m_Writes.size() >= kWritesPerBatch)
        Flush();
}

void OpcUATagWriteBatch::Flush()
{
    // A non-empty list also means that m_pDatabase is set, since AddTagWrite sets it before
    // adding.
    if (m_Writes.empty())
        return;
    std::vector<TagCommandRequest> writes;
    // The swap empties m_Writes before the call and takes its storage along, hence the new reserve
    // for the next batch.
    writes.swap(m_Writes);
    m_Writes.reserve(kWritesPerBatch);
    m_pDatabase->ExecuteTagCommands(m_pContext, std::move(writes), this);
}
