#pragma once

// What the SQL request handlers share.
#include <cstdint>

class CServer;

// The most rows one statement may materialise: the server's database
// parameter, or no limit without a server.
int64_t SqlStatementRowLimit(CServer const* server);

// The error-list text when the server has no tag database to query.
inline constexpr char SqlNoDatabaseText[] = "No tag database";
