/*
 * Supplies the row limit; INT64_MAX stands for no limit.
 */
#include "ClientReqDBISqlStatement.h"

#include "Server.h"

int64_t SqlStatementRowLimit(CServer const* server)
{
    return server != nullptr ? server->GetDatabaseParameters().m_SqlCommandLimit : INT64_MAX;
}
