#pragma once

// TranslateBrowsePathsToNodeIds: follows each path of browse names from its
// starting node, one reference per element; a path that is followed to its
// end has one target.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceTranslateBrowsePathsToNodeIds
    : public OpcUAServiceOf<OpcUATranslateBrowsePathsToNodeIdsRequest, OpcUATranslateBrowsePathsToNodeIdsResponse> {
public:
    explicit OpcUAServiceTranslateBrowsePathsToNodeIds(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
