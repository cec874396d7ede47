#pragma once

// Browse: the references of each node asked for, at most
// requestedMaxReferencesPerNode of them per node (0: all); a node with more
// gets a continuation point for BrowseNext. Only the whole address space can
// be browsed: a view id gives Bad_ViewIdUnknown.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceBrowse : public OpcUAServiceOf<OpcUABrowseRequest, OpcUABrowseResponse> {
public:
    explicit OpcUAServiceBrowse(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
