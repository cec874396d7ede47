#pragma once

// The request table: one slot per request type (0-85), null for the unused
// ones, each pointing at the metadata record of its handler class.
#include <cstdint>

#include "ClientReq.h"
#include "ZVServerExport.h"

class SERVER_API CClientRequestFactory {
public:
    static constexpr unsigned TableSize = 86;

    // Stops the process when an entry's type differs from its slot: a build
    // fault, caught once at start.
    static void CheckRequestFactoryTable();
    // The entry of a type, or null for an unused slot or a type beyond the table.
    static ClientRequestMetadata const* GetMetadataForRequestType(uint16_t type);
};
